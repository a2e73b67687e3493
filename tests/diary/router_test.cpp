/*
 * Sends routes, methods and JSON bodies to handle_request on a test diary and checks both the
 * answers and what they leave in memory and on disk. The fixture stores one film before each test,
 * so the expected counts start from one. Tests that care only about success or the error text go
 * through answer, while those that need the returned JSON call handle_request themselves. Several
 * tests first spoil a file or folder of the website, which shows which routes read the diary and
 * what state survives a failed build.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/settings.h"
#include "diary/router.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::TestDiary;

// The lower-case id matters: the routing table asks for F1 as well and expects it not to be found.
Json stored_film() {
    return {{"id", "f1"}, {"title", "Heat"}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}};
}

class Router : public ::testing::Test {
protected:
    TestDiary test;

    void SetUp() override {
        Json archive = empty_archive();
        archive["films"].push_back(stored_film());
        ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    }

    // Folds success into "ok" and drops the returned JSON, so one string comparison covers both
    // outcomes. Without data the request carries a JSON null.
    std::string answer(const std::string& route, const std::string& method, Json data = nullptr) {
        auto response = handle_request(test.diary, route, method, std::move(data));
        return response ? "ok" : response.error();
    }
};

TEST_F(Router, MatchesInItsOrderWithItsTexts) {
    struct Case {
        const char* method;
        const char* route;
        const char* outcome;
    };
    // The rows pin the order of the checks. Fixed routes match by exact case and without a
    // trailing slash. Under /api/films/ the film is looked up before the method is judged, so GET
    // on nope answers "Film not found" but GET on f1 answers "Unknown operation". Under
    // /api/recommendations/ an unsupported method is refused even though no recommendation is
    // stored.
    for (const Case& c : {
             Case{"GET", "/api/archive", "ok"},
             Case{"GET", "/api/settings", "ok"},
             Case{"GET", "/api/website", "ok"},
             Case{"POST", "/api/website", "ok"},
             Case{"get", "/api/archive", "Unknown diary operation"},
             Case{"GET", "/api/Archive", "Unknown diary operation"},
             Case{"GET", "/api/archive/", "Unknown diary operation"},
             Case{"GET", "/api/backup", "Unknown diary operation"},
             Case{"GET", "", "Unknown diary operation"},
             Case{"GET", "/api/films", "Unknown diary operation"},
             Case{"GET", "/api/website/preview", "Unknown diary operation"},
             Case{"GET", "/api/website/open-code", "Unknown diary operation"},
             Case{"PATCH", "/api/films/", "Film not found"},
             Case{"DELETE", "/api/films/F1", "Film not found"},
             Case{"GET", "/api/films/nope", "Film not found"},
             Case{"GET", "/api/films/f1", "Unknown operation"},
             Case{"POST", "/api/films/f1", "Unknown operation"},
             Case{"DELETE", "/api/recommendations/anything", "Unknown operation"},
             Case{"GET", "/api/recommendations/", "Unknown operation"},
         })
        EXPECT_EQ(answer(c.route, c.method), c.outcome) << c.method << " " << c.route;
}

TEST_F(Router, ReadsTheDiaryBeforeUnknownRoutesButNotBeforeFixedOnes) {
    // The array is opened and never closed, so any load of the films fails. An unknown route then
    // reports that failure instead of "Unknown diary operation", while settings and website status
    // still answer because they don't need the films.
    testing::write_file(test.site + "/films.js", "window.FILMS = [");
    EXPECT_EQ(answer("/api/films", "GET"), "Invalid films.js terminator");
    EXPECT_EQ(answer("/api/nothing", "GET"), "Invalid films.js terminator");
    EXPECT_EQ(answer("/api/settings", "GET"), "ok");
    EXPECT_EQ(answer("/api/website", "GET"), "ok");
    EXPECT_EQ(answer("/api/archive", "GET"), "Invalid films.js terminator");
}

TEST_F(Router, WebsiteStatusAndRebuild) {
    auto status = handle_request(test.diary, "/api/website", "GET", nullptr);
    ASSERT_TRUE(status.has_value());
    // The whole object is compared, so an added, missing or renamed member fails here. The error
    // is a JSON null, not an absent member, while no failure is recorded.
    EXPECT_EQ(*status, (Json{{"backupFolder", test.private_path() + "/backups"},
                             {"dataFile", test.site + "/films.js"},
                             {"error", nullptr},
                             {"path", test.site},
                             {"standalone", true}}));

    auto rebuilt = handle_request(test.diary, "/api/website", "POST", nullptr);
    ASSERT_TRUE(rebuilt.has_value()) << rebuilt.error();
    EXPECT_EQ(*rebuilt, (Json{{"entries", 1}, {"path", test.site}}));
    EXPECT_NE(testing::read_file(test.site + "/index.html").find("<h2 class=\"card-title\">Heat</h2>"),
              std::string::npos);
}

TEST_F(Router, RebuildFailureIsAnsweredAndLeavesTheRecordedErrorAlone) {
    // Set by hand so the two outcomes can be told apart: a failed rebuild reports its own error to
    // the caller and keeps this text, and a successful one clears it.
    test.diary.website_error = "an earlier failure";
    // A file where the images folder belongs makes every build fail.
    std::filesystem::remove_all(test.site + "/images");
    testing::write_file(test.site + "/images", "");
    EXPECT_EQ(answer("/api/website", "POST"), "File exists (os error 17)");
    EXPECT_EQ(test.diary.website_error, "an earlier failure");

    std::filesystem::remove(test.site + "/images");
    EXPECT_EQ(answer("/api/website", "POST"), "ok");
    EXPECT_FALSE(test.diary.website_error.has_value());
}

TEST_F(Router, RecordedBuildFailureShowsInTheStatusUntilABuildSucceeds) {
    std::filesystem::remove(test.site + "/index.html");
    // A directory with something in it now stands where the page belongs, so the page can't be
    // written. Removing it later takes remove_all, since a plain remove fails on a directory that
    // isn't empty.
    std::filesystem::create_directories(test.site + "/index.html/blocked");
    // Opening the diary still succeeds when its website can't be built; the failure is kept in the
    // diary and shown by the status route.
    auto reopened = open_diary(test.home, test.site);
    ASSERT_TRUE(reopened.has_value()) << reopened.error();
    test.diary = std::move(*reopened);
    auto status = handle_request(test.diary, "/api/website", "GET", nullptr);
    EXPECT_EQ(status->at("error"), "Is a directory (os error 21)");

    std::filesystem::remove_all(test.site + "/index.html");
    ASSERT_EQ(answer("/api/website", "POST"), "ok");
    EXPECT_EQ(handle_request(test.diary, "/api/website", "GET", nullptr)->at("error"), nullptr);
}

TEST_F(Router, SettingsChangeFailsWhenTheNewWebsiteCannotBeBuilt) {
    Settings before = test.diary.settings;
    std::string other = test.root / "other";
    // A films.js makes the folder acceptable as an existing diary, so the change gets as far as
    // the build, where the directory named style.css stops it. Both the settings in memory and
    // settings.json must then still name the old folder.
    testing::write_file(other + "/films.js", "window.FILMS = [];\n");
    std::filesystem::create_directories(other + "/style.css/blocked");
    Json form = {{"websiteFolder", other}, {"editorSort", "title"}, {"codePath", ""}, {"author", ""}};
    EXPECT_EQ(answer("/api/settings", "PATCH", form), "Is a directory (os error 21)");
    EXPECT_EQ(test.diary.settings, before);
    EXPECT_EQ(testing::read_file(test.home + "/settings.json").find(other), std::string::npos);
}

TEST_F(Router, SettingsChangeSwitchesDiaryAndHistoryAndBack) {
    std::string first = test.site;
    // Nothing has created this folder yet. The change has to set up an empty diary and a page
    // there, and later loads must follow the new folder.
    std::string second = test.root / "second";
    Json form = {{"websiteFolder", second}, {"editorSort", "best-liked"}, {"codePath", ""}, {"author", "Ann"}};
    auto changed = handle_request(test.diary, "/api/settings", "PATCH", form);
    ASSERT_TRUE(changed.has_value()) << changed.error();
    EXPECT_EQ(changed->at("websiteFolder"), second);
    EXPECT_EQ(testing::read_file(second + "/films.js"), "window.FILMS = [];\n");
    EXPECT_NE(testing::read_file(second + "/index.html").find("<span>by Ann</span>"), std::string::npos);
    EXPECT_NE(testing::read_file(test.home + "/settings.json").find(second), std::string::npos);
    EXPECT_TRUE(load_archive(test.diary)->at("films").empty());

    // Only the folder changes back. Finding one film again shows that the switch left the first
    // diary's contents in place.
    form["websiteFolder"] = first;
    ASSERT_TRUE(handle_request(test.diary, "/api/settings", "PATCH", form).has_value());
    EXPECT_EQ(load_archive(test.diary)->at("films").size(), 1u);
}

TEST_F(Router, RefusedSettingsChangeKeepsTheOldSettings) {
    Settings before = test.diary.settings;
    std::string occupied = test.root / "occupied";
    testing::write_file(occupied + "/notes.txt", "mine");
    struct Case {
        Json form;
        const char* error;
    };
    // Each form spoils one thing: a folder with foreign files, no folder, no sort. The last one
    // names a usable folder, so only the sort can be refused.
    for (const Case& c : {
             Case{{{"websiteFolder", occupied}, {"editorSort", "title"}, {"author", ""}},
                  "This folder already has files but no films.js diary. Choose an empty folder or existing diary."},
             Case{{{"editorSort", "title"}, {"author", ""}}, "Enter a full absolute folder path."},
             Case{{{"websiteFolder", test.root / "x"}, {"author", ""}}, "Choose a valid editor sort."},
         }) {
        EXPECT_EQ(answer("/api/settings", "PATCH", c.form), c.error);
        EXPECT_EQ(test.diary.settings, before);
    }
    EXPECT_EQ(testing::read_file(occupied + "/notes.txt"), "mine");
    EXPECT_FALSE(testing::exists(occupied + "/films.js"));
}

TEST_F(Router, RefusesANewFilmOrRecommendationWhoseStoredFormIsOverTheLimit) {
    Json film{{"title", "Big"}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}};
    Json recommendation{{"title", "Ran"},
                        {"year", 1985},
                        {"reason", "r"},
                        {"synopsis", "s"},
                        {"sources", {{{"title", "IMDb"}, {"url", "https://www.imdb.com/title/tt0089881/"}}}}};
    // The body is taken by value, so the shared film and recommendation stay small for the next
    // row. Padding of exactly the limit is too much because the other members add to it; 1000
    // bytes less leaves room for them.
    auto with_extra = [](Json body, std::size_t size) {
        body["extra"] = std::string(size, 'x');
        return body;
    };
    struct Case {
        const char* route;
        Json body;
        const char* outcome;
    };
    for (const Case& c : {
             Case{"/api/films", with_extra(film, max_stored_entry_bytes), "A film takes more than 100 KB when stored."},
             Case{"/api/films", with_extra(film, max_stored_entry_bytes - 1000), "ok"},
             Case{"/api/recommendations", with_extra(recommendation, max_stored_entry_bytes),
                  "A recommendation takes more than 100 KB when stored."},
             Case{"/api/recommendations", with_extra(recommendation, max_stored_entry_bytes - 1000), "ok"},
         })
        EXPECT_EQ(answer(c.route, "POST", c.body), c.outcome) << c.route;
    auto archive = load_archive(test.diary);
    // One film from SetUp plus the one accepted here. The refused entries must not have been
    // stored.
    EXPECT_EQ(archive->at("films").size(), 2u);
    EXPECT_EQ(archive->at("recommendations").size(), 1u);
}

}  // namespace
}  // namespace filmwick
