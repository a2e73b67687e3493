/*
 * Writes the films of an archive as one CSV file at a path the user gives. export_letterboxd
 * settles the path before anything is written: it makes the path absolute, wants a .csv ending and
 * compares the parent folder with the website folder and the application home. After that
 * letterboxd_csv builds the whole text in memory, one csv_record per film below the header, and a
 * single atomic write stores it. The archive is only read.
 */
#include "diary/letterboxd_export.h"

#include <array>

#include "diary/csv.h"
#include "diary/disk.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

// "tt" and the digits of an IMDb title page address, or nothing.
std::string imdb_id(const Json& film) {
    auto source = text_member(film, "imdbRatingSource");
    if (!source) return {};
    // The marker includes the "tt", so for "imdb.com/title/tt0111161/" the digits start right
    // after it, the loop stops at the "/", and the result is "tt0111161".
    constexpr std::string_view marker = "imdb.com/title/tt";
    auto at = source->find(marker);
    if (at == std::string::npos) return {};
    std::string digits;
    for (std::size_t i = at + marker.size(); i < source->size() && (*source)[i] >= '0' && (*source)[i] <= '9'; ++i)
        digits += (*source)[i];
    // A run of fewer than seven digits gives an empty field, while a longer run is kept whole.
    return digits.size() >= 7 ? "tt" + digits : std::string();
}

bool ends_with_csv(std::string_view path) {
    if (path.size() < 4) return false;
    std::string end(path.substr(path.size() - 4));
    for (char& c : end)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return end == ".csv";
}

// Both as written and with links resolved, so that neither a path through a
// link nor a link inside the folder reaches in.
bool lies_inside(const std::string& path, const std::string& folder) {
    if (is_same_or_inside(path, folder)) return true;
    auto real_path = resolve_folder(path);
    auto real_folder = resolve_folder(folder);
    return real_path && real_folder && is_same_or_inside(*real_path, *real_folder);
}

}  // namespace

std::string letterboxd_csv(const Json& films) {
    static const std::array<std::string, 5> header = {"Title", "Year", "imdbID", "Review", "Tags"};
    std::string text = csv_record(header);
    for (const Json& film : films) {
        const Json* year = member(film, "year");
        auto feeling = text_member(film, "feeling").value_or("unrated");
        std::array<std::string, 5> fields = {
            text_member(film, "title").value_or(""),
            year && year->is_number_integer() ? year->dump() : std::string(),
            imdb_id(film),
            text_member(film, "note").value_or(""),
            feeling == "unrated" ? std::string() : feeling,
        };
        text += csv_record(fields);
    }
    return text;
}

Result<Json> export_letterboxd(const Diary& diary, const Json& archive, const Json& body) {
    auto path = absolute_folder(text_member(body, "file").value_or(""));
    if (!path || *path == "/") return std::unexpected("Enter the full path of the CSV file to write.");
    if (!ends_with_csv(*path)) return std::unexpected("Choose a file name that ends in .csv.");
    // The folder is compared, not the file: a file directly in the website folder has that folder
    // itself as its parent, which counts as inside.
    std::string folder = parent_folder(*path);
    if (lies_inside(folder, website_folder(diary)))
        return std::unexpected("Choose a place outside the website folder: everything in it is published.");
    if (lies_inside(folder, diary.home))
        return std::unexpected("Choose a place outside Filmwick’s own data folder, which holds your private diary files.");
    // The ending alone does not show that the path is a file, since a folder can be called
    // "films.csv" too.
    if (platform::files().kind_of(*path) == platform::EntryKind::folder)
        return std::unexpected(to_valid_utf8(*path) + " is a folder. Choose a file name that ends in .csv.");

    const Json& films = archive.at("films");
    if (auto written = write_file_atomic(*path, letterboxd_csv(films)); !written) return std::unexpected(written.error());
    return Json{{"path", to_valid_utf8(*path)}, {"entries", films.size()}};
}

}  // namespace filmwick
