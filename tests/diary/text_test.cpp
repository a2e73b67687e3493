#include <gtest/gtest.h>

#include <random>

#include "diary/text.h"

namespace filmwick {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space("\t \xC2\xA0x y\xE3\x80\x80\n"), "x y");  // U+00A0 and U+3000
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");     // U+200B is no white space
    EXPECT_EQ(trim_white_space("   "), "");
}

TEST(Text, CountsScalarValuesNotBytes) {
    EXPECT_EQ(count_characters("\xC3\xA9t\xC3\xA9"), 3u);
    EXPECT_EQ(count_characters("\xF0\x9F\x8E\xAC"), 1u);
    // Texts are counted eight bytes at a time: every length, and every
    // place of a multi-byte character across those blocks.
    const std::string_view pieces[] = {"a", "\xC3\xA9", "\xE2\x80\x94", "\xF0\x9F\x8E\xAC", "\x7F"};
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        std::size_t characters = random() % 30;
        for (std::size_t i = 0; i < characters; ++i) text += pieces[random() % std::size(pieces)];
        EXPECT_EQ(count_characters(text), characters) << testing::PrintToString(text);
    }
}

TEST(Text, RefusesEverythingThatIsNotUtf8) {
    for (std::string_view bad : {"\xFF", "\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(bad);
    EXPECT_EQ(to_valid_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
}

}  // namespace
}  // namespace filmwick
