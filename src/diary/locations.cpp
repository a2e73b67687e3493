/*
 * Works out where the application's folders are and compares paths. absolute_folder tidies a path
 * as text alone; resolve_folder builds on it and asks the file system for the real path of the
 * part that exists. is_same_or_inside and folder_key both go through normalize_folder_text, so a
 * change there affects comparisons and the names of the private folders alike. names_diary_file
 * compares resolved paths and answers true when it cannot resolve one.
 */
#include "diary/locations.h"

#include <vector>

#include "diary/disk.h"
#include "diary/text.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

namespace {

constexpr std::string_view not_absolute_text = "Enter a full absolute folder path.";

}  // namespace

Result<std::string> application_home() {
    // A value from the environment is used as the folder itself; "Filmwick" is appended only to
    // the platform's data folder.
    if (auto home = platform::environment("TAV_FILM_APP_HOME")) return *home;
    if (auto data = platform::data_home()) return join_path(*data, "Filmwick");
    return std::unexpected("Could not locate the local data folder.");
}

Result<std::string> default_website_folder() {
    if (auto home = platform::environment("TAV_FILM_HOME")) return *home;
    if (auto documents = platform::documents_folder()) return join_path(*documents, "Filmwick");
    return std::unexpected("Could not locate your Documents folder.");
}

Result<std::string> absolute_folder(std::string_view text) {
    if (!text.starts_with('/')) return std::unexpected(std::string(not_absolute_text));
    std::vector<std::string_view> names;
    // Takes one name per turn. "/a/./b//../c/" keeps a and b, skips the empty name, drops b at the
    // "..", then adds c, which gives "/a/c".
    while (!text.empty()) {
        auto slash = text.find('/');
        std::string_view name = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            // At the root there is nothing to remove, so "/../x" becomes "/x".
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(name);
    }
    // Without this case the join below would return an empty string for the root.
    if (names.empty()) return std::string("/");
    std::string folder;
    for (auto name : names) {
        folder += '/';
        folder += name;
    }
    return folder;
}

Result<std::string> resolve_folder(std::string_view text) {
    auto folder = absolute_folder(text);
    if (!folder) return folder;
    auto& files = platform::files();
    std::string existing = *folder;
    std::vector<std::string> missing;
    // Climbs until something exists. For "/home/u/new/site" with only "/home/u" present, missing
    // receives "site" and then "new", which is why the names are appended in reverse. If "/home/u"
    // links to "/data/u", the result is "/data/u/new/site".
    while (files.kind_of(existing) == platform::EntryKind::missing) {
        // The parent of "/" would be "/" again, so the loop would not end without this.
        if (existing == "/") return std::unexpected("Invalid folder");
        auto slash = existing.find_last_of('/');
        missing.push_back(existing.substr(slash + 1));
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    auto real = files.real_path(existing);
    if (!real) return std::unexpected(real.error().text);
    std::string path = *real;
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) path = join_path(path, *name);
    return path;
}

std::string normalize_folder_text(std::string_view path) { return to_valid_utf8(path); }

bool lies_inside(std::string_view path, std::string_view folder) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.remove_suffix(1);
    // The root already ends in the "/" that the general test looks for after the folder, so it
    // needs its own rule.
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    // The "/" must follow the folder's name directly, so "/a/site2" is not inside "/a/site". The
    // length test asks for at least one character after it.
    return path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

bool is_same_or_inside(std::string_view a, std::string_view b) {
    std::string inner = normalize_folder_text(a);
    std::string outer = normalize_folder_text(b);
    return inner == outer || lies_inside(inner, outer);
}

std::string folder_key(std::string_view website_folder) {
    return platform::sha256_hex(normalize_folder_text(website_folder)).substr(0, 24);
}

std::string website_folder(const Diary& diary) { return diary.settings.website_folder; }

std::string private_folder(const Diary& diary) {
    return join_path(join_path(diary.home, "diaries"), folder_key(website_folder(diary)));
}

bool names_diary_file(const Diary& diary, const std::string& path) {
    std::string absolute = path;
    if (!absolute.starts_with('/')) {
        auto working = platform::files().real_path(".");
        if (!working) return true;
        absolute = join_path(*working, path);
    }
    auto slash = absolute.find_last_of('/');
    // The parent is resolved, not the file, and the last name is put back afterwards.
    auto parent = resolve_folder(slash == 0 ? "/" : absolute.substr(0, slash));
    // A path that cannot be resolved is refused: it could name anything.
    if (!parent) return true;
    std::string target = join_path(*parent, absolute.substr(slash + 1));
    for (const std::string& folder : {website_folder(diary), private_folder(diary), diary.home}) {
        auto real = resolve_folder(folder);
        // A diary folder that cannot be resolved also counts as a match, since nothing could be
        // ruled out.
        if (!real || is_same_or_inside(target, *real)) return true;
    }
    return false;
}

}  // namespace filmwick
