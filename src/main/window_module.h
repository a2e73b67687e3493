// The editor window lives in a shared module of its own (filmwick-window.so),
// loaded only by the desktop mode, so that a diary command never loads GTK
// or WebKit. This is the one entry the module offers the program; the module
// takes everything else it needs from the program itself.
#pragma once

#include <string>
#include <vector>

#include "diary/diary.h"

namespace filmwick {

struct WindowModule {
    // Runs the editor window until it is closed.
    Status (*run_editor_window)(Diary diary, const std::vector<std::string>& arguments);
    // A modal error box titled "Filmwick", or standard error without a display.
    void (*show_error_box)(const std::string& text);
};

// The name of the module's entry symbol, and of the module file.
inline constexpr const char* window_module_entry = "filmwick_window_module";
inline constexpr const char* window_module_file = "filmwick-window.so";

// Finds and loads the module: beside the program in the build folder, or in
// the library folder it is installed to. Loaded once; a missing or broken
// module is a failure text naming the path tried.
Result<const WindowModule*> load_window_module();

}  // namespace filmwick
