// Reading chosen files out of a ZIP archive straight into memory with
// libarchive; nothing of the archive is ever unpacked to disk.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace filmwick::platform {

struct ZipError {
    enum class Kind {
        io,         // the file could not be opened or read; text is the I/O failure text
        not_a_zip,  // the file does not begin like a ZIP archive
        too_large,  // the entries would unpack to more than the limit
        damaged,    // libarchive could not read it; text is its description
    };
    Kind kind;
    std::string text;
};

// The regular files at the archive's root whose names are listed, by name;
// an entry inside a folder ("deleted/diary.csv") is never read. The sizes
// every entry lists are added up as the entries come, and so are the bytes
// actually unpacked, because a listed size can lie: more than byte_limit in
// total refuses the archive before more than byte_limit is held in memory.
// A listed name that occurs twice makes the archive damaged.
std::expected<std::map<std::string, std::string, std::less<>>, ZipError> read_zip_entries(
    const std::string& path, std::span<const std::string_view> names, std::uint64_t byte_limit);

}  // namespace filmwick::platform
