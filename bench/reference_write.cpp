// The floor of the store benchmark: the same files written with the same
// durable sequence as a headless save or read, with no parsing, checking or
// formatting. Every file is written as <name>.tmp, flushed with fsync,
// renamed over the target, and the folder flushed after the rename.
//
//   reference_write post <input folder> <website folder> <private folder>
//     reads archive.backup.json, pending.json, history.json and films.js from
//     the input folder, then writes archive.backup.json, pending.json,
//     history.json and films.js in the order of a save and removes pending.json.
//   reference_write get <website folder> <private folder> <response file>
//     reads films.js and history.json and writes their bytes as the response.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "reference_write: %s: %s\n", what.c_str(), std::strerror(errno));
    std::_Exit(1);
}

std::string read_all(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("open " + path);
    std::string bytes;
    char buffer[1 << 16];
    for (;;) {
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            fail("read " + path);
        }
        if (got == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fd);
    return bytes;
}

void sync_folder(const std::string& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("open " + folder);
    if (::fsync(fd) != 0) fail("fsync " + folder);
    ::close(fd);
}

void write_durably(const std::string& folder, const std::string& name, const std::string& bytes) {
    std::string target = folder + "/" + name;
    std::string temporary = target + ".tmp";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) fail("open " + temporary);
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t written = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            fail("write " + temporary);
        }
        done += static_cast<std::size_t>(written);
    }
    if (::fsync(fd) != 0) fail("fsync " + temporary);
    if (::close(fd) != 0) fail("close " + temporary);
    if (::rename(temporary.c_str(), target.c_str()) != 0) fail("rename " + temporary);
    sync_folder(folder);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "post") {
        std::string input = argv[2], website = argv[3], private_folder = argv[4];
        std::string backup = read_all(input + "/archive.backup.json");
        std::string pending = read_all(input + "/pending.json");
        std::string history = read_all(input + "/history.json");
        std::string films = read_all(input + "/films.js");
        write_durably(private_folder, "archive.backup.json", backup);
        write_durably(private_folder, "pending.json", pending);
        write_durably(private_folder, "history.json", history);
        write_durably(website, "films.js", films);
        if (::unlink((private_folder + "/pending.json").c_str()) != 0) fail("unlink pending.json");
        sync_folder(private_folder);
        return 0;
    }
    if (argc == 5 && std::string(argv[1]) == "get") {
        std::string website = argv[2], private_folder = argv[3], response = argv[4];
        std::string bytes = read_all(website + "/films.js") + read_all(private_folder + "/history.json");
        auto slash = response.find_last_of('/');
        write_durably(response.substr(0, slash), response.substr(slash + 1), bytes);
        return 0;
    }
    std::fprintf(stderr, "usage: reference_write post <input> <website> <private> | get <website> <private> <response>\n");
    return 2;
}
