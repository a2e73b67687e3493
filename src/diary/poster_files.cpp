#include "diary/poster_files.h"

#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

namespace {

constexpr std::size_t longest_stem = 60;

bool is_ascii_letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A name is taken when either folder has anything by that name, a leftover
// poster of a deleted entry included, so no poster is ever overwritten.
bool is_taken(const std::string& name, const std::string& originals, const std::string& images) {
    auto& files = platform::files();
    return files.entry_exists(join_path(originals, name)) || files.entry_exists(join_path(images, name));
}

}  // namespace

std::string poster_stem(std::string_view title) {
    std::string stem;
    bool gap = false;
    for (char c : platform::ascii_spelling(to_valid_utf8(title))) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (!is_ascii_letter_or_digit(c)) {
            gap = !stem.empty();
            continue;
        }
        if (stem.size() + (gap ? 2 : 1) > longest_stem) {
            // No half word at the end of a long title.
            if (auto last_gap = stem.rfind('-'); !gap && last_gap != std::string::npos) stem.resize(last_gap);
            break;
        }
        if (gap) stem += '-';
        stem += c;
        gap = false;
    }
    return stem.empty() ? "poster" : stem;
}

Result<std::string> store_new_poster(const Diary& diary, std::string_view title, std::string_view jpeg) {
    std::string originals = join_path(private_folder(diary), "original-images");
    std::string images = join_path(website_folder(diary), "images");
    std::string stem = poster_stem(title);
    std::string name = stem + ".jpg";
    for (int number = 2; is_taken(name, originals, images); ++number) {
        if (number > 10000) return std::unexpected("No free poster file name is left for this title.");
        name = stem + "-" + std::to_string(number) + ".jpg";
    }
    if (!is_poster_file_name(name)) return std::unexpected("No free poster file name is left for this title.");
    // The original first: should the website copy fail, the next build
    // publishes it from there.
    if (auto written = write_file_atomic(join_path(originals, name), jpeg); !written)
        return std::unexpected(written.error());
    if (auto written = write_file_atomic(join_path(images, name), jpeg); !written) {
        // Nothing of a refused poster stays behind.
        (void)platform::files().remove_file(join_path(originals, name));
        return std::unexpected(written.error());
    }
    return "/images/" + name;
}

}  // namespace filmwick
