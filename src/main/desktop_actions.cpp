/*
 * Puts the requests that start desktop programs in front of the router. dispatch_request first
 * brings a pending website up to date when the route lies under /api/website/, then answers the
 * three website actions, refuses the two routes that need the editor window and passes the rest to
 * handle_request. The actions hand a failed start or build back as the request's error.
 */
#include "main/desktop_actions.h"

#include "diary/disk.h"
#include "diary/locations.h"
#include "diary/router.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"
#include "platform/launch.h"
#include "platform/system.h"

namespace filmwick {

namespace {

// Starts the first candidate that is a plain file, with a new window on the website folder. A
// configured code path is the sole candidate, so a wrong setting ends in the error below and does
// not fall back to PATH.
DiaryResponse open_in_code(const Diary& diary) {
    auto& files = platform::files();
    for (const auto& candidate : code_candidates(diary.settings)) {
        if (files.kind_of(candidate) != platform::EntryKind::file) continue;
        // Only the first existing candidate is started; its failure is final.
        auto started = platform::spawn_detached(candidate, {"--new-window", website_folder(diary)});
        if (!started) return std::unexpected(started.error());
        return Json{{"opened", true}};
    }
    return std::unexpected("VS Code was not found. Set the path to the code program in Settings.");
}

DiaryResponse preview_website(const Diary& diary) {
    // Every preview builds again, and a failed build returns before a browser could show an older
    // page.
    if (auto built = build_website(diary); !built) return std::unexpected(built.error());
    std::string index = to_valid_utf8(join_path(website_folder(diary), "index.html"));
    if (auto opened = open_with_shell(index); !opened) return std::unexpected(opened.error());
    return Json{{"path", index}};
}

DiaryResponse open_website_folder_in_file_manager(const Diary& diary) {
    std::string folder = website_folder(diary);
    if (auto opened = open_with_shell(folder); !opened) return std::unexpected(opened.error());
    // A Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, so the answer
    // gets a converted copy while the folder is opened by its own path.
    return Json{{"path", to_valid_utf8(folder)}};
}

}  // namespace

std::vector<std::string> code_candidates(const Settings& settings) {
    if (!settings.code_path.empty()) return {settings.code_path};
    std::vector<std::string> candidates;
    if (auto path = platform::environment("PATH")) {
        std::string_view folders = *path;
        // Splits PATH at its colons: "/usr/bin::/bin" gives /usr/bin/code and /bin/code, the empty
        // part being skipped. The last part has no colon, so substr up to npos takes all that is
        // left, and the loop ends only after that part was added.
        while (true) {
            auto colon = folders.find(':');
            std::string_view folder = folders.substr(0, colon);
            if (!folder.empty()) candidates.push_back(join_path(folder, "code"));
            if (colon == std::string_view::npos) break;
            folders.remove_prefix(colon + 1);
        }
    }
    candidates.push_back("/usr/share/code/bin/code");
    candidates.push_back("/snap/bin/code");
    return candidates;
}

Status open_with_shell(const std::string& path_or_address) {
    if (!platform::open_with_default_program(path_or_address))
        return std::unexpected("The system could not open this file or link.");
    return {};
}

DiaryResponse dispatch_request(Diary& diary, const std::string& route, const std::string& method, Json data,
                               std::optional<Json>& opened) {
    // What the desktop opens is the website as it stands, so one left to the
    // request is built first.
    if (diary.website_pending && route.starts_with("/api/website/")) {
        if (opened)
            update_website(diary, *opened);
        else
            update_website(diary);
    }
    if (route == "/api/website/open-code" && method == "POST") return open_in_code(diary);
    if (route == "/api/website/preview" && method == "POST") return preview_website(diary);
    if (route == "/api/website/open-folder" && method == "POST") return open_website_folder_in_file_manager(diary);
    if ((route == choose_path_route || route == import_poster_route) && method == "POST")
        return std::unexpected(std::string(needs_desktop_text));
    return handle_request(diary, route, method, std::move(data), opened);
}

DiaryResponse dispatch_request(Diary& diary, const std::string& route, const std::string& method, Json data) {
    // A named variable, because the other overload takes opened by non-const reference; empty, it
    // means the caller has no Archive to hand on.
    std::optional<Json> none;
    return dispatch_request(diary, route, method, std::move(data), none);
}

}  // namespace filmwick
