/*
 * Tests that the diary's store keeps its data whole, from the choice of a folder to a save cut off
 * by a power loss. The tests up to the planted links work in real temporary folders: they put
 * files, folders or links in place by hand, then save, open or send a request, and look at what is
 * left. The crash tests run on a FaultDisk instead. Each trial copies a prepared disk, puts it in
 * force with ScopedFileSystem, injects one fault, and reopens the diary. A save passes through the
 * journal, pending.json, which the next opening or request replays if it is still there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "diary/archive.h"
#include "diary/backup_import.h"
#include "diary/disk.h"
#include "diary/film_addition.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/settings.h"
#include "diary/router.h"
#include "diary/website_builder.h"
#include "support/fault_disk.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::FaultDisk;
using testing::TempFolder;
using testing::TestDiary;

// Error texts are compared whole in these tests, so a message reworded in the store has to be
// changed here as well.
const std::string not_empty_text =
    "This folder already has files but no films.js diary. Choose an empty folder or existing diary.";

// Builds a film that the store accepts as it stands. Tests make it invalid by passing an empty
// title or by using one ID twice in an archive.
Json film(const std::string& id, const std::string& title) {
    return {{"id", id}, {"title", title}, {"type", "film"}, {"feeling", "liked"}, {"note", "a note"}};
}

// Wraps films in the shape that store_archive takes. Without a second argument the history is an
// empty array; passing nullptr puts a null there instead, which makes an archive that the store
// refuses.
Json archive_of(std::initializer_list<Json> films, Json recommendations = Json::array()) {
    return {{"version", 1}, {"films", Json(films)}, {"recommendations", std::move(recommendations)}};
}

// Opens a diary on a folder prepared with each set of entries. Names are matched exactly, with
// case: README.md still counts as empty, readme.md does not. A refused folder must stay as it was
// found, so films.js and images are looked for afterwards.
TEST(EmptyFolder, OnlyTheFourPublishingNamesCountAsEmpty) {
    struct Case {
        std::vector<std::string> entries;
        bool becomes_diary;
    };
    for (const Case& c : {
             Case{{".git/", "LICENSE", "README.md", ".gitignore"}, true},
             Case{{}, true},
             Case{{"readme.md"}, false},
             Case{{"notes.txt"}, false},
             Case{{"images/"}, false},
             Case{{".DS_Store"}, false},
         }) {
        TempFolder root;
        std::string site = root / "site";
        std::filesystem::create_directories(site);
        for (const auto& entry : c.entries) {
            // A trailing slash in the table marks a directory, so .git/ becomes a folder and
            // .gitignore a file.
            if (entry.ends_with('/'))
                std::filesystem::create_directories(site + "/" + entry);
            else
                testing::write_file(site + "/" + entry, "x");
        }
        auto diary = open_diary(root / "home", site);
        if (c.becomes_diary) {
            // What follows << is evaluated only if the expectation fails, which is just when the
            // result holds an error to print. Other tests below lean on this too.
            EXPECT_TRUE(diary.has_value()) << diary.error();
            EXPECT_EQ(testing::read_file(site + "/films.js"), "window.FILMS = [];\n");
        } else {
            // The conditional asks for error() only if the opening failed, and a diary opened by
            // mistake shows up as the word opened. entries[0] exists here, because the one case
            // without entries is expected to become a diary.
            EXPECT_EQ(diary.has_value() ? "opened" : diary.error(), not_empty_text) << c.entries[0];
            EXPECT_FALSE(testing::exists(site + "/films.js"));
            // An images folder is allowed only where the case itself made it; in the other refused
            // cases it would be the trace of an opening that began its work before it refused.
            EXPECT_FALSE(testing::exists(site + "/images") && c.entries[0] != "images/");
        }
    }
}

// The backup trails the diary by one save: after the first save it holds the empty diary, after
// the second the archive with film a, while the diary itself has two films. The journal must be
// gone once a save is complete.
TEST(StoreArchive, KeepsTheReplacedStateAndDropsTheJournal) {
    TestDiary test;
    std::string backup = test.private_path() + "/archive.backup.json";
    EXPECT_FALSE(testing::exists(backup));  // the first store of a new diary replaced nothing

    Json first = archive_of({film("a", "One")});
    ASSERT_TRUE(store_archive(test.diary, first).has_value());
    EXPECT_TRUE(same_json(*parse_json(testing::read_file(backup)), archive_of({})));
    ASSERT_TRUE(store_archive(test.diary, archive_of({film("a", "One"), film("b", "Two")})).has_value());
    EXPECT_TRUE(same_json(*parse_json(testing::read_file(backup)), first));
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
    EXPECT_EQ(load_archive(test.diary)->at("films").size(), 2u);
}

// Four archives, each broken in one way: a repeated ID, a null history, an empty title and no
// films member. No journal may be left behind, because a later opening or request would try to
// replay it and fail.
TEST(StoreArchive, RefusesWhatCouldNotBeReadBackAndWritesNothing) {
    TestDiary test;
    Json duplicate = archive_of({film("a", "One"), film("a", "Two")});
    Json no_history = archive_of({film("a", "One")}, nullptr);
    Json bad_film = archive_of({film("a", "")});
    Json no_films = {{"recommendations", Json::array()}};
    EXPECT_EQ(store_archive(test.diary, duplicate).error(), "Each film must have a unique valid ID.");
    EXPECT_EQ(store_archive(test.diary, no_history).error(), "Invalid recommendation history.");
    EXPECT_EQ(store_archive(test.diary, bad_film).error(), "Add a title (up to 200 characters).");
    // The missing member is treated as a null, which is why the text speaks of null although the
    // archive holds none.
    EXPECT_EQ(store_archive(test.diary, no_films).error(),
              "invalid type at line 1, column 1: expected an array of films, found null");
    EXPECT_EQ(testing::read_file(test.site + "/films.js"), "window.FILMS = [];\n");
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
}

// A change's save checks the diary while it writes the journal and films.js:
// a diary that fails the check leaves nothing moved in, no temporary file,
// and answers the check's own text, also where the writing failed as well.
TEST(StoreArchive, AChangeThatFailsTheCheckMovesNothingIn) {
    for (bool journal_blocked : {false, true}) {
        TestDiary test;
        std::string backup = test.private_path() + "/archive.backup.json";
        Json loaded = archive_of({film("a", "One")});
        ASSERT_TRUE(store_archive(test.diary, loaded).has_value());
        std::string films_js = testing::read_file(test.site + "/films.js");
        // A folder with something in it can neither be opened as a file nor unlinked, so the
        // journal's writing fails in the second round, while the check fails in both.
        if (journal_blocked) std::filesystem::create_directories(test.private_path() + "/pending.json.tmp/blocked");

        bool meanwhile_ran = false;
        {
            // The block ends the life of staged before the files are looked at, so its temporary
            // backup has to be gone by then.
            StagedBackup staged(test.diary, loaded);
            // before_change() returns a callable, hence the second pair of parentheses. Running it
            // before store_archive brings the staged backup into play, so that the refused save
            // has one to take back.
            staged.before_change()();
            Json duplicate = archive_of({film("a", "One"), film("a", "Two")});
            auto stored = store_archive(test.diary, duplicate, staged, [&] { meanwhile_ran = true; });
            EXPECT_EQ(stored.has_value() ? "stored" : stored.error(), "Each film must have a unique valid ID.");
        }
        EXPECT_FALSE(meanwhile_ran);
        EXPECT_EQ(testing::read_file(test.site + "/films.js"), films_js);
        EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
        EXPECT_FALSE(testing::exists(test.site + "/films.js.tmp"));
        EXPECT_FALSE(testing::exists(backup + ".tmp"));
        // This is still the backup from the first save, the empty diary. Had the staged one been
        // moved in, it would hold loaded, with its film One.
        EXPECT_TRUE(same_json(*parse_json(testing::read_file(backup)), archive_of({})));
    }
}

// The archive passed in is valid, so the title error comes from the film {} already in films.js:
// the old diary is checked before it is replaced. Refusing keeps the hand-edited text, which would
// otherwise be lost.
TEST(StoreArchive, HandEditedBrokenDiaryIsNotSavedOver) {
    TestDiary test;
    testing::write_file(test.site + "/films.js", "window.FILMS = [{}];");
    EXPECT_EQ(store_archive(test.diary, archive_of({film("a", "One")})).error(), "Add a title (up to 200 characters).");
    EXPECT_EQ(testing::read_file(test.site + "/films.js"), "window.FILMS = [{}];");
}

// The journal is written by hand, as a save stopped right after completing it would leave it. A
// request for the settings, which asks for neither films nor history, must still replay it, and
// both the film and the recommendation must arrive.
TEST(Journal, NextRequestFinishesAnInterruptedSaveFirst) {
    TestDiary test;
    Json pending = archive_of({film("p", "Pending")}, Json::array({{{"id", "r"}, {"status", "skipped"}}}));
    testing::write_file(test.private_path() + "/pending.json", to_json_file_text(pending));
    auto settings = handle_request(test.diary, "/api/settings", "GET", nullptr);
    ASSERT_TRUE(settings.has_value());
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
    EXPECT_TRUE(same_json(*load_archive(test.diary), pending));
}

// films.js is made from the journal's pieces as they are written; where its
// file cannot even be begun, the journal is still written whole, and the
// next request finishes the save from it once the way is clear.
TEST(Journal, AFilmsJsThatCannotBeBegunLeavesAWholeJournal) {
    TestDiary test;
    Json archive = archive_of({film("a", "One <1>"), film("b", "Two")});
    // The same obstacle as for the journal above: a folder that is not empty at the temporary
    // name. The journal goes to another file, so it can be completed although the save reports
    // failure.
    std::filesystem::create_directories(test.site + "/films.js.tmp/blocked");
    EXPECT_FALSE(store_archive(test.diary, archive).has_value());
    auto journal = parse_json(testing::read_file(test.private_path() + "/pending.json"));
    ASSERT_TRUE(journal.has_value());
    EXPECT_TRUE(same_json(*journal, archive));

    // remove_all is needed because the folder is not empty. The request that follows does not send
    // the archive again, so the two films can come only from the journal.
    std::filesystem::remove_all(test.site + "/films.js.tmp");
    ASSERT_TRUE(handle_request(test.diary, "/api/settings", "GET", nullptr).has_value());
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
    EXPECT_TRUE(same_json(*load_archive(test.diary), archive));
}

// Two films share the ID p, so the journal fails the check when it is replayed. Requests and the
// opening answer that error rather than going on with the old diary, and films.js keeps its empty
// list. Once the journal is deleted, the diary that was already open works again without being
// reopened.
TEST(Journal, InvalidJournalBlocksEveryRequestAndTheStartUntilMended) {
    TestDiary test;
    std::string pending = test.private_path() + "/pending.json";
    testing::write_file(pending, to_json_file_text(archive_of({film("p", "Bad"), film("p", "Twin")})));
    for (const char* route : {"/api/settings", "/api/archive", "/api/website"})
        EXPECT_EQ(handle_request(test.diary, route, "GET", nullptr).error(), "Each film must have a unique valid ID.");
    EXPECT_EQ(open_diary(test.home, test.site).error(), "Each film must have a unique valid ID.");
    EXPECT_EQ(testing::read_file(test.site + "/films.js"), "window.FILMS = [];\n");
    std::filesystem::remove(pending);
    EXPECT_TRUE(handle_request(test.diary, "/api/archive", "GET", nullptr).has_value());
}

// nested(2) gives [[0]]. The number adds no level, so the text nests exactly as many levels as
// asked.
std::string nested(int levels) { return std::string(levels, '[') + "0" + std::string(levels, ']'); }

// Each file the store reads, with a value placed so that the whole file
// nests exactly the given number of levels.
TEST(NestingLimit, EveryFileOfTheDiaryIsReadUpToTheLimitAndRefusedBeyond) {
    // The film object is a level of its own, so film_with(n) nests n + 1 levels.
    auto film_with = [](int levels) {
        return R"({"id": "a", "title": "T", "type": "film", "feeling": "liked", "note": "", "extra": )" +
               nested(levels) + "}";
    };
    auto archive_with = [&](int levels) {
        // Three levels surround the extra value: the archive, the films array and the film. For
        // levels = 10, film_with(7) nests 8, and the two outer levels make 10.
        return R"({"version": 1, "recommendations": [], "films": [)" + film_with(levels - 3) + "]}";
    };
    struct Case {
        const char* file;  // in the website folder, the private folder, the home, or an old project
        std::function<std::string(int levels)> content;
    };
    for (const Case& c : {
             // films.js holds a bare array with no object around it, so only the array and the
             // film are taken off.
             Case{"site/films.js", [&](int levels) { return "window.FILMS = [" + film_with(levels - 2) + "];"; }},
             Case{"private/history.json",
                  [](int levels) { return R"({"recommendations": [{"id": "r", "extra": )" + nested(levels - 3) + "}]}"; }},
             Case{"private/pending.json", archive_with},
             Case{"home/settings.json",
                  [](int levels) {
                      return R"({"editorSort": "title", "codePath": "", "author": "", "websiteFolder": "SITE", "extra": )" +
                             nested(levels - 1) + "}";
                  }},
             Case{"project/data/archive.json", archive_with},
         }) {
        // The limit itself must pass and one level more must fail, so a check that is off by one
        // in either direction is caught.
        for (int levels : {max_json_depth, max_json_depth + 1}) {
            std::string label = std::string(c.file) + " at " + std::to_string(levels);
            TestDiary test;
            std::string file = c.file;
            std::string content = c.content(levels);
            // The settings must name the site folder of this very test, a path known only once
            // TestDiary exists, so SITE is swapped for it here. The other texts do not contain the
            // word and stay as they are.
            if (auto site = content.find("SITE"); site != std::string::npos) content.replace(site, 4, test.site);
            // Splits at the first slash: project/data/archive.json gives the place project and the
            // rest /data/archive.json. The rest keeps its slash, so it can be appended straight to
            // a folder.
            std::string place = file.substr(0, file.find('/'));
            std::string rest = file.substr(place.size());
            std::string folder = place == "site"      ? test.site
                                 : place == "private" ? test.private_path()
                                 : place == "home"    ? test.home
                                                      : test.root / "project";
            testing::write_file(folder + rest, content);
            Status read;
            // The old project's archive is read through an import, the other four files by opening
            // the diary. Both results are reduced to one Status, so the checks below serve all
            // five.
            if (place == "project") {
                auto imported = import_project(test.diary, {{"folder", folder}});
                read = imported ? Status{} : std::unexpected(imported.error());
            } else {
                auto opened = open_diary(test.home, test.site);
                read = opened ? Status{} : std::unexpected(opened.error());
            }
            if (levels == max_json_depth) {
                EXPECT_TRUE(read.has_value()) << label << ": " << read.error();
            } else {
                ASSERT_FALSE(read.has_value()) << label;
                // Only the ending is compared, so the check holds whatever the message begins
                // with.
                EXPECT_TRUE(read.error().ends_with(" is nested too deeply")) << label << ": " << read.error();
            }
        }
    }
}

TEST(NestingLimit, AnArchiveThatTheJournalCouldNotReadBackIsNotStored) {
    TestDiary test;
    Json deep = film("a", "Deep");
    // In the archive this value lies below three levels, so max_json_depth - 3 lands exactly on
    // the limit and max_json_depth - 2 goes one beyond it. On their own both are within the limit,
    // so parse_json accepts them. The opening at the end shows that the refused save left no
    // journal that would block the diary.
    deep["extra"] = *parse_json(nested(max_json_depth - 3));
    EXPECT_TRUE(store_archive(test.diary, archive_of({deep})).has_value());
    deep["extra"] = *parse_json(nested(max_json_depth - 2));
    EXPECT_EQ(store_archive(test.diary, archive_of({deep})).error(), "The diary is nested too deeply");
    EXPECT_TRUE(open_diary(test.home, test.site).has_value());
}

TEST(LeftoverTemporaryFiles, OpeningTheDiaryRemovesTheStoresOwnAndNothingElse) {
    TestDiary test;
    std::string site = test.site;
    std::string own = test.private_path();
    testing::write_file(test.root / "victim", "untouched");
    std::vector<std::string> leftovers = {
        site + "/films.js.tmp",           site + "/index.html.tmp",       site + "/.nojekyll.tmp",
        site + "/images/a.jpg.tmp",       own + "/history.json.tmp",      own + "/pending.json.tmp",
        own + "/archive.backup.json.tmp", own + "/backups/film-1-2-3.json.tmp", own + "/original-images/a.jpg.tmp",
        test.home + "/settings.json.tmp",
    };
    std::vector<std::string> kept = {
        site + "/notes.txt.tmp", site + "/draft.tmp", site + "/images/a.png.tmp",
        own + "/other.json.tmp", own + "/backups/mine.txt.tmp", test.home + "/other.tmp",
    };
    for (const auto& path : leftovers) testing::write_file(path, "half");
    for (const auto& path : kept) testing::write_file(path, "mine");
    // create_symlink fails if the name is taken, so it is freed first; remove does nothing if
    // there is no such file. The clean-up must then delete the link itself and leave alone the
    // victim it points to.
    std::filesystem::remove(site + "/style.css.tmp");
    std::filesystem::create_symlink(test.root / "victim", site + "/style.css.tmp");
    leftovers.push_back(site + "/style.css.tmp");

    ASSERT_TRUE(open_diary(test.home, test.site).has_value());
    for (const auto& path : leftovers) EXPECT_FALSE(testing::exists(path)) << path;
    for (const auto& path : kept) EXPECT_EQ(testing::read_file(path), "mine") << path;
    EXPECT_EQ(testing::read_file(test.root / "victim"), "untouched");
}

// A link planted at the temporary name of every file a save, a build, a
// poster copy or a settings change writes, and at some targets: none of
// them is followed, and each target ends up a file of its own.
TEST(PlantedLinks, NoWriteOfTheStoreFollowsALink) {
    TestDiary test;
    std::string site = test.site;
    std::string own = test.private_path();
    std::string project = test.root / "project";
    Json old = archive_of({film("a", "With poster")});
    // The import takes poster a from the old project, while b already lies in original-images and
    // reaches the site when film B is added. The list below therefore names a temporary file for
    // a, but none for b, under original-images.
    old["films"][0]["image"] = "/images/a.jpg";
    testing::write_file(project + "/data/archive.json", to_json_file_text(old));
    testing::write_file(project + "/public/images/a.jpg", "poster a");
    testing::write_file(own + "/original-images/b.jpg", "poster b");

    std::vector<std::string> temporaries = {
        site + "/films.js.tmp",    site + "/index.html.tmp",       site + "/style.css.tmp",
        site + "/site.js.tmp",     site + "/favicon.svg.tmp",      site + "/.nojekyll.tmp",
        site + "/images/a.jpg.tmp", site + "/images/b.jpg.tmp",     own + "/original-images/a.jpg.tmp",
        own + "/history.json.tmp", own + "/pending.json.tmp",      own + "/archive.backup.json.tmp",
        test.home + "/settings.json.tmp",
    };
    std::vector<std::string> targets = {site + "/index.html", own + "/history.json", test.home + "/settings.json"};
    // Each link points to a victim file of its own; a target's victim holds
    // what the target held, so the diary still reads through it.
    std::map<std::string, std::string> victims;
    auto plant = [&](const std::string& path, const std::string& content) {
        // The size of the map numbers the victims, from victim0 for the first link to victim15 for
        // the last of the sixteen, so no two links share a file and a damaged victim points to one
        // path.
        std::string victim = test.root / ("victim" + std::to_string(victims.size()));
        testing::write_file(victim, content);
        victims[victim] = content;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // create_symlink does not replace an existing entry, so a target's real file has to make
        // way first.
        std::filesystem::remove(path);
        std::filesystem::create_symlink(victim, path);
    };
    for (const auto& path : temporaries) plant(path, "untouched");
    // The argument is read before plant is entered, so the content is in hand before the file is
    // removed and its link takes the name.
    for (const auto& path : targets) plant(path, testing::read_file(path));

    // The import, the added film and the settings change must between them use up all thirteen
    // planted temporary names. One that no write reached would still be there and fail the check
    // below.
    auto imported = import_project(test.diary, {{"folder", project}});
    ASSERT_TRUE(imported.has_value()) << imported.error();
    Json added{{"title", "B"}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}, {"image", "/images/b.jpg"}};
    ASSERT_TRUE(handle_request(test.diary, "/api/films", "POST", added).has_value());
    ASSERT_TRUE(handle_request(test.diary, "/api/settings", "PATCH", settings_json(test.diary.settings)).has_value());

    // This covers the victims of the targets as well: each keeps the old text even where the
    // target itself has been written anew.
    for (const auto& [victim, content] : victims) EXPECT_EQ(testing::read_file(victim), content) << victim;
    for (const auto& path : temporaries) EXPECT_FALSE(testing::exists(path)) << path;
    for (const auto& path : targets) EXPECT_FALSE(std::filesystem::is_symlink(path)) << path;
    EXPECT_EQ(testing::read_file(site + "/images/a.jpg"), "poster a");
    EXPECT_EQ(testing::read_file(site + "/images/b.jpg"), "poster b");
    EXPECT_EQ(load_archive(test.diary)->at("films").size(), 2u);
}

// The heart of the store: whatever write, flush, rename or removal of a save
// fails or loses power, the next start sees the old diary or the new one,
// never a mixture, and the diary keeps working.
class CrashSafety : public ::testing::Test {
protected:
    const std::string home = "/home/ann/.local/share/Filmwick";
    const std::string site = "/home/ann/Diary";
    // Holds the diary after its save of old_archive. Each trial works on a copy, so the damage of
    // one does not carry over into the next.
    FaultDisk base;
    // The two archives differ in the films and also in the status of r1. Films are kept in
    // films.js and recommendations in history.json, so new films beside the old history, or the
    // reverse, equal neither archive and are recognised as a mixture.
    Json old_archive = archive_of({film("a", "Old one"), film("b", "Old two")},
                                  Json::array({{{"id", "r1"}, {"status", "skipped"}, {"title", "Old pick"}}}));
    Json new_archive = archive_of({film("a", "Old one"), film("c", "New & <three>")},
                                  Json::array({{{"id", "r1"}, {"status", "watched"}, {"title", "Old pick"}}}));

    void SetUp() override {
        // The scope puts base in force only until SetUp returns, so each test has to set up a
        // scope of its own before it uses the store. The save below leaves a backup of the empty
        // diary, which later tests can tell from a backup of old_archive.
        platform::ScopedFileSystem scope(base);
        auto diary = open_diary(home, site);
        ASSERT_TRUE(diary.has_value()) << diary.error();
        ASSERT_TRUE(store_archive(*diary, old_archive).has_value());
    }

    // Opens the diary afresh, as the next start would, and answers what it holds.
    Json reopen_and_load() {
        // A failure is answered as a JSON string. It equals no archive, so callers need no
        // separate check, and its text appears in their messages. The caller must have a
        // ScopedFileSystem in force.
        auto diary = open_diary(home, site);
        if (!diary) return "open failed: " + diary.error();
        auto loaded = load_archive(*diary);
        return loaded ? *loaded : Json("load failed: " + loaded.error());
    }

    // After the accident the diary must still take a save of its own.
    void expect_diary_still_works(const std::string& label) {
        // This ends by replacing the diary with film z, so it has to be the last step of a trial,
        // after the old or new state has been compared.
        auto diary = open_diary(home, site);
        ASSERT_TRUE(diary.has_value()) << label;
        Json later = archive_of({film("z", "Later")});
        auto response = handle_request(*diary, "/api/archive", "GET", nullptr);
        EXPECT_TRUE(response.has_value()) << label;
        ASSERT_TRUE(store_archive(*diary, later).has_value()) << label;
        EXPECT_TRUE(same_json(*load_archive(*diary), later)) << label;
    }

    // The operations of one save and its website build.
    int operations_of_a_save() {
        // Counting begins after the opening, just where the next test injects its fault, so the
        // numbers from 1 to this count name the same operations there. The website build is
        // included, so its writes meet faults too.
        FaultDisk disk = base;
        platform::ScopedFileSystem scope(disk);
        auto diary = open_diary(home, site);
        int before = disk.operations();
        EXPECT_TRUE(store_archive(*diary, new_archive).has_value());
        update_website(*diary);
        return disk.operations() - before;
    }
};

TEST_F(CrashSafety, EveryFailingOrCrashingStepLeavesTheOldOrTheNewDiary) {
    int total = operations_of_a_save();
    // Guards against a test that tries nothing: with a count of zero the loops below would pass
    // without a single trial.
    ASSERT_GT(total, 10);
    for (auto fault : {FaultDisk::Fault::fail, FaultDisk::Fault::crash}) {
        for (int at = 1; at <= total; ++at) {
            std::string label = std::string(fault == FaultDisk::Fault::crash ? "crash" : "failure") + " at " +
                                std::to_string(at) + " of " + std::to_string(total);
            FaultDisk disk = base;
            platform::ScopedFileSystem scope(disk);
            auto diary = open_diary(home, site);
            ASSERT_TRUE(diary.has_value()) << label;
            // Injected only now, so the opening runs undisturbed and at counts from the first
            // operation of the save.
            disk.inject(fault, at);
            auto stored = store_archive(*diary, new_archive);
            update_website(*diary);
            // The crash comes before anything is read back and the fault is cleared after it, so
            // the reopening meets the disk as the accident left it, but no further fault.
            if (fault == FaultDisk::Fault::crash) disk.crash();
            disk.clear_fault();

            Json after = reopen_and_load();
            bool is_old = same_json(after, old_archive);
            bool is_new = same_json(after, new_archive);
            // A save that reported failure may still turn out new: once its journal is whole, the
            // reopening finishes it. Both states are therefore right here, and only a reported
            // success narrows the choice.
            EXPECT_TRUE(is_old || is_new) << label << ": " << after.dump();
            // A save that reported success survives any later crash.
            if (stored) {
                EXPECT_TRUE(is_new) << label;
            }
            expect_diary_still_works(label);
        }
    }
}

// A change through the router keeps the state before it from the diary it
// loaded, written before the change and moved in once it is checked: every
// failing or crashing step leaves the old or the new diary, and a backup
// that is whole. A refused change touches the disk not at all. A diary
// command opens the diary for its change, and writes the backup while it
// reads the diary: there the faults begin with the opening, and a refused
// change only takes back the backup it wrote.
class RouterCrashSafety : public CrashSafety, public ::testing::WithParamInterface<bool> {};

TEST_P(RouterCrashSafety, AChangeLeavesTheOldOrTheNewDiaryAndAWholeBackup) {
    // True takes the way of a diary command, through open_diary_for_change; false opens the diary
    // first and then sends the request.
    const bool opened_for_change = GetParam();
    // folder_key(site) names the diary's private folder under home. With the path at hand the
    // backup can be read straight from the disk, without an opening that might change something.
    const std::string backup = home + "/diaries/" + folder_key(site) + "/archive.backup.json";
    Json body{{"title", "Changed <two>"}, {"type", "series"}, {"feeling", "liked"}, {"note", "n"}};
    // Opens the diary, then fails or crashes the change at its operation at
    // (0: none), counted from the opening when the diary is opened for it.
    auto change = [&](FaultDisk& disk, FaultDisk::Fault fault, int at, const std::string& route = "/api/films/b",
                      const std::string& method = "PATCH", const Json& data = nullptr) {
        platform::ScopedFileSystem scope(disk);
        if (opened_for_change) {
            if (at > 0) disk.inject(fault, at);
            int before = disk.operations();
            // Carries what was read during the opening on to handle_request.
            std::optional<Json> opened;
            auto diary = open_diary_for_change(home, site, opened);
            // The fault may strike during the opening here, so a diary that does not open is an
            // expected result and counts as not stored. On the other way no fault is set yet, and
            // the same outcome is reported as a test failure.
            if (!diary) return std::pair{false, disk.operations() - before};
            auto changed = handle_request(*diary, route, method, data.is_null() ? body : data, opened);
            return std::pair{changed.has_value(), disk.operations() - before};
        }
        auto diary = open_diary(home, site);
        if (!diary) {
            // ADD_FAILURE is used because the ASSERT macros return without a value and cannot
            // stand in a lambda that returns a pair.
            ADD_FAILURE() << diary.error();
            return std::pair{false, 0};
        }
        if (at > 0) disk.inject(fault, at);
        int before = disk.operations();
        auto changed = handle_request(*diary, route, method, data.is_null() ? body : data);
        return std::pair{changed.has_value(), disk.operations() - before};
    };
    // The run without a fault supplies what the trials are measured by: the number of operations,
    // the new state and the new page.
    FaultDisk clean = base;
    auto [changed, total] = change(clean, FaultDisk::Fault::fail, 0);
    ASSERT_TRUE(changed);
    Json new_state;
    {
        platform::ScopedFileSystem scope(clean);
        new_state = reopen_and_load();
        // The backup is the store's own file form of the diary before.
        EXPECT_EQ(*clean.read_file(backup), to_json_file_text(old_archive));
        EXPECT_FALSE(clean.entry_exists(backup + ".tmp"));
    }
    // If the change altered nothing, the old and new states would be equal and the trials could
    // not tell them apart.
    ASSERT_FALSE(same_json(new_state, old_archive));
    // This is the backup of the empty diary left by SetUp, so it differs from a backup of
    // old_archive.
    std::string backup_before = *base.read_file(backup);
    // The website's page is written while the save goes to the disk: a save
    // that failed leaves the page as it was, and no temporary one.
    const std::string page = site + "/index.html";
    std::string page_before;
    {
        // SetUp saved old_archive without calling update_website, so the page on base may lag
        // behind the diary. Opening a copy shows the page a trial starts from and leaves base as
        // it is.
        FaultDisk opened = base;
        platform::ScopedFileSystem scope(opened);
        ASSERT_TRUE(open_diary(home, site).has_value());
        page_before = *opened.read_file(page);
    }
    const std::string new_page = *clean.read_file(page);
    ASSERT_NE(new_page, page_before);

    for (auto fault : {FaultDisk::Fault::fail, FaultDisk::Fault::crash}) {
        for (int at = 1; at <= total; ++at) {
            std::string label = std::string(fault == FaultDisk::Fault::crash ? "crash" : "failure") + " at " +
                                std::to_string(at) + " of " + std::to_string(total);
            FaultDisk disk = base;
            bool stored = change(disk, fault, at).first;
            if (fault == FaultDisk::Fault::fail && !stored) {
                // A diary opened for the change builds its page after a
                // failed save from the diary the disk holds, if it opened.
                if (!opened_for_change) {
                    EXPECT_EQ(*disk.read_file(page), page_before) << label;
                } else if (*disk.read_file(site + "/films.js") == *clean.read_file(site + "/films.js")) {
                    // The new films.js is already in place although the change reported failure,
                    // so the page has to show the new films as well.
                    EXPECT_EQ(*disk.read_file(page), new_page) << label;
                } else {
                    // The old films are still in place. The page is either the one an opening
                    // makes from them or, if the fault struck earlier, the one base already had.
                    EXPECT_TRUE(*disk.read_file(page) == page_before || *disk.read_file(page) == *base.read_file(page))
                        << label;
                }
                EXPECT_FALSE(disk.entry_exists(page + ".tmp")) << label;
            }
            if (fault == FaultDisk::Fault::crash) disk.crash();
            disk.clear_fault();
            platform::ScopedFileSystem scope(disk);
            Json after = reopen_and_load();
            bool is_new = same_json(after, new_state);
            EXPECT_TRUE(same_json(after, old_archive) || is_new) << label << ": " << after.dump();
            if (stored) {
                EXPECT_TRUE(is_new) << label;
            }
            auto kept = disk.read_file(backup);
            ASSERT_TRUE(kept.has_value()) << label;
            // Either the earlier backup is still there or the one of old_archive has replaced it.
            // The new state is not accepted, since a backup of what was just written would keep
            // nothing of the diary before.
            EXPECT_TRUE(*kept == backup_before || same_json(*parse_json(*kept), old_archive)) << label;
            expect_diary_still_works(label);
        }
    }

    // Three refusals: an empty title for an existing film, an ID that no film has, and a
    // recommendation sent nothing but an empty title. No fault is set, so the refusal comes from
    // the request itself.
    for (const auto& [route, method] : {std::pair{"/api/films/b", "PATCH"}, std::pair{"/api/films/zz", "DELETE"},
                                        std::pair{"/api/recommendations/r1", "PATCH"}}) {
        FaultDisk disk = base;
        auto [refused_stored, operations] = change(disk, FaultDisk::Fault::fail, 0, route, method, Json{{"title", ""}});
        EXPECT_FALSE(refused_stored) << route;
        if (!opened_for_change) {
            // Opening for the change uses operations that are counted too, so zero can be asked
            // only of the other way, where counting starts after the opening.
            EXPECT_EQ(operations, 0) << route;
        }
        EXPECT_EQ(*disk.read_file(backup), backup_before) << route;
        EXPECT_FALSE(disk.entry_exists(backup + ".tmp")) << route;
    }
}

// Bool() yields false and true, so the test runs once for each way of opening, named First for
// false and ForTheChange for true.
INSTANTIATE_TEST_SUITE_P(Opening, RouterCrashSafety, ::testing::Bool(), [](const auto& info) {
    return info.param ? std::string("ForTheChange") : std::string("First");
});

// A diary command adds a film while it reads the diary, and takes the
// general way where that way gives up: every failing or crashing step of
// either leaves the old or the new diary and a whole backup, and a change
// not stored leaves no temporary page.
TEST_F(CrashSafety, AFilmAddedWhileReadingLeavesTheOldOrTheNewDiaryAndAWholeBackup) {
    {
        // The old diary's website, so that the new page is made from it.
        platform::ScopedFileSystem scope(base);
        // This changes base itself. The other tests do not see it, because GoogleTest makes a new
        // fixture for each test.
        ASSERT_TRUE(open_diary(home, site).has_value());
    }
    const std::string backup = home + "/diaries/" + folder_key(site) + "/archive.backup.json";
    const std::string page = site + "/index.html";
    Json body{{"title", "Added & <new>"}, {"type", "film"}, {"feeling", "loved"}, {"note", "n"}};
    struct Addition {
        // stored tells whether the film was saved by either way; while_reading tells that the
        // first way gave the answer.
        bool stored;
        int operations;
        bool while_reading;
    };
    auto add = [&](FaultDisk& disk, FaultDisk::Fault fault, int at) {
        platform::ScopedFileSystem scope(disk);
        if (at > 0) disk.inject(fault, at);
        int before = disk.operations();
        // Three outcomes are possible. Empty means the first way gave no answer, an error means it
        // answered with a failure, and a value means the film is stored. Only empty leads on to
        // the general way, so a film already stored or refused is not sent twice.
        std::optional<Result<Json>> stored;
        {
            // The addition is handed to open_diary, and store then completes the save with it and
            // with rest. The block destroys addition and diary before the general way opens the
            // same diary again.
            FilmAddition addition(body);
            std::optional<Json> rest;
            auto diary = open_diary(home, site, addition, rest);
            if (diary) stored = addition.store(*diary, *rest);
        }
        bool while_reading = stored.has_value();
        if (!stored) {
            std::optional<Json> opened;
            auto diary = open_diary_for_change(home, site, opened);
            if (diary) stored = handle_request(*diary, "/api/films", "POST", body, opened);
        }
        return Addition{stored && stored->has_value(), disk.operations() - before, while_reading};
    };
    auto is_new = [&](const Json& after) {
        // The added film's ID is not known here, so it is erased from a copy before the comparison
        // with body. All else is exact: three films, a and b first and unchanged, and the same
        // history. member comes first because after may be an error string from reopen_and_load.
        const Json* films = member(after, "films");
        if (!films || films->size() != 3 || !same_json((*films)[0], old_archive["films"][0]) ||
            !same_json((*films)[1], old_archive["films"][1]))
            return false;
        Json added = (*films)[2];
        added.erase("id");
        return same_json(added, body) && same_json(after["recommendations"], old_archive["recommendations"]);
    };

    FaultDisk clean = base;
    auto [stored, total, while_reading] = add(clean, FaultDisk::Fault::fail, 0);
    // The clean run must take the first way. Had it gone on to the general one, total would count
    // the operations of both.
    ASSERT_TRUE(stored && while_reading);
    {
        platform::ScopedFileSystem scope(clean);
        ASSERT_TRUE(is_new(reopen_and_load()));
        EXPECT_EQ(*clean.read_file(backup), to_json_file_text(old_archive));
    }
    const std::string backup_before = *base.read_file(backup);
    for (auto fault : {FaultDisk::Fault::fail, FaultDisk::Fault::crash}) {
        for (int at = 1; at <= total; ++at) {
            std::string label = std::string(fault == FaultDisk::Fault::crash ? "crash" : "failure") + " at " +
                                std::to_string(at) + " of " + std::to_string(total);
            FaultDisk disk = base;
            auto addition = add(disk, fault, at);
            if (fault == FaultDisk::Fault::fail && !addition.stored) {
                // Asked only after a plain failure, where the code goes on running and can tidy
                // up; after a loss of power nothing is left running to remove the file.
                EXPECT_FALSE(disk.entry_exists(page + ".tmp")) << label;
            }
            if (fault == FaultDisk::Fault::crash) disk.crash();
            disk.clear_fault();
            platform::ScopedFileSystem scope(disk);
            Json after = reopen_and_load();
            EXPECT_TRUE(same_json(after, old_archive) || is_new(after)) << label << ": " << after.dump();
            if (addition.stored) {
                EXPECT_TRUE(is_new(after)) << label;
            }
            auto kept = disk.read_file(backup);
            ASSERT_TRUE(kept.has_value()) << label;
            EXPECT_TRUE(*kept == backup_before || same_json(*parse_json(*kept), old_archive)) << label;
            expect_diary_still_works(label);
        }
    }
}

// Two accidents follow each other, one in the save and one in the opening that repairs it. Only
// crashes that leave a journal are followed up. From then on the new diary is the one right
// answer, and the old one is not accepted, because the journal must survive until the recovery is
// complete.
TEST_F(CrashSafety, CrashDuringRecoveryIsRecoveredAgain) {
    int total = operations_of_a_save();
    int journals_checked = 0;
    // total includes the website build, which is not run here, so the highest positions can lie
    // beyond the end of the save. They are skipped like any other position that leaves no journal.
    for (int at = 1; at <= total; ++at) {
        FaultDisk crashed = base;
        {
            platform::ScopedFileSystem scope(crashed);
            auto diary = open_diary(home, site);
            crashed.inject(FaultDisk::Fault::crash, at);
            (void)store_archive(*diary, new_archive);
            crashed.crash();
            if (!crashed.entry_exists("/home/ann/.local/share/Filmwick/diaries/" + folder_key(site) + "/pending.json"))
                continue;
        }
        ++journals_checked;
        // Count the recovery's own operations, then crash at each of them.
        int recovery_steps = 0;
        {
            FaultDisk disk = crashed;
            platform::ScopedFileSystem scope(disk);
            ASSERT_TRUE(open_diary(home, site).has_value());
            // The copy takes over the operation count of crashed, so that count is subtracted to
            // get the steps of the recovery alone.
            recovery_steps = disk.operations() - crashed.operations();
        }
        for (int again = 1; again <= recovery_steps; ++again) {
            std::string label = "crash at " + std::to_string(at) + ", then at " + std::to_string(again) + " of recovery";
            FaultDisk disk = crashed;
            platform::ScopedFileSystem scope(disk);
            disk.inject(FaultDisk::Fault::crash, again);
            (void)open_diary(home, site);
            disk.crash();
            EXPECT_TRUE(same_json(reopen_and_load(), new_archive)) << label;
            expect_diary_still_works(label);
        }
    }
    // Without this the test would pass even if no crash had left a journal to recover from.
    EXPECT_GT(journals_checked, 0);
}

}  // namespace
}  // namespace filmwick
