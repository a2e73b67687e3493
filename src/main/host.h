// The editor window: a GTK window with a WebKitGTK view of the editor page.
#pragma once

#include <string>
#include <vector>

#include "diary/diary.h"

namespace filmwick {

// Runs the editor window until it is closed.
Status run_editor_window(Diary diary, const std::vector<std::string>& arguments);

}  // namespace filmwick
