/*
 * Builds ZIP archives in memory and can then falsify the sizes they state. Entries go through
 * libarchive into one string, which write_zip() saves to disk and with_listed_size() patches byte
 * by byte. The patching leaves the compressed data alone, so only the stated size and the real one
 * disagree.
 */
#include "support/zip_file.h"

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "support/temp_folder.h"

namespace filmwick::testing {

namespace {

std::uint32_t read_u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    // ZIP numbers are little-endian: 88 13 00 00 reads as 0x1388, or 5000. The cast keeps bytes
    // above 0x7F from being sign-extended.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

void write_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

std::string zip_bytes(const ZipEntries& entries) {
    archive* writer = archive_write_new();
    archive_write_set_format_zip(writer);
    archive_write_set_options(writer, "zip:compression=deflate");
    // libarchive can't enlarge this buffer, so it is sized ahead with room for headers: 300000
    // bytes of content give 1048576 + 600000.
    std::size_t capacity = 1024 * 1024;
    for (const auto& [name, bytes] : entries) capacity += 2 * bytes.size();
    std::string buffer(capacity, '\0');
    std::size_t used = 0;
    if (archive_write_open_memory(writer, buffer.data(), buffer.size(), &used) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(writer));
    for (const auto& [name, bytes] : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, name.c_str());
        archive_entry_set_filetype(entry, AE_IFREG);
        archive_entry_set_perm(entry, 0644);
        archive_entry_set_size(entry, static_cast<la_int64_t>(bytes.size()));
        if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(writer));
        if (!bytes.empty() && archive_write_data(writer, bytes.data(), bytes.size()) < 0)
            throw std::runtime_error(archive_error_string(writer));
        archive_entry_free(entry);
    }
    // Closing writes the central directory, so used is final only after this and the buffer is cut
    // down afterwards.
    archive_write_close(writer);
    archive_write_free(writer);
    buffer.resize(used);
    return buffer;
}

void write_zip(const std::string& path, const ZipEntries& entries) { write_file(path, zip_bytes(entries)); }

std::string with_listed_size(std::string zip, std::uint32_t real, std::uint32_t listed) {
    auto patch = [&](std::string_view signature, std::size_t offset) {
        for (std::size_t at = zip.find(signature); at != std::string::npos; at = zip.find(signature, at + 1))
            if (at + offset + 4 <= zip.size() && read_u32(zip, at + offset) == real) write_u32(zip, at + offset, listed);
    };
    // The offsets are where each kind of record keeps its uncompressed size, counted from its
    // signature. A field is changed only if it equals real, so with 5000 as real an entry of 1
    // byte keeps its size.
    patch(std::string_view("PK\x03\x04", 4), 22);
    patch(std::string_view("PK\x07\x08", 4), 12);
    patch(std::string_view("PK\x01\x02", 4), 24);
    return zip;
}

ZipEntries folder_entries(const std::string& folder) {
    ZipEntries entries;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.path().extension() == ".csv") entries.emplace_back(file.path().filename().string(), read_file(file.path()));
    // A directory is iterated in no particular order; sorting makes the order of the entries
    // repeatable.
    std::ranges::sort(entries);
    return entries;
}

}  // namespace filmwick::testing
