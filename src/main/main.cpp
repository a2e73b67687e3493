#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/run_modes.h"
#include "main/window_module.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Answered before anything else: no display, no guard, no diary.
    if (auto text = filmwick::information_text(arguments)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }

    // The window's module is loaded only when the desktop mode needs it; a
    // diary command never reaches either function.
    filmwick::DesktopHost host{
        .show_error =
            [](const std::string& text) {
                auto module = filmwick::load_window_module();
                if (module) return (*module)->show_error_box(text);
                std::fprintf(stderr, "%s\n", text.c_str());
            },
        .run_window = [&](filmwick::Diary diary) -> filmwick::Status {
            auto module = filmwick::load_window_module();
            if (!module) return std::unexpected(module.error());
            return (*module)->run_editor_window(std::move(diary), arguments);
        },
    };
    return filmwick::run_program(arguments, host);
}
