#include "platform/launch.h"

#include <gio/gio.h>

#include <memory>

#include "platform/glib_calls.h"
#include "platform/module.h"

namespace filmwick::platform {

std::expected<void, std::string> spawn_detached(const std::string& program, const std::vector<std::string>& arguments) {
    const auto& glib = glib_calls();
    if (!glib) return std::unexpected(glib.error());
    std::vector<gchar*> argv;
    argv.push_back(const_cast<gchar*>(program.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<gchar*>(argument.c_str()));
    argv.push_back(nullptr);
    GError* raw_error = nullptr;
    // G_SPAWN_DO_NOT_REAP_CHILD is left out, so GLib reaps the child itself:
    // the editor never keeps a zombie.
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL |
                                          G_SPAWN_STDIN_FROM_DEV_NULL);
    gboolean started = glib->spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &raw_error);
    std::unique_ptr<GError, decltype(glib->error_free)> error(raw_error, glib->error_free);
    if (!started) return std::unexpected(std::string(error ? error->message : "The program could not be started."));
    return {};
}

bool open_with_default_program(const std::string& path_or_address) {
    std::string uri = path_or_address;
    if (!uri.empty() && uri.front() == '/') {
        const auto& glib = glib_calls();
        if (!glib) return false;
        std::unique_ptr<gchar, void (*)(gpointer)> converted(glib->filename_to_uri(uri.c_str(), nullptr, nullptr),
                                                             glib->free);
        if (!converted) return false;
        uri = converted.get();
    }
    // GIO is loaded only here: a diary command that opens nothing never
    // loads it. In the editor the window's libraries have loaded it already.
    static const auto launch = load_module_symbol("libgio-2.0.so.0", "g_app_info_launch_default_for_uri");
    if (!launch) return false;
    auto launch_default = reinterpret_cast<decltype(&g_app_info_launch_default_for_uri)>(*launch);
    return launch_default(uri.c_str(), nullptr, nullptr) != FALSE;
}

}  // namespace filmwick::platform
