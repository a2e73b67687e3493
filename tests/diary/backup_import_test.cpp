// Backups in the private folder and the import of an old project folder,
// through the router on a real diary.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "diary/archive.h"
#include "diary/router.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// What a backup of a fresh diary holds, byte for byte: two-space indent, keys in alphabetical
// order and no newline at the end.
constexpr std::string_view empty_archive_text = "{\n  \"films\": [],\n  \"recommendations\": [],\n  \"version\": 1\n}";

// Sorted because a directory is walked in no particular order. A folder that is missing gives an
// empty list instead of throwing, so an empty result does not prove that the folder exists.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// A website error is planted before each backup as a marker: a backup that rebuilt the website
// would clear or replace it. The film added between the two backups makes their contents differ,
// which shows that the first file is left as it was.
TEST(Backup, WritesTheArchiveToANewFileEachTime) {
    TestDiary test;
    test.diary.website_error = "earlier build failure";
    auto first = handle_request(test.diary, "/api/backup", "POST", nullptr);
    ASSERT_TRUE(first.has_value()) << first.error();
    std::string first_path = first->at("path").get<std::string>();
    EXPECT_TRUE(std::regex_match(first_path, std::regex(test.private_path() + "/backups/film-[0-9]+-[0-9]+-[0-9]+\\.json")))
        << first_path;
    EXPECT_EQ(read_file(first_path), empty_archive_text);

    ASSERT_TRUE(handle_request(test.diary, "/api/films", "POST",
                               Json{{"title", "Heat"}, {"type", "film"}, {"feeling", "loved"}, {"note", "<b>&</b>"}})
                    .has_value());
    // Planted again because adding the film may have replaced the first marker.
    test.diary.website_error = "earlier build failure";
    // The body names another place, which has to be ignored: the count at the end finds both files
    // in the backups folder.
    auto second = handle_request(test.diary, "/api/backup", "POST", Json{{"path", "/elsewhere"}});
    ASSERT_TRUE(second.has_value()) << second.error();
    std::string second_path = second->at("path").get<std::string>();
    // The two requests can fall within the same moment, and still the second may not reuse the
    // first one's name.
    EXPECT_NE(second_path, first_path);
    EXPECT_EQ(read_file(first_path), empty_archive_text);
    // The backup holds the Archive as loaded, in the JSON file form (no
    // films.js escapes).
    auto archive = load_archive(test.diary);
    ASSERT_TRUE(archive.has_value());
    EXPECT_EQ(read_file(second_path), to_json_file_text(*archive));
    // films.js escapes such characters, so finding them raw shows that the backup was not copied
    // from that file's text.
    EXPECT_NE(read_file(second_path).find("<b>&</b>"), std::string::npos);
    // Neither stored nor rebuilt: the last website error stays.
    EXPECT_EQ(test.diary.website_error, "earlier build failure");
    EXPECT_EQ(names_in(test.private_path() + "/backups").size(), 2u);
}

// The lower-case name in films.js makes the diary unreadable. The reading has to come before the
// folder is made, or a failed backup would leave an empty backups folder behind.
TEST(Backup, OfAnUnreadableDiaryWritesNothing) {
    TestDiary test;
    write_file(test.site + "/films.js", "window.films = [];\n");
    auto backup = handle_request(test.diary, "/api/backup", "POST", nullptr);
    ASSERT_FALSE(backup.has_value());
    EXPECT_EQ(backup.error(), "films.js must contain window.FILMS = [ ... ];");
    EXPECT_FALSE(exists(test.private_path() + "/backups"));
}

// An old project: data/archive.json and the posters in public/images.
struct OldProject {
    // Each project gets a temporary folder of its own. Nothing is written until a test asks for
    // it, so leaving out a call is how a test gets a project without an archive or without a
    // poster folder.
    TempFolder root;
    void archive(std::string_view json) const { write_file(root / "data/archive.json", json); }
    void poster(std::string_view name, std::string_view bytes = "jpeg") const {
        // The division binds tighter than the plus signs, so the folder path is formed first and
        // the name is then appended to it as text.
        write_file(root / "public/images" + "/" + std::string(name), bytes);
    }
};

// Holds what an import might lose or wrongly keep: a watchedOn member, a poster on another site,
// two different recommendation statuses, a version other than 1, and settings that must stay
// behind.
constexpr std::string_view old_archive = R"({
  "version": 3,
  "films": [
    {"id": "old-1", "title": "Heat", "year": 1995, "type": "film", "feeling": "loved", "note": "Still great.",
     "image": "/images/heat.jpg", "imdbRating": 8.3, "imdbVotes": 712000, "watchedOn": "2019-03-01"},
    {"id": "old-2", "title": "Ran", "type": "film", "feeling": "liked", "note": "",
     "image": "https://example.com/ran.jpg"}
  ],
  "recommendations": [
    {"id": "r-1", "status": "skipped", "title": "Alien", "year": 1979},
    {"id": "r-2", "status": "suggested", "title": "Paprika", "year": 2006}
  ],
  "settings": {"author": "left behind"}
})";

// Six files lie in the old poster folder and two have names the import takes: heat.jpg, which a
// film uses, and unused_1.jpg, which none does. Upper case, a space, another extension and a bare
// extension each keep a file out.
TEST(Import, CopiesPostersByTheirRulesAndStoresTheOldDiary) {
    TestDiary test;
    OldProject project;
    project.archive(old_archive);
    project.poster("heat.jpg", "heat poster");
    project.poster("unused_1.jpg", "unused");
    project.poster("UPPER.JPG");
    project.poster("with space.jpg");
    project.poster("cover.png");
    project.poster(".jpg");
    // A poster of the same name is already in the website, to show that the import replaces it
    // rather than keeping what it finds.
    write_file(test.site + "/images/heat.jpg", "stale");
    std::string archive_before = read_file(project.root / "data/archive.json");

    // No folder x is made in the project, so the system could not follow this path as written. The
    // import has to resolve the two dots in the text itself.
    auto imported = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path() + "/x/.."}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    // Counts the films alone; with the two recommendations added it would be 4.
    EXPECT_TRUE(same_json(*imported, Json{{"imported", 2}}));

    // Both accepted names are kept as originals, while the website's folder gets just the one that
    // a film refers to.
    EXPECT_EQ(names_in(test.private_path() + "/original-images"), (std::vector<std::string>{"heat.jpg", "unused_1.jpg"}));
    EXPECT_EQ(names_in(test.site + "/images"), (std::vector<std::string>{"heat.jpg"}));
    EXPECT_EQ(read_file(test.site + "/images/heat.jpg"), "heat poster");

    auto archive = load_archive(test.diary);
    ASSERT_TRUE(archive.has_value()) << archive.error();
    auto old_value = parse_json(old_archive);
    ASSERT_TRUE(old_value.has_value());
    // Compared as parsed values, so layout and key order do not matter but a dropped or changed
    // member does. That covers members such as watchedOn.
    EXPECT_TRUE(same_json(archive->at("films"), old_value->at("films")));
    EXPECT_TRUE(same_json(archive->at("recommendations"), old_value->at("recommendations")));
    // The author's text stands in the old settings and nowhere else in the archive, so finding it
    // here would mean that they had been carried over.
    EXPECT_EQ(read_file(test.private_path() + "/history.json").find("left behind"), std::string::npos);
    // The website was rebuilt with the imported entries; the old project is untouched.
    EXPECT_NE(read_file(test.site + "/index.html").find("Still great."), std::string::npos);
    EXPECT_FALSE(test.diary.website_error.has_value());
    EXPECT_EQ(read_file(project.root / "data/archive.json"), archive_before);
    // All six are still there: posters are copied, not moved.
    EXPECT_EQ(names_in(project.root / "public/images").size(), 6u);

    // The diary is no longer empty.
    auto again = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path()}});
    // The same folder that was accepted a moment ago is refused now, because the diary holds its
    // entries.
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "Import into an empty diary.");
}

// Two imports into one diary. The first brings nothing in and so must not use up the diary's one
// chance to import.
TEST(Import, WithoutPostersOrEntries) {
    TestDiary test;
    OldProject project;
    project.archive(R"({"films": [], "recommendations": []})");
    auto imported = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path()}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_TRUE(same_json(*imported, Json{{"imported", 0}}));
    // Holds whether the folder was never made or was made and left empty.
    EXPECT_TRUE(names_in(test.private_path() + "/original-images").empty());

    // Still empty, so still importable; entries with local posters but no
    // public/images come in without any poster file.
    project.archive(R"({"films": [{"id": "a", "title": "Heat", "type": "film", "feeling": "loved", "note": "",
                                    "image": "/images/heat.jpg"}], "recommendations": []})");
    imported = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path()}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    EXPECT_TRUE(same_json(*imported, Json{{"imported", 1}}));
    // The film keeps its reference to a poster that exists nowhere; a missing poster file does not
    // fail the import.
    EXPECT_FALSE(exists(test.site + "/images/heat.jpg"));
}

// Each row spoils one thing and leaves the rest importable, so the failure text shows which check
// refused it. A skipped suggestion alone is enough to make a diary count as not empty, and a
// missing archive is answered as if null had been read where the films belong.
TEST(Import, RefusalsLeaveTheDiaryAlone) {
    constexpr std::string_view not_absolute = "Enter a full absolute folder path.";
    struct Case {
        const char* name;
        const char* films_js;     // the current diary; nullptr: empty
        const char* history;      // the current history; nullptr: empty
        const char* folder;       // nullptr: the old project's path; "-": no folder member
        const char* old_archive;  // nullptr: no data/archive.json
        std::string_view failure;
    };
    const std::vector<Case> cases = {
        {"diary with an entry",
         R"(window.FILMS = [{"id": "a", "title": "Heat", "type": "film", "feeling": "loved", "note": ""}];)", nullptr,
         nullptr, R"({"films": [], "recommendations": []})", "Import into an empty diary."},
        {"diary with a skipped suggestion", nullptr,
         R"({"recommendations": [{"id": "r", "status": "skipped", "title": "Heat", "year": 1995}]})", nullptr,
         R"({"films": [], "recommendations": []})", "Import into an empty diary."},
        {"empty folder text", nullptr, nullptr, "", R"({"films": [], "recommendations": []})", not_absolute},
        {"relative folder", nullptr, nullptr, "old/project", R"({"films": [], "recommendations": []})", not_absolute},
        {"no folder member", nullptr, nullptr, "-", R"({"films": [], "recommendations": []})", not_absolute},
        {"no data/archive.json", nullptr, nullptr, nullptr, nullptr,
         "invalid type at line 1, column 1: expected an array of films, found null"},
        {"entries without ids", nullptr, nullptr, nullptr,
         R"({"films": [{"title": "Heat", "type": "film", "feeling": "loved", "note": ""}], "recommendations": []})",
         "Each film must have a unique valid ID."},
        {"invalid year", nullptr, nullptr, nullptr,
         R"({"films": [{"id": "a", "title": "Heat", "year": "1995", "type": "film", "feeling": "loved", "note": ""}],
             "recommendations": []})",
         "Enter a valid year or leave it blank."},
        {"history that is no array", nullptr, nullptr, nullptr, R"({"films": [], "recommendations": {}})",
         "Invalid recommendation history."},
        {"history missing", nullptr, nullptr, nullptr, R"({"films": []})", "Invalid recommendation history."},
    };
    for (const Case& c : cases) {
        // A new diary and project for each row, so that nothing one case leaves on disk can decide
        // the next.
        TestDiary test;
        OldProject project;
        if (c.films_js) write_file(test.site + "/films.js", c.films_js);
        if (c.history) write_file(test.private_path() + "/history.json", c.history);
        if (c.old_archive) project.archive(c.old_archive);
        // There to be copied: without a poster in the project, the last check of the loop would
        // pass even if copying came before the refusal.
        project.poster("heat.jpg");
        Json body = Json::object();
        // Three ways to fill the body: the project's real path, no folder member at all, or the
        // row's own text, which may be empty. The dash is compared as a string_view because
        // comparing the pointers would compare addresses.
        if (!c.folder)
            body["folder"] = project.root.path();
        else if (std::string_view(c.folder) != "-")
            body["folder"] = c.folder;
        // Taken after the row's files are written and before the request, so that the comparison
        // afterwards sees the import's doing alone.
        std::string films_before = read_file(test.site + "/films.js");
        std::string history_before = read_file(test.private_path() + "/history.json");

        auto imported = handle_request(test.diary, "/api/import-project", "POST", body);
        ASSERT_FALSE(imported.has_value()) << c.name;
        EXPECT_EQ(imported.error(), c.failure) << c.name;
        EXPECT_EQ(read_file(test.site + "/films.js"), films_before) << c.name;
        EXPECT_EQ(read_file(test.private_path() + "/history.json"), history_before) << c.name;
        // Refused before the posters: nothing was copied.
        EXPECT_FALSE(exists(test.private_path() + "/original-images/heat.jpg")) << c.name;
    }
}

TEST(Import, MalformedOldArchiveAnswersTheReadersText) {
    TestDiary test;
    OldProject project;
    project.archive("{\"films\": [");
    auto imported = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path()}});
    ASSERT_FALSE(imported.has_value());
    // The text is 11 characters long and ends right after the opening bracket, so the reader
    // reports column 12, the place where it wanted more.
    EXPECT_NE(imported.error().find("line 1, column 12"), std::string::npos) << imported.error();
}

// The archive itself is good, so the import gets past its checks and fails while copying posters.
// As the diary is stored after that step, the failure must leave it empty.
TEST(Import, FailedCopyEndsTheImportBeforeTheStore) {
    TestDiary test;
    OldProject project;
    project.archive(R"({"films": [{"id": "a", "title": "Heat", "type": "film", "feeling": "loved", "note": "",
                                    "image": "/images/heat.jpg"}], "recommendations": []})");
    // A folder with a poster's name cannot be copied.
    std::filesystem::create_directories(project.root / "public/images/heat.jpg");
    auto imported = handle_request(test.diary, "/api/import-project", "POST", Json{{"folder", project.root.path()}});
    ASSERT_FALSE(imported.has_value());
    // The system's own error comes through unchanged; 21 is Linux's number for it.
    EXPECT_EQ(imported.error(), "Is a directory (os error 21)");
    EXPECT_EQ(read_file(test.site + "/films.js"), "window.FILMS = [];\n");
    // The folder for originals is made before the first copy and is not taken away again when that
    // copy fails.
    EXPECT_TRUE(exists(test.private_path() + "/original-images"));
}

}  // namespace
}  // namespace filmwick::testing
