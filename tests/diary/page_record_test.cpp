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

// With a key, the hash is XXH3 with the key as its secret, again whatever
// the pieces; a key too short for one spoils it.
TEST(BytesHash, WithAKeyIsXxh3OfTheKeyAndTheBytes) {
    std::string bytes;
    for (int at = 0; at < 1600000; ++at) bytes += static_cast<char>((at * 7 + at / 251) & 0xff);
    std::string key;
    for (int at = 0; at < 192; ++at) key += static_cast<char>((at * 13 + 5) & 0xff);
    BytesHash empty;
    empty.use_key(key);
    EXPECT_EQ(empty.hex(), "0185b75c089091376c433e8430908e0b");
    for (std::size_t piece : {std::size_t{240}, std::size_t{1} << 20, bytes.size()}) {
        BytesHash hash;
        hash.use_key(key);
        for (std::size_t at = 0; at < bytes.size(); at += piece) hash.add(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(hash.hex(), "49961e0fa85aaf7a86b297b702d24692") << piece;
        // Starting over keeps the key.
        hash.reset();
        hash.add(bytes);
        EXPECT_EQ(hash.hex(), "49961e0fa85aaf7a86b297b702d24692") << piece;
    }
    BytesHash short_key;
    short_key.use_key(std::string(100, 'k'));
    short_key.add(bytes);
    EXPECT_EQ(short_key.hex(), "");
    EXPECT_EQ(new_hash_key().size(), BytesHash::key_size);
    EXPECT_NE(new_hash_key(), new_hash_key());
}

}  // namespace
}  // namespace filmwick
