// The few GLib functions the program itself calls. GLib is loaded when one of
// them is first needed, so a diary command whose texts need none of them
// never loads it. In the editor the window's libraries have loaded it
// already, and these are the same functions.
#pragma once

#include <glib.h>

#include <expected>
#include <string>

namespace filmwick::platform {

struct GLibCalls {
    decltype(&g_free) free = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_utf8_strdown) utf8_strdown = nullptr;
    decltype(&g_str_to_ascii) str_to_ascii = nullptr;
    decltype(&g_get_user_special_dir) get_user_special_dir = nullptr;
    decltype(&g_filename_to_uri) filename_to_uri = nullptr;
    decltype(&g_spawn_async) spawn_async = nullptr;
};

// GLib's functions, or the loader's words for why GLib cannot be loaded.
const std::expected<GLibCalls, std::string>& glib_calls();

// GLib's functions for a text service that has no way to fail: without GLib
// the program cannot go on, so it says so in one line and ends.
const GLibCalls& glib_calls_or_end();

}  // namespace filmwick::platform
