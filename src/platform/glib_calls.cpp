/*
 * Looks the GLib functions up once, on first use, and keeps the outcome, success or failure, until
 * the process ends; glib_calls_or_end hands out the same table but ends the process on a failure.
 */
#include "platform/glib_calls.h"

#include <cstdio>
#include <cstdlib>

#include "platform/module.h"

namespace filmwick::platform {

const std::expected<GLibCalls, std::string>& glib_calls() {
    static const auto loaded = []() -> std::expected<GLibCalls, std::string> {
        GLibCalls calls;
        ModuleFunctions library("libglib-2.0.so.0");
        library.bind(calls.free, "g_free");
        library.bind(calls.error_free, "g_error_free");
        library.bind(calls.utf8_strdown, "g_utf8_strdown");
        library.bind(calls.str_to_ascii, "g_str_to_ascii");
        library.bind(calls.get_user_special_dir, "g_get_user_special_dir");
        library.bind(calls.filename_to_uri, "g_filename_to_uri");
        library.bind(calls.spawn_async, "g_spawn_async");
        // One missing symbol refuses the whole table, so callers never get one with a null pointer
        // in it.
        if (!library.failure().empty()) return std::unexpected(library.failure());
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
