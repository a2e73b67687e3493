// The two desktop requests: VS Code started on the website folder, and the
// preview opened with the default program; every other request goes on to
// the router.
#include "main/desktop_actions.h"

#include <gtest/gtest.h>
#include <glib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/binary.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
public:
    // Reads the old value before changing anything and copies it into a string, since setenv may
    // invalidate the pointer getenv returned. Passing std::nullopt removes the variable, which
    // differs from setting it to an empty text.
    ScopedEnvironment(const char* name, const std::optional<std::string>& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was unset before leaves old_ empty, so it is unset again rather than
    // restored as an empty text.
    ~ScopedEnvironment() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Holds the pointer, not a copy, so the name must outlive the object. The callers here pass
    // string literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The owner_all mode lets the user who runs the tests start the script; a plain write_file leaves
// that step out, which the "Permission denied" test relies on.
void write_program(const std::string& path, const std::string& script) {
    write_file(path, script);
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// A stand-in for VS Code that writes its arguments, one a line, to a file.
void write_fake_code(const std::string& path, const std::string& record) {
    // The text goes to a .tmp file that is then renamed, so a test polling for the record never
    // sees it half written. The script calls /bin/mv by its full path because the tests replace
    // PATH with folders that have no mv.
    write_program(path, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && /bin/mv '" + record + ".tmp' '" +
                            record + "'\n");
}

// Makes a small program the default for `mime` in the folders GIO reads
// under root (XDG_DATA_HOME root/data, XDG_CONFIG_HOME root/config); the
// program notes what it was given in root/opened.
void install_default_program(const TempFolder& root, const std::string& name, const std::string& mime) {
    // The full path goes into the Exec line below, so starting the program does not depend on
    // PATH.
    std::string program = root / name;
    write_program(program, "#!/bin/sh\nprintf '%s\\n' \"$1\" > '" + root / "opened.tmp" + "' && /bin/mv '" +
                               root / "opened.tmp" + "' '" + root / "opened" + "'\n");
    // The %u in Exec stands for a single address or path, which arrives in the script as $1.
    write_file(root / ("data/applications/" + name + ".desktop"),
               "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + program + " %u\nMimeType=" + mime +
                   ";\nNoDisplay=true\n");
    // The default is named by its desktop file, so this entry must match the file name written
    // under data/applications above.
    write_file(root / "config/mimeapps.list", "[Default Applications]\n" + mime + "=" + name + ".desktop\n");
}

// The started program runs detached; wait for what it writes.
std::string wait_for_file(const std::string& path) {
    // Polls every 25 ms for at most 400 rounds, about 10 seconds, and stops as soon as the file is
    // there. Checking for mere existence is enough because the scripts rename a finished file into
    // place.
    for (int round = 0; round < 400 && !exists(path); ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    return read_file(path);
}

TEST(DesktopActions, CandidatesAreCodePathAloneOrEachPathFolderThenTheUsualPlaces) {
    struct Case {
        const char* code_path;
        std::optional<std::string> path;
        std::vector<std::string> candidates;
    };
    // A set code path shuts out PATH altogether. In the third case "/usr/local/bin/::/bin/" splits
    // into two folders and an empty part: the empty part gives no candidate, and the trailing
    // slashes are not doubled in "/usr/local/bin/code". Without PATH the two fixed places remain.
    for (const Case& c : {
             Case{"/opt/vscode/code", "/usr/bin:/bin", {"/opt/vscode/code"}},
             Case{"", "/usr/bin:/bin",
                  {"/usr/bin/code", "/bin/code", "/usr/share/code/bin/code", "/snap/bin/code"}},
             Case{"", "/usr/local/bin/::/bin/",
                  {"/usr/local/bin/code", "/bin/code", "/usr/share/code/bin/code", "/snap/bin/code"}},
             Case{"", std::nullopt, {"/usr/share/code/bin/code", "/snap/bin/code"}},
         }) {
        // Must come before code_candidates, whose result depends on PATH. The old value returns at
        // the end of each round, so the cases do not affect one another.
        ScopedEnvironment path("PATH", c.path);
        Settings settings{.website_folder = "", .editor_sort = "", .code_path = c.code_path, .author = ""};
        EXPECT_EQ(code_candidates(settings), c.candidates) << c.code_path;
    }
}

TEST(DesktopActions, OpenCodeStartsTheFirstExistingCandidateWithTheWebsiteFolder) {
    TestDiary world;
    write_fake_code(world.root / "first/code", world.root / "first.args");
    write_fake_code(world.root / "second/code", world.root / "second.args");
    // A folder called code exists under the right name but is no program, so the search has to
    // pass over it.
    std::filesystem::create_directories(world.root / "folder-named-code/code");
    // The order matters: a folder that does not exist, one whose code is itself a folder, then two
    // with working programs. The search must skip two entries and stop at the third.
    ScopedEnvironment path("PATH", world.root / "empty" + ":" + world.root / "folder-named-code" + ":" +
                                       world.root / "first" + ":" + world.root / "second");
    auto outcome = dispatch_request(world.diary, "/api/website/open-code", "POST", nullptr);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Json({{"opened", true}}));
    // The script writes one argument a line, so this pins both the arguments and their order: the
    // new-window switch, then the website folder.
    EXPECT_EQ(wait_for_file(world.root / "first.args"), "--new-window\n" + world.site + "\n");
    // Looked at after the first program has left its record, so the request has already made its
    // choice.
    EXPECT_FALSE(exists(world.root / "second.args"));
}

TEST(DesktopActions, ASetCodePathIsTheOnlyCandidate) {
    TestDiary world;
    write_fake_code(world.root / "on-path/code", world.root / "on-path.args");
    write_fake_code(world.root / "chosen/code", world.root / "chosen.args");
    // PATH offers a working program throughout this test, so a fallback to it would leave
    // on-path.args behind.
    ScopedEnvironment path("PATH", world.root / "on-path");

    // The setting is changed in the diary between requests, and the next request must already use
    // it.
    world.diary.settings.code_path = world.root / "chosen/code";
    ASSERT_TRUE(dispatch_request(world.diary, "/api/website/open-code", "POST", nullptr));
    EXPECT_EQ(wait_for_file(world.root / "chosen.args"), "--new-window\n" + world.site + "\n");

    // A set path that does not exist ends in an error instead of a search through PATH.
    world.diary.settings.code_path = world.root / "missing/code";
    EXPECT_EQ(dispatch_request(world.diary, "/api/website/open-code", "POST", nullptr),
              std::unexpected(std::string("VS Code was not found. Set the path to the code program in Settings.")));
    EXPECT_FALSE(exists(world.root / "on-path.args"));
}

TEST(DesktopActions, ACandidateThatCannotStartFailsWithTheSystemsText) {
    TestDiary world;
    // Written without execute permission. The file exists and so passes as a candidate, and the
    // failure comes from trying to start it.
    write_file(world.root / "bin/code", "not a program");
    world.diary.settings.code_path = world.root / "bin/code";
    auto outcome = dispatch_request(world.diary, "/api/website/open-code", "POST", nullptr);
    ASSERT_FALSE(outcome);
    // Looks for the system's words anywhere in the error, leaving the text around them open.
    EXPECT_NE(outcome.error().find("Permission denied"), std::string::npos) << outcome.error();
}

TEST(DesktopActions, OtherMethodsAndRoutesGoToTheRouter) {
    TestDiary world;
    ScopedEnvironment path("PATH", std::nullopt);
    // Route and method must match exactly: "post" in lower case and "Preview" with a capital are
    // not the desktop requests. They reach the router, which does not know them either and answers
    // with its own error.
    for (auto [route, method] : {std::pair{"/api/website/open-code", "GET"}, std::pair{"/api/website/preview", "GET"},
                                 std::pair{"/api/website/open-code", "post"}, std::pair{"/api/website/Preview", "POST"}})
        EXPECT_EQ(dispatch_request(world.diary, route, method, nullptr),
                  std::unexpected(std::string("Unknown diary operation")))
            << route << " " << method;
    // A route the router does know shows that requests are passed on and not merely refused.
    EXPECT_EQ((*dispatch_request(world.diary, "/api/settings", "GET", nullptr))["websiteFolder"], world.site);
}

TEST(DesktopActions, PreviewRebuildsAndOpensTheIndexPageWithTheDefaultProgram) {
    TestDiary world;
    // GIO finds the default program for HTML through these folders.
    install_default_program(world.root, "viewer", "text/html");
    // Both folders must be in place before the request makes GIO look up the default program.
    ScopedEnvironment data("XDG_DATA_HOME", world.root / "data");
    ScopedEnvironment config("XDG_CONFIG_HOME", world.root / "config");
    // With the page removed first, finding it after the request proves that the preview built it
    // again.
    std::filesystem::remove(world.site + "/index.html");

    auto outcome = dispatch_request(world.diary, "/api/website/preview", "POST", nullptr);
    ASSERT_TRUE(outcome) << outcome.error();
    EXPECT_EQ(*outcome, Json({{"path", world.site + "/index.html"}}));
    EXPECT_TRUE(exists(world.site + "/index.html"));
    // GIO hands the program the file's address or, for a local file, its path.
    gchar* address = g_filename_to_uri((world.site + "/index.html").c_str(), nullptr, nullptr);
    // The viewer runs on its own, so its record can appear after the request has returned.
    std::string opened = wait_for_file(world.root / "opened");
    EXPECT_TRUE(opened == std::string(address) + "\n" || opened == world.site + "/index.html\n") << opened;
    // g_filename_to_uri returns newly allocated text that the caller has to free.
    g_free(address);
}

// Through the real binary: GIO reads the default programs once per process,
// so a test in this process would see the associations of an earlier one.
TEST(DesktopActions, OpenFolderHandsTheWebsiteFolderToTheFileManager) {
    BinaryWorld world;
    // The file manager GIO finds for folders.
    install_default_program(world.root, "files", "inode/directory");
    // Set before the request so that the binary it starts inherits them.
    ScopedEnvironment data("XDG_DATA_HOME", world.root / "data");
    ScopedEnvironment config("XDG_CONFIG_HOME", world.root / "config");

    ASSERT_EQ(world.request(R"({"route": "/api/website/open-folder", "method": "POST"})"), 0) << world.response();
    // A response that does not parse becomes a null value, so the comparison fails with a message
    // instead of dereferencing an empty result.
    EXPECT_EQ(parse_json(world.response()).value_or(Json()), Json({{"data", {{"path", world.site}}}, {"ok", true}}));
    gchar* address = g_filename_to_uri(world.site.c_str(), nullptr, nullptr);
    std::string opened = wait_for_file(world.root / "opened");
    EXPECT_TRUE(opened == std::string(address) + "\n" || opened == world.site + "\n") << opened;
    g_free(address);
}

TEST(DesktopActions, ChoosersAndPosterImportNeedTheWindow) {
    TestDiary world;
    // Both routes are refused with the same text when dispatched without a window, whatever the
    // data says.
    for (const char* route : {"/api/desktop/choose-path", "/api/desktop/poster"})
        EXPECT_EQ(dispatch_request(world.diary, route, "POST", Json{{"purpose", "poster"}}),
                  std::unexpected(std::string("This needs the desktop editor.")))
            << route;
    // The refusal must come before any poster is written.
    EXPECT_FALSE(exists(world.private_path() + "/original-images/poster.jpg"));
}

}  // namespace
}  // namespace filmwick::testing
