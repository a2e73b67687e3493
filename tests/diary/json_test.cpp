/*
 * Pins down how diary JSON is written, read and compared, with the nlohmann library as the
 * reference. One group of tests gives fixed texts for the file form, and a second runs fixed and
 * random values through both our writer and the library's dump. The reading tests hold parse_json
 * to the library's values and refusals, then to a nesting limit that comes on top. The last ones
 * check that measuring a text, or writing it in pieces, agrees with to_json_file_text, which most
 * of the writing tests use as their starting point.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "diary/json.h"

namespace filmwick {
namespace {

// The form has a two-space indent, sorted keys, empty containers on one line and no newline at the
// end. A float keeps its kind in print: 8.0 stays 8.0 rather than becoming 8, and 1e300 comes out
// as 1e+300.
TEST(JsonFileText, HasTheOneFileForm) {
    auto value = parse_json(R"({"b": [1, -2, 7.5, 8.0, 1e300], "a": {}, "c": [], "d": {"z": null, "y": true}})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_json_file_text(*value),
              "{\n  \"a\": {},\n  \"b\": [\n    1,\n    -2,\n    7.5,\n    8.0,\n    1e+300\n  ],\n  \"c\": [],\n"
              "  \"d\": {\n    \"y\": true,\n    \"z\": null\n  }\n}");
}

TEST(JsonFileText, EscapesOnlyWhatTheFormSays) {
    Json text = std::string("q\" b\\ n\n r\r t\t b\b f\f e\x1b / \xC3\xA9 <&>\x7f");
    EXPECT_EQ(to_json_file_text(text), "\"q\\\" b\\\\ n\\n r\\r t\\t b\\b f\\f e\\u001b / \xC3\xA9 <&>\x7f\"");
}

TEST(JsonFileText, KeysAreSortedBytewiseAndTheLastDuplicateWins) {
    // Order follows byte values: B is 0x42, a is 0x61, b is 0x62, and the escaped letter is stored
    // as UTF-8 beginning with 0xC3, so it goes last.
    auto value = parse_json(R"({"b": 1, "B": 2, "\u00e9": 3, "a": 4, "a": 5})");
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(to_json_file_text(*value), "{\n  \"B\": 2,\n  \"a\": 5,\n  \"b\": 1,\n  \"\xC3\xA9\": 3\n}");
}

TEST(JsonFileText, WritingWhatWasReadIsStable) {
    // The numbers sit where a round trip is delicate: the thirty-digit one fits no 64-bit integer,
    // 18446744073709551615 is the largest unsigned one, and -0.0 has to keep its sign.
    for (const char* text : {R"([0.1, 1.5e-7, 123456789012345678901234567890, -0.0, 18446744073709551615])",
                             R"({"x": "\ud83c\udfac", "y": [[], {}, [{}]]})"}) {
        auto first = parse_json(text);
        ASSERT_TRUE(first.has_value()) << text;
        std::string once = to_json_file_text(*first);
        auto second = parse_json(once);
        ASSERT_TRUE(second.has_value());
        EXPECT_EQ(to_json_file_text(*second), once);
        // Equal text alone would not show that the values in memory kept their number kinds, so
        // the two readings are compared as well.
        EXPECT_TRUE(same_json(*first, *second));
    }
}

// The writer copies runs of plain bytes itself; the JSON library's own
// writer is the reference it must match byte for byte, with films.js's
// markup escapes applied to the library's text afterwards.
TEST(JsonFileText, MatchesTheLibraryWriterByteForByte) {
    Json mixed = Json::object();
    // The smallest signed number is built by subtraction because 9223372036854775808 does not fit
    // a long long literal. Infinity and NaN have no JSON form, and the library writes null for
    // them.
    mixed["numbers"] = Json::array({Json(0), Json(-1), Json(std::int64_t{-9223372036854775807LL - 1}),
                                    Json(std::uint64_t{18446744073709551615ULL}), Json(0.1), Json(-0.0), Json(8.0),
                                    Json(1e300), Json(5e-324), Json(std::numeric_limits<double>::infinity()),
                                    Json(std::nan(""))});
    // The length 11 counts the literal's own terminator, so that text holds a zero byte in the
    // middle and another at its end. The last three texts are broken UTF-8, including a three-byte
    // character cut off just before a markup character.
    mixed["texts"] = Json::array({"", "plain", "<script>&amp;</script>", "\x01\x1f\x7f tab\t", "\xC3\xA9\xF0\x9F\x8E\xAC",
                                  std::string("nul\0inside", 11), "bad \xC3 byte", "\xFF\xFE", "bad <\xE2\x82> & end"});
    // Keys go through the same escaping and repair as values, so a key with a broken byte is
    // needed too.
    mixed["\xC3 bad key <&>"] = Json::array({Json::object(), Json::array(), Json::array({Json::array({nullptr})})});
    mixed["nested"] = Json{{"a", Json{{"b", Json{{"c", true}}}}}, {"d", false}};
    for (const Json& value : {mixed, Json("top"), Json(nullptr), Json(1.5), Json::array(), Json::object()}) {
        // The replace handler swaps broken UTF-8 for U+FFFD where the default would throw. The
        // false argument leaves valid non-ASCII characters as they are.
        std::string library = value.dump(2, ' ', false, Json::error_handler_t::replace);
        EXPECT_EQ(to_json_file_text(value), library);
        std::string escaped;
        // Replacing over the whole text is correct because these three characters can occur in
        // JSON only inside strings, never in its punctuation.
        for (char c : library) escaped += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
        std::string markup;
        append_json_file_text(markup, value, true);
        EXPECT_EQ(markup, escaped);
    }
}

// Texts are scanned eight bytes at a time up to the first byte that needs
// care; whatever the offset of that byte and whatever surrounds it, writing
// and reading must come out as the library's.
TEST(JsonFileText, TextsOfEveryLengthAndMixAreWrittenAndReadAsTheLibraryDoes) {
    const std::vector<std::string> pieces = {"a", "Z", " ", "\"", "\\", "\n", "\x01", "\x1f", "<", ">", "&", "/",
                                             "\x7f", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x8E\xAC", "\xC3", "\xFF"};
    // A fixed seed gives the same 3000 texts on each run, so a failure can be repeated.
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Zero to 39 pieces give anything from the empty text to several blocks of eight, and
        // pieces of up to four bytes shift what follows them to other offsets.
        auto length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) {
            // Mostly plain letters, so that whole blocks of eight occur.
            text += random() % 3 == 0 ? pieces[random() % pieces.size()] : std::string(1, static_cast<char>('a' + random() % 26));
        }
        // The text serves as a value and as a key, so both places are checked in each round.
        Json value = Json::array({text, Json{{text, 1}}});
        std::string library = value.dump(2, ' ', false, Json::error_handler_t::replace);
        ASSERT_EQ(to_json_file_text(value), library) << text;
        std::string markup;
        append_json_file_text(markup, value, true);
        std::string escaped;
        for (char c : library) escaped += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
        ASSERT_EQ(markup, escaped) << text;
        // The text goes between the quotes unescaped on purpose. A quote, backslash, control byte
        // or broken UTF-8 in it often makes the whole malformed, so this exercises refusals as
        // well as values.
        std::string quoted = "\"" + text + "\"";
        auto ours = parse_json(quoted);
        // Stays empty when the library throws, which lets the two outcomes be compared as two
        // has_value calls.
        std::optional<Json> theirs;
        try {
            theirs = Json::parse(quoted);
        } catch (const Json::exception&) {
        }
        ASSERT_EQ(ours.has_value(), theirs.has_value()) << text;
        if (ours) {
            EXPECT_EQ(*ours, *theirs) << text;
        }
        // The library's text is well formed even when the original was not, since broken bytes
        // were replaced, so reading it must succeed and writing it again must change nothing.
        auto back = parse_json(library);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(to_json_file_text(*back), library) << text;
    }
}

// The library's own == finds 8 and 8.0 equal. same_json must not, at any depth, because the two
// are written differently.
TEST(JsonEquality, KeepsNumberKindsApart) {
    auto read = [](const char* text) { return *parse_json(text); };
    EXPECT_FALSE(same_json(read("8"), read("8.0")));
    EXPECT_FALSE(same_json(read(R"({"a": [8]})"), read(R"({"a": [8.0]})")));
    EXPECT_TRUE(same_json(read("8"), Json(8)));  // read as unsigned, made as signed: both integers
    EXPECT_TRUE(same_json(read("7.3"), Json(7.3)));
    EXPECT_FALSE(same_json(read("null"), read("0")));
    EXPECT_TRUE(same_json(read(R"({"a": [1, "x"]})"), read(R"({"a": [1, "x"]})")));
}

TEST(JsonReading, ErrorsNameLineAndColumnWithoutTheLibraryPrefix) {
    // One text each for a stray word, a trailing comma, no value at all, and a second value after
    // the first.
    for (const char* text : {"{\n  \"a\": x\n}", "[1,]", "", "[1] [2]"}) {
        auto value = parse_json(text);
        ASSERT_FALSE(value.has_value()) << text;
        EXPECT_TRUE(value.error().starts_with("parse error at line ")) << value.error();
        EXPECT_NE(value.error().find(", column "), std::string::npos) << value.error();
        EXPECT_EQ(value.error().find("json.exception"), std::string::npos) << value.error();
    }
}

// The store reads well-formed JSON itself and leaves the rest to the
// library, so on every text it must agree with the library: the same values
// with the same number kinds, and a refusal exactly where the library
// refuses (with the library's own text).
TEST(JsonReading, AgreesWithTheLibraryReaderOnEveryKindOfText) {
    // Numbers come in pairs around their limits: 18446744073709551615 is still an integer, and one
    // more makes it a float. Likewise 1e400 is too large to read, while 1e-400 merely shrinks to
    // zero. The strings cover whole, halved and misordered surrogate pairs, and UTF-8 that is
    // overlong or encodes a surrogate.
    const char* texts[] = {
        "0", "-0", "-0.0", "1.5", "1e5", "1E+5", "1e-5", "0e0", "-12", "18446744073709551615",
        "18446744073709551616", "-9223372036854775808", "-9223372036854775809", "1e400", "-1e400", "1e-400",
        "5e-324", "0.1", "123456789012345678901234567890", "01", "-", "1.", ".5", "+1", "1e", "1e+", "--1", "0x10",
        "true", "false", "null", "tru", "nul", "True", R"("")", R"("plain")", R"("\"\\\/\b\f\n\r\t")",
        R"("\u0041\u00e9\u20ac\ud83c\udfac")", R"("\u0000")", R"("\uD83C\uDFAC")", R"("\ud83c")", R"("\udfac")",
        R"("\ud83c\u0041")", R"("\u12")", R"("\x41")", "\"tab\there\"", "\"\x7f\"", "\"\xC3\xA9\"", "\"\xC3\"",
        "\"\xED\xA0\x80\"", "\"\xC0\xAF\"", "\"unterminated", "[]", "{}", " [ 1 , 2 ] ", "[1,]", "[,1]", "[1 2]",
        R"({"a":1,})", R"({"a" 1})", R"({1:2})", R"({"b":1,"a":2,"b":3})", R"({"z":{"y":[{"x":null}]}})",
        "\xEF\xBB\xBF[1]", "[1] x", "", "   ", "[1]\n", "\t{\r\n}", "[\"a\"]]", "{\"a\":[}"};
    for (const char* text : texts) {
        auto ours = parse_json(text);
        std::optional<Json> library;
        std::string refusal;
        try {
            library = Json::parse(text);
        } catch (const Json::exception& error) {
            refusal = error.what();
        }
        ASSERT_EQ(ours.has_value(), library.has_value()) << text;
        if (!library) {
            // Our message is looked for inside the library's, not compared with it, because the
            // library's begins with its exception name.
            EXPECT_NE(refusal.find(ours.error()), std::string::npos) << text;
            continue;
        }
        EXPECT_TRUE(same_json(*ours, *library)) << text;
        // same_json accepts signed and unsigned integers as equal, so the exact type is compared
        // separately. The dump below then tells -0.0 from 0.0, which are equal as numbers.
        EXPECT_EQ(ours->type(), library->type()) << text;
        EXPECT_EQ(ours->dump(), library->dump()) << text;
    }
}

TEST(JsonNumbers, WholeNumberOnlyForTheIntegerKind) {
    EXPECT_EQ(whole_number(*parse_json("1999")), 1999);
    EXPECT_EQ(whole_number(*parse_json("-4")), -4);
    // The kind decides, not the value: 1999.0 and 2e3 are whole in arithmetic but are read as
    // floats.
    EXPECT_FALSE(whole_number(*parse_json("1999.0")).has_value());
    EXPECT_FALSE(whole_number(*parse_json("2e3")).has_value());
    EXPECT_FALSE(whole_number(*parse_json("\"1999\"")).has_value());
}


// nested_arrays(2) is [[0]]: the number inside adds no level.
std::string nested_arrays(int levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

TEST(JsonReading, RefusesValuesNestedDeeperThanTheLimitWithoutCrashing) {
    std::string objects_at_limit;
    // Each level adds six characters before the next brace. That is where column 385 below comes
    // from: 64 levels take 384 columns, and the brace one level too deep is the next.
    for (int level = 0; level < max_json_depth; ++level) objects_at_limit += "{\"a\": ";
    objects_at_limit += "1" + std::string(max_json_depth, '}');
    struct Case {
        std::string text;
        const char* error;  // nullptr: read
    };
    // Brackets inside a string are no levels, and the escaped quote between the two runs must not
    // end that string. An error points at the first bracket past the limit, so the unclosed run of
    // 100000 is refused for its depth before its missing end matters.
    for (const Case& c : {
             Case{nested_arrays(max_json_depth), nullptr},
             Case{objects_at_limit, nullptr},
             Case{"[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]", nullptr},
             Case{nested_arrays(max_json_depth + 1), "value at line 1, column 65 is nested too deeply"},
             Case{"{\"a\": " + objects_at_limit + "}", "value at line 1, column 385 is nested too deeply"},
             Case{"[\n" + nested_arrays(max_json_depth), "value at line 2, column 64 is nested too deeply"},
             Case{nested_arrays(100000), "value at line 1, column 65 is nested too deeply"},
             Case{std::string(100000, '['), "value at line 1, column 65 is nested too deeply"},
         }) {
        auto read = parse_json(c.text);
        // A value that was read has no error to ask for, so the word "read" stands in and makes
        // the comparison fail with a clear message.
        if (c.error)
            EXPECT_EQ(read ? "read" : read.error(), c.error) << c.text.substr(0, 80);
        else
            EXPECT_TRUE(read.has_value()) << c.text.substr(0, 80) << ": " << read.error();
    }
}

TEST(JsonDepth, CountsLevelsOfArraysAndObjects) {
    EXPECT_FALSE(nested_deeper_than(Json(1), 0));
    EXPECT_FALSE(nested_deeper_than(*parse_json(nested_arrays(max_json_depth)), max_json_depth));
    EXPECT_TRUE(nested_deeper_than(*parse_json(nested_arrays(max_json_depth)), max_json_depth - 1));
    // The outer object, b, c's array and the empty array in it make four levels, so an empty
    // container counts too.
    EXPECT_TRUE(nested_deeper_than(Json{{"a", 1}, {"b", {{"c", Json::array({Json::array()})}}}}, 3));
    EXPECT_FALSE(nested_deeper_than(Json{{"a", 1}, {"b", {{"c", Json::array({Json::array()})}}}}, 4));
}

TEST(JsonFileText, SizeIsMeasuredExactlyWithoutKeepingTheText) {
    Json value{{"title", "Caf\u00e9 <night>"}, {"list", {1, 2.5, nullptr}}, {"bad", "\xFF"}};
    std::size_t size = to_json_file_text(value).size();
    // The limit itself is allowed. The broken byte is written as a three-byte replacement, so the
    // size has to be that of the output, not of the input.
    EXPECT_FALSE(file_text_exceeds(value, size));
    EXPECT_TRUE(file_text_exceeds(value, size - 1));
    EXPECT_TRUE(file_text_exceeds(Json(std::string(1 << 20, 'x')), 100));
}

// A large response goes to its file a piece at a time: the pieces joined are
// the one text, and a text the library writes again (not UTF-8) is never
// split between pieces.
TEST(JsonFileText, WrittenInPiecesItIsTheSameText) {
    Json films = Json::array();
    // Each seventh film, starting with the first, has a broken byte, so texts needing repair are
    // spread among plain ones.
    for (int i = 0; i < 300; ++i)
        films.push_back({{"id", "f" + std::to_string(i)}, {"note", i % 7 ? "plain <b> & \"q\"" : "bad \xFF byte"}});
    for (const Json& value : {Json(1), Json::object(), Json{{"data", {{"films", films}}}, {"ok", true}}}) {
        for (std::size_t piece_size : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
            std::string joined;
            std::size_t pieces = 0;
            write_json_file_text(value, [&](std::string_view piece) {
                EXPECT_FALSE(piece.empty());
                joined.append(piece);
                ++pieces;
            }, piece_size);
            EXPECT_EQ(joined, to_json_file_text(value)) << piece_size;
            // Only the last value has more than one member. Its films take over 20,000 bytes, so
            // pieces of about 100 bytes must number well above a hundred; a writer that gathered
            // everything first would fail here.
            if (value.size() > 1 && piece_size == 100) {
                EXPECT_GT(pieces, 100u);
            }
        }
    }
}

}  // namespace
}  // namespace filmwick
