#include <cstdio>
#include <string>
#include <vector>

#include "main/command_line.h"
#include "main/error_box.h"
#include "main/host.h"
#include "main/run_modes.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    // Answered before anything else: no display, no guard, no diary.
    if (auto text = filmwick::information_text(arguments)) {
        std::fputs(text->c_str(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    filmwick::DesktopHost host{
        .show_error = filmwick::show_error_box,
        .run_window = [&](filmwick::Diary diary) { return filmwick::run_editor_window(std::move(diary), arguments); },
    };
    return filmwick::run_program(arguments, host);
}
