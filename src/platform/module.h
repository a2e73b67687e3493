// Loading a part of the program that lives in its own shared module, so that
// its libraries load only when that part is used.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace filmwick::platform {

// The folder of the running program's own file, or nothing when the system
// cannot tell.
std::optional<std::string> executable_folder();

// Opens the module at the path and answers the address of the named symbol,
// or the loader's own description of why it cannot. The module stays loaded
// until the process ends.
std::expected<void*, std::string> load_module_symbol(const std::string& path, const char* symbol);

}  // namespace filmwick::platform
