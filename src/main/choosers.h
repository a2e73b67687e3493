// The desktop's own file and folder choosers, asked for by the page through
// "POST" "/api/desktop/choose-path".
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <optional>
#include <string>

#include "diary/diary.h"
#include "main/automation_hooks.h"

namespace filmwick {

// The chosen path, or nothing when the user cancelled.
using ChosenPath = Result<std::optional<std::string>>;

// Opens the chooser for a purpose ("poster", "folder", "letterboxd-import",
// "letterboxd-export") over the window without blocking it, and calls done
// once with the outcome. An unknown purpose fails at once.
void choose_path(GtkWindow* parent, const std::string& purpose, const AutomationHooks& hooks,
                 std::function<void(ChosenPath)> done);

}  // namespace filmwick
