#include <gtest/gtest.h>

#include <random>

#include "diary/text.h"
#include "platform/system.h"

namespace filmwick {
namespace {

TEST(Text, TrimsUnicodeWhiteSpaceOnly) {
    EXPECT_EQ(trim_white_space("\t \xC2\xA0x y\xE3\x80\x80\n"), "x y");  // U+00A0 and U+3000
    EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");     // U+200B is no white space
    EXPECT_EQ(trim_white_space("   "), "");
}

// The lower-cased titles order the website's cards: every run, ASCII or
// not, lands right after what the string held, however the string grows.
TEST(Text, LowerCasesEveryRunAfterWhatTheStringHeld) {
    struct Case {
        std::string before;
        std::string text;
        std::string lowered;
    };
    for (const Case& c : {
             Case{"", "Night Light River House 1837", "night light river house 1837"},
             Case{"", "AZ az @[`{ 09", "az az @[`{ 09"},
             Case{"kept ", "Stranger Stranger Night Blue 62", "kept stranger stranger night blue 62"},
             Case{std::string(14, 'k'), "AB", std::string(14, 'k') + "ab"},
             Case{"", std::string(40, 'Q') + "\xC3\x89T\xC3\x89 \xC3\x96L", std::string(40, 'q') + "\xC3\xA9t\xC3\xA9 \xC3\xB6l"},
             Case{"x", "\xE2\x84\xAAING \xE2\x84\xAA", "xking k"},  // the Kelvin sign becomes k
             Case{"", std::string("A\0B", 3), std::string("a\0b", 3)},
             Case{"", "", ""},
         }) {
        std::string lowered = c.before;
        platform::append_utf8_lower(lowered, c.text);
        EXPECT_EQ(lowered, c.lowered) << c.text;
        EXPECT_EQ(platform::utf8_lower(c.text), c.lowered.substr(c.before.size())) << c.text;
    }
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
