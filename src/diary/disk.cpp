/*
 * Reads files whole as checked UTF-8 or JSON, and replaces files so that a name holds its old
 * bytes or all of the new ones. A write makes the parent folders, writes and flushes a temporary
 * file, renames it over the target and then flushes the folder. The steps are also offered singly,
 * so that a caller can work between the write and the rename. Failures come back as texts, except
 * where cleaning up is only tried. The conditional writes compare first and leave an equal file in
 * place.
 */
#include "diary/disk.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <type_traits>

#include "diary/text.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

Result<std::string> read_text_file(const std::string& path) {
    auto bytes = platform::files().read_file(path);
    if (!bytes) return std::unexpected(bytes.error().text);
    if (!is_valid_utf8(*bytes)) return std::unexpected(std::string(not_utf8_text));
    return std::move(*bytes);
}

Result<std::string> read_request_file(const std::string& path) {
    auto bytes = platform::read_file_up_to(path, max_request_bytes);
    // EFBIG is the one failure given its own words, with the limit in whole megabytes (the shift
    // by 20 divides by 1048576).
    if (!bytes && bytes.error().code == EFBIG)
        return std::unexpected("The request file is larger than " + std::to_string(max_request_bytes >> 20) + " MB.");
    if (!bytes) return std::unexpected(bytes.error().text);
    if (!is_valid_utf8(*bytes)) return std::unexpected(std::string(not_utf8_text));
    return std::move(*bytes);
}

Result<Json> read_json_file(const std::string& path, const Json& default_value) {
    return json_of_file_bytes(platform::files().read_file(path), default_value);
}

Result<Json> json_of_file_bytes(const platform::IoResult<std::string>& bytes, const Json& default_value) {
    if (!bytes) {
        // Only a file that is not there stands for the default. One that is there but can't be
        // read fails, so its contents are never mistaken for an absent file.
        if (bytes.error().is_not_found()) return default_value;
        return std::unexpected(bytes.error().text);
    }
    if (!is_valid_utf8(*bytes)) return std::unexpected(std::string(not_utf8_text));
    return parse_json(skip_byte_order_marks(*bytes));
}

namespace {

// Whether a file may be written at the path: a name in a folder that now
// exists.
Status prepare_to_write(const std::string& path) {
    // A path ending in "/" has no name to write under; it is refused before any folder is made.
    if (path.empty() || path.ends_with('/')) return std::unexpected("Invalid file path");
    if (auto made = platform::files().create_folders(parent_folder(path)); !made)
        return std::unexpected(made.error().text);
    return {};
}

template <class Bytes>
Status write_temporary_file_from(const std::string& path, const Bytes& bytes) {
    if (auto prepared = prepare_to_write(path); !prepared) return prepared;
    if (auto written = platform::files().write_file_synced(platform::temporary_path(path), bytes); !written)
        return std::unexpected(written.error().text);
    return {};
}

template <class Bytes>
Status write_file_atomic_from(const std::string& path, const Bytes& bytes) {
    if (auto written = write_temporary_file_from(path, bytes); !written) return written;
    return move_temporary_file_in(path);
}

}  // namespace

Status write_temporary_file(const std::string& path, const platform::PieceWriter& pieces) {
    return write_temporary_file_from(path, pieces);
}

// The caller owns the writer and must finish it before move_temporary_file_in; until then the path
// itself keeps its old bytes.
Result<std::unique_ptr<platform::FileWriter>> open_temporary_file(const std::string& path) {
    if (auto prepared = prepare_to_write(path); !prepared) return std::unexpected(prepared.error());
    auto file = platform::files().open_to_write(platform::temporary_path(path));
    if (!file) return std::unexpected(file.error().text);
    return std::move(*file);
}

Status move_temporary_file_in(const std::string& path) {
    auto& files = platform::files();
    if (auto moved = files.rename_file(platform::temporary_path(path), path); !moved)
        return std::unexpected(moved.error().text);
    // The rename itself is durable only once the folder is flushed.
    if (auto synced = files.sync_folder(parent_folder(path)); !synced) return std::unexpected(synced.error().text);
    return {};
}

void remove_temporary_file(const std::string& path) { (void)platform::files().remove_file(platform::temporary_path(path)); }

Status write_file_atomic(const std::string& path, std::string_view bytes) { return write_file_atomic_from(path, bytes); }

Status write_file_atomic(const std::string& path, const platform::PieceWriter& pieces) {
    return write_file_atomic_from(path, pieces);
}

bool is_own_file(const std::string& path) {
    // The links of the folders above lead to the same folder for every
    // name in it; only a link at the name itself leads elsewhere. So one
    // look at the entry tells what resolving the whole path would.
    auto slash = path.find_last_of('/');
    std::string_view name = slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    // These resolve to a folder rather than an entry of that name: for "a/b/.." the last part is
    // "..", and looking at it would tell nothing of a link.
    if (name.empty() || name == "." || name == "..") return false;
    return platform::files().entry_is_no_link(path);
}

namespace {

// A link to a file with equal bytes does not count, so a conditional write goes on to write the
// path anew.
bool holds_exactly(const std::string& path, std::string_view bytes) {
    return platform::files().holds_bytes(path, bytes) && is_own_file(path);
}

bool holds_exactly(const std::string& path, const PieceMaker& pieces) {
    auto comparison = platform::files().compare_file(path);
    bool same = true;
    // The maker has to stop once it is answered false, since same keeps only the latest
    // comparison.
    pieces([&](std::string_view piece) { return same = comparison->continues_with(piece); });
    // Matching pieces alone are not enough: against a file "abcd", the pieces "ab" and "c" both
    // match, and only ends_here tells that "d" is left over.
    return same && comparison->ends_here() && is_own_file(path);
}

template <class Bytes>
Status write_file_if_changed_from(const std::string& path, const Bytes& bytes) {
    if (!path.empty() && !path.ends_with('/') && holds_exactly(path, bytes)) {
        // The bytes may be in place from an earlier call whose rename worked but whose folder
        // flush failed. Flushing here lets a repeated call still make that rename durable.
        if (auto synced = platform::files().sync_folder(parent_folder(path)); !synced)
            return std::unexpected(synced.error().text);
        return {};
    }
    // The maker runs a second time here, after the comparison, so it must give the same pieces on
    // each run. Answering true keeps it going to the end.
    if constexpr (std::is_same_v<Bytes, PieceMaker>) {
        return write_file_atomic(path, [&bytes](const std::function<void(std::string_view)>& put) {
            bytes([&put](std::string_view piece) {
                put(piece);
                return true;
            });
        });
    } else {
        return write_file_atomic(path, bytes);
    }
}

}  // namespace

Status write_file_if_changed(const std::string& path, std::string_view bytes) {
    return write_file_if_changed_from(path, bytes);
}

Status write_file_if_changed(const std::string& path, const PieceMaker& pieces) {
    return write_file_if_changed_from(path, pieces);
}

bool file_holds_exactly(const std::string& path, const PieceMaker& pieces) { return holds_exactly(path, pieces); }
bool file_holds_exactly(const std::string& path, std::string_view bytes) { return holds_exactly(path, bytes); }

void remove_leftover_temporary_files(const std::string& folder,
                                     const std::function<bool(std::string_view)>& is_written_name) {
    auto& files = platform::files();
    auto names = files.list_folder(folder);
    if (!names) return;
    for (const std::string& name : *names) {
        auto dot = name.rfind('.');
        if (dot == std::string::npos || dot == 0) continue;
        std::string written = name.substr(0, dot);
        // The name must be exactly what temporary_path makes of its part before the last dot, and
        // the caller must know that part; any other file stays.
        if (platform::temporary_path(written) != name || !is_written_name(written)) continue;
        std::string path = join_path(folder, name);
        // A folder under such a name is no leftover of ours.
        if (files.kind_of(path) == platform::EntryKind::folder) continue;
        (void)files.remove_file(path);
    }
}

// left must be the unused tail of the bytes in the room. It moves to the front and new bytes
// follow it, so earlier views into the room no longer hold. With a piece size of 8, a full room
// and 3 bytes left, up to 5 more are read; with 6 left, the room doubles to 16 and up to 10 are
// read.
bool PieceRoom::read_more(std::string_view left) {
    taken_ = filled_ - left.size();
    std::size_t kept = left.size();
    if (room_.size() < piece_size_) room_.resize_and_overwrite(piece_size_, [](char*, std::size_t size) { return size; });
    if (kept > 0 && taken_ > 0) std::memmove(room_.data(), room_.data() + taken_, kept);
    taken_ = 0;
    filled_ = kept;
    // At least one byte must be free, even for a piece size of 1: a read into no space would give
    // 0 and pass for the end of the file. Growing keeps the bytes already moved to the front.
    if (room_.size() - filled_ < std::max<std::size_t>(piece_size_ / 2, 1))
        room_.resize_and_overwrite(2 * room_.size(), [](char*, std::size_t size) { return size; });
    auto got = file_.read(std::span<char>(room_.data() + filled_, room_.size() - filled_));
    // False means a failed read. The end of the file is a success that sets at_end_.
    if (!got) return false;
    filled_ += *got;
    at_end_ = *got == 0;
    return true;
}

bool work_beside_pays() { return platform::processor_count() > 1 && platform::files().takes_calls_at_once(); }

std::string new_id() {
    static std::atomic<std::uint64_t> counter{0};
    // The counter keeps ids apart when two threads ask within the same clock reading; the process
    // id does so between processes running at once.
    std::uint64_t number = counter.fetch_add(1);
    return "film-" + std::to_string(platform::process_id()) + "-" +
           std::to_string(platform::nanoseconds_since_epoch()) + "-" + std::to_string(number);
}

std::string join_path(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    if (path.back() != '/') path += '/';
    path += name;
    return path;
}


}  // namespace filmwick
