// Starting other programs: VS Code by path, and the default program for a
// file or an address.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace filmwick::platform {

// Starts the program detached, with standard input and output on /dev/null,
// and reaps it so that no zombie is left. Fails with the system's text.
std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& arguments);

// Opens a file path or an address with the user's default program through
// GIO. A path that begins with "/" is turned into a file:// address first.
bool open_with_default_program(const std::string& path_or_address);

}  // namespace filmwick::platform
