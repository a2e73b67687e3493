/*
 * Turns a lock file into an owned descriptor and sends a one-line message over a Unix socket. Both
 * acquire functions settle on a folder first and then go through lock_file, whose open descriptor
 * moves into an InstanceGuard; closing that descriptor releases the lock. The lock file of
 * acquire_instance_guard and the socket share the folder runtime_folder picks, so two processes
 * meet there only when it comes out the same for both.
 */
#include "platform/instance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick::platform {

// The source is left with -1, which the destructor skips, so one descriptor is never closed twice.
InstanceGuard::InstanceGuard(InstanceGuard&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceGuard& InstanceGuard::operator=(InstanceGuard&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceGuard::~InstanceGuard() {
    if (fd_ >= 0) ::close(fd_);
}

std::optional<std::string> runtime_folder() {
    if (auto xdg = environment("XDG_RUNTIME_DIR"); xdg && !xdg->empty() && xdg->front() == '/') return xdg;
    std::string folder = "/tmp/TavFilmEditor-" + std::to_string(::getuid());
    // An existing folder is no failure here; the checks below decide whether it is accepted.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::nullopt;
    // Another user could have made the folder first, or put a link there.
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return std::nullopt;
    // The mask 077 picks the group and other bits: 0700 passes, while 0750 leaves 050 and is
    // refused.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return std::nullopt;
    return folder;
}

std::optional<std::string> activation_socket_path() {
    auto folder = runtime_folder();
    if (!folder) return std::nullopt;
    return *folder + "/TavFilmEditor.sock";
}

std::expected<InstanceGuard, GuardRefusal> acquire_instance_guard() {
    auto folder = runtime_folder();
    if (!folder) return std::unexpected(GuardRefusal::cannot_create);
    return lock_file(*folder + "/TavFilmEditor.lock");
}

std::expected<InstanceGuard, GuardRefusal> acquire_home_lock(const std::string& home) {
    if (!files().create_folders(home)) return std::unexpected(GuardRefusal::cannot_create);
    return lock_file(home + "/filmwick.lock");
}

std::expected<InstanceGuard, GuardRefusal> lock_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::unexpected(GuardRefusal::cannot_create);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close, which may overwrite errno.
        int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return std::unexpected(GuardRefusal::held);
        return std::unexpected(GuardRefusal::cannot_create);
    }
    return InstanceGuard(fd);
}

bool send_activation() {
    auto path = activation_socket_path();
    if (!path) return false;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // The terminating NUL must fit too: with Linux's 108 bytes of sun_path, 107 characters pass
    // and 108 are refused.
    if (path->size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    bool sent = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                ::send(fd, "activate\n", 9, MSG_NOSIGNAL) == 9;
    ::close(fd);
    return sent;
}

}  // namespace filmwick::platform
