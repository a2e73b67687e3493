// The store's disk helpers: reading UTF-8 and JSON files, replacing a file
// atomically and durably, and naming new things.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "diary/json.h"
#include "platform/file_system.h"

namespace filmwick {

inline constexpr std::string_view not_utf8_text = "stream did not contain valid UTF-8";

// The whole file as UTF-8 text, or the I/O failure text.
Result<std::string> read_text_file(const std::string& path);

inline constexpr std::size_t max_request_bytes = 16 * 1024 * 1024;

// A request file as UTF-8 text; one larger than max_request_bytes is refused
// before any of it is read.
Result<std::string> read_request_file(const std::string& path);

// The file's JSON value, the default when the file (or a folder on its path)
// does not exist, or a failure text.
Result<Json> read_json_file(const std::string& path, const Json& default_value);
// The same for a file's bytes as the file system read them.
Result<Json> json_of_file_bytes(const platform::IoResult<std::string>& bytes, const Json& default_value);

// Writes <name>.tmp beside the target, flushes it, moves it over the target
// and flushes the folder, so the target holds either its whole old content
// or its whole new content, also after a crash.
Status write_file_atomic(const std::string& path, std::string_view bytes);
// The same for bytes made a piece at a time, never held whole.
Status write_file_atomic(const std::string& path, const platform::PieceWriter& pieces);

// write_file_atomic in two steps, for bytes that must be on the disk before
// it is known whether they replace the file: the first writes and flushes
// them under the temporary name, the second moves them over the target and
// flushes the folder. remove_temporary_file drops them instead.
Status write_temporary_file(const std::string& path, const platform::PieceWriter& pieces);
// The first step for bytes that come a piece at a time from elsewhere: the
// temporary file, made at once, to be written and finished (flushed) by the
// caller before move_temporary_file_in.
Result<std::unique_ptr<platform::FileWriter>> open_temporary_file(const std::string& path);
Status move_temporary_file_in(const std::string& path);
void remove_temporary_file(const std::string& path);

// The same, except that a file that already holds exactly these bytes (a
// regular file, not a link) is left as it is: only its folder is flushed,
// in case an earlier run stopped between its rename and that flush. Every
// start rebuilds the website and rewrites the settings, which mostly come
// out as they were.
Status write_file_if_changed(const std::string& path, std::string_view bytes);

// Hands bytes to put a piece at a time; put answers whether it wants more,
// and the maker may stop at the first no.
using PieceMaker = std::function<void(const std::function<bool(std::string_view)>& put)>;

// The same for bytes made a piece at a time, never held whole: they are
// made once to compare them with the file, stopping at the first
// difference, and once more to write them when they differ.
Status write_file_if_changed(const std::string& path, const PieceMaker& pieces);
// Whether the file (a regular file, not a link) holds exactly the bytes the
// maker makes: the test write_file_if_changed makes first.
bool file_holds_exactly(const std::string& path, const PieceMaker& pieces);
bool file_holds_exactly(const std::string& path, std::string_view bytes);
// Whether the name is the file itself, not a link: a link at the name is
// replaced by a file of the store's own, whatever it holds.
bool is_own_file(const std::string& path);

// Removes what earlier writes left under the temporary name of a file the
// store writes in the folder (is_written_name says which names those are).
// A link is removed itself, never followed; anything else in the folder, a
// missing folder or an entry that cannot be removed is left alone.
void remove_leftover_temporary_files(const std::string& folder,
                                     const std::function<bool(std::string_view)>& is_written_name);

// A file read a piece at a time into one room, for a reader that takes whole
// items from the front of what it has read: what the reader leaves is moved
// to the front of the room before the next piece comes, and the room grows
// only when that fills most of it. What is taken is never looked at again,
// so a large file is never held whole.
class PieceRoom {
public:
    PieceRoom(platform::FileReader& file, std::size_t piece_size) : file_(file), piece_size_(piece_size) {}

    // The bytes read and not yet handed to read_more.
    std::string_view rest() const { return std::string_view(room_).substr(taken_, filled_ - taken_); }
    // Whether the file has ended: no piece comes any more.
    bool at_end() const { return at_end_; }
    // Keeps left, the end of rest() the reader has not taken, and reads the
    // next piece after it; false when the file cannot be read.
    bool read_more(std::string_view left);

private:
    platform::FileReader& file_;
    std::size_t piece_size_;
    std::string room_;
    // The bytes not yet taken lie in [taken_, filled_) of room_.
    std::size_t taken_ = 0;
    std::size_t filled_ = 0;
    bool at_end_ = false;
};

// Whether work on threads beside the caller's pays here: the process may
// run on more than one processor, and the file system takes calls from
// several threads at once.
bool work_beside_pays();

// "film-" + process id + "-" + nanoseconds since 1970 + "-" + a counter of
// this process, so two identifiers of one process never collide.
std::string new_id();

// Joins a folder and a name with exactly one "/" between them.
std::string join_path(std::string_view folder, std::string_view name);

// The folder part of a path ("." for a bare name); the rule lives with the
// file system's own.
using platform::parent_folder;

}  // namespace filmwick
