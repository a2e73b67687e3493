// Importing a Letterboxd export through the router, on a real diary: the
// fixture export by hand in tests/fixtures/letterboxd/export, zipped here,
// and small exports written by each test for one rule at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>

#include "diary/archive.h"
#include "diary/film_check.h"
#include "diary/journal.h"
#include "diary/router.h"
#include "diary/text.h"
#include "support/temp_folder.h"
#include "support/zip_file.h"

namespace filmwick::testing {
namespace {

const std::string fixture_folder = std::string(FILMWICK_PROJECT_FOLDER) + "/tests/fixtures/letterboxd/export";

// Every file of the application home and the website folder, by path.
std::map<std::string, std::string> snapshot(const TestDiary& test) {
    // Comparing two of these maps shows a file that was added, removed or changed by even one
    // byte. Folders that hold no files do not appear.
    std::map<std::string, std::string> files;
    for (const std::string& root : {test.home, test.site})
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
            if (entry.is_regular_file()) files[entry.path().string()] = read_file(entry.path().string());
    return files;
}

DiaryResponse import(TestDiary& test, const std::string& file) {
    return handle_request(test.diary, "/api/import-letterboxd", "POST", Json{{"file", file}});
}

// Tests compare the whole response with this, so an extra or missing member fails them too.
Json answer(std::size_t added, std::size_t already_there, std::size_t shortened) {
    return Json{{"added", added}, {"alreadyThere", already_there}, {"shortenedNotes", shortened}};
}

Json films_of(const TestDiary& test) {
    auto archive = load_archive(test.diary);
    // An EXPECT does not leave the function, so a failed load still needs a return value. The
    // empty array then also fails the caller's comparison.
    EXPECT_TRUE(archive.has_value()) << archive.error();
    return archive ? archive->at("films") : Json::array();
}

// The entries without their new identifiers, which are checked apart.
Json without_ids(Json films) {
    // Works on its own copy of the films, so erasing the identifiers leaves the caller's value
    // whole. The pattern must match the entire identifier, not a part of it.
    for (Json& film : films) {
        EXPECT_TRUE(std::regex_match(film.at("id").get<std::string>(), std::regex("film-[0-9]+-[0-9]+-[0-9]+")));
        film.erase("id");
    }
    return films;
}

// The form an imported film is stored in: type film, an empty image, and no other members. A
// comparison with it therefore also shows that the import adds no further fields.
Json entry(std::string title, Json year, std::string feeling, std::string note = "") {
    return Json{{"title", title}, {"year", year}, {"type", "film"}, {"feeling", feeling}, {"note", note}, {"image", ""}};
}

// What the fixture export holds, in the order of the first viewing.
Json fixture_entries() {
    // The order matters, because JSON arrays are compared position by position. A film without a
    // year keeps the member as null, and one without a rating is unrated.
    return Json::array({
        entry("Heat", 1995, "loved",
              "Better, the second time: \"the coffee shop\"\nstill lands.\n\nDe Niro, Pacino, and LA."),
        entry("Crouching Tiger, Hidden Dragon", 2000, "liked"),
        entry("Tokyo Story", 1953, "unrated"),
        entry("Paris, Texas", 1984, "mixed",
              "Wim Wenders & Harry Dean Stanton\xE2\x80\x99s finest.\nA long quiet drive <3"),
        entry("Cats", 2019, "not-for-me"),
        entry("Untitled Home Movie", nullptr, "unrated"),
    });
}

TEST(LetterboxdImport, TakesTheFixtureFromItsFolderAndFromItsZipOnce) {
    TempFolder exports;
    std::string zip = exports / "letterboxd-ann-2024-01-01-10-00-utc.zip";
    write_zip(zip, folder_entries(fixture_folder));
    // Both sources get a diary of their own. With a shared one, the second source would find its
    // films already there and report 0 added.
    for (const std::string& source : {fixture_folder, zip}) {
        SCOPED_TRACE(source);
        TestDiary test;
        auto first = import(test, source);
        ASSERT_TRUE(first.has_value()) << first.error();
        EXPECT_EQ(*first, answer(6, 0, 0));
        EXPECT_EQ(without_ids(films_of(test)), fixture_entries());
        EXPECT_FALSE(test.diary.website_error.has_value());
        // A title from the import must appear in the page, which shows that the website was
        // rebuilt and not just the archive stored.
        EXPECT_NE(read_file(test.site + "/index.html").find("Crouching Tiger, Hidden Dragon"), std::string::npos);

        // The same export again finds every film there and writes nothing.
        auto before = snapshot(test);
        auto second = import(test, source);
        ASSERT_TRUE(second.has_value()) << second.error();
        EXPECT_EQ(*second, answer(0, 6, 0));
        // The snapshots hold file contents, so even rewriting the archive with different bytes
        // would show up here.
        EXPECT_EQ(snapshot(test), before);
    }
}

// A small export written file by file.
struct Export {
    // Must be declared before folder, whose initial value is built from it; members are
    // initialised in the order of declaration.
    TempFolder root;
    std::string folder = root / "export";
    void file(std::string_view name, std::string_view text) const { write_file(folder + "/" + std::string(name), text); }
};

DiaryResponse import_texts(TestDiary& test, const std::map<std::string, std::string>& files) {
    Export export_folder;
    for (const auto& [name, text] : files) export_folder.file(name, text);
    // The export folder is local, and the import has finished by the time it goes out of scope.
    // Nothing in the diary may depend on the files afterwards.
    return import(test, export_folder.folder);
}

// Each case holds one film, and the expected feeling shows whose rating was taken. From these
// cases, 4.5 and 5 stars mean loved, 3.5 and 4 liked, 3 mixed and 0.5 not-for-me.
TEST(LetterboxdImport, TakesTheMostRecentRatingAndReview) {
    const std::string ratings_header = "Date,Name,Year,Letterboxd URI,Rating\n";
    const std::string diary_header = "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n";
    const std::string reviews_header = "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Review,Tags,Watched Date\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> files;
        std::string feeling, note;
    };
    // Date is the day of the entry and Watched Date that of the viewing. In the third case the 4
    // stars entered in May 2024 win over the 1 star from April, although that viewing is dated
    // 2010. For the reviews entered on one day, the viewing of 2 December beats that of 1
    // December. Rows are listed with the newest first in places, so taking the last row read would
    // fail.
    const Case cases[] = {
        {"a later diary rating wins over an older current rating",
         {{"ratings.csv", ratings_header + "2023-01-01,Heat,1995,https://boxd.it/f1,2\n"},
          {"diary.csv", diary_header + "2024-01-01,Heat,1995,https://boxd.it/v1,5,Yes,,2023-12-31\n"}},
         "loved", ""},
        {"on the same day the current rating wins",
         {{"ratings.csv", ratings_header + "2024-01-01,Heat,1995,https://boxd.it/f1,3\n"},
          {"diary.csv", diary_header + "2024-01-01,Heat,1995,https://boxd.it/v1,5,,,2024-01-01\n"}},
         "mixed", ""},
        {"the day the rating was given counts, not the day of the viewing",
         {{"diary.csv", diary_header + "2024-05-01,Heat,1995,https://boxd.it/v2,4,,,2010-01-01\n" +
                            "2024-04-01,Heat,1995,https://boxd.it/v1,1,,,2024-03-31\n"}},
         "liked", ""},
        {"a viewing without a rating leaves the earlier rating",
         {{"diary.csv", diary_header + "2023-01-01,Heat,1995,https://boxd.it/v1,0.5,,,\n" +
                            "2024-01-01,Heat,1995,https://boxd.it/v2,,Yes,,\n"}},
         "not-for-me", ""},
        {"the newest review, on the same day the later viewing",
         {{"reviews.csv", reviews_header + "2024-01-01,Heat,1995,https://boxd.it/v2,,,Second.,,2023-12-02\n" +
                              "2024-01-01,Heat,1995,https://boxd.it/v1,,,First.,,2023-12-01\n" +
                              "2022-01-01,Heat,1995,https://boxd.it/v0,,,Oldest.,,2021-12-01\n"}},
         "unrated", "Second."},
        {"a blank review is no review",
         {{"reviews.csv", reviews_header + "2023-01-01,Heat,1995,https://boxd.it/v1,4.5,,Kept.,,\n" +
                              "2024-01-01,Heat,1995,https://boxd.it/v2,,,\"  \n \",,\n"}},
         "loved", "Kept."},
        {"thresholds between the stars",
         {{"ratings.csv", ratings_header + "2024-01-01,Heat,1995,,3.5\n"}}, "liked", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDiary test;
        auto imported = import_texts(test, c.files);
        ASSERT_TRUE(imported.has_value()) << imported.error();
        // One film is added although its rows carry different addresses, such as f1 in ratings.csv
        // and v1 in diary.csv: a diary address belongs to the viewing, not to the film.
        EXPECT_EQ(*imported, answer(1, 0, 0));
        EXPECT_EQ(without_ids(films_of(test)), Json::array({entry("Heat", 1995, c.feeling, c.note)}));
    }
}

TEST(LetterboxdImport, KeepsTwoFilmsOfOneNameApartByTheirAddresses) {
    TestDiary test;
    // The five stars for h2 must reach the second Hamlet and leave the first unrated, although
    // name and year are the same. Solaris has the address v9 in the diary file and s1 elsewhere,
    // yet has to stay one film, matched by its name even without a year. That makes 3 films, not
    // 4.
    auto imported = import_texts(
        test, {{"watched.csv", "Date,Name,Year,Letterboxd URI\n2020-01-01,Hamlet,1990,https://boxd.it/h1\n"
                               "2020-02-01,Hamlet,1990,https://boxd.it/h2\n2020-03-01,Solaris,,https://boxd.it/s1\n"},
               {"ratings.csv", "Date,Name,Year,Letterboxd URI,Rating\n2020-02-01,Hamlet,1990,https://boxd.it/h2,5\n"
                               "2020-03-01,Solaris,,https://boxd.it/s1,4\n"},
               {"diary.csv", "Date,Name,Year,Letterboxd URI,Rating,Rewatch,Tags,Watched Date\n"
                             "2020-03-01,Solaris,,https://boxd.it/v9,4,,,2020-03-01\n"}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(*imported, answer(3, 0, 0));
    EXPECT_EQ(without_ids(films_of(test)), Json::array({entry("Hamlet", 1990, "unrated"), entry("Hamlet", 1990, "loved"),
                                                        entry("Solaris", nullptr, "liked")}));
}

TEST(LetterboxdImport, FilmsOfOneDayKeepTheOrderTheyCameIn) {
    // Enough films that the sort partitions them rather than inserting one
    // by one, which would keep any order of equal days.
    std::string watched = "Date,Name,Year,Letterboxd URI\n";
    Json expected = Json::array();
    // The file starts with the later day: Film 0, 2, 4 and so on to 38 on 2 January, then the odd
    // numbers on 1 January. The import must therefore reorder the days while keeping each group of
    // 20 as it was.
    for (int day : {2, 1})
        for (int index = 0; index < 40; ++index)
            if (index % 2 == day % 2) watched += "2020-01-0" + std::to_string(day) + ",Film " + std::to_string(index) +
                                                  ",2000,https://boxd.it/f" + std::to_string(index) + "\n";
    // The earlier day comes first here, giving Film 1, 3, 5 up to 39 and then the even numbers.
    for (int day : {1, 2})
        for (int index = 0; index < 40; ++index)
            if (index % 2 == day % 2) expected.push_back(entry("Film " + std::to_string(index), 2000, "unrated"));
    TestDiary test;
    auto imported = import_texts(test, {{"watched.csv", watched}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_EQ(without_ids(films_of(test)), expected);
}

TEST(LetterboxdImport, LeavesTheEntriesAlreadyThereAlone) {
    TestDiary test;
    Json archive = empty_archive();
    // HEAT! matches Heat because neither case nor punctuation counts. An entry without a year
    // matches the title in any year, even when it is a series. The two Japanese titles share a
    // year and leave no Latin letters to compare, so they must be told apart by the titles
    // themselves; otherwise the fifth film would be taken for the fourth entry.
    Json mine = Json::array({
        {{"id", "mine-1"}, {"title", "HEAT!"}, {"year", 1995}, {"type", "film"}, {"feeling", "mixed"}, {"note", "Mine."},
         {"imdbRating", 8.3}, {"watchedOn", "2019"}},
        {{"id", "mine-2"}, {"title", "Tokyo Story"}, {"type", "series"}, {"feeling", "liked"}, {"note", ""}},
        {{"id", "mine-3"}, {"title", "Cats"}, {"year", 1998}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}},
        {{"id", "mine-4"}, {"title", "東京物語"}, {"year", 1953}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}},
    });
    archive["films"] = mine;
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());

    auto imported = import_texts(test, {{"watched.csv", "Date,Name,Year,Letterboxd URI\n"
                                                        "2020-01-01,Heat,1995,\n"       // same key and year
                                                        "2020-01-02,Tokyo Story,1953,\n"  // the entry has no year
                                                        "2020-01-03,Cats,2019,\n"         // another year
                                                        "2020-01-04,東京物語,1953,\n"     // the same title, no Latin key
                                                        "2020-01-05,七人の侍,1953,\n"}});  // an empty key of its own
    ASSERT_TRUE(imported.has_value()) << imported.error();
    // Cats of 2019 and the last title are new; the other three rows are found among the entries.
    EXPECT_EQ(*imported, answer(2, 3, 0));
    Json films = films_of(test);
    ASSERT_EQ(films.size(), 6u);
    // Existing entries keep their places and all their members, including watchedOn and the rating
    // 8.3, which no import would supply. same_json also notices a number that changed its kind.
    for (std::size_t i = 0; i < mine.size(); ++i) EXPECT_TRUE(same_json(films[i], mine[i])) << films[i].dump();
    EXPECT_EQ(films[4].at("title"), "Cats");
    EXPECT_EQ(films[5].at("title"), "七人の侍");
}

TEST(LetterboxdImport, CutsALongReviewAtTheLastWholeWord) {
    // The columns stand in another order than in the other tests, so they have to be found by
    // their names in the header. The text is put between quotes as it is and must not contain one
    // itself.
    auto review_of = [](const std::string& text) {
        return std::map<std::string, std::string>{
            {"reviews.csv", "Name,Year,Date,Review\nHeat,1995,2024-01-01,\"" + text + "\"\n"}};
    };
    // Each round adds 7 characters but 8 bytes, so a limit counted in bytes would cut in a
    // different place.
    std::string words;
    while (count_characters(words) < 2000) words += "é word ";
    // Exactly note_limit characters, but one byte more. Counting bytes would wrongly shorten it.
    std::string exact(note_limit - 1, 'x');
    exact += "é";
    struct Case {
        const char* what;
        std::string review, note;
        std::size_t shortened;
    };
    // An expected note that is empty marks the case checked by rule further down. The ellipsis
    // counts towards the limit, which is why the two fixed results keep note_limit - 1 letters
    // before it. A single long word has no space to cut at and is cut inside the word.
    const Case cases[] = {
        {"exactly the limit stays", exact, exact, 0},
        {"markup does not count", "<b>" + exact + "</b>", exact, 0},
        {"cut between words", words, "", 1},
        {"the character after the cut is a space", std::string(note_limit - 1, 'a') + " tail",
         std::string(note_limit - 1, 'a') + "…", 1},
        {"one word longer than the limit", std::string(note_limit + 10, 'b'), std::string(note_limit - 1, 'b') + "…", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDiary test;
        auto imported = import_texts(test, review_of(c.review));
        ASSERT_TRUE(imported.has_value()) << imported.error();
        EXPECT_EQ(*imported, answer(1, 0, c.shortened));
        std::string note = films_of(test).at(0).at("note");
        EXPECT_LE(count_characters(note), note_limit);
        if (!c.note.empty()) {
            EXPECT_EQ(note, c.note);
        } else {
            // Whole words only: what is kept is the review's own beginning,
            // cut just before a space, with the ellipsis after it.
            ASSERT_TRUE(note.ends_with("…"));
            // The ellipsis takes three bytes in UTF-8, and substr counts bytes.
            std::string kept = note.substr(0, note.size() - 3);
            // The added space is the point of the check: the review must continue with a space
            // right where it was cut. A cut inside a word would have a letter there.
            EXPECT_TRUE(words.starts_with(kept + " ")) << kept.substr(kept.size() - 20);
            // No word here is longer than four characters, so going back to the last space costs
            // only a few. A much shorter note would mean that more was cut than needed.
            EXPECT_GT(count_characters(note), note_limit - 8);
        }
    }
}

TEST(LetterboxdImport, RefusesBadInputAndLeavesTheDiaryAsItWas) {
    // Made once and shared by the cases, which only read from it; each case gets a fresh diary.
    TempFolder place;
    write_file(place / "notes.txt", "Heat, 1995");
    write_file(place / "empty.zip", "");
    std::filesystem::create_directories(place / "no-csv");
    // A proper CSV file, but in a subfolder and under a name the import does not look for, so the
    // folder counts as having none.
    write_file(place / "no-csv/likes/films.csv", "Date,Name,Year,Letterboxd URI\n");
    // Here the name is right and the place is wrong: diary.csv counts at the top level only, since
    // the rows under deleted must not come back as films.
    write_zip(place / "nested.zip", {{"deleted/diary.csv", "Date,Name\n2020-01-01,Heat\n"}, {"profile.csv", "x\n"}});
    std::string fixture_zip = zip_bytes(folder_entries(fixture_folder));
    // A ZIP keeps its list of files at the end, so the first half still begins like a ZIP but
    // can't be opened as one.
    write_file(place / "cut.zip", fixture_zip.substr(0, fixture_zip.size() / 2));
    // Listed as a 300 MB file: refused before a byte of it is unpacked.
    std::string padding(4096, 'p');
    // The size given as 4096 is that of the padding, not of watched.csv. So a file the import has
    // no use for still counts towards the limit on the whole.
    write_file(place / "huge.zip", with_listed_size(zip_bytes({{"watched.csv", "Date,Name\n2020-01-01,Heat\n"},
                                                               {"padding.bin", padding}}),
                                                    4096, 300u * 1024 * 1024));

    const std::string header = "Date,Name,Year,Letterboxd URI,Rating\n";
    // A case uses either a body or files. When files is not empty the body is ignored, which is
    // why those cases give nullptr for it.
    struct Case {
        const char* what;
        Json body;
        std::map<std::string, std::string> files;  // an export folder to write instead of the body
        std::string error;
    };
    const Case cases[] = {
        {"no path", Json::object(), {}, "Enter the full path of the Letterboxd export: its ZIP file, or the folder it was unpacked to."},
        {"a relative path", Json{{"file", "export.zip"}}, {}, "Enter the full path of the Letterboxd export: its ZIP file, or the folder it was unpacked to."},
        {"nothing there", Json{{"file", place / "gone.zip"}}, {}, "There is no file or folder at “" + place / "gone.zip" + "”."},
        {"not a ZIP", Json{{"file", place / "notes.txt"}}, {},
         "“" + place / "notes.txt" + "” is not a ZIP file. Choose the ZIP of Letterboxd’s “Export your data”, or the folder it was unpacked to."},
        {"an empty file", Json{{"file", place / "empty.zip"}}, {},
         "“" + place / "empty.zip" + "” is not a ZIP file. Choose the ZIP of Letterboxd’s “Export your data”, or the folder it was unpacked to."},
        {"a folder without the files", Json{{"file", place / "no-csv"}}, {},
         "“" + place / "no-csv" + "” holds none of diary.csv, ratings.csv, reviews.csv or watched.csv. Choose the ZIP of Letterboxd’s “Export your data”, or the folder it was unpacked to."},
        {"a ZIP with the files only inside folders", Json{{"file", place / "nested.zip"}}, {},
         "“" + place / "nested.zip" + "” holds none of diary.csv, ratings.csv, reviews.csv or watched.csv. Choose the ZIP of Letterboxd’s “Export your data”, or the folder it was unpacked to."},
        {"a damaged ZIP", Json{{"file", place / "cut.zip"}}, {}, "The ZIP file could not be read: "},
        {"more than 200 MB", Json{{"file", place / "huge.zip"}}, {},
         "This export would unpack to more than 200 MB, far more than any Letterboxd export; it was not read."},
        {"an unclosed quote", nullptr,
         {{"watched.csv", "Date,Name,Year\n2020-01-01,Heat,1995\n"},
          {"reviews.csv", "Date,Name,Year,Review\n2020-01-01,Heat,1995,\"Fine\n\n2020-01-02,Ran,1985,Good\n"}},
         "reviews.csv, line 2: a quoted field that starts here is never closed."},
        {"no Name column", nullptr, {{"ratings.csv", "\xEF\xBB\xBF\r\n\r\nDate,Title,Year\r\n2020-01-01,Heat,1995\r\n"}},
         "ratings.csv, line 3: there is no Name column."},
        {"an empty file in the export", nullptr, {{"diary.csv", ""}}, "diary.csv, line 1: there is no Name column."},
        {"a rating out of range", nullptr, {{"ratings.csv", header + "2020-01-01,Heat,1995,,4.5\n2020-01-01,Ran,1985,,7\n"}},
         "ratings.csv, line 3: the rating “7” is not 0.5 to 5 stars."},
        {"a rating that is no number", nullptr, {{"ratings.csv", header + "2020-01-01,Heat,1995,,four\n"}},
         "ratings.csv, line 2: the rating “four” is not 0.5 to 5 stars."},
        {"a title the film check refuses", nullptr,
         {{"watched.csv", "Date,Name,Year\n2020-01-01,Heat,1995\n2020-01-02," + std::string(201, 'x') + ",2000\n"}},
         "watched.csv, line 3: Add a title (up to 200 characters)."},
        {"a row without a name", nullptr, {{"diary.csv", "Date,Name,Year\n2020-01-01,Heat,1995\n\n2020-01-02,,2000\n"}},
         "diary.csv, line 4: Add a title (up to 200 characters)."},
        {"text that is not UTF-8", nullptr, {{"watched.csv", "Date,Name,Year\n2020-01-01,Am\xE9lie,2001\n"}},
         "watched.csv, line 2: the text is not UTF-8."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestDiary test;
        // Gives the diary an entry and a built website to lose; an empty one could hardly show
        // damage. It has to happen before the snapshot.
        ASSERT_TRUE(handle_request(test.diary, "/api/films", "POST",
                                   Json{{"title", "Heat"}, {"type", "film"}, {"feeling", "loved"}, {"note", "Mine."}})
                        .has_value());
        auto before = snapshot(test);
        auto imported = c.files.empty() ? handle_request(test.diary, "/api/import-letterboxd", "POST", c.body)
                                        : import_texts(test, c.files);
        ASSERT_FALSE(imported.has_value());
        // Wrapped in a string_view so that the characters are compared, not the addresses of two
        // literals. The rest of this message depends on what the ZIP reader reports, so only its
        // beginning is fixed.
        if (std::string_view(c.what) == "a damaged ZIP")
            EXPECT_TRUE(imported.error().starts_with(c.error)) << imported.error();
        else
            EXPECT_EQ(imported.error(), c.error);
        // Covers the website folder as well as the archive, so a refused import may not leave even
        // a stray file behind in either.
        EXPECT_EQ(snapshot(test), before);
    }
}

}  // namespace
}  // namespace filmwick::testing
