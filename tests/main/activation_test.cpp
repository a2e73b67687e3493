// The running editor's activation socket: a second start's "activate" line
// reaches it, anything else does not, and its socket file is its own.
#include "platform/activation.h"

#include <gtest/gtest.h>
#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "platform/instance.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Sends raw bytes to the socket, as another program might.
void send_bytes(const std::string& path, std::string_view bytes) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// Runs the main loop until the condition holds or a generous deadline.
template <class Condition>
bool run_until(Condition condition) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition() && std::chrono::steady_clock::now() < end) g_main_context_iteration(nullptr, FALSE);
    return condition();
}

struct Runtime {
    TempFolder root;
    std::string socket = root / "TavFilmEditor.sock";
    Runtime() { setenv("XDG_RUNTIME_DIR", root.path().c_str(), 1); }
};

TEST(Activation, OnlyTheLineActivateCallsBackEachTime) {
    Runtime runtime;
    int activations = 0;
    auto listener = platform::listen_for_activation(runtime.socket, [&] { ++activations; });
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_EQ(platform::activation_socket_path(), runtime.socket);

    // Each of these is sent before one real activation; only those count.
    for (std::string_view other : {"", "\n", "activ", "activate please\n", "ACTIVATE\n", "x\nactivate\n"}) {
        int before = activations;
        send_bytes(runtime.socket, other);
        ASSERT_TRUE(platform::send_activation());
        ASSERT_TRUE(run_until([&] { return activations > before; })) << "after " << other;
    }
    // One more real activation, so that a late wrong one would be counted.
    ASSERT_TRUE(platform::send_activation());
    ASSERT_TRUE(run_until([&] { return activations >= 7; }));
    EXPECT_EQ(activations, 7);
}

TEST(Activation, ReplacesAStaleSocketButNoOtherFileAndRemovesItsOwnAtTheEnd) {
    Runtime runtime;
    {
        auto first = platform::listen_for_activation(runtime.socket, [] {});
        ASSERT_TRUE(first);
        EXPECT_TRUE(exists(runtime.socket));
    }
    EXPECT_FALSE(exists(runtime.socket));

    int activations = 0;
    {
        // An editor that crashed leaves its socket file behind.
        auto stale = platform::listen_for_activation(runtime.socket, [] {});
        ASSERT_TRUE(stale);
        std::filesystem::rename(runtime.socket, runtime.root / "stale.sock");
    }
    std::filesystem::rename(runtime.root / "stale.sock", runtime.socket);
    auto listener = platform::listen_for_activation(runtime.socket, [&] { ++activations; });
    ASSERT_TRUE(listener) << listener.error();
    ASSERT_TRUE(platform::send_activation());
    EXPECT_TRUE(run_until([&] { return activations == 1; }));
}

TEST(Activation, RefusesToReplaceAFileThatIsNoSocket) {
    Runtime runtime;
    write_file(runtime.socket, "someone's file");
    auto listener = platform::listen_for_activation(runtime.socket, [] {});
    EXPECT_FALSE(listener);
    EXPECT_EQ(read_file(runtime.socket), "someone's file");
}

TEST(Activation, LeavesASocketFileThatIsNoLongerItsOwn) {
    Runtime runtime;
    {
        auto listener = platform::listen_for_activation(runtime.socket, [] {});
        ASSERT_TRUE(listener);
        std::filesystem::remove(runtime.socket);
        write_file(runtime.socket, "replaced");
    }
    EXPECT_EQ(read_file(runtime.socket), "replaced");
}

}  // namespace
}  // namespace filmwick::testing
