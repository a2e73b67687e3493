#include <gtest/gtest.h>

#include <filesystem>

#include "diary/archive.h"
#include "diary/disk.h"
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

const std::string not_empty_text =
    "This folder already has files but no films.js diary. Choose an empty folder or existing diary.";

Json film(const std::string& id, const std::string& title) {
    return {{"id", id}, {"title", title}, {"type", "film"}, {"feeling", "liked"}, {"note", "a note"}};
}

Json archive_of(std::initializer_list<Json> films, Json recommendations = Json::array()) {
    return {{"version", 1}, {"films", Json(films)}, {"recommendations", std::move(recommendations)}};
}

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
            if (entry.ends_with('/'))
                std::filesystem::create_directories(site + "/" + entry);
            else
                testing::write_file(site + "/" + entry, "x");
        }
        auto diary = open_diary(root / "home", site);
        if (c.becomes_diary) {
            EXPECT_TRUE(diary.has_value()) << diary.error();
            EXPECT_EQ(testing::read_file(site + "/films.js"), "window.FILMS = [];\n");
        } else {
            EXPECT_EQ(diary.has_value() ? "opened" : diary.error(), not_empty_text) << c.entries[0];
            EXPECT_FALSE(testing::exists(site + "/films.js"));
            EXPECT_FALSE(testing::exists(site + "/images") && c.entries[0] != "images/");
        }
    }
}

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

TEST(StoreArchive, RefusesWhatCouldNotBeReadBackAndWritesNothing) {
    TestDiary test;
    Json duplicate = archive_of({film("a", "One"), film("a", "Two")});
    Json no_history = archive_of({film("a", "One")}, nullptr);
    Json bad_film = archive_of({film("a", "")});
    Json no_films = {{"recommendations", Json::array()}};
    EXPECT_EQ(store_archive(test.diary, duplicate).error(), "Each film must have a unique valid ID.");
    EXPECT_EQ(store_archive(test.diary, no_history).error(), "Invalid recommendation history.");
    EXPECT_EQ(store_archive(test.diary, bad_film).error(), "Add a title (up to 200 characters).");
    EXPECT_EQ(store_archive(test.diary, no_films).error(),
              "invalid type at line 1, column 1: expected an array of films, found null");
    EXPECT_EQ(testing::read_file(test.site + "/films.js"), "window.FILMS = [];\n");
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
}

TEST(StoreArchive, HandEditedBrokenDiaryIsNotSavedOver) {
    TestDiary test;
    testing::write_file(test.site + "/films.js", "window.FILMS = [{}];");
    EXPECT_EQ(store_archive(test.diary, archive_of({film("a", "One")})).error(), "Add a title (up to 200 characters).");
    EXPECT_EQ(testing::read_file(test.site + "/films.js"), "window.FILMS = [{}];");
}

TEST(Journal, NextRequestFinishesAnInterruptedSaveFirst) {
    TestDiary test;
    Json pending = archive_of({film("p", "Pending")}, Json::array({{{"id", "r"}, {"status", "skipped"}}}));
    testing::write_file(test.private_path() + "/pending.json", to_json_file_text(pending));
    auto settings = handle_request(test.diary, "/api/settings", "GET", nullptr);
    ASSERT_TRUE(settings.has_value());
    EXPECT_FALSE(testing::exists(test.private_path() + "/pending.json"));
    EXPECT_TRUE(same_json(*load_archive(test.diary), pending));
}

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

// The heart of the store: whatever write, flush, rename or removal of a save
// fails or loses power, the next start sees the old diary or the new one,
// never a mixture, and the diary keeps working.
class CrashSafety : public ::testing::Test {
protected:
    const std::string home = "/home/ann/.local/share/Filmwick";
    const std::string site = "/home/ann/Diary";
    FaultDisk base;
    Json old_archive = archive_of({film("a", "Old one"), film("b", "Old two")},
                                  Json::array({{{"id", "r1"}, {"status", "skipped"}, {"title", "Old pick"}}}));
    Json new_archive = archive_of({film("a", "Old one"), film("c", "New & <three>")},
                                  Json::array({{{"id", "r1"}, {"status", "watched"}, {"title", "Old pick"}}}));

    void SetUp() override {
        platform::ScopedFileSystem scope(base);
        auto diary = open_diary(home, site);
        ASSERT_TRUE(diary.has_value()) << diary.error();
        ASSERT_TRUE(store_archive(*diary, old_archive).has_value());
    }

    // Opens the diary afresh, as the next start would, and answers what it holds.
    Json reopen_and_load() {
        auto diary = open_diary(home, site);
        if (!diary) return "open failed: " + diary.error();
        auto loaded = load_archive(*diary);
        return loaded ? *loaded : Json("load failed: " + loaded.error());
    }

    // After the accident the diary must still take a save of its own.
    void expect_diary_still_works(const std::string& label) {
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
    ASSERT_GT(total, 10);
    for (auto fault : {FaultDisk::Fault::fail, FaultDisk::Fault::crash}) {
        for (int at = 1; at <= total; ++at) {
            std::string label = std::string(fault == FaultDisk::Fault::crash ? "crash" : "failure") + " at " +
                                std::to_string(at) + " of " + std::to_string(total);
            FaultDisk disk = base;
            platform::ScopedFileSystem scope(disk);
            auto diary = open_diary(home, site);
            ASSERT_TRUE(diary.has_value()) << label;
            disk.inject(fault, at);
            auto stored = store_archive(*diary, new_archive);
            update_website(*diary);
            if (fault == FaultDisk::Fault::crash) disk.crash();
            disk.clear_fault();

            Json after = reopen_and_load();
            bool is_old = same_json(after, old_archive);
            bool is_new = same_json(after, new_archive);
            EXPECT_TRUE(is_old || is_new) << label << ": " << after.dump();
            // A save that reported success survives any later crash.
            if (stored) {
                EXPECT_TRUE(is_new) << label;
            }
            expect_diary_still_works(label);
        }
    }
}

TEST_F(CrashSafety, CrashDuringRecoveryIsRecoveredAgain) {
    int total = operations_of_a_save();
    int journals_checked = 0;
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
    EXPECT_GT(journals_checked, 0);
}

}  // namespace
}  // namespace filmwick
