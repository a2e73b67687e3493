// The command line's conventional questions: --help and --version.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace filmwick {

// The text to print when the first argument after the program path is
// --help (or -h) or --version; nothing for every other command line, which
// then runs one of the two modes.
std::optional<std::string> information_text(const std::vector<std::string>& arguments);

}  // namespace filmwick
