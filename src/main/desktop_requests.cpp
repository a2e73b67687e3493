/*
 * Answers path choosing and poster imports for the page, and ties the two together through
 * chosen_posters_: a path from the poster chooser is remembered, and an import that names a path
 * must find it there. answer expects a call that takes has accepted, since it handles any route
 * but the chooser's as an import.
 */
#include "main/desktop_requests.h"

#include "main/choosers.h"
#include "main/desktop_actions.h"
#include "main/poster_import.h"

namespace filmwick {

bool DesktopRequests::takes(const DiaryCall& call) {
    return call.method == "POST" && (call.route == choose_path_route || call.route == import_poster_route);
}

void DesktopRequests::answer(const DiaryCall& call, std::function<void(const Result<Json>&)> reply) {
    if (call.route == choose_path_route) {
        std::string purpose = text_member(call.data, "purpose").value_or("");
        // The lambda may run long after answer has returned, so purpose and reply are copied, and
        // this object must outlive an open chooser.
        choose_path(window_, purpose, hooks_, [this, purpose, reply](ChosenPath chosen) {
            if (!chosen) return reply(std::unexpected(chosen.error()));
            if (!*chosen) return reply(Json{{"path", nullptr}});
            if (purpose == "poster") chosen_posters_.insert(**chosen);
            reply(Json{{"path", **chosen}});
        });
        return;
    }
    // Data without a path text skips this check and goes to import_poster as it is.
    if (auto path = text_member(call.data, "path"); path && !chosen_posters_.contains(*path))
        return reply(std::unexpected(std::string("Choose the poster again with “Choose poster…”.")));
    auto imported = shared_.with_diary([&](Diary& diary) { return import_poster(diary, call.data); });
    // Results are nested: an empty imported means the diary could not be used, while *imported is
    // the import's own success or error.
    if (!imported) return reply(std::unexpected(std::string("Diary storage unavailable")));
    reply(*imported);
}

}  // namespace filmwick
