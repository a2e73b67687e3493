/*
 * Reads the named entries of a ZIP file into memory, within a byte limit that covers the whole
 * archive. One descriptor serves both the check of the first bytes and libarchive's walk through
 * the entries. Wanted entries are unpacked into a map, the others only counted. Any refusal drops
 * what was gathered so far, while a name the archive does not hold is simply absent from the
 * result.
 */
#include "platform/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <type_traits>

#include "platform/file_system.h"
#include "platform/module.h"

namespace filmwick::platform {

namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

// libarchive is loaded the first time an archive is read, so a diary
// command that reads none (nearly all of them) never loads it and the dozen
// libraries it brings. The declarations of its own header type every call.
struct Libarchive {
    decltype(&archive_read_new) read_new = nullptr;
    decltype(&archive_read_free) read_free = nullptr;
    decltype(&archive_read_support_format_zip) support_format_zip = nullptr;
    decltype(&archive_read_open_fd) open_fd = nullptr;
    decltype(&archive_read_next_header) next_header = nullptr;
    decltype(&archive_read_data) read_data = nullptr;
    decltype(&archive_error_string) error_string = nullptr;
    decltype(&archive_entry_size) entry_size = nullptr;
    decltype(&archive_entry_size_is_set) entry_size_is_set = nullptr;
    decltype(&archive_entry_pathname) entry_pathname = nullptr;
    decltype(&archive_entry_filetype) entry_filetype = nullptr;
};

const std::expected<Libarchive, std::string>& libarchive() {
    // A failed load is kept as well: later reads get the same error without another try.
    static const auto loaded = []() -> std::expected<Libarchive, std::string> {
        Libarchive api;
        ModuleFunctions library("libarchive.so.13");
        library.bind(api.read_new, "archive_read_new");
        library.bind(api.read_free, "archive_read_free");
        library.bind(api.support_format_zip, "archive_read_support_format_zip");
        library.bind(api.open_fd, "archive_read_open_fd");
        library.bind(api.next_header, "archive_read_next_header");
        library.bind(api.read_data, "archive_read_data");
        library.bind(api.error_string, "archive_error_string");
        library.bind(api.entry_size, "archive_entry_size");
        library.bind(api.entry_size_is_set, "archive_entry_size_is_set");
        library.bind(api.entry_pathname, "archive_entry_pathname");
        library.bind(api.entry_filetype, "archive_entry_filetype");
        if (!library.failure().empty()) return std::unexpected(library.failure());
        return api;
    }();
    return loaded;
}

std::unexpected<ZipError> refused(ZipError::Kind kind, std::string text = {}) {
    return std::unexpected(ZipError{kind, std::move(text)});
}

struct ArchiveCloser {
    const Libarchive* api;
    void operator()(archive* reader) const { api->read_free(reader); }
};

// Must be declared before the reader that uses the descriptor: destruction runs backwards, so the
// reader is freed while the descriptor is still open. libarchive does not close a descriptor
// handed to archive_read_open_fd.
struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Copies the text, because libarchive's own string belongs to the reader, which is freed as the
// caller returns.
std::string archive_text(const Libarchive& api, archive* reader) {
    const char* text = api.error_string(reader);
    return text ? text : "unknown error";
}

// A ZIP begins with a local file header, or with the end record when empty.
// Checked first so that any other file gets a plain answer instead of
// libarchive's guess.
std::expected<bool, ZipError> begins_like_zip(int fd) {
    unsigned char head[4];
    ssize_t got;
    do {
        // pread leaves the file offset at 0, so libarchive still reads this descriptor from the
        // start.
        got = ::pread(fd, head, sizeof head, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return refused(ZipError::Kind::io, io_error_text(errno));
    if (got < 4 || head[0] != 'P' || head[1] != 'K') return false;
    return (head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6);
}

}  // namespace

std::expected<Entries, ZipError> read_zip_entries(const std::string& path, std::span<const std::string_view> names,
                                                  std::uint64_t byte_limit) {
    FdCloser file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return refused(ZipError::Kind::io, io_error_text(errno));
    auto is_zip = begins_like_zip(file.fd);
    if (!is_zip) return std::unexpected(is_zip.error());
    if (!*is_zip) return refused(ZipError::Kind::not_a_zip);

    const auto& loaded = libarchive();
    if (!loaded) return refused(ZipError::Kind::damaged, loaded.error());
    const Libarchive& api = *loaded;
    std::unique_ptr<archive, ArchiveCloser> reader(api.read_new(), ArchiveCloser{&api});
    if (!reader) return refused(ZipError::Kind::damaged, "out of memory");
    api.support_format_zip(reader.get());
    if (api.open_fd(reader.get(), file.fd, 64 * 1024) != ARCHIVE_OK)
        return refused(ZipError::Kind::damaged, archive_text(api, reader.get()));

    Entries found;
    std::uint64_t total = 0;
    // Comparing with byte_limit first keeps the subtraction from wrapping. With a limit of 100 and
    // a total of 70, 30 more pass and 31 are refused, since 70 > 69.
    auto too_large = [&](std::uint64_t more) { return more > byte_limit || total > byte_limit - more; };
    archive_entry* entry = nullptr;
    int status;
    // A warning still delivers a usable entry, so the walk goes on; any other status ends it and
    // is judged after the loop.
    while ((status = api.next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        // A size that is unset or negative counts as 0, so it cannot turn into a huge unsigned
        // number.
        std::uint64_t listed = api.entry_size_is_set(entry) && api.entry_size(entry) > 0
                                   ? static_cast<std::uint64_t>(api.entry_size(entry))
                                   : 0;
        const char* name = api.entry_pathname(entry);
        bool wanted = name && api.entry_filetype(entry) == AE_IFREG &&
                      std::ranges::find(names, std::string_view(name)) != names.end();
        // Comes before the reserve below, so a listed size can never ask for more memory than the
        // limit.
        if (too_large(listed)) return refused(ZipError::Kind::too_large);
        if (!wanted) {
            // Skipped without unpacking: only its listed size counts.
            total += listed;
            continue;
        }
        // Only wanted names are checked for duplicates; other entries may repeat.
        if (found.contains(name)) return refused(ZipError::Kind::damaged, std::string(name) + " is in it twice");

        std::string bytes;
        bytes.reserve(listed);
        char buffer[64 * 1024];
        la_ssize_t got;
        while ((got = api.read_data(reader.get(), buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            // The listed size is only a claim, so the bytes really unpacked are measured after
            // every piece. With a limit of 100, a total of 40 and a listed size of 10, the entry
            // is refused once it holds 61 bytes.
            if (too_large(std::max<std::uint64_t>(listed, bytes.size()))) return refused(ZipError::Kind::too_large);
        }
        if (got < 0) return refused(ZipError::Kind::damaged, archive_text(api, reader.get()));
        total += std::max<std::uint64_t>(listed, bytes.size());
        found.emplace(name, std::move(bytes));
    }
    // Only a walk that reached the archive's end counts; an error halfway discards even the
    // entries already read.
    if (status != ARCHIVE_EOF) return refused(ZipError::Kind::damaged, archive_text(api, reader.get()));
    return found;
}

}  // namespace filmwick::platform
