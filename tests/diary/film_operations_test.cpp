// Adding, changing and deleting entries through the router, on a real diary.
#include <gtest/gtest.h>

#include <filesystem>

#include "diary/archive.h"
#include "diary/router.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Has no id, because adding makes one and a change takes it from the route. Tests alter single
// members of this body, so it must pass the film check as it stands.
Json valid_film() {
    return Json{{"title", "Heat"}, {"year", 1995}, {"type", "film"}, {"feeling", "loved"}, {"note", "Tense."}};
}

std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Loads the archive from disk again, so that tests compare what was stored and not only what was
// answered. ASSERT_TRUE cannot be used in a function that returns a value, so a failed load is
// recorded and an empty array returned; a caller that goes on to index it should check the size
// first.
Json films_of(const TestDiary& test) {
    auto archive = load_archive(test.diary);
    EXPECT_TRUE(archive.has_value()) << archive.error();
    return archive ? archive->at("films") : Json::array();
}

// films.js written by hand, so that number kinds such as 8.0 are exactly as given.
void write_films(const TestDiary& test, std::string_view films_json) {
    // Replaces the whole of films.js, so whatever an earlier step stored there is gone.
    write_file(test.site + "/films.js", "window.FILMS = " + std::string(films_json) + ";\n");
}

// Sends the rules of the film check through the router, one altered member at a time. Besides the
// text of the refusal it checks that a refused body leaves films.js unchanged to the byte, and
// that an accepted one is stored just as it was answered.
TEST(FilmOperations, AddRunsTheFilmCheckOnTheBody) {
    constexpr std::string_view title_text = "Add a title (up to 200 characters).";
    constexpr std::string_view year_text = "Enter a valid year or leave it blank.";
    constexpr std::string_view kind_text = "Invalid type or feeling.";
    constexpr std::string_view note_text = "Keep your note under 1,500 characters.";
    constexpr std::string_view image_text = "Use a local poster path or HTTPS image URL.";
    constexpr std::string_view rating_text = "IMDb rating must be 1–10 in steps of 0.1.";
    struct Case {
        const char* name;
        Json change;               // merged over a valid body; null removes the member
        std::string_view failure;  // empty: the entry is added
    };
    // Lengths sit on both sides of each limit. The 200 non-ASCII characters take 600 bytes and
    // pass, so characters are counted; 199 letters between two spaces are 201 characters and fail,
    // so the count comes before trimming.
    const std::vector<Case> cases = {
        {"blank title", {{"title", "   "}}, title_text},
        {"200 characters", {{"title", repeat("a", 200)}}, {}},
        {"199 letters in spaces", {{"title", " " + repeat("a", 199) + " "}}, title_text},
        {"200 non-ASCII characters", {{"title", repeat("\xE6\x98\xA0", 200)}}, {}},
        {"year 1888", {{"year", 1888}}, {}},
        {"year 2200", {{"year", 2200}}, {}},
        {"year 1887", {{"year", 1887}}, year_text},
        {"year 2201", {{"year", 2201}}, year_text},
        {"year 1999.0", {{"year", 1999.0}}, year_text},
        {"year as text", {{"year", "1999"}}, year_text},
        {"capital type", {{"type", "Film"}}, kind_text},
        {"feeling with spaces", {{"feeling", "not for me"}}, kind_text},
        {"no note", {{"note", nullptr}}, note_text},
        {"empty note", {{"note", ""}}, {}},
        {"1501-character note", {{"note", repeat("n", 1501)}}, note_text},
        {"one-letter poster", {{"image", "/images/a.jpg"}}, {}},
        {"empty stem", {{"image", "/images/.jpg"}}, image_text},
        {"space in stem", {{"image", "/images/a b.jpg"}}, image_text},
        {"upper-case extension", {{"image", "/images/a.JPG"}}, image_text},
        {"four-letter extension", {{"image", "/images/a.jpeg"}}, image_text},
        {"sub-folder", {{"image", "/images/x/a.jpg"}}, image_text},
        {"no leading slash", {{"image", "images/a.jpg"}}, image_text},
        {"plain HTTP", {{"image", "http://example.com/a.jpg"}}, image_text},
        {"bare https prefix", {{"image", "https://"}}, {}},
        {"rating 1", {{"imdbRating", 1}}, {}},
        {"rating 10", {{"imdbRating", 10}}, {}},
        {"rating 7.3", {{"imdbRating", 7.3}}, {}},
        {"rating 0.9", {{"imdbRating", 0.9}}, rating_text},
        {"rating 10.1", {{"imdbRating", 10.1}}, rating_text},
        {"rating 7.25", {{"imdbRating", 7.25}}, rating_text},
        {"rating 7.35", {{"imdbRating", 7.35}}, rating_text},
        {"rating as text", {{"imdbRating", "7"}}, "Invalid IMDb rating"},
    };
    // All cases share this diary, so accepted films pile up in it. New ones go to the end, which
    // is why back() below is the film just added.
    TestDiary test;
    for (const Case& c : cases) {
        Json body = valid_film();
        for (const auto& [key, value] : c.change.items()) {
            // Since null stands for removal here, this table cannot send a member whose value is
            // null; the tests below do that with bodies of their own.
            if (value.is_null())
                body.erase(key);
            else
                body[key] = value;
        }
        // Read anew for each case, because every accepted film before it has changed the file.
        std::string before = read_file(test.site + "/films.js");
        auto added = handle_request(test.diary, "/api/films", "POST", body);
        if (c.failure.empty()) {
            ASSERT_TRUE(added.has_value()) << c.name << ": " << added.error();
            EXPECT_TRUE(same_json(films_of(test).back(), *added)) << c.name;
        } else {
            ASSERT_FALSE(added.has_value()) << c.name;
            EXPECT_EQ(added.error(), c.failure) << c.name;
            EXPECT_EQ(read_file(test.site + "/films.js"), before) << c.name;
        }
    }
}

// Follows one body with unusual members from the request to the answer and on to the file. Only
// the id, the title and the note may differ from what was sent; an unknown member, a null year and
// an empty image have to survive.
TEST(FilmOperations, AddGivesANewIdTrimsAndKeepsEveryOtherMember) {
    TestDiary test;
    // The title starts with U+3000, the ideographic space, so trimming has to know more than the
    // ASCII blanks.
    Json body{{"id", "mine"},        {"title", "\u3000 Heat \t"}, {"year", nullptr},   {"type", "film"},
              {"feeling", "liked"},  {"note", " Long.\n"},        {"imdbRating", 8.0}, {"imdbVotes", 712000},
              {"watchedOn", "2024"}, {"image", ""}};
    auto added = handle_request(test.diary, "/api/films", "POST", body);
    ASSERT_TRUE(added.has_value()) << added.error();

    // Built from the sent body and not written out, so a member that was dropped, added or changed
    // on the way shows up in the comparison.
    Json expected = body;
    expected["id"] = added->at("id");
    expected["title"] = "Heat";
    expected["note"] = "Long.";
    EXPECT_TRUE(same_json(*added, expected)) << added->dump();
    EXPECT_NE(added->at("id"), "mine");
    EXPECT_TRUE(added->at("id").get<std::string>().starts_with("film-"));
    // Stored as answered, the floating 8.0 and the null year included.
    Json films = films_of(test);
    ASSERT_EQ(films.size(), 1u);
    EXPECT_TRUE(same_json(films[0], expected)) << films[0].dump();
    // Looks at the text itself, because an ordinary Json comparison treats 8 and 8.0 as equal and
    // would not notice a lost fraction.
    EXPECT_NE(read_file(test.site + "/films.js").find("\"imdbRating\": 8.0"), std::string::npos);

    // A second entry comes after the first and gets an id of its own.
    auto second = handle_request(test.diary, "/api/films", "POST", valid_film());
    ASSERT_TRUE(second.has_value());
    films = films_of(test);
    ASSERT_EQ(films.size(), 2u);
    EXPECT_EQ(films[1]["title"], "Heat");
    EXPECT_NE(films[0]["id"], films[1]["id"]);
}

// The three detail members describe one particular rating, so they may stay only while that rating
// does. The kind of number is part of the comparison: a stored 8.0 answered with 8 counts as a
// change, and so does the reverse. A missing rating and a null one count as the same, so sending
// null to an entry without a rating keeps the details.
TEST(FilmOperations, ChangeDropsTheRatingDetailsOnlyWhenTheRatingChanges) {
    const std::string details =
        R"("imdbRatingCheckedAt": "2024-05-01T10:00:00Z", "imdbVotes": 1200, "imdbRatingSource": "https://www.imdb.com/title/tt1/")";
    struct Case {
        const char* stored;  // the entry's rating member, or "" for none
        Json sent;           // the body's rating; discarded means not sent
        bool kept;
    };
    // Null is a real value that clears the rating, so "not sent" needs a mark of its own; a
    // discarded Json cannot be mistaken for a value that a body holds.
    const Json not_sent = Json::value_t::discarded;
    const std::vector<Case> cases = {
        {R"("imdbRating": 7.3,)", 7.3, true},
        {R"("imdbRating": 8,)", 8, true},
        {R"("imdbRating": 8.0,)", 8, false},
        {R"("imdbRating": 8,)", 8.0, false},
        {R"("imdbRating": 7.3,)", 7.4, false},
        {R"("imdbRating": 7.3,)", nullptr, false},
        {R"("imdbRating": 7.3,)", not_sent, true},
        {"", nullptr, true},
        {R"("imdbRating": null,)", nullptr, true},
        {"", 7.0, false},
    };
    for (const Case& c : cases) {
        // Each case needs a new diary, because a change rewrites the entry that the next case
        // would start from.
        TestDiary test;
        // The stored member brings its own comma, so an empty one still leaves valid JSON before
        // the details.
        write_films(test, std::string(R"([{"id": "f1", "title": "Heat", "type": "film", "feeling": "loved", "note": "", )") +
                              c.stored + details + "}]");
        Json body = valid_film();
        if (!c.sent.is_discarded()) body["imdbRating"] = c.sent;
        auto changed = handle_request(test.diary, "/api/films/f1", "PATCH", body);
        ASSERT_TRUE(changed.has_value()) << c.stored << " " << c.sent.dump() << ": " << changed.error();
        // The stored entry and the answer are both checked, since details could be dropped from
        // one and remain in the other.
        Json film = films_of(test).at(0);
        for (const char* key : {"imdbRatingCheckedAt", "imdbVotes", "imdbRatingSource"}) {
            EXPECT_EQ(film.contains(key), c.kept) << c.stored << " sent " << c.sent.dump() << " " << key;
            EXPECT_EQ(changed->contains(key), c.kept) << c.stored << " sent " << c.sent.dump() << " " << key;
        }
    }
}

// Changes the middle one of three entries, so that a wrong index or a changed order would show in
// its neighbours. Members left out of the body, such as year and image, keep their stored values.
TEST(FilmOperations, ChangeSetsTheSentMembersAndKeepsTheRest) {
    TestDiary test;
    write_films(test, R"([
      {"id": "a", "title": "Alien", "year": 1979, "type": "film", "feeling": "loved", "note": ""},
      {"id": "b", "title": "Heat", "year": 1995, "type": "film", "feeling": "liked", "note": "x",
       "image": "/images/heat.jpg", "posterSource": "https://example.com/p", "imdbRating": 8.3},
      {"id": "c", "title": "Ran", "type": "film", "feeling": "mixed", "note": ""}])");
    // The id and the posterSource are sent only to be ignored: the entry is the one named by the
    // route, and its stored posterSource stays. The rating equals the stored 8.3.
    Json body{{"id", "other"},        {"title", " Heat (1995) "}, {"type", "series"},
              {"feeling", "mixed"},   {"note", "  Better again. "}, {"posterSource", "ignored"},
              {"imdbRating", 8.3}};
    auto changed = handle_request(test.diary, "/api/films/b", "PATCH", body);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    Json expected{{"id", "b"},           {"title", "Heat (1995)"},     {"year", 1995},
                  {"type", "series"},    {"feeling", "mixed"},         {"note", "Better again."},
                  {"image", "/images/heat.jpg"}, {"posterSource", "https://example.com/p"}, {"imdbRating", 8.3}};
    EXPECT_TRUE(same_json(*changed, expected)) << changed->dump();
    Json films = films_of(test);
    // The changed entry keeps its place; it is neither moved to the end nor stored a second time.
    ASSERT_EQ(films.size(), 3u);
    EXPECT_EQ(films[0]["id"], "a");
    EXPECT_TRUE(same_json(films[1], expected)) << films[1].dump();
    EXPECT_EQ(films[2]["id"], "c");

    // A year sent as null clears it; an image sent as null is stored as null.
    body = valid_film();
    body["year"] = nullptr;
    body["image"] = nullptr;
    // Null and absent differ in a change: the request before this one left out both members and
    // kept them, while this one sends null and overwrites them.
    ASSERT_TRUE(handle_request(test.diary, "/api/films/b", "PATCH", body).has_value());
    EXPECT_TRUE(films_of(test)[1]["year"].is_null());
    EXPECT_TRUE(films_of(test)[1]["image"].is_null());
}

// A refused change must show nowhere on disk: not in films.js, not in the backup and not as a
// temporary file beside it. This is checked first before any change was stored and then again
// after one, when there is a backup to lose.
TEST(FilmOperations, FailedChangeLeavesTheEntryAndTheFilesAlone) {
    TestDiary test;
    write_films(test, R"([{"id": "a", "title": "Alien", "year": 1979, "type": "film", "feeling": "loved", "note": ""}])");
    std::string before = read_file(test.site + "/films.js");
    struct Case {
        const char* name;
        Json body;
        const char* failure;
    };
    Json without_title = valid_film();
    without_title.erase("title");
    Json bad_rating = valid_film();
    bad_rating["imdbRating"] = 11;
    // A null body is handled like one without a title, so it gets the text of the first rule and
    // no error of its own.
    for (const Case& c : {
             Case{"no title", without_title, "Add a title (up to 200 characters)."},
             Case{"rating out of range", bad_rating, "IMDb rating must be 1–10 in steps of 0.1."},
             Case{"no body", nullptr, "Add a title (up to 200 characters)."},
         }) {
        auto changed = handle_request(test.diary, "/api/films/a", "PATCH", c.body);
        ASSERT_FALSE(changed.has_value()) << c.name;
        EXPECT_EQ(changed.error(), c.failure) << c.name;
        EXPECT_EQ(read_file(test.site + "/films.js"), before) << c.name;
        // No change has been stored in this diary yet, so neither name may exist at this point.
        EXPECT_FALSE(exists(test.private_path() + "/archive.backup.json")) << c.name;
        EXPECT_FALSE(exists(test.private_path() + "/archive.backup.json.tmp")) << c.name;
    }
    // The state before a change is written before the change is tried; a
    // refused change leaves the backup of the last stored one as it was.
    ASSERT_TRUE(handle_request(test.diary, "/api/films/a", "PATCH", valid_film()).has_value());
    // The backup holds the state before the stored change, hence Alien and not Heat. Its full text
    // is kept to compare with after the refusals below.
    std::string backup = read_file(test.private_path() + "/archive.backup.json");
    EXPECT_NE(backup.find("\"title\": \"Alien\""), std::string::npos) << backup;
    // The two requests fail for different reasons: the change because its body has no title, the
    // deletion because no entry has the id zz.
    for (const auto& [route, method] : {std::pair{"/api/films/a", "PATCH"}, std::pair{"/api/films/zz", "DELETE"}}) {
        ASSERT_FALSE(handle_request(test.diary, route, method, without_title).has_value()) << route;
        EXPECT_EQ(read_file(test.private_path() + "/archive.backup.json"), backup) << route;
        EXPECT_FALSE(exists(test.private_path() + "/archive.backup.json.tmp")) << route;
    }
}

// Deletes the middle entry and checks that its neighbours stay in order. The poster on the website
// and its private original both remain, so deleting an entry does not lose the image files.
TEST(FilmOperations, DeleteRemovesOneEntryAndKeepsItsPosters) {
    TestDiary test;
    write_films(test, R"([
      {"id": "a", "title": "Alien", "type": "film", "feeling": "loved", "note": ""},
      {"id": "b", "title": "Heat", "type": "film", "feeling": "liked", "note": "", "image": "/images/heat.jpg"},
      {"id": "c", "title": "Ran", "type": "film", "feeling": "mixed", "note": ""}])");
    write_file(test.site + "/images/heat.jpg", "poster");
    write_file(test.private_path() + "/original-images/heat.jpg", "original");

    // A deletion takes the id from its route and does not look at the body, so a body that would
    // fail the film check does no harm.
    auto deleted = handle_request(test.diary, "/api/films/b", "DELETE", Json{{"ignored", true}});
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_TRUE(same_json(*deleted, Json{{"deleted", "b"}}));
    Json films = films_of(test);
    ASSERT_EQ(films.size(), 2u);
    EXPECT_EQ(films[0]["id"], "a");
    EXPECT_EQ(films[1]["id"], "c");
    EXPECT_EQ(read_file(test.site + "/images/heat.jpg"), "poster");
    EXPECT_EQ(read_file(test.private_path() + "/original-images/heat.jpg"), "original");

    // The id is looked up again, so a second deletion is answered with an error and not with a
    // quiet success.
    auto again = handle_request(test.diary, "/api/films/b", "DELETE", nullptr);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Film not found");
}

TEST(FilmOperations, EveryChangeGoesThroughTheJournalAndRebuildsTheWebsite) {
    TestDiary test;
    auto added = handle_request(test.diary, "/api/films", "POST", valid_film());
    ASSERT_TRUE(added.has_value());
    std::string id = added->at("id").get<std::string>();
    // Kept to show further down that the change really rewrote films.js.
    std::string after_add = read_file(test.site + "/films.js");

    Json body = valid_film();
    // The angle brackets and the apostrophe need escaping in HTML, so the page shows whether the
    // title went through it.
    body["title"] = "Heat <Director's Cut>";
    ASSERT_TRUE(handle_request(test.diary, "/api/films/" + id, "PATCH", body).has_value());
    // The backup holds the diary as it was before this change; the journal is gone.
    auto backup = read_file(test.private_path() + "/archive.backup.json");
    // The closing quote is part of the search: the changed title also starts with Heat, but goes
    // on after it, so only the earlier title can match.
    EXPECT_NE(backup.find("\"title\": \"Heat\""), std::string::npos) << backup;
    EXPECT_FALSE(exists(test.private_path() + "/pending.json"));
    EXPECT_NE(read_file(test.site + "/index.html").find("Heat &lt;Director&#39;s Cut&gt;"), std::string::npos);
    EXPECT_NE(read_file(test.site + "/films.js"), after_add);

    // A website that cannot be written does not fail the change: it is
    // recorded and shown by the website status.
    std::filesystem::remove(test.site + "/index.html");
    // A folder that is not empty cannot be replaced by renaming a file onto it, so writing the
    // page fails whatever rights the test runs with.
    std::filesystem::create_directories(test.site + "/index.html/blocked");
    auto deleted = handle_request(test.diary, "/api/films/" + id, "DELETE", nullptr);
    // The deletion succeeds although the page could not be written, because films.js was stored
    // all the same. The failure is kept in website_error, and a later request for the status gives
    // it as text.
    ASSERT_TRUE(deleted.has_value()) << deleted.error();
    EXPECT_TRUE(films_of(test).empty());
    ASSERT_TRUE(test.diary.website_error.has_value());
    auto status = handle_request(test.diary, "/api/website", "GET", nullptr);
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->at("error").is_string());
}

}  // namespace
}  // namespace filmwick::testing
