#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "diary/films_js.h"

namespace filmwick {
namespace {

constexpr const char* film = R"({"id": "a1", "title": "Heat", "type": "film", "feeling": "loved", "note": ""})";

std::string with(const std::string& array) { return "window.FILMS = " + array + ";\n"; }

TEST(FilmsJsReading, AcceptsTheUsualVariations) {
    for (const std::string& text : std::vector<std::string>{
             "window.FILMS=[];",
             "\xEF\xBB\xBF\xEF\xBB\xBFwindow.FILMS = [];\n",
             "\r\n\r\n  window.FILMS =\r\n[\r\n" + std::string(film) + "\r\n]\r\n;\r\n\r\n",
             "\xC2\xA0window.FILMS\t=\t[]\xE2\x80\xA8;\xE3\x80\x80",
         }) {
        auto films = parse_films_js(text);
        EXPECT_TRUE(films.has_value()) << text << " -> " << films.error();
        if (films) {
            EXPECT_TRUE(films->is_array());
        }
    }
}

TEST(FilmsJsReading, RefusesWithTheFirstFailingRule) {
    struct Case {
        std::string text;
        std::string error;
    };
    const std::string unique = "Each film must have a unique valid ID.";
    auto entry = [](const std::string& id) {
        return R"({"title": "X", "type": "film", "feeling": "liked", "note": "")" + id + "}";
    };
    for (const Case& c : {
             Case{"Window.FILMS = [];", "films.js must contain window.FILMS = [ ... ];"},
             Case{"var x = 1; window.FILMS = [];", "films.js must contain window.FILMS = [ ... ];"},
             Case{"window.FILMS", "Invalid films.js assignment"},
             Case{"window.FILMS: = [];", "Invalid films.js assignment"},
             Case{"window.FILMS = []", "Invalid films.js terminator"},
             Case{"window.FILMS = [] ; x", "Invalid films.js terminator"},
             Case{"window.FILMS = ;", ""},  // the reader's error
             Case{with("[" + entry(R"(, "id": "a")") + "," + entry(R"(, "id": "A")") + "]"), "ok"},
             Case{with("[" + entry(R"(, "id": "a")") + "," + entry(R"(, "id": "a")") + "]"), unique},
             Case{with("[" + entry(R"(, "id": "a b")") + "]"), unique},
             Case{with("[" + entry(R"(, "id": "a_b")") + "]"), unique},
             Case{with("[" + entry(R"(, "id": "\u00e9")") + "]"), unique},
             Case{with("[" + entry(R"(, "id": 12)") + "]"), unique},
             Case{with("[" + entry(R"(, "id": "")") + "]"), unique},
             Case{with("[" + entry("") + "]"), unique},
             Case{with(R"([{"id": "a", "type": "film"}])"), "Add a title (up to 200 characters)."},
         }) {
        auto films = parse_films_js(c.text);
        if (c.error == "ok") {
            EXPECT_TRUE(films.has_value()) << c.text;
        } else if (c.error.empty()) {
            ASSERT_FALSE(films.has_value()) << c.text;
            EXPECT_TRUE(films.error().starts_with("parse error at line 1, column ")) << films.error();
        } else {
            ASSERT_FALSE(films.has_value()) << c.text;
            EXPECT_EQ(films.error(), c.error) << c.text;
        }
    }
}

TEST(FilmsJsReading, ValueThatIsNoArrayFailsWithLineAndColumn) {
    auto films = parse_films_js("window.FILMS = {\"a\": 1};");
    ASSERT_FALSE(films.has_value());
    EXPECT_EQ(films.error(), "invalid type at line 1, column 1: expected an array of films, found an object");
    // A second statement makes the JSON text run to the last ";".
    auto second = parse_films_js("window.FILMS = []; window.X = 1;");
    ASSERT_FALSE(second.has_value());
    EXPECT_TRUE(second.error().starts_with("parse error at line 1, column ")) << second.error();
}

// A diary of many megabytes: many pieces.
std::string large_films_js(std::size_t entries) {
    Json films = Json::array();
    for (std::size_t index = 0; index < entries; ++index)
        films.push_back(Json{{"id", "film-" + std::to_string(index)},
                             {"title", "Title " + std::to_string(index)},
                             {"type", "film"},
                             {"feeling", "liked"},
                             {"note", std::string(900, static_cast<char>('a' + index % 26))}});
    return format_films_js(films);
}

// A file that fails once it has given some bytes.
class FailingReader final : public platform::FileReader {
public:
    FailingReader(std::string text, std::size_t fail_at) : file_(platform::text_reader(std::move(text))), left_(fail_at) {}

    platform::IoResult<std::size_t> read(std::span<char> room) override {
        if (left_ == 0) return std::unexpected(platform::io_error(EIO));
        auto got = file_->read(room.first(std::min(room.size(), left_)));
        if (got) left_ -= *got;
        return got;
    }

private:
    std::unique_ptr<platform::FileReader> file_;
    std::size_t left_;
};

// What loading makes of a text read in pieces: the piecewise films checked,
// or else the whole text's own answer.
Result<Json> read_as_loading(const std::optional<Json>& pieces, const std::string& text) {
    if (!pieces) return parse_films_js(text);
    if (auto checked = check_films(*pieces); !checked) return std::unexpected(checked.error());
    return *pieces;
}

void expect_same_answer(const Result<Json>& got, const Result<Json>& expected, const std::string& text) {
    ASSERT_EQ(got.has_value(), expected.has_value()) << text;
    if (expected) {
        EXPECT_TRUE(same_json(*got, *expected)) << text;
    } else {
        EXPECT_EQ(got.error(), expected.error()) << text;
    }
}

// An entry handed on with its films.js text: that text, made the JSON file
// form a few columns deeper, is what the writer makes of the entry there.
void expect_written_form(const Json& film, std::string_view written) {
    std::string expected;
    append_json_file_text(expected, film, false, 6);
    std::string made;
    append_films_js_entry_as_json(made, written, 4);
    EXPECT_EQ(made, expected) << written;
}

TEST(FilmsJsReading, ReadInPiecesItIsTheWholeTextsArrayOrLeftToTheWholeText) {
    struct Case {
        std::string text;
        bool taken_in_pieces;  // or left to the whole-text reader
    };
    const std::string entry = film;
    const std::string other = R"({"id": "b2", "title": "Ran \u00e9\ud83c\udfac \"x\" Ã©ð¬", )"
                              R"("type": "series", "feeling": "mixed", "note": "a\nb", "year": 1985, )"
                              R"("imdbRating": 8.2, "imdbVotes": 123456789, "extra": [true, false, null, {"k": -1.5e3}]})";
    for (const Case& c : std::vector<Case>{
             {"window.FILMS=[];", true},
             {"\xEF\xBB\xBF\xEF\xBB\xBFwindow.FILMS = [];\n", true},
             {"\r\n\r\n  window.FILMS =\r\n[\r\n" + entry + "\r\n]\r\n;\r\n\r\n", true},
             {"\xC2\xA0window.FILMS\t=\t[]\xE2\x80\xA8;\xE3\x80\x80", true},
             {with("[" + entry + ",\n" + other + "]"), true},
             {with("[" + other + "," + entry + "]"), true},
             // Keys out of order, and twice: the last one wins.
             {with(R"([{"title": "A", "id": "z", "type": "film", "feeling": "loved", "note": "", "id": "y"}])"), true},
             {with("[" + entry + "," + entry + "]"), true},  // taken, then refused by the check
             // Entries that differ from the one before: more and fewer
             // members, keys out of order or twice, other kinds of values.
             {with("[" + entry + "," + other + ",{}," + other + "," + entry +
                   R"(,{"id": 5, "z": {"a": "b", "c": 1}},{"id": "q", "z": "t", "a": 2, "z": 3},)"
                   R"({"id": "r", "y": [1], "z": {"c": "d"}},{"id": "s", "id": "t"}])"),
              true},
             // Keys that the entry before spelled with escapes, spelled
             // here with the bare bytes: read as they stand, or refused.
             {with(R"([{"a\nb": 1},{"a)" "\n" R"(b": 1},{"and a longer text after it": 1}])"), false},
             {with(R"([{"a\\b": 1},{"a\b": 1},{"and a longer text after it": 1}])"), true},
             {with(R"([{"a\"b": 1},{"a"b": 1},{"and a longer text after it": 1}])"), false},
             {with(R"([{"a\u003cb": 1},{"a<b": 1},{"and a longer text after it": 1}])"), true},
             {with("[{\"\xC3\xA9\": 1},{\"\xC3\xA9\": 2},{\"\xC3\xA9x\": 3}]"), true},
             {with(R"([{"id": "a", "type": "film"}])"), true},
             {with("[1, \"x\"]"), true},
             {"Window.FILMS = [];", false},
             {"var x = [1]; window.FILMS = [];", false},
             {"window.FILMS: = [];", false},
             {"window.FILMS = {\"a\": [1]};", false},
             {"window.FILMS = []", false},
             {"window.FILMS = [] ; x", false},
             {"window.FILMS = [];;", false},
             {"window.FILMS = []; window.X = 1;", false},
             {"window.FILMS = \xEF\xBB\xBF[];", false},
             {with("[" + entry + ",]"), false},
             {with("[" + entry + " " + entry + "]"), false},
             {with("[" + entry), false},
             {with("[" + entry + "]]"), false},
             {with("[,]"), false},
             {with("[18446744073709551616]"), false},  // beyond the integers: the library's
             {with("[\"\xC3\x28\"]"), false},           // not UTF-8
             {"window.FILMS = [\xFF];", false},
             {"\xFFwindow.FILMS = [];", false},
             {with(std::string(70, '[') + std::string(70, ']')), false},
             {"", false},
         }) {
        for (std::size_t limit : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{64}, std::size_t{1} << 20}) {
            auto file = platform::text_reader(c.text, limit);
            auto pieces = read_films_array(*file, std::min<std::size_t>(limit, 16));
            EXPECT_EQ(pieces.has_value(), c.taken_in_pieces) << c.text << " in pieces of " << limit;
            expect_same_answer(read_as_loading(pieces, c.text), parse_films_js(c.text), c.text);
            // An entry left where it is, not moved away, is read over by
            // the next: what each one read must still be that entry. Read
            // in pieces as large as the reads, most entries are whole when
            // they are read, so they are read over the one before.
            auto again = platform::text_reader(c.text, limit);
            Json copies = Json::array();
            bool read = read_films_items(
                *again,
                [&copies](Json& item, std::string_view written) {
                    copies.push_back(item);
                    if (!written.empty()) expect_written_form(item, written);
                    return true;
                },
                limit);
            EXPECT_EQ(read, pieces.has_value()) << c.text;
            if (read && pieces) {
                EXPECT_TRUE(same_json(copies, *pieces)) << c.text << " in pieces of " << limit;
            }
        }
    }
}

TEST(FilmsJsReading, OnlyAnEntryInTheStoresOwnFormIsHandedOnWithItsText) {
    Json entry = parse_json(R"({"id": "a", "note": "x<y & \"q\"\n\u0001 \u00e9 \\u003c", "imdbRating": 6.5,
                                "year": -3, "extra": {"k": [1, {}, true, null], "e": []}, "z": ""})")
                     .value();
    const std::string text = format_films_js(Json::array({entry, entry}));
    auto texts_handed_on = [](const std::string& films_js) {
        std::vector<std::string> texts;
        auto file = platform::text_reader(films_js, 7);
        EXPECT_TRUE(read_films_items(
            *file,
            [&texts](Json& film, std::string_view written) {
                texts.emplace_back(written);
                if (!written.empty()) expect_written_form(film, written);
                return true;
            },
            16));
        return texts;
    };
    auto whole = texts_handed_on(text);
    ASSERT_EQ(whole.size(), 2u);
    for (const std::string& written : whole) EXPECT_TRUE(written.starts_with("{\n    \"extra\"") && written.ends_with("\n  }"));

    // A key the entry before had in the form, spelled bare.
    Json marked = parse_json(R"({"a<b": 1, "z": 2})").value();
    std::string bare = format_films_js(Json::array({marked, marked}));
    bare.replace(bare.rfind("a\\u003cb"), 8, "a<b");
    auto texts = texts_handed_on(bare);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_FALSE(texts[0].empty());
    EXPECT_TRUE(texts[1].empty());

    // The same text with one thing spelled otherwise in the second entry:
    // that entry reads, but without its text.
    struct Change {
        std::string from;
        std::string to;
    };
    for (const Change& change : std::vector<Change>{
             {"\"id\": \"a\"", "\"id\" : \"a\""},
             {"\"id\": \"a\"", "\"id\":  \"a\""},
             {"\"id\": \"a\"", "\"id\":\"a\""},
             {"\"id\": \"a\",", "\"id\": \"a\" ,"},
             {"\"id\": \"a\"", "\"id\": \"\\u0061\""},
             {"\"z\": \"\"", "\"z\": \"\\/\""},
             {"x\\u003cy", "x\\u003Cy"},
             {"x\\u003cy", "x<y"},
             {"\\n\\u0001", "\\u000a\\u0001"},
             {"\\u0001", "\\u0001\\ud83c\\udfac"},
             {" \\u0026 ", " \\u00e9 "},
             {"6.5", "6.50"},
             {"6.5", "65e-1"},
             {"-3", "-0"},
             {"\"e\": []", "\"e\": [ ]"},
             {"{}", "{ }"},
             {"\n    \"id\"", "\n\t\"id\""},
             {"\n    \"id\"", "\r\n    \"id\""},
             {"\n    \"id\"", "\n     \"id\""},
             {"\n    \"id\"", "\n    \t\"id\""},
             {"\n  }", "\n   }"},
             {"\n  }", "}"},
             {"\"year\": -3", "\"year\": 2,\n    \"year\": -3"},
             {"\"z\": \"\"", "\"a\": \"\""},
         }) {
        std::string changed = text;
        auto second = changed.find("\n  {", changed.find("\n  {") + 1) + 1;
        auto at = changed.find(change.from, second);
        ASSERT_NE(at, std::string::npos) << change.from;
        changed.replace(at, change.from.size(), change.to);
        auto texts = texts_handed_on(changed);
        ASSERT_EQ(texts.size(), 2u) << changed;
        EXPECT_EQ(texts[0], whole[0]) << change.to;
        EXPECT_TRUE(texts[1].empty()) << change.to;
    }
}

// The members of an entry, as one text for comparing: each member's kind,
// text and numbers.
std::string members_text(const FilmMembers& film) {
    std::string text;
    FilmMembers copy = film;
    for (std::size_t place = 0; place < FilmMembers::count; ++place) {
        const MemberValue& value = copy.at(place);
        text += std::to_string(static_cast<int>(value.kind)) + "|" + std::string(value.text) + "|" +
                (value.whole ? std::to_string(*value.whole) : "-") + "|" + std::to_string(value.number) + "\n";
    }
    return text;
}

// How a films.js text reads, entry by entry: with members_first, entries in
// the store's own form with flat members come as members; else every entry
// comes as a value.
struct EntryRead {
    bool as_members;
    std::string written;
    std::string members;
};
std::vector<EntryRead> entries_read(const std::string& films_js, bool members_first) {
    std::vector<EntryRead> read;
    auto file = platform::text_reader(films_js, 7);
    auto take = [&read](Json& film, std::string_view written) {
        read.push_back({false, std::string(written), members_text(film_members(film))});
        return true;
    };
    auto take_members = [&read](const FilmMembers& film, std::string_view written) {
        read.push_back({true, std::string(written), members_text(film)});
        return true;
    };
    bool whole = members_first ? read_films_items(*file, take, take_members, 16) : read_films_items(*file, take, 16);
    EXPECT_TRUE(whole) << films_js;
    return read;
}

// An entry comes as its members, read straight from its text, only when the
// general reader would hand it on with its text in the store's own form,
// and its members are then those of its value.
TEST(FilmsJsReading, AnEntryReadStraightFromItsTextHasTheMembersOfItsValue) {
    Json entry = parse_json(R"({"id": "a-1", "title": " T \/ \"q\" \u00e9 \ud834\udd1e ", "type": "film",
                                "feeling": "liked", "note": "x<y & \n\u0001\u007f \\u003c \u2615", "imdbRating": 6.5,
                                "year": 1999, "image": "https://x.example/p.jpg?a=1&b=2", "big": 18446744073709551615,
                                "neg": -9223372036854775808, "t": true, "f": false, "n": null, "d": 10.0, "z": ""})")
                     .value();
    Json odd = parse_json(R"({"id": 7, "title": null, "year": 18446744073709551615, "imdbRating": "8", "note": 2.5,
                              "feeling": true, "type": -1})")
                   .value();
    const std::string text = format_films_js(Json::array({entry, odd, entry}));
    auto expect_agree = [](const std::string& films_js, const std::string& label) {
        auto straight = entries_read(films_js, true);
        auto general = entries_read(films_js, false);
        EXPECT_EQ(straight.size(), general.size()) << label;
        for (std::size_t index = 0; index < std::min(straight.size(), general.size()); ++index) {
            EXPECT_EQ(straight[index].written, general[index].written) << label << ", entry " << index;
            EXPECT_EQ(straight[index].members, general[index].members) << label << ", entry " << index;
            if (straight[index].as_members) {
                EXPECT_FALSE(general[index].written.empty()) << label;
            }
        }
        return straight;
    };
    auto whole = expect_agree(text, "as written");
    ASSERT_EQ(whole.size(), 3u);
    for (const EntryRead& read : whole) EXPECT_TRUE(read.as_members);

    // One thing spelled otherwise in the last entry, or a value that this
    // reading leaves to the general one: it comes as a value, with its text
    // where that is still the store's own form.
    struct Change {
        std::string from;
        std::string to;
    };
    for (const Change& change : std::vector<Change>{
             {"\"id\": \"a-1\"", "\"id\" : \"a-1\""},
             {"\"id\": \"a-1\"", "\"id\":\"a-1\""},
             {"\"id\": \"a-1\"", "\"id\": \"\\u0061-1\""},
             {"T /", "T \\/"},
             {"x\\u003cy", "x\\u003Cy"},
             {"x\\u003cy", "x<y"},
             {"\\n\\u0001", "\\u000a\\u0001"},
             {"6.5", "6.50"},
             {"6.5", "65e-1"},
             {"6.5", "6.125"},
             {"1999", "1999e0"},
             {"1999", "-0"},
             {"1999", "1999.0"},
             {"\"z\": \"\"", "\"z\": {}"},
             {"\"z\": \"\"", "\"z\": [1]"},
             {"\"z\": \"\"", "\"a\": \"\""},
             {"\"year\": 1999", "\"year\": 2,\n    \"year\": 1999"},
             {"\n    \"id\"", "\n     \"id\""},
             {"\n  }", "\n   }"},
             {"\n  }", "}"},
         }) {
        std::string changed = text;
        auto at = changed.rfind(change.from);
        ASSERT_NE(at, std::string::npos) << change.from;
        changed.replace(at, change.from.size(), change.to);
        auto read = expect_agree(changed, change.to);
        ASSERT_EQ(read.size(), 3u) << change.to;
        EXPECT_TRUE(read[0].as_members) << change.to;
        EXPECT_FALSE(read[2].as_members) << change.to;
    }
    // Bytes that are no UTF-8 refuse the text whichever way it is read.
    std::string broken = text;
    broken.replace(broken.rfind("x\\u003cy"), 1, "\xC3");
    auto file = platform::text_reader(broken, 7);
    EXPECT_FALSE(read_films_items(
        *file, [](Json&, std::string_view) { return true; },
        [](const FilmMembers&, std::string_view) { return true; }, 16));
}

// A films.js in the store's form of one entry per decimal, each with only
// that rating.
std::string films_js_of_ratings(const std::vector<std::string>& decimals) {
    std::string films_js = "window.FILMS = [";
    for (std::size_t index = 0; index < decimals.size(); ++index)
        films_js += std::string(index == 0 ? "" : ",") + "\n  {\n    \"imdbRating\": " + decimals[index] + "\n  }";
    return films_js + "\n];\n";
}

// A decimal is in the store's own form exactly when the file form writes
// its value so: the reader tells the commonest decimals without formatting
// them, and must agree with the formatter on every one of them.
TEST(FilmsJsReading, ADecimalIsInTheOwnFormExactlyWhenTheFormatterWritesItSo) {
    std::vector<std::string> decimals;
    std::vector<std::string> fractions;
    for (int digits = 1; digits <= 3; ++digits)
        for (int value = 0, end = digits == 1 ? 10 : digits == 2 ? 100 : 1000; value < end; ++value) {
            std::string fraction = std::to_string(value);
            fractions.push_back(std::string(static_cast<std::size_t>(digits) - fraction.size(), '0') + fraction);
        }
    for (int whole : {0, 1, 2, 7, 9, 10, 11, 19, 20, 55, 99, 100, 999})
        for (const std::string& fraction : fractions) decimals.push_back(std::to_string(whole) + "." + fraction);

    std::string films_js = films_js_of_ratings(decimals);
    std::vector<bool> in_own_form;
    auto file = platform::text_reader(films_js, 1 << 16);
    ASSERT_TRUE(read_films_items(*file, [&](Json&, std::string_view written) {
        in_own_form.push_back(!written.empty());
        return true;
    }));
    ASSERT_EQ(in_own_form.size(), decimals.size());
    for (std::size_t index = 0; index < decimals.size(); ++index) {
        std::array<char, 64> digits{};
        double value = std::stod(decimals[index]);
        char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), value);
        bool written_so = std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())) == decimals[index];
        EXPECT_EQ(in_own_form[index], written_so) << decimals[index];
    }
}

// Every decimal the reader takes without a number reader of its own (one or
// two digits, a point, one or two digits) reads as the very value a number
// reader gives it.
TEST(FilmsJsReading, AShortDecimalReadsAsItsNearestValue) {
    std::vector<std::string> decimals;
    for (int whole = 0; whole < 100; ++whole)
        for (int fraction = 0; fraction < 110; ++fraction)
            decimals.push_back(std::to_string(whole) + "." +
                               (fraction < 10 ? std::to_string(fraction)
                                              : std::string(fraction < 20 ? "0" : "") + std::to_string(fraction - 10)));
    std::string films_js = films_js_of_ratings(decimals);
    std::vector<std::pair<std::string, double>> read;
    std::size_t entry = 0;
    auto file = platform::text_reader(films_js, 1 << 16);
    ASSERT_TRUE(read_films_items(
        *file,
        [&](Json&, std::string_view) {
            ++entry;
            return true;
        },
        [&](const FilmMembers& film, std::string_view) {
            if (film.imdb_rating.kind == MemberValue::Kind::decimal)
                read.emplace_back(decimals[entry], film.imdb_rating.number);
            ++entry;
            return true;
        }));
    ASSERT_EQ(entry, decimals.size());
    ASSERT_GT(read.size(), std::size_t{8000});
    for (const auto& [text, number] : read) EXPECT_EQ(number, std::stod(text)) << text;
}

TEST(FilmsJsReading, ALargeDiaryReadInPiecesIsTheWholeTextsArray) {
    const std::string text = large_films_js(12000);
    ASSERT_GT(text.size(), std::size_t{10} << 20);
    // The second entry's id again, late in the text: found only after many
    // pieces. A syntax error there needs the whole-text reader.
    std::string repeated = text;
    repeated.replace(repeated.rfind("\"film-11999\""), 12, "\"film-1\"");
    std::string broken = text;
    broken.replace(broken.rfind(": \""), 2, ":: ");
    for (const std::string* kept : std::initializer_list<const std::string*>{&text, &repeated, &broken}) {
        auto file = platform::text_reader(*kept, std::size_t{1} << 20);
        auto pieces = read_films_array(*file);
        EXPECT_EQ(pieces.has_value(), kept != &broken);
        expect_same_answer(read_as_loading(pieces, *kept), parse_films_js(*kept), "large diary");
    }
    EXPECT_EQ(parse_films_js(repeated).error(), "Each film must have a unique valid ID.");
    EXPECT_TRUE(parse_films_js(broken).error().starts_with("parse error at line ")) << parse_films_js(broken).error();
    // A file that fails on the way is left to the whole-text reader too.
    FailingReader failing(text, std::size_t{3} << 20);
    EXPECT_FALSE(read_films_array(failing).has_value());
}

// What a reading in runs hands on: each run's entries, as text and
// members, in the order the runs come.
class RecordingRun final : public FilmRun {
public:
    void clear() override { entries.clear(); }
    void take(const FilmMembers& film, std::string_view written) override {
        entries.push_back({true, std::string(written), members_text(film)});
    }
    std::vector<EntryRead> entries;
};

struct RunsRead {
    bool whole = false;
    std::vector<EntryRead> entries;
    std::size_t runs = 0;
};

RunsRead read_in_runs(platform::FileReader& file, std::size_t threads, std::size_t pieces) {
    RunsRead read;
    read.whole = read_checked_films_in_runs(
        file, threads, [] { return std::make_unique<RecordingRun>(); },
        [&read](FilmRun& run) {
            auto& entries = static_cast<RecordingRun&>(run).entries;
            read.entries.insert(read.entries.end(), entries.begin(), entries.end());
            ++read.runs;
        },
        pieces);
    return read;
}

// Read in runs on other threads, however the runs are cut, a films.js in the
// store's own form hands on what the reading entry by entry hands on, in
// the same order.
TEST(FilmsJsReadingInRuns, HandsOnWhatTheEntryByEntryReadingHandsOn) {
    Json films = Json::array();
    for (int index = 0; index < 40; ++index)
        films.push_back(Json{{"id", "film-" + std::to_string(index)},
                             {"title", index % 7 == 0 ? "A <b> & \"q\" \u00e9 \\ \n" : "Title " + std::to_string(index)},
                             {"type", index % 3 == 0 ? "series" : "film"},
                             {"feeling", "liked"},
                             {"year", 1990 + index},
                             {"imdbRating", 6.5},
                             {"extra", index % 5 == 0 ? Json(nullptr) : Json(true)},
                             {"note", std::string(static_cast<std::size_t>(index * 37 % 900), 'n')}});
    for (const std::string& text : {format_films_js(films), format_films_js(Json::array({films[0]})), large_films_js(3000)}) {
        auto expected = entries_read(text, true);
        for (std::size_t threads : {0, 1, 3})
            for (std::size_t pieces : {1, 7, 300, 4096, 1 << 18}) {
                // Runs of one entry each are for the small texts.
                if (pieces < 300 && expected.size() > 100) continue;
                auto file = platform::text_reader(text, 1000);
                RunsRead read = read_in_runs(*file, threads, pieces);
                ASSERT_TRUE(read.whole) << threads << " threads, pieces of " << pieces;
                ASSERT_EQ(read.entries.size(), expected.size()) << threads << " threads, pieces of " << pieces;
                for (std::size_t index = 0; index < expected.size(); ++index) {
                    EXPECT_EQ(read.entries[index].written, expected[index].written) << index;
                    EXPECT_EQ(read.entries[index].members, expected[index].members) << index;
                }
                if (pieces == 7) {
                    EXPECT_EQ(read.runs, expected.size());
                }
            }
    }
}

// Any other text, an entry that fails its check, or a file that fails on
// the way is left to the entry by entry reading, which tells why.
TEST(FilmsJsReadingInRuns, LeavesAnyOtherTextToTheEntryByEntryReading) {
    Json films = Json::array();
    for (int index = 0; index < 30; ++index)
        films.push_back(Json{{"id", "f" + std::to_string(index)}, {"title", "T"}, {"type", "film"},
                             {"feeling", "liked"}, {"note", std::string(100, 'x')}});
    const std::string text = format_films_js(films);
    struct Change {
        std::string from;
        std::string to;
    };
    for (const Change& change : std::vector<Change>{
             {"window.FILMS = [", "\xEF\xBB\xBFwindow.FILMS = ["},
             {"window.FILMS = [", "window.FILMS=["},
             {"\n];\n", "\n];"},
             {"\n];\n", "\n];\n\n"},
             {"\n];\n", "\n  ,\n];\n"},
             {"},\n  {\n    \"feeling\"", "}, {\n    \"feeling\""},
             {"},\n  {\n    \"feeling\"", "},\n\n  {\n    \"feeling\""},
             {"\"f17\"", "\"f3\""},
             {"\"f17\"", "\"f 17\""},
             {"\"f17\"", "17"},
             {"\"note\": \"xx", "\"note\": {}, \"z\": \"xx"},
             {"\"title\": \"T\"", "\"title\": \"\""},
             {"\"title\": \"T\"", "\"title\": \"\xC3\""},
             {"\"type\": \"film\"", "\"type\": \"book\""},
         }) {
        std::string changed = text;
        auto at = changed.rfind(change.from);
        ASSERT_NE(at, std::string::npos) << change.from;
        changed.replace(at, change.from.size(), change.to);
        for (std::size_t pieces : {1, 500, 1 << 18}) {
            auto file = platform::text_reader(changed, 300);
            EXPECT_FALSE(read_in_runs(*file, 2, pieces).whole) << change.to << ", pieces of " << pieces;
        }
    }
    for (const std::string& other : {std::string("window.FILMS = [];\n"), std::string("window.FILMS = [\n  ")}) {
        auto file = platform::text_reader(other);
        EXPECT_FALSE(read_in_runs(*file, 2, 8).whole) << other;
    }
    for (std::size_t fail_at : {std::size_t{10}, text.size() / 2, text.size() - 1}) {
        FailingReader failing(text, fail_at);
        EXPECT_FALSE(read_in_runs(failing, 2, 256).whole) << fail_at;
    }
}

TEST(FilmsJsWriting, EscapesScriptCharactersAndReadsBackUnchanged) {
    Json films = Json::array();
    films.push_back(*parse_json(film));
    films[0]["note"] = "</script><b>Fish & Chips</b>";
    films[0]["zExtra"] = {{"kept", 1.0}};
    std::string text = format_films_js(films);
    EXPECT_EQ(text.find('<'), std::string::npos);
    EXPECT_NE(text.find("\\u003c/script\\u003e\\u003cb\\u003eFish \\u0026 Chips"), std::string::npos);
    EXPECT_TRUE(text.starts_with("window.FILMS = [\n  {\n    \"feeling\": \"loved\",\n    \"id\": \"a1\",\n"));
    EXPECT_TRUE(text.ends_with("\n    }\n  }\n];\n"));
    auto read = parse_films_js(text);
    ASSERT_TRUE(read.has_value()) << read.error();
    EXPECT_EQ((*read)[0]["note"], films[0]["note"]);
    EXPECT_TRUE((*read)[0]["zExtra"]["kept"].is_number_float());
    EXPECT_EQ(format_films_js(*read), text);
}

TEST(FilmsJsWriting, EmptyDiary) { EXPECT_EQ(format_films_js(Json::array()), "window.FILMS = [];\n"); }

// A save writes films.js a piece at a time: the pieces joined are the
// bytes of the one text, escapes and all, whatever the size of a piece.
TEST(FilmsJsWriting, WrittenInPiecesItIsTheSameBytes) {
    Json marked = *parse_json(film);
    marked["note"] = "</script> & <b>\n  ] a line that looks like the end\n  ]";
    marked["title"] = std::string("Bad \xFF byte <x>");
    marked["zExtra"] = {{"list", {1, {{"deep", "<&>"}}, Json::array()}}, {"empty", Json::object()}};
    std::vector<Json> many(20, *parse_json(film));
    many.push_back(marked);
    for (const Json& films : {Json::array(), Json::array({marked}), Json(many)}) {
        for (std::size_t piece_size : {std::size_t{1}, std::size_t{100}, std::size_t{1} << 20}) {
            std::string joined;
            write_films_js(films, [&](std::string_view piece) { joined.append(piece); }, piece_size);
            EXPECT_EQ(joined, format_films_js(films)) << films.size() << " " << piece_size;
        }
    }
}

// A save makes films.js from the journal's text of the whole Archive as it
// is written, rather than writing the films again: the same bytes, however
// the text is cut into pieces.
TEST(FilmsJsWriting, MadeFromTheArchiveTextItIsTheSameBytes) {
    Json marked = *parse_json(film);
    marked["note"] = "</script> & <b>\n  ] a line that looks like the end\n  ]";
    marked["title"] = std::string("Bad \xFF byte <x>");
    marked["zExtra"] = {{"list", {1, {{"deep", "<&>"}}, Json::array()}}, {"empty", Json::object()}};
    Json crowded = *parse_json(film);
    crowded["feeling"] = std::string(40, '<') + "&>";
    for (const Json& films : {Json::array(), Json::array({*parse_json(film)}), Json::array({marked}),
                              Json::array({crowded, marked})}) {
        Json archive{{"version", 1}, {"films", films}, {"recommendations", Json::array({{{"note", "<&>\n  ]"}}})}};
        std::string text = to_json_file_text(archive);
        for (std::size_t cut : {std::size_t{1}, std::size_t{7}, std::size_t{100}, text.size()}) {
            std::string made;
            FilmsJsFromArchiveText turned([&made](std::string_view piece) { made.append(piece); });
            for (std::size_t at = 0; at < text.size(); at += cut) turned.take(std::string_view(text).substr(at, cut));
            EXPECT_TRUE(turned.finished()) << films.size() << " " << cut;
            EXPECT_EQ(made, format_films_js(films)) << films.size() << " " << cut;
        }
    }
    // Only an Archive's text that starts with its films, and all of them, is taken.
    for (std::string other : {"", "[]", "{\n  \"aFirst\": 1,\n  \"films\": []\n}", "{\n  \"films\": [\n    1",
                              "{\n  \"films\": [\n    1,\n 2\n  ]\n}"}) {
        FilmsJsFromArchiveText turned([](std::string_view) {});
        turned.take(other);
        EXPECT_FALSE(turned.finished()) << other;
    }
}

}  // namespace
}  // namespace filmwick
