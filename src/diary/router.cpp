#include "diary/router.h"

#include "diary/archive.h"
#include "diary/backup_import.h"
#include "diary/disk.h"
#include "diary/film_operations.h"
#include "diary/journal.h"
#include "diary/letterboxd_export.h"
#include "diary/letterboxd_import.h"
#include "diary/locations.h"
#include "diary/settings.h"
#include "diary/recommendations.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

constexpr std::string_view unknown_request = "Unknown diary operation";
constexpr std::string_view films_prefix = "/api/films/";
constexpr std::string_view recommendations_prefix = "/api/recommendations/";

DiaryResponse failure(std::string_view text) { return std::unexpected(std::string(text)); }

Json website_status(const Diary& diary) {
    return Json{{"path", website_folder(diary)},
                {"error", diary.website_error ? Json(*diary.website_error) : Json(nullptr)},
                {"standalone", true},
                {"dataFile", to_valid_utf8(join_path(website_folder(diary), "films.js"))},
                {"backupFolder", to_valid_utf8(join_path(private_folder(diary), "backups"))}};
}

DiaryResponse rebuild_website(Diary& diary) {
    if (auto built = build_website(diary); !built) return std::unexpected(built.error());
    diary.website_error.reset();
    auto archive = load_archive(diary);
    if (!archive) return std::unexpected(archive.error());
    return Json{{"path", website_folder(diary)}, {"entries", archive->at("films").size()}};
}

// Every change of films or recommendations ends here: stored through the
// journal, then the website rebuilt, whose failure is only recorded. The
// request's one parsed diary serves the backup (written before the change),
// the journal and the website.
DiaryResponse store_and_rebuild(Diary& diary, const Json& archive, StagedBackup& backup, Result<Json> outcome) {
    if (!outcome) return outcome;
    // The website's page is made and written while the save goes to the
    // disk, and moved in only once the save stood.
    StagedWebsite website(diary, archive);
    if (auto stored = store_archive(diary, archive, backup, [&website] { website.prepare(); }); !stored)
        return std::unexpected(stored.error());
    update_website(diary, website);
    return outcome;
}

DiaryResponse fixed_route(Diary& diary, const std::string& route, const std::string& method, const Json& data,
                          std::optional<Json>& opened, bool& matched) {
    matched = true;
    if (route == "/api/backup" && method == "POST") return back_up_diary(diary);
    if (route == "/api/archive" && method == "GET") {
        if (opened) return std::move(*opened);
        return load_archive(diary);
    }
    if (route == "/api/website" && method == "GET") return website_status(diary);
    if (route == "/api/website" && method == "POST") return rebuild_website(diary);
    if (route == "/api/settings" && method == "GET") return settings_json(diary.settings);
    if (route == "/api/settings" && method == "PATCH") return change_settings(diary, data);
    if (route == "/api/import-project" && method == "POST") return import_project(diary, data);
    matched = false;
    return nullptr;
}

}  // namespace

bool is_change_request(const std::string& route, const std::string& method) {
    return (route == "/api/films" && method == "POST") || route.starts_with(films_prefix) ||
           (route.starts_with(recommendations_prefix) && method == "PATCH") ||
           (route == "/api/recommendations" && method == "POST") ||
           (route == "/api/import-letterboxd" && method == "POST");
}

namespace {

DiaryResponse apply_change(Diary& diary, const std::string& route, const std::string& method, const Json& data,
                           Json& archive, StagedBackup& backup) {
    if (route == "/api/films" && method == "POST") {
        auto added = add_film(archive, data, backup.before_change());
        return store_and_rebuild(diary, archive, backup, std::move(added));
    }
    if (route.starts_with(films_prefix)) {
        std::string id = route.substr(films_prefix.size());
        Json& films = archive["films"];
        for (std::size_t index = 0; index < films.size(); ++index) {
            if (text_member(films[index], "id") != id) continue;
            if (method == "PATCH") {
                auto changed = change_film(films[index], data, backup.before_change());
                return store_and_rebuild(diary, archive, backup, std::move(changed));
            }
            if (method == "DELETE") {
                backup.before_change()();
                Json deleted = delete_film(archive, index, id);
                return store_and_rebuild(diary, archive, backup, std::move(deleted));
            }
            return failure("Unknown operation");
        }
        return failure("Film not found");
    }
    if (route.starts_with(recommendations_prefix)) {
        auto resolved =
            resolve_recommendation(archive, route.substr(recommendations_prefix.size()), data, backup.before_change());
        return store_and_rebuild(diary, archive, backup, std::move(resolved));
    }
    if (route == "/api/recommendations" && method == "POST") {
        auto saved = save_recommendation(archive, data, backup.before_change());
        return store_and_rebuild(diary, archive, backup, std::move(saved));
    }
    if (route == "/api/import-letterboxd" && method == "POST") {
        auto imported = import_letterboxd(archive, data, backup.before_change());
        // An export imported before adds nothing; then nothing is written.
        if (imported && imported->at("added") == 0) return imported;
        return store_and_rebuild(diary, archive, backup, std::move(imported));
    }
    return failure(unknown_request);
}

}  // namespace

DiaryResponse handle_request(Diary& diary, const std::string& route, const std::string& method, Json data,
                             std::optional<Json>& opened) {
    // An interrupted save is finished before anything else, reads included.
    if (platform::files().entry_exists(join_path(private_folder(diary), "pending.json"))) {
        // The diary as opened is not the state before this change any more.
        diary.read_backup.reset();
        auto finished = open_website_folder(diary);
        if (!finished) return std::unexpected(finished.error());
        opened = std::move(*finished);
    }

    // A diary opened for this request alone has its website still to build.
    // A change builds it once, after it is stored; any other request finds it
    // built as the opening would have left it.
    bool changes = is_change_request(route, method);
    if (diary.website_pending && !changes) {
        if (opened)
            update_website(diary, *opened);
        else
            update_website(diary);
    }

    bool matched = false;
    auto fixed = fixed_route(diary, route, method, data, opened, matched);
    if (matched) return fixed;

    if (!opened) {
        diary.read_backup.reset();
        auto loaded = load_archive(diary);
        if (!loaded) return loaded;
        opened = std::move(*loaded);
    }
    Json& archive = *opened;
    if (!changes) {
        if (route.starts_with(recommendations_prefix)) return failure("Unknown operation");
        if (route == "/api/export-letterboxd" && method == "POST") return export_letterboxd(diary, archive, data);
        return failure(unknown_request);
    }

    // The backup written while the diary was read is this archive's own.
    StagedBackup backup(diary, archive, std::move(diary.read_backup));
    auto response = apply_change(diary, route, method, data, archive, backup);
    // A change refused or not stored leaves the website built from the diary
    // on disk, as the opening would have built it.
    if (diary.website_pending) update_website(diary);
    return response;
}

DiaryResponse handle_request(Diary& diary, const std::string& route, const std::string& method, Json data) {
    std::optional<Json> none;
    return handle_request(diary, route, method, std::move(data), none);
}

}  // namespace filmwick
