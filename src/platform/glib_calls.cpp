#include "platform/glib_calls.h"

#include <cstdio>
#include <cstdlib>
#include <type_traits>

#include "platform/module.h"

namespace filmwick::platform {

const std::expected<GLibCalls, std::string>& glib_calls() {
    static const auto loaded = []() -> std::expected<GLibCalls, std::string> {
        GLibCalls calls;
        std::string failure;
        auto bind = [&](auto& slot, const char* name) {
            auto address = load_module_symbol("libglib-2.0.so.0", name);
            if (address)
                slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(*address);
            else if (failure.empty())
                failure = address.error();
        };
        bind(calls.free, "g_free");
        bind(calls.error_free, "g_error_free");
        bind(calls.utf8_strdown, "g_utf8_strdown");
        bind(calls.str_to_ascii, "g_str_to_ascii");
        bind(calls.get_user_special_dir, "g_get_user_special_dir");
        bind(calls.filename_to_uri, "g_filename_to_uri");
        bind(calls.spawn_async, "g_spawn_async");
        if (!failure.empty()) return std::unexpected(failure);
        return calls;
    }();
    return loaded;
}

const GLibCalls& glib_calls_or_end() {
    const auto& calls = glib_calls();
    if (!calls) {
        std::fprintf(stderr, "GLib could not be loaded: %s\n", calls.error().c_str());
        std::_Exit(EXIT_FAILURE);
    }
    return *calls;
}

}  // namespace filmwick::platform
