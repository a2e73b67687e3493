// The floor under the Letterboxd import: only reading the four CSV files of
// an export out of its ZIP into memory, as the import does first, with
// nothing parsed or stored.
//
//   filmwick_zip_read <export.zip>
#include <array>
#include <cstdio>
#include <string_view>

#include "platform/zip_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: filmwick_zip_read <export.zip>\n");
        return 2;
    }
    constexpr std::array<std::string_view, 4> names = {"watched.csv", "ratings.csv", "diary.csv", "reviews.csv"};
    auto read = filmwick::platform::read_zip_entries(argv[1], names, 200ull * 1024 * 1024);
    if (!read) {
        std::fprintf(stderr, "%s\n", read.error().text.c_str());
        return 1;
    }
    std::size_t bytes = 0;
    for (const auto& [name, text] : *read) bytes += text.size();
    std::printf("%zu files, %zu bytes\n", read->size(), bytes);
    return 0;
}
