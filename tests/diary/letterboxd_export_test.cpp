// The diary taken out in the CSV form of Letterboxd's importer, and read back
// by Python's csv module, as another program would.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "diary/archive.h"
#include "diary/journal.h"
#include "diary/letterboxd_export.h"
#include "diary/router.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Has to come out as a full path, because the import request refuses a relative one.
const std::string fixture_folder = std::string(FILMWICK_PROJECT_FOLDER) + "/tests/fixtures/letterboxd/export";

// The identifier is made from the title's length, so Heat and Cats share f-4. That does no harm
// here, as identifiers are not among the exported columns. Members of more are merged last and
// replace earlier ones of the same name.
Json film(std::string title, Json year, std::string feeling, std::string note, Json more = Json::object()) {
    Json entry{{"id", "f-" + std::to_string(title.size())}, {"title", title}, {"year", year}, {"type", "film"},
               {"feeling", feeling}, {"note", note}};
    entry.update(more);
    return entry;
}

TEST(LetterboxdExport, WritesTheImportersColumns) {
    // Each film bends one rule: a missing year, a mobile IMDb address with a query, the same path
    // on another host, a note of one space, and an identifier with too few digits.
    Json films = Json::array({
        film("Heat", 1995, "loved", "Still great.",
             {{"imdbRating", 8.3}, {"imdbRatingSource", "https://www.imdb.com/title/tt0113277/"}}),
        film("Paris, Texas", nullptr, "unrated", "Slow, \"quiet\"\nand long."),
        film("Cats", 2019, "not-for-me", "", {{"imdbRatingSource", "https://m.imdb.com/title/tt5697572/?ref_=x"}}),
        film("Ran", 1985, "mixed", " ", {{"imdbRatingSource", "https://example.com/title/tt0089881/"}}),
        film("Short", 2000, "liked", "", {{"imdbRatingSource", "https://www.imdb.com/title/tt12/"}}),
    });
    // Records end in CRLF, while a line break inside a note stays as it was. A comma, quote or
    // line break puts a field in quotes, and so does a lone space. An unrated film gets no tag,
    // and an address that fails the IMDb rules leaves its column empty without dropping the film.
    EXPECT_EQ(letterboxd_csv(films),
              "Title,Year,imdbID,Review,Tags\r\n"
              "Heat,1995,tt0113277,Still great.,loved\r\n"
              "\"Paris, Texas\",,,\"Slow, \"\"quiet\"\"\nand long.\",\r\n"
              "Cats,2019,tt5697572,,not-for-me\r\n"
              "Ran,1985,,\" \",mixed\r\n"
              "Short,2000,,,liked\r\n");
    EXPECT_EQ(letterboxd_csv(Json::array()), "Title,Year,imdbID,Review,Tags\r\n");
}

// Python's reading of the CSV file: one object per record, by header.
Json read_with_python(const std::string& csv_path) {
    // Tried first so that a machine without Python gives null, which the caller turns into a
    // skipped test.
    if (std::system("python3 -c '' 2>/dev/null") != 0) return nullptr;
    // The empty newline setting stops Python from translating line ends, so a CRLF inside a quoted
    // note arrives intact. The script stands in single quotes for the shell and therefore uses
    // double quotes throughout.
    std::string command = "python3 -c 'import csv, json, sys\n"
                          "with open(sys.argv[1], newline=\"\", encoding=\"utf-8\") as f:\n"
                          "    print(json.dumps(list(csv.DictReader(f))))' '" + csv_path + "'";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return nullptr;
    std::string output;
    char buffer[4096];
    while (std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, got);
    if (::pclose(pipe) != 0) return nullptr;
    return Json::parse(output);
}

TEST(LetterboxdExport, RoundTripsThroughPythonsCsvModule) {
    TestDiary test;
    ASSERT_TRUE(handle_request(test.diary, "/api/import-letterboxd", "POST", Json{{"file", fixture_folder}}).has_value());
    // Adds what the fixture may not have: guillemets, a four-byte emoji, quotes next to commas,
    // and a CRLF within the note.
    ASSERT_TRUE(handle_request(test.diary, "/api/films", "POST",
                               Json{{"title", "Le Cercle rouge"}, {"year", 1970}, {"type", "series"}, {"feeling", "liked"},
                                    {"note", "« Tous coupables » — 🎬, \"quoted\",\r\nCRLF inside"},
                                    {"imdbRating", 8.0}})
                    .has_value());
    Json films = load_archive(test.diary)->at("films");
    // Set directly in the archive, and on the first film alone, so exactly one row below should
    // carry an identifier.
    films[0]["imdbRatingSource"] = "https://www.imdb.com/title/tt0113277/";
    Json archive = *load_archive(test.diary);
    archive["films"] = films;
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());

    TempFolder out;
    // Nothing here makes the exports folder, so the export has to create it.
    std::string target = out / "exports/filmwick-letterboxd.csv";
    auto exported = handle_request(test.diary, "/api/export-letterboxd", "POST", Json{{"file", target}});
    ASSERT_TRUE(exported.has_value()) << exported.error();
    EXPECT_EQ(*exported, (Json{{"path", target}, {"entries", films.size()}}));
    // No temporary file may remain beside the finished one.
    EXPECT_FALSE(exists(target + ".tmp"));

    Json rows = read_with_python(target);
    if (rows.is_null()) GTEST_SKIP() << "python3 is not installed";
    ASSERT_EQ(rows.size(), films.size());
    for (std::size_t i = 0; i < films.size(); ++i) {
        const Json& entry = films[i];
        std::string feeling = entry.at("feeling");
        // CSV has only text, so a year of 1995 is expected as "1995" and a missing one as the
        // empty string.
        Json expected{{"Title", entry.at("title")},
                      {"Year", entry.at("year").is_null() ? "" : entry.at("year").dump()},
                      {"imdbID", i == 0 ? "tt0113277" : ""},
                      {"Review", entry.at("note")},
                      {"Tags", feeling == "unrated" ? "" : feeling}};
        EXPECT_EQ(rows[i], expected) << i;
    }
}

TEST(LetterboxdExport, RefusesPlacesItMustNotWriteTo) {
    TestDiary test;
    TempFolder out;
    // A folder whose name ends in .csv passes the check on the name and must be caught by looking
    // at the disk.
    std::filesystem::create_directories(out / "folder.csv");
    std::filesystem::create_symlink(test.site, out / "site-link");
    struct Case {
        Json body;
        std::string error;
    };
    // The places are compared after resolving them: the path with two dots and the one through the
    // link both lead into the website folder. The capital .CSV shows that the ending is accepted
    // in either case, since that path gets as far as the folder check.
    const Case cases[] = {
        {Json::object(), "Enter the full path of the CSV file to write."},
        {Json{{"file", "diary.csv"}}, "Enter the full path of the CSV file to write."},
        {Json{{"file", "/"}}, "Enter the full path of the CSV file to write."},
        {Json{{"file", out / "diary.txt"}}, "Choose a file name that ends in .csv."},
        {Json{{"file", test.site + "/letterboxd.csv"}},
         "Choose a place outside the website folder: everything in it is published."},
        {Json{{"file", test.site + "/images/../letterboxd.CSV"}},
         "Choose a place outside the website folder: everything in it is published."},
        {Json{{"file", out / "site-link/letterboxd.csv"}},
         "Choose a place outside the website folder: everything in it is published."},
        {Json{{"file", test.private_path() + "/letterboxd.csv"}},
         "Choose a place outside Filmwick’s own data folder, which holds your private diary files."},
        {Json{{"file", test.home + "/letterboxd.csv"}},
         "Choose a place outside Filmwick’s own data folder, which holds your private diary files."},
        {Json{{"file", out / "folder.csv"}}, out / "folder.csv" + " is a folder. Choose a file name that ends in .csv."},
    };
    for (const Case& c : cases) {
        auto exported = handle_request(test.diary, "/api/export-letterboxd", "POST", c.body);
        ASSERT_FALSE(exported.has_value()) << c.body.dump();
        EXPECT_EQ(exported.error(), c.error) << c.body.dump();
    }
    // An error message alone would not prove that nothing was written first, so the targets are
    // looked for as well.
    EXPECT_FALSE(exists(test.site + "/letterboxd.csv"));
    EXPECT_FALSE(exists(test.site + "/letterboxd.CSV"));
    EXPECT_FALSE(exists(test.private_path() + "/letterboxd.csv"));
    EXPECT_FALSE(exists(test.home + "/letterboxd.csv"));
}

}  // namespace
}  // namespace filmwick::testing
