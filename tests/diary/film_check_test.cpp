/*
 * Checks validate_film against the exact text given for each broken rule. A case changes or
 * removes one member of an otherwise valid entry through film_with and expects either a pass or
 * one text, so a refusal can only come from the member it names. Values are written as JSON text
 * because the kind of a number counts: 1999 passes as a year and 1999.0 does not. The last test
 * breaks several members at once to fix the order of the rules.
 */
#include <gtest/gtest.h>

#include "diary/film_check.h"

namespace filmwick {
namespace {

const std::string title_text = "Add a title (up to 200 characters).";
const std::string year_text = "Enter a valid year or leave it blank.";
const std::string kind_text = "Invalid type or feeling.";
const std::string note_text = "Keep your note under 1,500 characters.";
const std::string image_text = "Use a local poster path or HTTPS image URL.";
const std::string rating_text = "Invalid IMDb rating";
const std::string step_text = "IMDb rating must be 1–10 in steps of 0.1.";

std::string repeat(const std::string& piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A valid entry with one member replaced (a JSON text) or removed (empty).
Json film_with(const std::string& key, const std::string& json) {
    // Year, image and rating are absent, so each passing case also shows that the members it does
    // not name may be left out.
    Json film = {{"id", "a"}, {"title", "Heat"}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}};
    if (json.empty())
        film.erase(key);
    else
        film[key] = *parse_json(json);
    return film;
}

TEST(FilmCheck, RulesInOrderWithTheirTexts) {
    struct Case {
        std::string key, json, error;  // error empty: passes
    };
    const std::string q = "\"";
    for (const Case& c : {
             // Title length is counted in characters before trimming: a space, 199 letters and a
             // space make 201 and are refused, though 199 would remain.
             Case{"title", "\"   \"", title_text},
             Case{"title", q + repeat("a", 200) + q, ""},
             Case{"title", q + " " + repeat("a", 199) + " " + q, title_text},
             Case{"title", q + repeat("\xC3\xA9\xC3\xA9", 100) + q, ""},  // 200 characters, 400 bytes
             Case{"title", "", title_text},
             Case{"title", "5", title_text},
             Case{"year", "1888", ""},
             Case{"year", "2200", ""},
             Case{"year", "null", ""},
             Case{"year", "1887", year_text},
             Case{"year", "2201", year_text},
             Case{"year", "1999.0", year_text},
             Case{"year", "2e3", year_text},
             Case{"year", "\"1999\"", year_text},
             Case{"year", "-1999", year_text},
             Case{"type", "\"Film\"", kind_text},
             Case{"type", "", kind_text},
             Case{"feeling", "\"not for me\"", kind_text},
             Case{"feeling", "\"not-for-me\"", ""},
             Case{"note", "", note_text},
             Case{"note", "null", note_text},
             Case{"note", q + repeat("x", 1500) + q, ""},
             Case{"note", q + repeat("x", 1501) + q, note_text},
             Case{"image", "\"\"", ""},
             Case{"image", "null", ""},
             Case{"image", "\"/images/a.jpg\"", ""},
             Case{"image", "\"/images/Poster_1-x.jpg\"", ""},
             Case{"image", "\"https://\"", ""},
             Case{"image", "\"/images/.jpg\"", image_text},
             Case{"image", "\"/images/a b.jpg\"", image_text},
             Case{"image", "\"/images/a.JPG\"", image_text},
             Case{"image", "\"/images/a.jpeg\"", image_text},
             Case{"image", "\"/images/sub/a.jpg\"", image_text},
             Case{"image", "\"images/a.jpg\"", image_text},
             Case{"image", "\"http://x/a.jpg\"", image_text},
             Case{"image", "\"HTTPS://x/a.jpg\"", image_text},
             Case{"image", "3", image_text},
             Case{"image", q + "https://" + repeat("a", 1992) + q, ""},
             Case{"image", q + "https://" + repeat("a", 1993) + q, image_text},
             Case{"image", q + "https://" + repeat("\xC3\xA9", 997) + q, image_text},  // bytes, not characters
             Case{"imdbRating", "1", ""},
             Case{"imdbRating", "10", ""},
             Case{"imdbRating", "7.3", ""},
             Case{"imdbRating", "8.0", ""},
             Case{"imdbRating", "null", ""},
             Case{"imdbRating", "0.9", step_text},
             Case{"imdbRating", "10.1", step_text},
             Case{"imdbRating", "7.25", step_text},
             Case{"imdbRating", "7.35", step_text},
             Case{"imdbRating", "-5", step_text},
             Case{"imdbRating", "\"7.5\"", rating_text},
         }) {
        // The streamed message is evaluated only when its expectation fails, so error() is not
        // asked of a result that holds a value.
        auto checked = validate_film(film_with(c.key, c.json));
        if (c.error.empty())
            EXPECT_TRUE(checked.has_value()) << c.key << "=" << c.json << ": " << checked.error();
        else
            EXPECT_EQ(checked.has_value() ? "passed" : checked.error(), c.error) << c.key << "=" << c.json;
    }
}

TEST(FilmCheck, FirstBrokenRuleWinsAndOtherMembersAreNotRead) {
    Json film = {{"title", ""}, {"year", "x"}, {"type", "x"}};
    // Title, year and type are all wrong here, and the title's text is the one that comes back.
    EXPECT_EQ(validate_film(film).error(), title_text);
    // An array has no members at all, which counts as a missing title and not as a failure of
    // another kind.
    EXPECT_EQ(validate_film(Json::array()).error(), title_text);
    // Neither a text for the votes nor a number for the id is refused, so callers cannot rely on
    // this check for the kinds of those members.
    Json extra = film_with("imdbVotes", "\"lots\"");
    extra["id"] = 42;
    EXPECT_TRUE(validate_film(extra).has_value());
}

}  // namespace
}  // namespace filmwick
