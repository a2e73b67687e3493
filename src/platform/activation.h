// The running editor's side of the activation socket: a second start sends
// the line "activate", and the editor brings its window forward.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace filmwick::platform {

// Listens on a Unix socket inside the GLib main loop of the calling thread
// and calls on_activate for every connection that sends the line
// "activate". Stops listening and removes its socket file when it ends.
class ActivationListener {
public:
    ActivationListener(ActivationListener&&) noexcept;
    ActivationListener& operator=(ActivationListener&&) noexcept;
    ~ActivationListener();

    struct State;

private:
    friend std::expected<ActivationListener, std::string> listen_for_activation(const std::string&,
                                                                                std::function<void()>);
    explicit ActivationListener(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

// Binds the socket at the path. REQUIRES: the caller holds the instance
// guard, so a socket file already there belongs to an editor that has ended
// and may be replaced; any other kind of file there is left alone and the
// call fails.
std::expected<ActivationListener, std::string> listen_for_activation(const std::string& socket_path,
                                                                     std::function<void()> on_activate);

}  // namespace filmwick::platform
