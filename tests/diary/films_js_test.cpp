#include <gtest/gtest.h>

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

// A diary of many megabytes, so that the reader hands pages back on the way.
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

TEST(FilmsJsReading, GivenUpTextReadsAsTheKeptOneAndIsReadAgainToDescribeAFailure) {
    const std::string text = large_films_js(12000);
    ASSERT_GT(text.size(), std::size_t{10} << 20);
    // The second entry's id again, late in the text: found only after pages
    // were handed back. A syntax error there needs the library's reader.
    std::string repeated = text;
    repeated.replace(repeated.rfind("\"film-11999\""), 12, "\"film-1\"");
    std::string broken = text;
    broken.replace(broken.rfind("\"note\""), 7, "\"note\" ");
    broken.replace(broken.rfind(": \""), 2, ":: ");
    for (const std::string* kept : std::initializer_list<const std::string*>{&text, &repeated, &broken}) {
        int read_again = 0;
        auto released = parse_films_js_releasing(*kept, [&] {
            ++read_again;
            return Result<std::string>(*kept);
        });
        auto expected = parse_films_js(*kept);
        ASSERT_EQ(released.has_value(), expected.has_value());
        if (expected) {
            EXPECT_TRUE(same_json(*released, *expected));
        } else {
            EXPECT_EQ(released.error(), expected.error());
        }
        EXPECT_EQ(read_again, kept == &broken ? 1 : 0);
    }
    EXPECT_EQ(parse_films_js(repeated).error(), "Each film must have a unique valid ID.");
    EXPECT_TRUE(parse_films_js(broken).error().starts_with("parse error at line ")) << parse_films_js(broken).error();
    // A failure to read the text again is the failure.
    auto unreadable = parse_films_js_releasing(broken, [] { return Result<std::string>(std::unexpected("gone")); });
    EXPECT_EQ(unreadable.error(), "gone");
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
