// The window module's one entry: the program finds it by name after loading
// the module (main/window_module.h).
#include "main/error_box.h"
#include "main/host.h"
#include "main/window_module.h"

extern "C" __attribute__((visibility("default"))) const filmwick::WindowModule* filmwick_window_module() {
    static const filmwick::WindowModule module{
        .run_editor_window = filmwick::run_editor_window,
        .show_error_box = filmwick::show_error_box,
    };
    return &module;
}
