#include "diary/locations.h"

#include <vector>

#include "diary/disk.h"
#include "diary/journal.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"
#include "platform/system.h"

#ifndef FILMWICK_PROJECT_FOLDER
#define FILMWICK_PROJECT_FOLDER ""
#endif

namespace filmwick {

namespace {

constexpr std::string_view not_absolute_text = "Enter a full absolute folder path.";
constexpr std::string_view separate_folder_text =
    "Choose a separate website folder outside the application and private data.";

std::string trimmed_text_member(const Json& object, std::string_view key) {
    auto text = text_member(object, key);
    return text ? std::string(trim_white_space(*text)) : std::string();
}

bool overlaps(const std::string& a, const std::string& b) { return is_same_or_inside(a, b) || is_same_or_inside(b, a); }

}  // namespace

Result<std::string> application_home() {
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
    while (!text.empty()) {
        auto slash = text.find('/');
        std::string_view name = text.substr(0, slash);
        text = slash == std::string_view::npos ? std::string_view() : text.substr(slash + 1);
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            if (!names.empty()) names.pop_back();
            continue;
        }
        names.push_back(name);
    }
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
    while (files.kind_of(existing) == platform::EntryKind::missing) {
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

bool is_same_or_inside(std::string_view a, std::string_view b) {
    std::string inner = normalize_folder_text(a);
    std::string outer = normalize_folder_text(b);
    if (inner == outer) return true;
    if (outer == "/") return inner.starts_with('/');
    return inner.size() > outer.size() && inner.starts_with(outer) && inner[outer.size()] == '/';
}

std::string folder_key(std::string_view website_folder) {
    return platform::sha256_hex(normalize_folder_text(website_folder)).substr(0, 24);
}

std::string website_folder(const Diary& diary) {
    auto folder = text_member(diary.settings, "websiteFolder");
    return folder ? *folder : std::string();
}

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
    auto parent = resolve_folder(slash == 0 ? "/" : absolute.substr(0, slash));
    // A path that cannot be resolved is refused: it could name anything.
    if (!parent) return true;
    std::string target = join_path(*parent, absolute.substr(slash + 1));
    for (const std::string& folder : {website_folder(diary), private_folder(diary), diary.home}) {
        auto real = resolve_folder(folder);
        if (!real || is_same_or_inside(target, *real)) return true;
    }
    return false;
}

Result<Json> validate_settings(const std::string& home, const Json& value) {
    auto stored = absolute_folder(trimmed_text_member(value, "websiteFolder"));
    if (!stored) return std::unexpected(stored.error());
    auto website = resolve_folder(*stored);
    if (!website) return std::unexpected(website.error());
    auto application = resolve_folder(home);
    if (!application) return std::unexpected(application.error());
    if (overlaps(*website, *application)) return std::unexpected(std::string(separate_folder_text));

    std::string project = FILMWICK_PROJECT_FOLDER;
    if (!project.empty() && platform::files().kind_of(project) == platform::EntryKind::folder) {
        auto real_project = resolve_folder(project);
        if (!real_project) return std::unexpected(real_project.error());
        if (overlaps(*website, *real_project)) return std::unexpected(std::string(separate_folder_text));
    }

    auto sort = text_member(value, "editorSort");
    if (!sort || (*sort != "title" && *sort != "needs-note" && *sort != "best-liked"))
        return std::unexpected("Choose a valid editor sort.");

    std::string code = trimmed_text_member(value, "codePath");
    if (!code.empty() && (!code.starts_with('/') || code.substr(code.find_last_of('/') + 1) != "code"))
        return std::unexpected("Choose the full path to the code program or leave it blank.");

    auto author = text_member(value, "author");
    if (!author || count_characters(*author) > 80) return std::unexpected("Keep the author name under 80 characters.");

    return Json{{"websiteFolder", *stored},
                {"editorSort", *sort},
                {"codePath", code},
                {"author", std::string(trim_white_space(*author))}};
}

namespace {

Status write_settings(const Diary& diary) {
    return write_file_atomic(join_path(diary.home, "settings.json"), to_json_file_text(diary.settings));
}

}  // namespace

Result<Diary> open_diary(const std::string& home, const std::string& default_folder) {
    if (auto made = platform::files().create_folders(home); !made) return std::unexpected(made.error().text);
    remove_leftover_temporary_files(home, [](std::string_view name) { return name == "settings.json"; });
    if (!is_valid_utf8(default_folder)) return std::unexpected("path contains invalid UTF-8 characters");
    Json defaults{{"websiteFolder", default_folder}, {"editorSort", "needs-note"}, {"codePath", ""}, {"author", ""}};
    auto content = read_json_file(join_path(home, "settings.json"), defaults);
    if (!content) return std::unexpected(content.error());
    auto settings = validate_settings(home, *content);
    if (!settings) return std::unexpected(settings.error());

    Diary diary{home, std::move(*settings), std::nullopt};
    if (auto opened = open_website_folder(diary); !opened) return std::unexpected(opened.error());
    update_website(diary);
    if (auto written = write_settings(diary); !written) return std::unexpected(written.error());
    return diary;
}

Result<Json> change_settings(Diary& diary, const Json& body) {
    auto settings = validate_settings(diary.home, body);
    if (!settings) return std::unexpected(settings.error());
    Diary candidate{diary.home, std::move(*settings), std::nullopt};
    if (auto opened = open_website_folder(candidate); !opened) return std::unexpected(opened.error());
    if (auto built = build_website(candidate); !built) return std::unexpected(built.error());
    if (auto written = write_settings(candidate); !written) return std::unexpected(written.error());
    diary = std::move(candidate);
    return diary.settings;
}

}  // namespace filmwick
