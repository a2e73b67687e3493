// The floor of the store benchmark: replays the file work of one headless
// request, as its system-call trace shows it, with no computation at all.
// The plan comes from bench/store_bench.py, which reads it off an strace of
// the real run: the same files opened with the same flags, the same reads
// and writes of the same sizes (writes carry zeros), the same fsyncs of files
// and folders, the same renames, removals, folder creations and locks.
//
//   replay_file_work <plan file> <root folder>
//
// Each plan line is one operation, fields separated by tabs; paths are
// relative to the root folder, descriptors are the trace's own numbers:
//   open <fd> <flags> <path>    read <fd> <bytes>    write <fd> <bytes>
//   fsync <fd>    close <fd>    list <fd>    flock <fd> <operation>
//   writeback <fd> <offset> <bytes>   (sync_file_range, starting the disk)
//   dontneed <fd> <offset> <bytes>    (posix_fadvise, dropping cached pages)
//   rename <from> <to>    unlink <path>    mkdir <path>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "replay_file_work: %s: %s\n", what.c_str(), std::strerror(errno));
    std::_Exit(1);
}

std::string read_plan(const char* path) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::string("open ") + path);
    std::string text;
    char buffer[1 << 14];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: replay_file_work <plan file> <root folder>\n");
        return 2;
    }
    std::string plan = read_plan(argv[1]);
    std::string root = argv[2];

    // Everything is parsed before the first operation, so the timed part of
    // the run is the file work alone.
    std::vector<std::vector<std::string>> steps;
    std::size_t largest = 1;
    for (std::size_t start = 0; start < plan.size();) {
        auto end = plan.find('\n', start);
        if (end == std::string::npos) end = plan.size();
        if (end > start) {
            steps.push_back(fields_of(plan.substr(start, end - start)));
            const auto& step = steps.back();
            if ((step[0] == "read" || step[0] == "write") && step.size() == 3)
                largest = std::max(largest, static_cast<std::size_t>(std::strtoull(step[2].c_str(), nullptr, 10)));
        }
        start = end + 1;
    }
    std::vector<char> buffer(largest, 0);
    std::map<int, int> descriptors;
    auto fd_of = [&](const std::string& field) {
        auto found = descriptors.find(std::atoi(field.c_str()));
        if (found == descriptors.end()) {
            errno = EBADF;
            fail("descriptor " + field);
        }
        return found->second;
    };
    auto path_of = [&](const std::string& relative) { return root + "/" + relative; };

    for (const auto& step : steps) {
        const std::string& op = step[0];
        if (op == "open") {
            std::string path = path_of(step[3]);
            int fd = ::open(path.c_str(), std::atoi(step[2].c_str()), 0644);
            if (fd < 0) fail("open " + path);
            descriptors[std::atoi(step[1].c_str())] = fd;
        } else if (op == "read") {
            auto size = std::strtoull(step[2].c_str(), nullptr, 10);
            if (::read(fd_of(step[1]), buffer.data(), size) < 0) fail("read");
        } else if (op == "write") {
            auto size = std::strtoull(step[2].c_str(), nullptr, 10);
            for (std::size_t done = 0; done < size;) {
                ssize_t written = ::write(fd_of(step[1]), buffer.data(), size - done);
                if (written < 0) fail("write");
                done += static_cast<std::size_t>(written);
            }
        } else if (op == "writeback") {
            if (::sync_file_range(fd_of(step[1]), std::strtoll(step[2].c_str(), nullptr, 10),
                                  std::strtoll(step[3].c_str(), nullptr, 10), SYNC_FILE_RANGE_WRITE) != 0)
                fail("sync_file_range");
        } else if (op == "dontneed") {
            if (::posix_fadvise(fd_of(step[1]), std::strtoll(step[2].c_str(), nullptr, 10),
                                std::strtoll(step[3].c_str(), nullptr, 10), POSIX_FADV_DONTNEED) != 0)
                fail("posix_fadvise");
        } else if (op == "fsync") {
            if (::fsync(fd_of(step[1])) != 0) fail("fsync");
        } else if (op == "close") {
            ::close(fd_of(step[1]));
            descriptors.erase(std::atoi(step[1].c_str()));
        } else if (op == "list") {
            if (::syscall(SYS_getdents64, fd_of(step[1]), buffer.data(), buffer.size()) < 0) fail("getdents64");
        } else if (op == "flock") {
            if (::flock(fd_of(step[1]), std::atoi(step[2].c_str())) != 0) fail("flock");
        } else if (op == "rename") {
            if (::rename(path_of(step[1]).c_str(), path_of(step[2]).c_str()) != 0) fail("rename " + step[1]);
        } else if (op == "unlink") {
            if (::unlink(path_of(step[1]).c_str()) != 0) fail("unlink " + step[1]);
        } else if (op == "mkdir") {
            if (::mkdir(path_of(step[1]).c_str(), 0755) != 0 && errno != EEXIST) fail("mkdir " + step[1]);
        } else {
            errno = EINVAL;
            fail("unknown step " + op);
        }
    }
    return 0;
}
