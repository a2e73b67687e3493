// The one seam through which the diary store touches files. The store never
// calls the operating system itself: it asks files(), which tests can replace
// with a disk that fails or "crashes" on demand.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <optional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace filmwick::platform {

// An operating system error: its number and the text the user sees,
// "No such file or directory (os error 2)".
struct IoError {
    int code = 0;
    std::string text;

    // The file or a folder on its path does not exist.
    bool is_not_found() const;
};

template <class T>
using IoResult = std::expected<T, IoError>;

// The text of an operating system error number, in the form used everywhere.
std::string io_error_text(int code);
IoError io_error(int code);

enum class EntryKind { missing, file, folder, other };

// Hands the pieces of a file's bytes, in order, to put.
using PieceWriter = std::function<void(const std::function<void(std::string_view)>& put)>;

// The folder a path names its entry in: "/a" for "/a/b", "/" for "/a", and
// the working folder "." for a bare name, which is where such a name is
// opened.
std::string parent_folder(std::string_view path);

// Compares a file with bytes handed over a piece at a time, so that neither
// is held whole.
class FileComparison {
public:
    virtual ~FileComparison() = default;
    // Whether the file goes on with these bytes; false from the first
    // difference on, and when the file cannot be read.
    virtual bool continues_with(std::string_view piece) = 0;
    // Whether the file ends where the pieces compared so far end.
    virtual bool ends_here() = 0;
};

// A file opened to be read from its start a piece at a time.
class FileReader {
public:
    virtual ~FileReader() = default;
    // Fills the start of room with the file's next bytes: their count, 0 at
    // the end of the file.
    virtual IoResult<std::size_t> read(std::span<char> room) = 0;
    // Passes over the file's next bytes without reading them, where the file
    // can; by default they are read and dropped. Past the end, the file
    // simply ends.
    virtual IoResult<void> skip(std::uint64_t bytes);
};

// A file being written a piece at a time from its start.
class FileWriter {
public:
    virtual ~FileWriter() = default;
    // Appends the bytes. The first failure is kept and answered by finish;
    // nothing after it is written.
    virtual void write(std::string_view bytes) = 0;
    // Flushes the file to the disk and closes it, or answers the first
    // failure of the writing.
    virtual IoResult<void> finish() = 0;
    // finish() in two steps, so that the caller can work while the disk
    // takes the file: a writer of a real file flushes on a thread of its
    // own, any other finishes right here. end_finish() waits for the flush
    // and answers what finish() would; the writer is not used in between.
    virtual void begin_finish() { finished_ = finish(); }
    virtual IoResult<void> end_finish() { return finished_; }

protected:
    IoResult<void> finished_;
};

// A writer whose bytes go to its file on a thread of its own, in the order
// they come, so that the caller makes the next ones meanwhile. Where no
// thread is to be had, they are written right away.
class WritingBeside final : public FileWriter {
public:
    explicit WritingBeside(std::unique_ptr<FileWriter> file);
    ~WritingBeside() override;
    WritingBeside(const WritingBeside&) = delete;
    WritingBeside& operator=(const WritingBeside&) = delete;

    void write(std::string_view bytes) override;
    // The same for bytes the writer may keep until they are written.
    void write(std::string&& bytes);
    // An empty text whose room was written already, for the caller's next
    // bytes, so that a large file is made in a few rooms used in turn.
    std::string room();
    IoResult<void> finish() override;
    void begin_finish() override;
    IoResult<void> end_finish() override;

private:
    struct Queue;
    // Waits until every text handed over is written.
    void drain();

    std::unique_ptr<FileWriter> file_;
    std::unique_ptr<Queue> queue_;
};

// Gives the bytes of text as a file read from its start would, at most
// most_per_read bytes a read.
std::unique_ptr<FileReader> text_reader(std::string text,
                                        std::size_t most_per_read = std::numeric_limits<std::size_t>::max());

class FileSystem {
public:
    virtual ~FileSystem() = default;

    // The whole file (links followed). Anything but a regular file (a pipe
    // or a device, say) is refused with EINVAL, and a folder with EISDIR.
    virtual IoResult<std::string> read_file(const std::string& path) = 0;
    // Opens the file (links followed) to be read a piece at a time, so that
    // a large file is never held whole; refused as read_file refuses. By
    // default it is read whole first.
    virtual IoResult<std::unique_ptr<FileReader>> open_to_read(const std::string& path);
    // Whether the file (links followed) holds exactly these bytes; false when
    // it cannot be read.
    virtual bool holds_bytes(const std::string& path, std::string_view bytes);
    // The same, for bytes made a piece at a time. By default the file is
    // read whole first.
    virtual std::unique_ptr<FileComparison> compare_file(const std::string& path);
    // Creates the file afresh, writes every byte and flushes it to the disk.
    // Whatever had the name before is removed first without being followed,
    // and the new file is created exclusively, so a link planted at the name
    // never carries the bytes anywhere else. A failed flush is reported,
    // never retried: after a failed fsync the kernel may already have
    // dropped the dirty pages.
    virtual IoResult<void> write_file_synced(const std::string& path, std::string_view bytes) = 0;
    // The same for bytes made a piece at a time, so that a large file is
    // never held whole. By default the pieces are gathered and written at once.
    virtual IoResult<void> write_file_synced(const std::string& path, const PieceWriter& pieces);
    // Creates the file as write_file_synced does, for bytes that come a
    // piece at a time from elsewhere; finishing it flushes it. By default the
    // pieces are gathered and written with write_file_synced at the finish.
    virtual IoResult<std::unique_ptr<FileWriter>> open_to_write(const std::string& path);
    // Moves a file over another one in the same folder.
    virtual IoResult<void> rename_file(const std::string& from, const std::string& to) = 0;
    // Makes the names in a folder (a rename, a new or removed file) durable.
    virtual IoResult<void> sync_folder(const std::string& path) = 0;
    virtual IoResult<void> remove_file(const std::string& path) = 0;
    // Creates the folder and every missing ancestor.
    virtual IoResult<void> create_folders(const std::string& path) = 0;
    // The names of the entries of a folder, "." and ".." left out.
    virtual IoResult<std::vector<std::string>> list_folder(const std::string& path) = 0;
    // What the path names, links followed.
    virtual EntryKind kind_of(const std::string& path) = 0;
    // Whether anything at all is named so (a dangling link counts).
    virtual bool entry_exists(const std::string& path) = 0;
    // Whether something is named so that is no link: the entry itself, not
    // what a link points to.
    virtual bool entry_is_no_link(const std::string& path) = 0;
    // The absolute path with every link resolved.
    virtual IoResult<std::string> real_path(const std::string& path) = 0;
    // Copies a file, replacing the target: the copy is written as a fresh
    // file under the target's temporary name, then moved over the target.
    virtual IoResult<void> copy_file(const std::string& from, const std::string& to) = 0;
    // Whether its calls may come from several threads at once.
    virtual bool takes_calls_at_once() const { return false; }
    // The size of a regular file (links followed), or nothing for anything
    // else or where it is not known.
    // Lets the system drop the cached pages of a regular file at the name
    // (not a link) that is about to be replaced, so that the rename need
    // not give them all back; its bytes stay as they are. Nothing happens
    // where that cannot be done.
    virtual void drop_cached_pages(const std::string& path) { (void)path; }
    virtual std::optional<std::uint64_t> file_size(const std::string& path) {
        (void)path;
        return std::nullopt;
    }
};

// The name a file is written under before it is moved over its target.
std::string temporary_path(const std::string& path);

// The whole file, refused with EFBIG before anything is read when it holds
// more than limit bytes.
IoResult<std::string> read_file_up_to(const std::string& path, std::size_t limit);

// A regular file named directly in a folder, opened without following a link
// at the name and read from that one opened file, so the name cannot be
// swapped for a link between a check and the read. The folder itself may be
// a link.
IoResult<std::string> read_regular_file_in(const std::string& folder, const std::string& name);

// The file system in use: the real one unless a test has put another in place.
FileSystem& files();

// Puts another file system in place for as long as it lives.
class ScopedFileSystem {
public:
    explicit ScopedFileSystem(FileSystem& replacement);
    ~ScopedFileSystem();
    ScopedFileSystem(const ScopedFileSystem&) = delete;
    ScopedFileSystem& operator=(const ScopedFileSystem&) = delete;

private:
    FileSystem* previous_;
};

}  // namespace filmwick::platform
