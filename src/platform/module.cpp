/*
 * Finds the running executable's folder through /proc and resolves symbols in shared libraries at
 * run time, reporting failure in the returned value.
 */
#include "platform/module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>

namespace filmwick::platform {

std::optional<std::string> executable_folder() {
    char path[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path);
    // readlink cuts a long path without an error, so a result that fills the buffer counts as cut
    // off.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof path) return std::nullopt;
    std::string text(path, static_cast<std::size_t>(length));
    auto slash = text.find_last_of('/');
    if (slash == std::string::npos) return std::nullopt;
    // "/opt/app/bin" gives "/opt/app"; "/app" gives "/" rather than an empty string.
    return slash == 0 ? std::string("/") : text.substr(0, slash);
}

std::expected<void*, std::string> load_module_symbol(const std::string& path, const char* symbol) {
    // RTLD_LOCAL: nothing of the module's libraries leaks into what the
    // program itself resolves.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* why = ::dlerror();
        return std::unexpected(why ? std::string(why) : path);
    }
    ::dlerror();
    void* address = ::dlsym(module, symbol);
    if (!address) {
        const char* why = ::dlerror();
        return std::unexpected(why ? std::string(why) : std::string(symbol));
    }
    return address;
}

}  // namespace filmwick::platform
