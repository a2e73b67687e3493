// The program's two run modes: the editor window, and one diary command read
// from a request file and answered in a response file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "diary/diary.h"

namespace filmwick {

// What the desktop mode needs from the window system, so that the run modes
// themselves stay free of GTK.
struct DesktopHost {
    // A modal error box titled "Filmwick", or standard error without a display.
    std::function<void(const std::string&)> show_error;
    // Runs the editor window until it is closed; fails with the host's text
    // when it cannot be built.
    std::function<Status(Diary)> run_window;
};

// Runs the mode the arguments select and answers the exit code.
int run_program(const std::vector<std::string>& arguments, const DesktopHost& host);

// The response file path: the entry after the first "--output".
std::optional<std::string> response_path(const std::vector<std::string>& arguments);

}  // namespace filmwick
