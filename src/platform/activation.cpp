#include "platform/activation.h"

#include <gio/gio.h>
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/file_system.h"

namespace filmwick::platform {

struct ActivationListener::State {
    GSocketService* service = nullptr;
    std::string path;
    // The socket file this listener made, so that it never removes one that
    // has since been replaced by someone else's.
    dev_t device = 0;
    ino_t inode = 0;
    std::function<void()> on_activate;
    bool listening = true;
};

namespace {

// One connection: read its first line, then let go. The state is shared, so
// a line that arrives after the listener has ended calls nothing.
struct Caller {
    std::shared_ptr<ActivationListener::State> state;
    GSocketConnection* connection;
    GDataInputStream* lines;
};

// A caller that never ends its line must not pile up memory.
constexpr gsize longest_line = 64;

void line_read(GObject* source, GAsyncResult* result, gpointer data) {
    auto* caller = static_cast<Caller*>(data);
    gsize length = 0;
    gchar* line = g_data_input_stream_read_line_finish(G_DATA_INPUT_STREAM(source), result, &length, nullptr);
    if (line && length <= longest_line && std::string_view(line, length) == "activate" && caller->state->listening)
        caller->state->on_activate();
    g_free(line);
    g_io_stream_close(G_IO_STREAM(caller->connection), nullptr, nullptr);
    g_object_unref(caller->lines);
    g_object_unref(caller->connection);
    delete caller;
}

gboolean incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto& state = *static_cast<std::shared_ptr<ActivationListener::State>*>(data);
    GInputStream* input = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GDataInputStream* lines = g_data_input_stream_new(input);
    g_buffered_input_stream_set_buffer_size(G_BUFFERED_INPUT_STREAM(lines), longest_line + 2);
    g_data_input_stream_set_newline_type(lines, G_DATA_STREAM_NEWLINE_TYPE_LF);
    auto* caller = new Caller{state, G_SOCKET_CONNECTION(g_object_ref(connection)), lines};
    g_data_input_stream_read_line_async(lines, G_PRIORITY_DEFAULT, nullptr, line_read, caller);
    return TRUE;
}

void forget_state(gpointer data, GClosure*) { delete static_cast<std::shared_ptr<ActivationListener::State>*>(data); }

void stop(ActivationListener::State& state) {
    state.listening = false;
    if (!state.service) return;
    g_socket_service_stop(state.service);
    g_socket_listener_close(G_SOCKET_LISTENER(state.service));
    g_object_unref(state.service);
    state.service = nullptr;
    struct stat info {};
    if (::lstat(state.path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_dev == state.device &&
        info.st_ino == state.inode)
        ::unlink(state.path.c_str());
}

}  // namespace

ActivationListener::ActivationListener(std::shared_ptr<State> state) : state_(std::move(state)) {}
ActivationListener::ActivationListener(ActivationListener&&) noexcept = default;

ActivationListener& ActivationListener::operator=(ActivationListener&& other) noexcept {
    if (this != &other) {
        if (state_) stop(*state_);
        state_ = std::move(other.state_);
    }
    return *this;
}

ActivationListener::~ActivationListener() {
    if (state_) stop(*state_);
}

std::expected<ActivationListener, std::string> listen_for_activation(const std::string& socket_path,
                                                                     std::function<void()> on_activate) {
    struct stat info {};
    if (::lstat(socket_path.c_str(), &info) == 0) {
        // Left behind by an editor that ended without cleaning up: the
        // instance guard says no editor listens on it any more.
        if (!S_ISSOCK(info.st_mode)) return std::unexpected(io_error_text(EEXIST));
        if (::unlink(socket_path.c_str()) != 0) return std::unexpected(io_error_text(errno));
    }

    auto state = std::make_shared<ActivationListener::State>();
    state->path = socket_path;
    state->on_activate = std::move(on_activate);
    state->service = g_socket_service_new();
    GSocketAddress* address = g_unix_socket_address_new(socket_path.c_str());
    GError* error = nullptr;
    gboolean bound = g_socket_listener_add_address(G_SOCKET_LISTENER(state->service), address, G_SOCKET_TYPE_STREAM,
                                                   G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error);
    g_object_unref(address);
    if (!bound) {
        std::string text = error->message;
        g_error_free(error);
        g_object_unref(state->service);
        state->service = nullptr;
        return std::unexpected(text);
    }
    // The runtime folder is private already; the socket is made private too
    // in case the folder's mode is ever loosened.
    ::chmod(socket_path.c_str(), 0600);
    if (::lstat(socket_path.c_str(), &info) == 0) {
        state->device = info.st_dev;
        state->inode = info.st_ino;
    }
    g_signal_connect_data(state->service, "incoming", G_CALLBACK(incoming),
                          new std::shared_ptr<ActivationListener::State>(state), forget_state, GConnectFlags{});
    g_socket_service_start(state->service);
    return ActivationListener(std::move(state));
}

}  // namespace filmwick::platform
