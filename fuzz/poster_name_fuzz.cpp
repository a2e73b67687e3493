// The poster file name rule, which decides what the poster scheme may open
// and which image paths an entry may hold: a name it accepts never leaves
// the images folder, and its two homes agree.
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "fuzz_support.h"
#include "main/poster.h"

using namespace filmwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text = fuzz::as_text(data, size);

    bool file_name = is_poster_file_name(text);
    if (file_name) {
        fuzz::expect(text.find('/') == std::string_view::npos, "a poster name has no folder part");
        fuzz::expect(text.find('\0') == std::string_view::npos, "a poster name has no NUL byte");
        fuzz::expect(text != "." && text != ".." && !text.starts_with(".."), "a poster name is no parent");
        fuzz::expect(text.size() > 4 && text.ends_with(".jpg"), "a poster name is a .jpg");
        constexpr std::string_view images = "/srv/site/images";
        std::string path = join_path(images, text);
        fuzz::expect(parent_folder(path) == images, "a poster lies directly in the images folder", path);
        fuzz::expect(lies_inside(path, images), "the poster scheme sees it inside the images folder", path);
    }

    // The entry's image path and the scheme's request path accept exactly
    // the names the file name rule accepts.
    fuzz::expect(is_local_poster_path(std::string("/images/").append(text)) == file_name,
                 "an entry's /images/ path follows the file name rule");
    auto requested = poster_file_name(text);
    if (requested) {
        fuzz::expect(is_poster_file_name(*requested), "the scheme serves only names the file rule accepts", *requested);
        fuzz::expect(
            text.ends_with(*requested) &&
                text.substr(0, text.size() - requested->size()).find_first_not_of('/') == std::string_view::npos,
            "the scheme's name is the request path without its leading slashes");
    }
    if (!text.starts_with('/')) fuzz::expect(requested.has_value() == file_name, "both homes of the rule agree", text);
    return 0;
}
