#include "main/poster.h"

#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

std::optional<std::string> read_poster(const Diary& diary, std::string_view name) {
    auto& files = platform::files();
    auto images = files.real_path(join_path(website_folder(diary), "images"));
    if (!images) return std::nullopt;
    // Opened by name inside the opened folder without following a link, and
    // read from that same opened file: a name swapped for a link to anywhere
    // between a check and the read can no longer lead outside.
    auto bytes = platform::read_regular_file_in(*images, std::string(name));
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace

std::optional<std::string_view> poster_file_name(std::string_view request_path) {
    auto first = request_path.find_first_not_of('/');
    std::string_view name = first == std::string_view::npos ? std::string_view{} : request_path.substr(first);
    if (!is_poster_file_name(name)) return std::nullopt;
    return name;
}

WebAnswer serve_poster(SharedDiary& shared, std::string_view request_path) {
    auto name = poster_file_name(request_path);
    if (!name) return {};
    auto bytes = shared.with_diary([&](Diary& diary) { return read_poster(diary, *name); });
    if (!bytes || !*bytes) return {};
    return WebAnswer{
        .status = 200,
        .content_type = "image/jpeg",
        .headers = {{"Content-Type", "image/jpeg"}, {"Cache-Control", "no-store"}},
        .body = std::move(**bytes),
    };
}

}  // namespace filmwick
