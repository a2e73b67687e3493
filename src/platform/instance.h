// The single-instance guard: one editor or one diary command per user at a
// time, and the activation line a second start sends to the running editor.
#pragma once

#include <expected>
#include <optional>
#include <string>

namespace filmwick::platform {

enum class GuardRefusal {
    cannot_create,  // the runtime folder or the lock file cannot be made or opened
    held,           // another editor or diary command holds the lock
};

// Holds an exclusive flock() on TavFilmEditor.lock in the runtime folder for
// as long as it lives. The kernel drops the lock when the process ends, so a
// crash never leaves a stale lock behind.
class InstanceGuard {
public:
    InstanceGuard(InstanceGuard&& other) noexcept;
    InstanceGuard& operator=(InstanceGuard&& other) noexcept;
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;
    ~InstanceGuard();

private:
    friend std::expected<InstanceGuard, GuardRefusal> lock_file(const std::string& path);
    explicit InstanceGuard(int fd) : fd_(fd) {}
    int fd_ = -1;
};

std::expected<InstanceGuard, GuardRefusal> acquire_instance_guard();

// The same exclusive flock() on filmwick.lock in the application home, made
// when missing. The runtime folder depends on the environment (cron, ssh and
// sandboxes set another one or none); the home is where the diary's settings
// live, so this lock keeps one writer per diary whatever the environment.
std::expected<InstanceGuard, GuardRefusal> acquire_home_lock(const std::string& home);

// Takes an exclusive flock() on the file, created when missing, never
// through a link.
std::expected<InstanceGuard, GuardRefusal> lock_file(const std::string& path);

// $XDG_RUNTIME_DIR when set and absolute, else /tmp/TavFilmEditor-<uid>,
// created with mode 0700 and refused unless it is a real folder of this user.
std::optional<std::string> runtime_folder();

// The path of the activation socket beside the lock file.
std::optional<std::string> activation_socket_path();

// Asks the running editor to raise its window: connects to the activation
// socket and sends the line "activate". A failure is ignored by the caller.
bool send_activation();

}  // namespace filmwick::platform
