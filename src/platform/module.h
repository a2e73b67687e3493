// Loading a part of the program that lives in its own shared module, so that
// its libraries load only when that part is used.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <utility>

namespace filmwick::platform {

// The folder of the running program's own file, or nothing when the system
// cannot tell.
std::optional<std::string> executable_folder();

// Opens the module at the path and answers the address of the named symbol,
// or the loader's own description of why it cannot. The module stays loaded
// until the process ends.
std::expected<void*, std::string> load_module_symbol(const std::string& path, const char* symbol);

// Looks up the functions of one library into their typed places, keeping
// the first failure: for a library loaded when first needed, whose own
// header types every call.
class ModuleFunctions {
public:
    explicit ModuleFunctions(std::string path) : path_(std::move(path)) {}

    template <class Function>
    void bind(Function& place, const char* name) {
        auto address = load_module_symbol(path_, name);
        if (address)
            place = reinterpret_cast<Function>(*address);
        else if (failure_.empty())
            failure_ = address.error();
    }

    // Empty when every function was found.
    const std::string& failure() const { return failure_; }

private:
    std::string path_;
    std::string failure_;
};

}  // namespace filmwick::platform
