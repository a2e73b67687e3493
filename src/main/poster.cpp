#include "main/poster.h"

#include "diary/disk.h"
#include "diary/locations.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

bool is_name_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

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
    constexpr std::string_view extension = ".jpg";
    if (name.size() <= extension.size() || !name.ends_with(extension)) return std::nullopt;
    for (char c : name.substr(0, name.size() - extension.size()))
        if (!is_name_character(c)) return std::nullopt;
    return name;
}

bool lies_inside(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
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
