// The film agent's suggestions through the router: the check of a new pick,
// the one active suggestion, and resolving it.
#include <gtest/gtest.h>

#include "diary/archive.h"
#include "diary/recommendations.h"
#include "diary/router.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

constexpr std::string_view duplicate = "Already watched or previously suggested";
constexpr std::string_view bad_sources = "Include one to five verified HTTPS source links";

Json source(std::string_view title = "IMDb", std::string_view url = "https://www.imdb.com/title/tt0095327/") {
    return Json{{"title", title}, {"url", url}};
}

// The year is a Json value so that cases can send 1988.0, a text or null as well as an integer.
Json pick(std::string_view title = "Grave of the Fireflies", Json year = 1988) {
    return Json{{"title", title},
                {"year", year},
                {"synopsis", "Two children try to survive the last months of the war."},
                {"reason", "You loved quiet, devastating films about childhood."},
                {"sources", Json::array({source()})}};
}

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// A diary with entries, one of them without a year and one in another script,
// and a history of resolved suggestions.
void write_fixture(const TestDiary& test, std::string_view extra_history = "") {
    // Entry "b" has no year and so blocks its title for any year. Entry "c" has a title whose key
    // is empty, which the cases with an empty key rely on.
    write_file(test.site + "/films.js", R"(window.FILMS = [
  {"id": "a", "title": "The Matrix", "year": 1999, "type": "film", "feeling": "liked", "note": ""},
  {"id": "b", "title": "Stalker", "type": "film", "feeling": "loved", "note": ""},
  {"id": "c", "title": "東京物語", "year": 1953, "type": "film", "feeling": "loved", "note": ""}
];
)");
    // The year of "Ran" is written as 1985.0 on purpose, a floating-point number rather than an
    // integer. The extra history is pasted inside the array after the fourth item, so it has to
    // begin with a comma.
    write_file(test.private_path() + "/history.json", std::string(R"({"recommendations": [
  {"id": "r1", "status": "skipped", "title": "Heat", "year": 1995},
  {"id": "r2", "status": "watched", "title": "Amelie", "year": 2001},
  {"id": "r3", "status": "skipped", "title": "七人の侍", "year": 1954},
  {"id": "r4", "status": "skipped", "title": "Ran", "year": 1985.0})") +
                                                             std::string(extra_history) + "]}");
}

// Reads through load_archive, as the program does. Fatal assertions need a function returning
// void, so a failed load is only recorded here and an empty array is returned, which keeps the
// caller from reading a missing value.
Json history_of(const TestDiary& test) {
    auto archive = load_archive(test.diary);
    EXPECT_TRUE(archive.has_value()) << archive.error();
    return archive ? archive->at("recommendations") : Json::array();
}

// Lower-casing comes before the filter, otherwise the Kelvin sign would be dropped instead of
// surviving as "k". Accented letters are removed, not folded: "Amélie" gives "amlie" here, while
// its poster stem is "amelie". A title that is not a string gives the empty key, the same as one
// without any Latin letter or digit.
TEST(TitleKey, LowerCasesFullyAndKeepsOnlyLatinLettersAndDigits) {
    struct Case {
        Json title;
        const char* key;
    };
    for (const Case& c : {
             Case{"The Matrix", "thematrix"},
             Case{"THE MATRIX!", "thematrix"},
             Case{"Se7en", "se7en"},
             Case{"Amélie", "amlie"},
             Case{"\u212Aing Kong", "kingkong"},  // the Kelvin sign lower-cases to "k"
             Case{"\u0130stanbul", "istanbul"},   // capital I with dot above
             Case{"ＡＢＣ", ""},                  // full-width letters are not a to z
             Case{"東京物語", ""},
             Case{std::string("a\0B", 3), "ab"},  // a NUL inside the title ends nothing
             Case{5, ""},
             Case{nullptr, ""},
         }) {
        EXPECT_EQ(title_key(c.title), c.key) << c.title.dump();
    }
    EXPECT_EQ(platform::utf8_lower("\u212A"), "k");
}

// The order of the checks is part of the contract. A null body lacks everything and is told about
// the title, a pick without reason and synopsis is told about the reason, and a repeated "Heat"
// without sources is told that it is a duplicate.
TEST(Recommendations, ANewPickBreaksTheFirstRuleInOrder) {
    struct Case {
        const char* name;
        Json body;
        std::string_view failure;  // empty: saved
    };
    // Takes the body by value, so every case alters its own copy of the pick.
    auto with = [](Json body, const char* key, Json value) {
        // Discarded stands for "remove this key", since null is itself a value under test, as in
        // the case with a null year.
        if (value.is_discarded())
            body.erase(key);
        else
            body[key] = std::move(value);
        return body;
    };
    const Json drop = Json::value_t::discarded;
    // A pick is a duplicate when title key and year both match, or when the entry with that key
    // has no year. "Amélie" has the key "amlie" and passes beside the stored "Amelie". The integer
    // 1985 does not match the stored 1985.0. Empty keys equal each other, so "ゴジラ" collides with
    // "東京物語" in 1953 and with "七人の侍" in 1954, yet is saved for 1960.
    const std::vector<Case> cases = {
        {"no body", nullptr, "Missing or invalid title"},
        {"blank title", with(pick(), "title", " \u00A0 "), "Missing or invalid title"},
        {"201-character title", with(pick(), "title", repeat("x", 201)), "Missing or invalid title"},
        {"title as number", with(pick(), "title", 1988), "Missing or invalid title"},
        {"reason before synopsis", with(with(pick(), "reason", drop), "synopsis", drop), "Missing or invalid reason"},
        {"1501-character reason", with(pick(), "reason", repeat("r", 1501)), "Missing or invalid reason"},
        {"801-character synopsis", with(pick(), "synopsis", repeat("s", 801)), "Missing or invalid synopsis"},
        {"800-character synopsis", with(pick(), "synopsis", repeat("s", 800)), {}},
        {"year 1988.0", pick("Grave of the Fireflies", 1988.0), "Invalid release year"},
        {"year as text", pick("Grave of the Fireflies", "1988"), "Invalid release year"},
        {"year null", pick("Grave of the Fireflies", nullptr), "Invalid release year"},
        {"no year", with(pick(), "year", drop), "Invalid release year"},
        {"year 1887", pick("Grave of the Fireflies", 1887), "Invalid release year"},
        {"entry in other case and punctuation", pick("the matrix!", 1999), duplicate},
        {"entry title, other year", pick("The Matrix", 2003), {}},
        {"entry without year, any year", pick("STALKER", 2020), duplicate},
        {"accent is dropped, not folded", pick("Amélie", 2001), {}},
        {"skipped suggestion", pick("Heat", 1995), duplicate},
        {"skipped suggestion, other year", pick("Heat", 1996), {}},
        {"watched suggestion", pick("amelie", 2001), duplicate},
        {"suggestion year of another kind", pick("Ran", 1985), {}},
        {"empty key meets entry of same year", pick("ゴジラ", 1953), duplicate},
        {"empty key meets suggestion of same year", pick("ゴジラ", 1954), duplicate},
        {"empty key, new year", pick("ゴジラ", 1960), {}},
        {"duplicate before bad sources", with(pick("Heat", 1995), "sources", drop), duplicate},
        {"no sources", with(pick(), "sources", drop), "Include verified sources"},
        {"sources as object", with(pick(), "sources", source()), "Include verified sources"},
        {"zero sources", with(pick(), "sources", Json::array()), bad_sources},
        {"six sources", with(pick(), "sources", Json::array({source(), source(), source(), source(), source(), source()})),
         bad_sources},
        {"five sources", with(pick(), "sources", Json::array({source(), source(), source(), source(), source()})), {}},
        {"source without title", with(pick(), "sources", Json::array({Json{{"url", "https://a.example"}}})), bad_sources},
        {"source with blank title", with(pick(), "sources", Json::array({source(" ")})), bad_sources},
        {"plain HTTP source", with(pick(), "sources", Json::array({source("IMDb", "http://www.imdb.com/")})), bad_sources},
        {"upper-case scheme", with(pick(), "sources", Json::array({source("IMDb", "HTTPS://www.imdb.com/")})), bad_sources},
        {"one bad among good", with(pick(), "sources", Json::array({source(), source("x", "ftp://a")})), bad_sources},
    };
    TestDiary test;
    for (const Case& c : cases) {
        // Written anew for each case, because a saved pick stays active and would make the next
        // acceptable one fail.
        write_fixture(test);
        std::string before = read_file(test.private_path() + "/history.json");
        auto saved = handle_request(test.diary, "/api/recommendations", "POST", c.body);
        if (c.failure.empty()) {
            ASSERT_TRUE(saved.has_value()) << c.name << ": " << saved.error();
            // Four suggestions from the fixture plus the new one.
            EXPECT_EQ(history_of(test).size(), 5u) << c.name;
        } else {
            ASSERT_FALSE(saved.has_value()) << c.name;
            EXPECT_EQ(saved.error(), c.failure) << c.name;
            // Compares the raw text, and the fixture is laid out by hand, so even saving the same
            // data again in the program's own layout would show.
            EXPECT_EQ(read_file(test.private_path() + "/history.json"), before) << c.name;
        }
    }
}

TEST(Recommendations, SavingKeepsThePickAsSentWithANewIdAndStatus) {
    TestDiary test;
    Json body = pick("  Grave of the Fireflies ");
    // The caller sends its own id and status, and both must be replaced; otherwise a pick could
    // enter the history as already watched.
    body["id"] = "mine";
    body["status"] = "watched";
    body["posterUrl"] = "https://example.com/poster.jpg";
    // The padded title and the extra member show that sources are checked but stored untouched,
    // like the blanks around the film title.
    body["sources"].push_back(Json{{"title", " TMDB "}, {"url", "https://www.themoviedb.org/movie/12477"}, {"note", 1}});
    auto saved = handle_request(test.diary, "/api/recommendations", "POST", body);
    ASSERT_TRUE(saved.has_value()) << saved.error();

    // Only id and status may differ from what was sent. The id is generated, so it is taken from
    // the answer and tested by its prefix alone.
    Json expected = body;
    expected["id"] = saved->at("id");
    expected["status"] = "suggested";
    EXPECT_TRUE(saved->at("id").get<std::string>().starts_with("film-"));
    EXPECT_TRUE(same_json(*saved, expected)) << saved->dump();
    Json history = history_of(test);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_TRUE(same_json(history[0], expected));
    // The history is private: nothing of it reaches the website folder.
    EXPECT_EQ(read_file(test.site + "/films.js"), "window.FILMS = [];\n");
}

TEST(Recommendations, OnlyOneSuggestionIsActiveAtATime) {
    TestDiary test;
    ASSERT_TRUE(handle_request(test.diary, "/api/recommendations", "POST", pick()).has_value());
    struct Case {
        Json body;
        std::string_view failure;
    };
    // The second case repeats the active film in other letter case. It breaks both rules, and the
    // duplicate message shows that this check comes before the one for an active suggestion.
    for (const Case& c : {
             Case{pick("Spirited Away", 2001), "Resolve the current suggestion first"},
             Case{pick("grave of the fireflies", 1988), duplicate},
         }) {
        auto saved = handle_request(test.diary, "/api/recommendations", "POST", c.body);
        ASSERT_FALSE(saved.has_value());
        EXPECT_EQ(saved.error(), c.failure);
    }
    // Neither refused pick may have been added or have pushed out the active one.
    Json history = history_of(test);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0]["status"], "suggested");
}

TEST(Recommendations, ResolvingRefusesWrongStatusesAndResolvedIds) {
    TestDiary test;
    // Adds "r5" as the only active suggestion; the other four are already resolved.
    write_fixture(test, R"(, {"id": "r5", "status": "suggested", "title": "Paprika", "year": 2006})");
    struct Case {
        const char* id;
        Json body;
        const char* failure;
    };
    // Status and id are both matched with case. "suggested" is a real status but not one a
    // suggestion can be resolved to, and a valid status does not help "r1", which was resolved
    // before. The empty id leaves a path ending in a slash and is answered as an id that is not
    // found.
    for (const Case& c : {
             Case{"r5", {{"status", "Watched"}}, "Invalid recommendation status"},
             Case{"r5", {{"status", "suggested"}}, "Invalid recommendation status"},
             Case{"r5", nullptr, "Invalid recommendation status"},
             Case{"r5", Json::array({"watched"}), "Invalid recommendation status"},
             Case{"r1", {{"status", "watched"}}, "Active suggestion not found"},
             Case{"R5", {{"status", "skipped"}}, "Active suggestion not found"},
             Case{"", {{"status", "skipped"}}, "Active suggestion not found"},
         }) {
        auto resolved = handle_request(test.diary, std::string("/api/recommendations/") + c.id, "PATCH", c.body);
        ASSERT_FALSE(resolved.has_value()) << c.id << " " << c.body.dump();
        EXPECT_EQ(resolved.error(), c.failure) << c.id << " " << c.body.dump();
    }
    // The body would resolve "r5" if sent with PATCH, so the refusal can only come from the
    // method.
    for (const char* method : {"DELETE", "GET", "POST"}) {
        auto other = handle_request(test.diary, "/api/recommendations/r5", method, Json{{"status", "skipped"}});
        ASSERT_FALSE(other.has_value());
        EXPECT_EQ(other.error(), "Unknown operation");
    }
    // After all the refusals the suggestion must still be open.
    EXPECT_EQ(history_of(test).back()["status"], "suggested");
}

TEST(Recommendations, WatchedAddsAnUnratedEntrySkippedOnlyChangesTheStatus) {
    struct Case {
        const char* status;
        const char* year_member;  // the suggestion's year as written in the history
        Json entry_year;          // discarded: no entry is added
    };
    // A watched suggestion without a year still produces an entry with a year member, set to null.
    // A skipped one leaves the films alone.
    for (const Case& c : {
             Case{"watched", R"("year": 2006,)", 2006},
             Case{"watched", "", nullptr},
             Case{"skipped", R"("year": 2006,)", Json::value_t::discarded},
         }) {
        // A new diary per case, since resolving uses up the suggestion.
        TestDiary test;
        // The padded title and the unknown "extra" member are there to show that resolving changes
        // nothing but the status.
        write_fixture(test, std::string(R"(, {"id": "r5", "status": "suggested", "title": " Paprika ", )") +
                                c.year_member + R"( "extra": [1]})");
        auto resolved = handle_request(test.diary, "/api/recommendations/r5", "PATCH", Json{{"status", c.status}});
        ASSERT_TRUE(resolved.has_value()) << c.status << ": " << resolved.error();
        // The answer is the recommendation, not the entry.
        EXPECT_EQ(resolved->at("id"), "r5");
        EXPECT_EQ(resolved->at("status"), c.status);
        EXPECT_EQ(resolved->at("extra"), Json::array({1}));

        auto archive = load_archive(test.diary);
        ASSERT_TRUE(archive.has_value());
        // The answer has to be what was stored, not a version made only for the caller.
        EXPECT_TRUE(same_json(archive->at("recommendations").back(), *resolved));
        const Json& films = archive->at("films");
        if (c.entry_year.is_discarded()) {
            // The three entries of the fixture and no more. The loop moves on here, so the second
            // resolving below is tried for watched suggestions only.
            EXPECT_EQ(films.size(), 3u);
            continue;
        }
        ASSERT_EQ(films.size(), 4u);
        Json entry = films.back();
        EXPECT_TRUE(entry.at("id").get<std::string>().starts_with("film-"));
        // The id is generated; once its prefix is checked it is removed, so that the rest can be
        // compared as a whole.
        entry.erase("id");
        // The title goes into the entry with its blanks, and the feeling is "unrated" because a
        // suggestion carries no rating.
        Json expected{{"title", " Paprika "}, {"year", c.entry_year}, {"type", "film"},
                      {"feeling", "unrated"},  {"note", ""},           {"image", ""}};
        EXPECT_TRUE(same_json(entry, expected)) << entry.dump();

        // Sending the same request twice must not add the film twice: the status is no longer
        // "suggested", so no active suggestion is found.
        auto again = handle_request(test.diary, "/api/recommendations/r5", "PATCH", Json{{"status", c.status}});
        ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), "Active suggestion not found");
    }
}

// Resolving as watched touches two files, the films and the history. If the new entry is refused,
// the status must not change either, or the suggestion would count as watched without any entry
// for it.
TEST(Recommendations, WatchedSuggestionThatFailsTheFilmCheckStoresNothing) {
    TestDiary test;
    // The 201-character title is written straight into the history, because sending it as a new
    // pick would already be refused.
    write_fixture(test, R"(, {"id": "r5", "status": "suggested", "title": ")" + repeat("x", 201) + R"(", "year": 2006})");
    std::string films_before = read_file(test.site + "/films.js");
    std::string history_before = read_file(test.private_path() + "/history.json");
    auto resolved = handle_request(test.diary, "/api/recommendations/r5", "PATCH", Json{{"status", "watched"}});
    ASSERT_FALSE(resolved.has_value());
    // This is the text of the film check, not the "Missing or invalid title" that a new pick gets,
    // so the refusal comes from adding the entry.
    EXPECT_EQ(resolved.error(), "Add a title (up to 200 characters).");
    EXPECT_EQ(read_file(test.site + "/films.js"), films_before);
    EXPECT_EQ(read_file(test.private_path() + "/history.json"), history_before);
}

}  // namespace
}  // namespace filmwick::testing
