#include "platform/zip_reader.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "platform/file_system.h"

namespace filmwick::platform {

namespace {

using Entries = std::map<std::string, std::string, std::less<>>;

std::unexpected<ZipError> refused(ZipError::Kind kind, std::string text = {}) {
    return std::unexpected(ZipError{kind, std::move(text)});
}

struct ArchiveCloser {
    void operator()(archive* reader) const { archive_read_free(reader); }
};

struct FdCloser {
    int fd;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

std::string archive_text(archive* reader) {
    const char* text = archive_error_string(reader);
    return text ? text : "unknown error";
}

// A ZIP begins with a local file header, or with the end record when empty.
// Checked first so that any other file gets a plain answer instead of
// libarchive's guess.
std::expected<bool, ZipError> begins_like_zip(int fd) {
    unsigned char head[4];
    ssize_t got;
    do {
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

    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) return refused(ZipError::Kind::damaged, "out of memory");
    archive_read_support_format_zip(reader.get());
    if (archive_read_open_fd(reader.get(), file.fd, 64 * 1024) != ARCHIVE_OK)
        return refused(ZipError::Kind::damaged, archive_text(reader.get()));

    Entries found;
    std::uint64_t total = 0;
    auto too_large = [&](std::uint64_t more) { return more > byte_limit || total > byte_limit - more; };
    archive_entry* entry = nullptr;
    int status;
    while ((status = archive_read_next_header(reader.get(), &entry)) == ARCHIVE_OK || status == ARCHIVE_WARN) {
        std::uint64_t listed = archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0
                                   ? static_cast<std::uint64_t>(archive_entry_size(entry))
                                   : 0;
        const char* name = archive_entry_pathname(entry);
        bool wanted = name && archive_entry_filetype(entry) == AE_IFREG &&
                      std::ranges::find(names, std::string_view(name)) != names.end();
        if (too_large(listed)) return refused(ZipError::Kind::too_large);
        if (!wanted) {
            // Skipped without unpacking: only its listed size counts.
            total += listed;
            continue;
        }
        if (found.contains(name)) return refused(ZipError::Kind::damaged, std::string(name) + " is in it twice");

        std::string bytes;
        bytes.reserve(listed);
        char buffer[64 * 1024];
        la_ssize_t got;
        while ((got = archive_read_data(reader.get(), buffer, sizeof buffer)) > 0) {
            bytes.append(buffer, static_cast<std::size_t>(got));
            if (too_large(std::max<std::uint64_t>(listed, bytes.size()))) return refused(ZipError::Kind::too_large);
        }
        if (got < 0) return refused(ZipError::Kind::damaged, archive_text(reader.get()));
        total += std::max<std::uint64_t>(listed, bytes.size());
        found.emplace(name, std::move(bytes));
    }
    if (status != ARCHIVE_EOF) return refused(ZipError::Kind::damaged, archive_text(reader.get()));
    return found;
}

}  // namespace filmwick::platform
