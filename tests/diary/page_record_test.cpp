#include <gtest/gtest.h>

#include <string>

#include "diary/page_record.h"

namespace filmwick {
namespace {

// The hash is XXH3's 128 bits, as its reference gives them, whatever the
// pieces the bytes come in and whichever blocks the processor takes (past a
// megabyte, 32 bytes at a time where it can).
TEST(BytesHash, IsXxh3OfTheBytesWhateverTheirPieces) {
    std::string bytes;
    for (int at = 0; at < 1600000; ++at) bytes += static_cast<char>((at * 7 + at / 251) & 0xff);
    EXPECT_EQ(BytesHash().hex(), "99aa06d3014798d86001c324468d497f");
    for (std::size_t piece :
         {std::size_t{7}, std::size_t{240}, std::size_t{4096}, std::size_t{1} << 20, bytes.size()}) {
        BytesHash hash;
        for (std::size_t at = 0; at < bytes.size(); at += piece) hash.add(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(hash.hex(), "1531d03885d28aaf0364f8ba246fc824") << piece;
        EXPECT_EQ(hash.size(), bytes.size()) << piece;
        hash.spoil();
        EXPECT_EQ(hash.hex(), "") << piece;
    }
}

}  // namespace
}  // namespace filmwick
