// The real binary in its headless mode, on temporary folders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/instance.h"
#include "support/binary.h"

namespace filmwick::testing {
namespace {

TEST(HeadlessMode, WritesDataThenOkAndExitsZero) {
    BinaryWorld world;
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    EXPECT_EQ(world.response(),
              "{\n  \"data\": {\n    \"films\": [],\n    \"recommendations\": [],\n    \"version\": 1\n  },\n"
              "  \"ok\": true\n}");
    // The first start made the whole diary.
    EXPECT_EQ(read_file(world.site + "/films.js"), "window.FILMS = [];\n");
    EXPECT_EQ(read_file(world.home + "/settings.json"),
              "{\n  \"author\": \"\",\n  \"codePath\": \"\",\n  \"editorSort\": \"needs-note\",\n  \"websiteFolder\": \"" +
                  world.site + "\"\n}");
}

TEST(HeadlessMode, FailedRequestWritesErrorThenOkAndExitsOne) {
    struct Case {
        const char* request;
        const char* error;
    };
    for (const Case& c : {
             Case{R"({"route": "/api/nothing"})", "Unknown diary operation"},
             Case{"[]", "Missing route"},
             Case{R"("text")", "Missing route"},
             Case{R"({"route": 7})", "Missing route"},
             Case{R"({"route": "/api/settings", "method": "get"})", "Unknown diary operation"},
         }) {
        BinaryWorld world;
        EXPECT_EQ(world.request(c.request), 1) << c.request;
        EXPECT_EQ(world.response(), std::string("{\n  \"error\": \"") + c.error + "\",\n  \"ok\": false\n}")
            << c.request;
    }
}

TEST(HeadlessMode, MethodThatIsNoTextRunsAsGetAndByteOrderMarksAreSkipped) {
    BinaryWorld world;
    EXPECT_EQ(world.request("\xEF\xBB\xBF\xEF\xBB\xBF{\"route\": \"/api/settings\", \"method\": 5}"), 0);
    EXPECT_NE(world.response().find("\"editorSort\": \"needs-note\""), std::string::npos);
}

TEST(HeadlessMode, RefusesBeforeRunningWhenArgumentsOrRequestFileAreWrong) {
    BinaryWorld world;
    write_file(world.root / "req.json", R"({"route": "/api/archive"})");
    write_file(world.root / "bad.json", "{\"route\": ");
    write_file(world.root / "latin1.json", "{\"route\": \"caf\xE9\"}");
    write_file(world.root / "out.json", "earlier");
    for (const std::vector<std::string>& arguments : {
             std::vector<std::string>{"--diary-command"},
             {"--diary-command", "req.json"},
             {"--diary-command", "req.json", "--output"},
             {"--diary-command", "--output", "out.json"},
             {"--diary-command", "missing.json", "--output", "out.json"},
             {"--diary-command", "bad.json", "--output", "out.json"},
             {"--diary-command", "latin1.json", "--output", "out.json"},
         }) {
        EXPECT_EQ(world.run(arguments), 1) << arguments.size();
        EXPECT_EQ(world.response(), "earlier");
    }
    // Without --output the request is not run: not even the diary is made.
    EXPECT_FALSE(exists(world.site + "/films.js"));
}

TEST(HeadlessMode, OutputMayStandAnywhereAfterTheRequestFile) {
    BinaryWorld world;
    write_file(world.root / "req.json", R"({"route": "/api/website"})");
    EXPECT_EQ(world.run({"--diary-command", "req.json", "--verbose", "--output", "sub/out.json", "--output", "x"}), 0);
    EXPECT_NE(read_file(world.root / "sub/out.json").find("\"standalone\": true"), std::string::npos);
}

TEST(HeadlessMode, StartFailureIsTheResponseOfTheRequest) {
    BinaryWorld world;
    write_file(world.home + "/settings.json", R"({"websiteFolder": "/x", "editorSort": "title", "codePath": ""})");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "{\n  \"error\": \"Keep the author name under 80 characters.\",\n  \"ok\": false\n}");
}

TEST(HeadlessMode, DiaryCommandElsewhereMakesAFailingEditorStartSilent) {
    BinaryWorld world;
    write_file(world.home + "/settings.json", "not json");
    // The second entry is not the flag, so this is the editor's start; it
    // fails, and the flag later in the list ends it silently with 1.
    EXPECT_EQ(world.run({"--other", "--diary-command"}), 1);
}

TEST(HeadlessMode, GuardThatCannotBeCreatedRefusesTheCommand) {
    BinaryWorld world;
    // A runtime folder that cannot exist: the lock file cannot be made.
    write_file(world.root / "not-a-folder", "");
    world.runtime = world.root / "not-a-folder/run";
    write_file(world.root / "out.json", "earlier");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "earlier");
    EXPECT_FALSE(exists(world.site + "/films.js"));
}

TEST(HeadlessMode, SecondCommandIsRefusedWhileTheGuardIsHeld) {
    BinaryWorld world;
    setenv("XDG_RUNTIME_DIR", world.runtime.c_str(), 1);
    auto guard = platform::acquire_instance_guard();
    ASSERT_TRUE(guard.has_value());
    write_file(world.root / "out.json", "earlier");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "earlier");
}

// A diary command never loads the window's libraries: the film agent would
// pay for GTK and WebKit on every run. The loader's own trace shows what the
// process loaded, including anything opened later with dlopen.
TEST(HeadlessMode, DiaryCommandLoadsNoWindowLibrary) {
    BinaryWorld world;
    std::string trace = world.root / "loader";
    setenv("LD_DEBUG", "files", 1);
    setenv("LD_DEBUG_OUTPUT", trace.c_str(), 1);
    int code = world.request(R"({"route": "/api/archive"})");
    unsetenv("LD_DEBUG");
    unsetenv("LD_DEBUG_OUTPUT");
    ASSERT_EQ(code, 0);

    std::string loaded;
    for (const auto& entry : std::filesystem::directory_iterator(world.root.path()))
        if (entry.path().filename().string().starts_with("loader")) loaded += read_file(entry.path().string());
    // The trace works: the C library is loaded by every program.
    ASSERT_NE(loaded.find("libc.so"), std::string::npos) << loaded;
    for (const char* library : {"libgtk-3", "libgdk-3", "libwebkit2gtk", "libjavascriptcoregtk", "filmwick-window"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
}

}  // namespace
}  // namespace filmwick::testing
