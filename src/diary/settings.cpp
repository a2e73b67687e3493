/*
 * Checks settings given as JSON and opens or switches a diary by them. The opening functions all
 * run one shared sequence: make the home folder, read settings.json, check it, open the website
 * folder, build the website or leave it pending, then write the settings back. They differ only in
 * what they pass to it. A change of settings runs the same check on a candidate diary, which
 * replaces the caller's once every step has succeeded.
 */
#include "diary/settings.h"

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"

#ifndef FILMWICK_PROJECT_FOLDER
#define FILMWICK_PROJECT_FOLDER ""
#endif

namespace filmwick {

namespace {

constexpr std::string_view separate_folder_text =
    "Choose a separate website folder outside the application and private data.";

// A missing member and one of white space alone both come out empty, so callers cannot tell them
// apart.
std::string trimmed_text_member(const Json& object, std::string_view key) {
    auto text = text_member(object, key);
    return text ? std::string(trim_white_space(*text)) : std::string();
}

// Tested both ways round: "/a/b" overlaps "/a" as well as "/a/b/c".
bool overlaps(const std::string& a, const std::string& b) { return is_same_or_inside(a, b) || is_same_or_inside(b, a); }

}  // namespace

Result<Settings> validate_settings(const std::string& home, const Json& value) {
    auto stored = absolute_folder(trimmed_text_member(value, "websiteFolder"));
    if (!stored) return std::unexpected(stored.error());
    auto website = resolve_folder(*stored);
    if (!website) return std::unexpected(website.error());
    auto application = resolve_folder(home);
    if (!application) return std::unexpected(application.error());
    if (overlaps(*website, *application)) return std::unexpected(std::string(separate_folder_text));

    std::string project = FILMWICK_PROJECT_FOLDER;
    // The project folder counts only where it exists as a folder on the machine running the
    // program.
    if (!project.empty() && platform::files().kind_of(project) == platform::EntryKind::folder) {
        auto real_project = resolve_folder(project);
        if (!real_project) return std::unexpected(real_project.error());
        if (overlaps(*website, *real_project)) return std::unexpected(std::string(separate_folder_text));
    }

    auto sort = text_member(value, "editorSort");
    // Compared exactly, without trimming, and a missing sort is refused rather than given a
    // default.
    if (!sort || (*sort != "title" && *sort != "needs-note" && *sort != "best-liked"))
        return std::unexpected("Choose a valid editor sort.");

    std::string code = trimmed_text_member(value, "codePath");
    // Only the path's form is checked, not that the program exists: "/usr/bin/code" passes,
    // "/usr/bin/code/" has an empty last part and is refused. The test for a leading slash also
    // turns away a bare "code".
    if (!code.empty() && (!code.starts_with('/') || code.substr(code.find_last_of('/') + 1) != "code"))
        return std::unexpected("Choose the full path to the code program or leave it blank.");

    auto author = text_member(value, "author");
    // Counts characters, not bytes, and before trimming: 80 two-byte letters pass, while
    // surrounding spaces use up the allowance.
    if (!author || count_characters(*author) > 80) return std::unexpected("Keep the author name under 80 characters.");

    // The folder is kept as the absolute path, not the resolved one, which served only the overlap
    // checks.
    return Settings{.website_folder = *stored,
                    .editor_sort = *sort,
                    .code_path = code,
                    .author = std::string(trim_white_space(*author))};
}

// The keys must stay those validate_settings reads, since the opening checks what was written
// here.
Json settings_json(const Settings& settings) {
    return Json{{"websiteFolder", settings.website_folder},
                {"editorSort", settings.editor_sort},
                {"codePath", settings.code_path},
                {"author", settings.author}};
}

namespace {

Status write_settings(const Diary& diary) {
    return write_file_if_changed(join_path(diary.home, "settings.json"),
                                 to_json_file_text(settings_json(diary.settings)));
}

// Opens the diary; its films either come whole in opened or go to films.
// With settings_later, settings.json is left to the caller.
Result<Diary> open_diary_with(const std::string& home, const std::string& default_folder, std::optional<Json>* opened,
                              FilmSink* films, bool settings_later = false) {
    if (auto made = platform::files().create_folders(home); !made) return std::unexpected(made.error().text);
    remove_leftover_temporary_files(home, [](std::string_view name) { return name == "settings.json"; });
    if (!is_valid_utf8(default_folder)) return std::unexpected("path contains invalid UTF-8 characters");
    Json defaults = settings_json(
        Settings{.website_folder = default_folder, .editor_sort = "needs-note", .code_path = "", .author = ""});
    auto content = read_json_file(join_path(home, "settings.json"), defaults);
    if (!content) return std::unexpected(content.error());
    auto settings = validate_settings(home, *content);
    if (!settings) return std::unexpected(settings.error());

    Diary diary{home, std::move(*settings), std::nullopt};
    if (films) films->begin(diary);
    auto archive = open_website_folder(diary, films);
    if (!archive) return std::unexpected(archive.error());
    // Each caller with a sink also passes opened, so update_website never gets an Archive without
    // "films", which build_website needs. A failed build is kept in website_error and does not
    // stop the opening.
    if (opened)
        diary.website_pending = true;
    else
        update_website(diary, *archive);
    if (!settings_later)
        if (auto written = write_settings(diary); !written) return std::unexpected(written.error());
    if (opened) *opened = std::move(*archive);
    return diary;
}

}  // namespace

Result<Diary> open_diary(const std::string& home, const std::string& default_folder, std::optional<Json>* opened) {
    return open_diary_with(home, default_folder, opened, nullptr);
}

Result<Diary> open_diary(const std::string& home, const std::string& default_folder, FilmSink& films,
                         std::optional<Json>& opened) {
    return open_diary_with(home, default_folder, &opened, &films);
}

Result<Diary> open_diary_for_read(const std::string& home, const std::string& default_folder, FilmSink& films,
                                  std::optional<Json>& opened) {
    return open_diary_with(home, default_folder, &opened, &films, true);
}

Status keep_settings(const Diary& diary) { return write_settings(diary); }

Result<Diary> open_diary_for_change(const std::string& home, const std::string& default_folder,
                                    std::optional<Json>& opened) {
    BackupWhileReading films;
    std::optional<Json> rest;
    auto diary = open_diary_with(home, default_folder, &rest, &films);
    // After a failure rest is still empty, so this return must come before it is read.
    if (!diary) return diary;
    opened = films.finish(std::move(*rest), *diary);
    return diary;
}

Result<Json> change_settings(Diary& diary, const Json& body) {
    auto settings = validate_settings(diary.home, body);
    if (!settings) return std::unexpected(settings.error());
    Diary candidate{diary.home, std::move(*settings), std::nullopt};
    auto archive = open_website_folder(candidate);
    if (!archive) return std::unexpected(archive.error());
    // Unlike at opening, a website that cannot be built refuses the change.
    if (auto built = build_website(candidate, *archive); !built) return std::unexpected(built.error());
    if (auto written = write_settings(candidate); !written) return std::unexpected(written.error());
    // Replaced last: an earlier return leaves the caller's diary as it was, though the new folder
    // may already have been opened or built.
    diary = std::move(candidate);
    return settings_json(diary.settings);
}

}  // namespace filmwick
