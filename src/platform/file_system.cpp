#include "platform/file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace filmwick::platform {

bool IoError::is_not_found() const { return code == ENOENT || code == ENOTDIR; }

std::string io_error_text(int code) {
    std::string message = std::strerror(code);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message + " (os error " + std::to_string(code) + ")";
}

IoError io_error(int code) { return IoError{code, io_error_text(code)}; }

namespace {

std::unexpected<IoError> last_error() { return std::unexpected(io_error(errno)); }

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the outcome; a close can report a late write error.
    int close() {
        int result = ::close(fd_);
        fd_ = -1;
        return result;
    }

private:
    int fd_;
};

// Reads an open file to its end; a file that holds more than limit bytes is
// refused before its bytes are read, and one that grows past it while read.
IoResult<std::string> read_open_file(int fd, std::size_t limit, bool regular_only) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return last_error();
    if (S_ISDIR(info.st_mode)) return std::unexpected(io_error(EISDIR));
    if (regular_only && !S_ISREG(info.st_mode)) return std::unexpected(io_error(EINVAL));
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit)
        return std::unexpected(io_error(EFBIG));
    // Read straight into the text, sized from the file and grown only if
    // the file grows while it is read.
    std::string bytes;
    std::size_t filled = 0;
    std::size_t room = std::min<std::size_t>(info.st_size > 0 ? static_cast<std::size_t>(info.st_size) + 1 : 1 << 16,
                                             limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1);
    for (;;) {
        if (filled == bytes.size()) {
            std::size_t grown = std::max(room, filled + (1 << 16));
            // The new room is left unset: read() fills it, the rest is cut.
            bytes.resize_and_overwrite(grown, [](char*, std::size_t size) { return size; });
            room = 2 * grown;
        }
        ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
        if (filled > limit) return std::unexpected(io_error(EFBIG));
    }
    bytes.resize(filled);
    return bytes;
}

class OpenFileReader final : public FileReader {
public:
    explicit OpenFileReader(int fd) : fd_(fd) {}

    IoResult<std::size_t> read(std::span<char> room) override {
        for (;;) {
            ssize_t got = ::read(fd_.get(), room.data(), room.size());
            if (got >= 0) return static_cast<std::size_t>(got);
            if (errno != EINTR) return last_error();
        }
    }

    IoResult<void> skip(std::uint64_t bytes) override {
        if (::lseek(fd_.get(), static_cast<off_t>(bytes), SEEK_CUR) < 0) return last_error();
        return {};
    }

private:
    Descriptor fd_;
};

// Reads the file a piece at a time as the pieces to compare come. Opened
// without waiting, so that a pipe planted at the name cannot hold the store
// up; only a regular file is read.
class OpenFileComparison final : public FileComparison {
public:
    explicit OpenFileComparison(const std::string& path)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        struct stat info {};
        same_ = fd_.get() >= 0 && ::fstat(fd_.get(), &info) == 0 && S_ISREG(info.st_mode);
        left_ = same_ ? static_cast<std::uintmax_t>(info.st_size) : 0;
    }

    bool continues_with(std::string_view piece) override {
        if (!same_ || piece.size() > left_) return same_ = false;
        left_ -= piece.size();
        // Room for a read, left uncleared: most website files are small.
        std::size_t room = std::min<std::size_t>(piece.size(), 1 << 18);
        if (room_.size() < room) room_.resize_and_overwrite(room, [](char*, std::size_t size) { return size; });
        while (same_ && !piece.empty()) {
            ssize_t got = ::read(fd_.get(), room_.data(), std::min(piece.size(), room_.size()));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return same_ = false;
            auto size = static_cast<std::size_t>(got);
            same_ = std::memcmp(room_.data(), piece.data(), size) == 0;
            piece.remove_prefix(size);
        }
        return same_;
    }

    // Whether the file, when opened, held this many bytes in all.
    bool holds_size(std::uintmax_t size) const { return same_ && left_ == size; }

    bool ends_here() override {
        if (!same_ || left_ != 0) return false;
        char extra = 0;
        for (;;) {
            ssize_t got = ::read(fd_.get(), &extra, 1);
            if (got < 0 && errno == EINTR) continue;
            return got == 0;
        }
    }

private:
    Descriptor fd_;
    bool same_ = false;
    // What the file held when opened, less what was compared.
    std::uintmax_t left_ = 0;
    std::string room_;
};

// Writes to an open file, which it owns, and flushes it at the finish.
class OpenFileWriter final : public FileWriter {
public:
    explicit OpenFileWriter(int fd) : fd_(fd) {}
    ~OpenFileWriter() override {
        if (flusher_.joinable()) flusher_.join();
    }
    OpenFileWriter(const OpenFileWriter&) = delete;
    OpenFileWriter& operator=(const OpenFileWriter&) = delete;

    // The flush touches nothing but this writer's own descriptor.
    void begin_finish() override {
        try {
            flusher_ = std::thread([this] { finished_ = finish(); });
        } catch (const std::system_error&) {
            finished_ = finish();  // no thread to be had: right here
        }
    }

    IoResult<void> end_finish() override {
        if (flusher_.joinable()) flusher_.join();
        return finished_;
    }

    void write(std::string_view bytes) override {
        while (outcome_ && !bytes.empty()) {
            ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
            if (written < 0 && errno == EINTR) continue;
            if (written < 0)
                outcome_ = last_error();
            else if (written == 0)
                outcome_ = std::unexpected(io_error(EIO));
            else {
                bytes.remove_prefix(static_cast<std::size_t>(written));
                written_ += static_cast<std::size_t>(written);
            }
        }
        // The disk starts on a large file's bytes while the rest are made,
        // so that the flush at the finish finds little left to write. Only
        // a hint: the flush still makes the file durable.
        if (written_ - sent_ >= writeback_step) {
            ::sync_file_range(fd_.get(), static_cast<off_t>(sent_), static_cast<off_t>(written_ - sent_),
                              SYNC_FILE_RANGE_WRITE);
            sent_ = written_;
        }
    }

    IoResult<void> finish() override {
        if (!outcome_) return outcome_;
        if (::fsync(fd_.get()) != 0) return last_error();
        if (fd_.close() != 0) return last_error();
        return {};
    }

private:
    Descriptor fd_;
    IoResult<void> outcome_;
    // The bytes written, and those the disk was asked to start on.
    std::size_t written_ = 0;
    std::size_t sent_ = 0;
    static constexpr std::size_t writeback_step = std::size_t{4} << 20;
    std::thread flusher_;
};

// Closes the descriptors handed to it on a thread of its own. A file that
// is replaced or removed gives its blocks back only when the last reference
// to it goes, and for a large file that takes about as long as writing it
// did: a reference held across the rename or the removal, and dropped here,
// takes that work off the caller's way. Whatever is still queued when the
// program ends is closed before it exits.
class LateCloser {
public:
    LateCloser() = default;
    LateCloser(const LateCloser&) = delete;
    LateCloser& operator=(const LateCloser&) = delete;

    ~LateCloser() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            wake_.notify_one();
        }
        if (worker_.joinable()) worker_.join();
    }

    void close_later(int fd) {
        std::unique_lock lock(mutex_);
        if (!worker_.joinable() && !stopping_) {
            try {
                worker_ = std::thread([this] { run(); });
            } catch (const std::system_error&) {
                // No thread to be had: closed right here.
            }
        }
        if (!worker_.joinable() || stopping_) {
            lock.unlock();
            ::close(fd);
            return;
        }
        waiting_.push_back(fd);
        wake_.notify_one();
    }

private:
    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            std::vector<int> closing;
            closing.swap(waiting_);
            lock.unlock();
            for (int fd : closing) ::close(fd);
            lock.lock();
            if (stopping_ && waiting_.empty()) return;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<int> waiting_;
    bool stopping_ = false;
    std::thread worker_;
};

LateCloser late_closer;

}  // namespace

struct WritingBeside::Queue {
    // Texts waiting for the thread, at most this many at once.
    static constexpr std::size_t most_waiting = 8;

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::string> waiting;
    bool writing = false;
    std::vector<std::string> written;
    bool stopping = false;
    std::thread thread;
};

WritingBeside::WritingBeside(std::unique_ptr<FileWriter> file) : file_(std::move(file)), queue_(std::make_unique<Queue>()) {
    try {
        queue_->thread = std::thread([this] {
            Queue& queue = *queue_;
            std::unique_lock lock(queue.mutex);
            for (;;) {
                queue.changed.wait(lock, [&queue] { return queue.stopping || !queue.waiting.empty(); });
                if (queue.waiting.empty()) return;
                std::string bytes = std::move(queue.waiting.front());
                queue.waiting.pop_front();
                queue.writing = true;
                lock.unlock();
                file_->write(bytes);
                bytes.clear();
                lock.lock();
                queue.writing = false;
                queue.written.push_back(std::move(bytes));
                queue.changed.notify_all();
            }
        });
    } catch (const std::system_error&) {
        // No thread to be had: the bytes are written as they come.
    }
}

WritingBeside::~WritingBeside() {
    {
        std::lock_guard lock(queue_->mutex);
        queue_->stopping = true;
        queue_->changed.notify_all();
    }
    if (queue_->thread.joinable()) queue_->thread.join();
}

void WritingBeside::write(std::string_view bytes) {
    if (bytes.empty()) return;
    // Copied into a room the thread is done with, so that the copies of a
    // large file take the same few rooms in turn.
    std::string copy = room();
    copy.assign(bytes);
    write(std::move(copy));
}

void WritingBeside::write(std::string&& bytes) {
    if (!queue_->thread.joinable()) {
        file_->write(bytes);
        return;
    }
    std::unique_lock lock(queue_->mutex);
    queue_->changed.wait(lock, [this] { return queue_->waiting.size() < Queue::most_waiting; });
    queue_->waiting.push_back(std::move(bytes));
    queue_->changed.notify_all();
}

std::string WritingBeside::room() {
    std::lock_guard lock(queue_->mutex);
    if (queue_->written.empty()) return {};
    std::string room = std::move(queue_->written.back());
    queue_->written.pop_back();
    return room;
}

void WritingBeside::drain() {
    std::unique_lock lock(queue_->mutex);
    queue_->changed.wait(lock, [this] { return queue_->waiting.empty() && !queue_->writing; });
}

IoResult<void> WritingBeside::finish() {
    drain();
    return file_->finish();
}

void WritingBeside::begin_finish() {
    drain();
    file_->begin_finish();
}

IoResult<void> WritingBeside::end_finish() { return file_->end_finish(); }

namespace {

// A reference to whatever the path names now, taken without following a
// link or opening the file itself (a pipe or a device stays untouched);
// -1 when there is nothing there.
int hold_entry(const std::string& path) { return ::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC); }

void let_go_later(int held) {
    if (held < 0) return;
    // A small file gives its blocks back at once, and a thread of its own
    // would cost more than that.
    constexpr off_t large_file = off_t{1} << 20;
    struct stat info {};
    if (::fstat(held, &info) == 0 && info.st_size < large_file) {
        ::close(held);
        return;
    }
    late_closer.close_later(held);
}

class PosixFileSystem final : public FileSystem {
public:
    bool takes_calls_at_once() const override { return true; }

    std::unique_ptr<FileComparison> compare_file(const std::string& path) override {
        return std::make_unique<OpenFileComparison>(path);
    }

    // Only a regular file is read: a pipe or a device at the name (a link to
    // /dev/zero, say) would hold the store up or never end. Opened without
    // waiting, so that a pipe cannot stall the open either.
    IoResult<std::string> read_file(const std::string& path) override {
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
        if (fd.get() < 0) return last_error();
        return read_open_file(fd.get(), std::numeric_limits<std::size_t>::max(), true);
    }

    IoResult<std::unique_ptr<FileReader>> open_to_read(const std::string& path) override {
        int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return last_error();
        // The reader owns the descriptor from here on.
        auto reader = std::make_unique<OpenFileReader>(fd);
        struct stat info {};
        if (::fstat(fd, &info) != 0) return last_error();
        if (S_ISDIR(info.st_mode)) return std::unexpected(io_error(EISDIR));
        if (!S_ISREG(info.st_mode)) return std::unexpected(io_error(EINVAL));
        return reader;
    }

    // Compared a piece at a time, so a large file is never held in memory
    // beside the bytes it is compared with; a file of another size is not
    // read at all.
    bool holds_bytes(const std::string& path, std::string_view bytes) override {
        OpenFileComparison comparison(path);
        return comparison.holds_size(bytes.size()) && comparison.continues_with(bytes) && comparison.ends_here();
    }

    IoResult<void> write_file_synced(const std::string& path, std::string_view bytes) override {
        return write_file_synced(path, [bytes](const std::function<void(std::string_view)>& put) { put(bytes); });
    }

    IoResult<void> write_file_synced(const std::string& path, const PieceWriter& pieces) override {
        auto file = open_to_write(path);
        if (!file) return std::unexpected(file.error());
        pieces([&file](std::string_view bytes) { (*file)->write(bytes); });
        return (*file)->finish();
    }

    IoResult<std::unique_ptr<FileWriter>> open_to_write(const std::string& path) override {
        // unlink() removes a link itself, never what it points to; O_EXCL
        // with O_NOFOLLOW then refuses whatever may have taken the name since.
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return last_error();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return last_error();
        return std::make_unique<OpenFileWriter>(fd);
    }

    // The file a rename replaces, or a removal removes, is let go later.
    IoResult<void> rename_file(const std::string& from, const std::string& to) override {
        int replaced = hold_entry(to);
        int renamed = ::rename(from.c_str(), to.c_str());
        int error = errno;
        let_go_later(replaced);
        if (renamed != 0) return std::unexpected(io_error(error));
        return {};
    }

    IoResult<void> sync_folder(const std::string& path) override {
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0) return last_error();
        // Some file systems cannot fsync a folder at all; that is no failure of ours.
        if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != ENOTSUP) return last_error();
        return {};
    }

    IoResult<void> remove_file(const std::string& path) override {
        int removed = hold_entry(path);
        int unlinked = ::unlink(path.c_str());
        int error = errno;
        let_go_later(removed);
        if (unlinked != 0) return std::unexpected(io_error(error));
        return {};
    }

    IoResult<void> create_folders(const std::string& path) override {
        if (path.empty()) return std::unexpected(io_error(ENOENT));
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            if (S_ISDIR(info.st_mode)) return {};
            return std::unexpected(io_error(EEXIST));
        }
        std::string parent = parent_folder(path);
        if (parent != path && parent != "." && parent != "/") {
            if (auto made = create_folders(parent); !made) return made;
        }
        if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return last_error();
        if (::stat(path.c_str(), &info) != 0) return last_error();
        if (!S_ISDIR(info.st_mode)) return std::unexpected(io_error(EEXIST));
        return {};
    }

    IoResult<std::vector<std::string>> list_folder(const std::string& path) override {
        std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(path.c_str()), ::closedir);
        if (!folder) return last_error();
        std::vector<std::string> names;
        for (;;) {
            errno = 0;
            dirent* entry = ::readdir(folder.get());
            if (!entry) {
                if (errno != 0) return last_error();
                break;
            }
            std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(std::move(name));
        }
        return names;
    }

    void drop_cached_pages(const std::string& path) override {
        // Not waiting on a pipe at the name, never following a link.
        Descriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat info {};
        if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return;
        (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    }

    std::optional<std::uint64_t> file_size(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return static_cast<std::uint64_t>(info.st_size);
    }

    EntryKind kind_of(const std::string& path) override {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) return EntryKind::missing;
        if (S_ISREG(info.st_mode)) return EntryKind::file;
        if (S_ISDIR(info.st_mode)) return EntryKind::folder;
        return EntryKind::other;
    }

    bool entry_exists(const std::string& path) override {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0;
    }

    bool entry_is_no_link(const std::string& path) override {
        struct stat info {};
        return ::lstat(path.c_str(), &info) == 0 && !S_ISLNK(info.st_mode);
    }

    IoResult<std::string> real_path(const std::string& path) override {
        std::unique_ptr<char, void (*)(void*)> resolved(::realpath(path.c_str(), nullptr), std::free);
        if (!resolved) return last_error();
        return std::string(resolved.get());
    }

    IoResult<void> copy_file(const std::string& from, const std::string& to) override {
        auto bytes = read_file(from);
        if (!bytes) return std::unexpected(bytes.error());
        std::string temporary = temporary_path(to);
        if (auto written = write_file_synced(temporary, *bytes); !written) return written;
        if (auto moved = rename_file(temporary, to); !moved) return moved;
        return sync_folder(parent_folder(to));
    }
};

PosixFileSystem real_files;
FileSystem* current_files = &real_files;

}  // namespace

IoResult<void> FileSystem::write_file_synced(const std::string& path, const PieceWriter& pieces) {
    std::string bytes;
    pieces([&bytes](std::string_view piece) { bytes.append(piece); });
    return write_file_synced(path, std::string_view(bytes));
}

namespace {

class ReadFileComparison final : public FileComparison {
public:
    explicit ReadFileComparison(IoResult<std::string> content) : content_(std::move(content)) {}

    bool continues_with(std::string_view piece) override {
        if (!content_ || std::string_view(*content_).substr(at_, piece.size()) != piece) {
            content_ = std::unexpected(IoError{});
            return false;
        }
        at_ += piece.size();
        return true;
    }

    bool ends_here() override { return content_ && at_ == content_->size(); }

private:
    IoResult<std::string> content_;
    std::size_t at_ = 0;
};

class TextReader final : public FileReader {
public:
    TextReader(std::string text, std::size_t most_per_read) : text_(std::move(text)), most_(most_per_read) {}

    IoResult<std::size_t> read(std::span<char> room) override {
        std::size_t count = std::min({room.size(), most_, text_.size() - at_});
        std::memcpy(room.data(), text_.data() + at_, count);
        at_ += count;
        return count;
    }

private:
    std::string text_;
    std::size_t most_;
    std::size_t at_ = 0;
};

}  // namespace

IoResult<void> FileReader::skip(std::uint64_t bytes) {
    std::string room(static_cast<std::size_t>(std::min<std::uint64_t>(bytes, std::uint64_t{1} << 16)), '\0');
    while (bytes > 0) {
        auto got = read(std::span<char>(room.data(), static_cast<std::size_t>(std::min<std::uint64_t>(bytes, room.size()))));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return {};
        bytes -= *got;
    }
    return {};
}

std::unique_ptr<FileReader> text_reader(std::string text, std::size_t most_per_read) {
    return std::make_unique<TextReader>(std::move(text), most_per_read);
}

IoResult<std::unique_ptr<FileReader>> FileSystem::open_to_read(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    return text_reader(std::move(*bytes));
}

namespace {

// Gathers the pieces, and writes them with the file system's own
// write_file_synced at the finish.
class GatheringWriter final : public FileWriter {
public:
    GatheringWriter(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}

    void write(std::string_view bytes) override { bytes_.append(bytes); }
    IoResult<void> finish() override { return files_.write_file_synced(path_, std::string_view(bytes_)); }

private:
    FileSystem& files_;
    std::string path_;
    std::string bytes_;
};

}  // namespace

IoResult<std::unique_ptr<FileWriter>> FileSystem::open_to_write(const std::string& path) {
    return std::make_unique<GatheringWriter>(*this, path);
}

std::unique_ptr<FileComparison> FileSystem::compare_file(const std::string& path) {
    return std::make_unique<ReadFileComparison>(read_file(path));
}

bool FileSystem::holds_bytes(const std::string& path, std::string_view bytes) {
    auto content = read_file(path);
    return content && *content == bytes;
}

std::string temporary_path(const std::string& path) { return path + ".tmp"; }

IoResult<std::string> read_file_up_to(const std::string& path, std::size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    return read_open_file(fd.get(), limit, false);
}

IoResult<std::string> read_regular_file_in(const std::string& folder, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..")
        return std::unexpected(io_error(EINVAL));
    Descriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return last_error();
    // O_NONBLOCK keeps a fifo planted under a poster name from stalling the open.
    Descriptor fd(::openat(directory.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) return last_error();
    return read_open_file(fd.get(), std::numeric_limits<std::size_t>::max(), true);
}

FileSystem& files() { return *current_files; }

ScopedFileSystem::ScopedFileSystem(FileSystem& replacement) : previous_(current_files) {
    current_files = &replacement;
}

ScopedFileSystem::~ScopedFileSystem() { current_files = previous_; }

std::string parent_folder(std::string_view path) {
    auto slash = path.find_last_of('/');
    if (slash == std::string_view::npos) return ".";
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

}  // namespace filmwick::platform
