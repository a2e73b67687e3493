/*
 * Starts the program under test as a child process and waits for it to end. The child gets the
 * caller's environment with the diary and runtime folders swapped for those of the temporary root,
 * so runs in different worlds share no state through them. Requests and responses travel as files
 * in that root, which is also the child's working folder.
 */
#include "support/binary.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

extern char** environ;

namespace filmwick::testing {

BinaryWorld::BinaryWorld() { std::filesystem::create_directories(runtime); }

int BinaryWorld::run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> environment_text;
    // Inherited settings are dropped here, so the values added below are the only ones the child
    // sees under these names.
    for (char** entry = environ; *entry; ++entry) {
        std::string_view text = *entry;
        if (text.starts_with("TAV_FILM_") || text.starts_with("XDG_RUNTIME_DIR=")) continue;
        environment_text.emplace_back(text);
    }
    environment_text.push_back("TAV_FILM_APP_HOME=" + home);
    environment_text.push_back("TAV_FILM_HOME=" + site);
    environment_text.push_back("XDG_RUNTIME_DIR=" + runtime);
    environment_text.push_back("DISPLAY=");
    std::vector<char*> environment_list;
    // These pointers lead into the strings, so environment_text must not grow or change from here
    // until the spawn.
    for (auto& text : environment_text) environment_list.push_back(text.data());
    environment_list.push_back(nullptr);

    std::vector<std::string> argument_text{FILMWICK_BINARY};
    argument_text.insert(argument_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argument_list;
    for (auto& text : argument_text) argument_list.push_back(text.data());
    argument_list.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The relative names req.json and out.json in request() depend on this change of folder.
    posix_spawn_file_actions_addchdir_np(&actions, root.path().c_str());
    pid_t child = 0;
    int started = posix_spawn(&child, FILMWICK_BINARY, &actions, nullptr, argument_list.data(), environment_list.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, the same as a failed start.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int BinaryWorld::request(const std::string& json) const {
    write_file(root / "req.json", json);
    return run({"--diary-command", "req.json", "--output", "out.json"});
}

std::string BinaryWorld::response() const { return read_file(root / "out.json"); }

}  // namespace filmwick::testing
