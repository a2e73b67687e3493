// ZIP files for the import tests, written with libarchive, and a way to make
// one lie about the sizes of its entries.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace filmwick::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The bytes of a ZIP holding the entries (deflated), in the order given.
std::string zip_bytes(const ZipEntries& entries);

// Writes zip_bytes(entries) to the path, creating its folders.
void write_zip(const std::string& path, const ZipEntries& entries);

// Rewrites every listed uncompressed size equal to real (in the local
// headers, the data descriptors and the central directory) as listed.
std::string with_listed_size(std::string zip, std::uint32_t real, std::uint32_t listed);

// Every CSV file of a fixture folder, by name, for zipping.
ZipEntries folder_entries(const std::string& folder);

}  // namespace filmwick::testing
