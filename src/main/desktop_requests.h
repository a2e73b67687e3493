// The page's requests that only the editor window can answer: choosing a
// path with the desktop's chooser, and importing a poster the user chose or
// dropped. They are answered before the router, and the chooser without
// holding the diary's lock.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <set>
#include <string>

#include "main/automation_hooks.h"
#include "main/invoke.h"
#include "main/shared_diary.h"

namespace filmwick {

class DesktopRequests {
public:
    DesktopRequests(SharedDiary& shared, AutomationHooks hooks) : shared_(shared), hooks_(std::move(hooks)) {}
    DesktopRequests(const DesktopRequests&) = delete;
    DesktopRequests& operator=(const DesktopRequests&) = delete;

    // The window the choosers belong to.
    void set_window(GtkWindow* window) { window_ = window; }

    // Whether the call is one of these requests.
    static bool takes(const DiaryCall& call);

    // Answers the call through reply, once, now or when the user has chosen.
    void answer(const DiaryCall& call, std::function<void(const Result<Json>&)> reply);

private:
    SharedDiary& shared_;
    AutomationHooks hooks_;
    GtkWindow* window_ = nullptr;
    // A poster is imported from a path only when the user chose that path in
    // the poster chooser, so the page can never have any other file read.
    std::set<std::string, std::less<>> chosen_posters_;
};

}  // namespace filmwick
