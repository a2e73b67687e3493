// The real binary in its headless mode, on temporary folders.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <string>

#include "diary/disk.h"
#include "diary/locations.h"
#include "platform/instance.h"
#include "support/binary.h"

namespace filmwick::testing {
namespace {

// A request without a method is run as a read. The whole text is compared, so the sorted keys, the
// indent of two spaces and the absence of a final line break are all part of what callers may rely
// on.
TEST(HeadlessMode, WritesDataThenOkAndExitsZero) {
    BinaryWorld world;
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    EXPECT_EQ(world.response(),
              "{\n  \"data\": {\n    \"films\": [],\n    \"recommendations\": [],\n    \"version\": 1\n  },\n"
              "  \"ok\": true\n}");
    // The first start made the whole diary.
    EXPECT_EQ(read_file(world.site + "/films.js"), "window.FILMS = [];\n");
    // The settings file appears although the request asked only for the archive: opening the diary
    // writes the defaults, with the website folder this world was given.
    EXPECT_EQ(read_file(world.home + "/settings.json"),
              "{\n  \"author\": \"\",\n  \"codePath\": \"\",\n  \"editorSort\": \"needs-note\",\n  \"websiteFolder\": \"" +
                  world.site + "\"\n}");
}

TEST(HeadlessMode, FailedRequestWritesErrorThenOkAndExitsOne) {
    struct Case {
        const char* request;
        const char* error;
    };
    // The array and the bare string are valid JSON, so they reach the route check and fail there
    // like the numeric route. The last case names a real route, but "get" in lower case matches no
    // method.
    for (const Case& c : {
             Case{R"({"route": "/api/nothing"})", "Unknown diary operation"},
             Case{"[]", "Missing route"},
             Case{R"("text")", "Missing route"},
             Case{R"({"route": 7})", "Missing route"},
             Case{R"({"route": "/api/settings", "method": "get"})", "Unknown diary operation"},
         }) {
        BinaryWorld world;
        EXPECT_EQ(world.request(c.request), 1) << c.request;
        // The text after a failure has no "data" member, and "error" stands before "ok".
        EXPECT_EQ(world.response(), std::string("{\n  \"error\": \"") + c.error + "\",\n  \"ok\": false\n}")
            << c.request;
    }
}

// Opening repairs the website; a change builds it once, after it is stored.
// Whatever the request does, stored, refused or never routed, it leaves the
// website built from the diary as it stands after it.
TEST(HeadlessMode, EveryCommandLeavesTheWebsiteBuiltFromTheDiaryAfterIt) {
    struct Case {
        const char* request;
        int exit_code;
        // Says whether the page must show the card named by the tested request. Only the stored
        // request sets it; the refused one carries the same title but must leave no trace of it.
        bool has_new_card;
    };
    // The cases cover a stored change, a change with an invalid feeling, two changes of unknown
    // ids, two reads, an unknown route and a route that is not text.
    for (const Case& c : {
             Case{R"({"route": "/api/films", "method": "POST", "data": {"title": "New card", "type": "film",
                  "feeling": "liked", "note": ""}})", 0, true},
             Case{R"({"route": "/api/films", "method": "POST", "data": {"title": "New card", "type": "film",
                  "feeling": "wrong", "note": ""}})", 1, false},
             Case{R"({"route": "/api/films/missing", "method": "DELETE"})", 1, false},
             Case{R"({"route": "/api/recommendations/missing", "method": "PATCH", "data": {"status": "skipped"}})", 1,
                  false},
             Case{R"({"route": "/api/archive"})", 0, false},
             Case{R"({"route": "/api/website"})", 0, false},
             Case{R"({"route": "/api/nothing"})", 1, false},
             Case{R"({"route": 7})", 1, false},
         }) {
        // A new world for each case keeps the card stored by the first one from showing up in the
        // pages of the later ones.
        BinaryWorld world;
        ASSERT_EQ(world.request(R"({"route": "/api/films", "method": "POST", "data": {"title": "Old <card>",
                  "type": "film", "feeling": "loved", "note": ""}})"), 0);
        // The setup command has already built the website. Removing the page and spoiling the
        // script afterwards means that whatever is found below was written by the tested command,
        // not left over from the setup.
        std::filesystem::remove(world.site + "/index.html");
        write_file(world.site + "/site.js", "changed by hand");
        EXPECT_EQ(world.request(c.request), c.exit_code) << c.request << world.response();
        std::string page = read_file(world.site + "/index.html");
        // The title was stored as "Old <card>", so finding it escaped shows both that the page was
        // rebuilt from the diary and that its markup characters were replaced.
        EXPECT_NE(page.find("Old &lt;card&gt;"), std::string::npos) << c.request;
        EXPECT_EQ(page.find("New card") != std::string::npos, c.has_new_card) << c.request;
        EXPECT_NE(read_file(world.site + "/site.js"), "changed by hand") << c.request;
    }
}

// A read whose page holds its films still puts back each of the program's
// own files beside the page that was changed or removed by hand, and leaves
// the page and the others as they are.
TEST(HeadlessMode, AReadPutsBackTheWebsitesOwnFilesThatDiffer) {
    const std::array<std::string, 4> names = {"style.css", "site.js", "favicon.svg", ".nojekyll"};
    for (const std::string& name : names)
        for (bool removed : {false, true}) {
            BinaryWorld world;
            ASSERT_EQ(world.request(R"({"route": "/api/films", "method": "POST", "data": {"title": "Kept card",
                      "type": "film", "feeling": "loved", "note": ""}})"), 0);
            std::map<std::string, std::string> files;
            for (const std::string& other : names) files[other] = read_file(world.site + "/" + other);
            std::string page = read_file(world.site + "/index.html");
            if (removed)
                std::filesystem::remove(world.site + "/" + name);
            else
                write_file(world.site + "/" + name, "changed by hand");
            ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0) << world.response();
            for (const std::string& other : names)
                EXPECT_EQ(read_file(world.site + "/" + other), files[other]) << name << (removed ? " removed: " : ": ") << other;
            EXPECT_EQ(read_file(world.site + "/index.html"), page) << name;
        }
}

// A diary of thousands of entries takes the large path: the backup, the
// journal and films.js are written in pieces of a megabyte, films.js made
// from the journal's pieces. Nothing of it may show.
TEST(HeadlessMode, ALargeDiaryIsReadAndChangedWhole) {
    BinaryWorld world;
    // This first command creates the diary, so that the large films.js written below replaces an
    // existing file and is read as a later change to it.
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    Json films = Json::array();
    // The notes alone come to 6000 times 300, or 1,800,000 bytes, and the other members carry the
    // text past two mebibytes. The note's letter changes with each entry (entry 27 has "b"), so a
    // lost or swapped piece would show in the comparison.
    for (int i = 0; i < 6000; ++i)
        films.push_back({{"id", "f" + std::to_string(i)}, {"title", "Film <" + std::to_string(i) + ">"},
                         {"type", "film"}, {"feeling", i % 2 ? "liked" : "loved"}, {"year", 1900 + i % 120},
                         {"note", std::string(300, static_cast<char>('a' + i % 26)) + " & more"}});
    std::string films_js = "window.FILMS = " + to_json_file_text(films) + ";\n";
    // Guards the premise of the test: with shorter entries the diary could fit into fewer pieces
    // and the joins between them would go unchecked.
    ASSERT_GT(films_js.size(), std::size_t{2} << 20);
    write_file(world.site + "/films.js", films_js);

    ASSERT_EQ(world.request(R"({"route": "/api/films", "method": "POST", "data": {"title": "New <card>",
              "type": "film", "feeling": "liked", "note": "n"}})"), 0) << world.response();
    // The answer comes from a second process, so it shows what the first one stored on disk and
    // not what it held in memory.
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    auto answer = parse_json(world.response());
    ASSERT_TRUE(answer.has_value());
    const Json& read = answer->at("data").at("films");
    ASSERT_EQ(read.size(), 6001u);
    // The new entry's id is made by the program and cannot be known here, so that entry is copied
    // from the answer at index 6000, after the 6000 old ones. The comparison therefore proves the
    // old entries and their order; the title is checked on its own below.
    Json expected = films;
    expected.push_back(read[6000]);
    EXPECT_TRUE(same_json(read, expected));
    EXPECT_EQ(read[6000].at("title"), "New <card>");
    // The backup is the diary before the change, the page shows every card.
    auto backup = parse_json(read_file(world.home + "/diaries/" + folder_key(world.site) + "/archive.backup.json"));
    ASSERT_TRUE(backup.has_value());
    // Compared with the 6000 films without the new one: the backup has to be taken before the
    // change is applied.
    EXPECT_TRUE(same_json(backup->at("films"), films));
    std::string page = read_file(world.site + "/index.html");
    // Entry 5999 is the last of the handmade ones, so together with the new card it shows that the
    // page was written to its end.
    EXPECT_NE(page.find("Film &lt;5999&gt;"), std::string::npos);
    EXPECT_NE(page.find("New &lt;card&gt;"), std::string::npos);
}

TEST(HeadlessMode, MethodThatIsNoTextRunsAsGetAndByteOrderMarksAreSkipped) {
    BinaryWorld world;
    // The request starts with two byte order marks, and both must be skipped. The number 5 as
    // method counts as no method, unlike the text "get", which is refused as an unknown operation.
    EXPECT_EQ(world.request("\xEF\xBB\xBF\xEF\xBB\xBF{\"route\": \"/api/settings\", \"method\": 5}"), 0);
    EXPECT_NE(world.response().find("\"editorSort\": \"needs-note\""), std::string::npos);
}

TEST(HeadlessMode, RefusesBeforeRunningWhenArgumentsOrRequestFileAreWrong) {
    BinaryWorld world;
    write_file(world.root / "req.json", R"({"route": "/api/archive"})");
    write_file(world.root / "bad.json", "{\"route\": ");
    // The byte E9 followed by a quote is not valid UTF-8, so this file is refused for its encoding
    // although its JSON structure is complete.
    write_file(world.root / "latin1.json", "{\"route\": \"caf\xE9\"}");
    // The 64 arrays stand inside the request object, which makes 65 levels.
    // RequestsUpToTheLimitsRun sends 63 arrays, or 64 levels, and is accepted.
    write_file(world.root / "deep.json", "{\"route\": \"/api/archive\", \"data\": " + std::string(64, '[') +
                                             std::string(64, ']') + "}");
    // One byte more than the largest request that RequestsUpToTheLimitsRun sends with success.
    write_file(world.root / "big.json", std::string(max_request_bytes + 1, ' '));
    // The marker lets the loop tell an untouched output file from one that was removed or
    // rewritten.
    write_file(world.root / "out.json", "earlier");
    for (const std::vector<std::string>& arguments : {
             // The first list names its type because the loop takes the element type of the braced
             // range from it; the bare lists after it cannot supply one.
             std::vector<std::string>{"--diary-command"},
             {"--diary-command", "req.json"},
             {"--diary-command", "req.json", "--output"},
             {"--diary-command", "--output", "out.json"},
             {"--diary-command", "missing.json", "--output", "out.json"},
             {"--diary-command", "bad.json", "--output", "out.json"},
             {"--diary-command", "latin1.json", "--output", "out.json"},
             {"--diary-command", "deep.json", "--output", "out.json"},
             {"--diary-command", "big.json", "--output", "out.json"},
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
    // An unknown flag before --output is skipped, and the answer must be in the file named by the
    // first --output, not the second. The test does not make the folder "sub" itself.
    EXPECT_EQ(world.run({"--diary-command", "req.json", "--verbose", "--output", "sub/out.json", "--output", "x"}), 0);
    EXPECT_NE(read_file(world.root / "sub/out.json").find("\"standalone\": true"), std::string::npos);
}

TEST(HeadlessMode, StartFailureIsTheResponseOfTheRequest) {
    BinaryWorld world;
    // The JSON is valid but has no author, which is enough to make opening the diary fail. The
    // arguments and the request are in order, so this failure is written to the output file,
    // unlike the refusals that leave it untouched.
    write_file(world.home + "/settings.json", R"({"websiteFolder": "/x", "editorSort": "title", "codePath": ""})");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "{\n  \"error\": \"Keep the author name under 80 characters.\",\n  \"ok\": false\n}");
}

// A read keeps settings.json just before its answer would be in place; when
// that fails, the failure is the response, as at the start, and nothing of
// the answer is left.
TEST(HeadlessMode, SettingsThatCannotBeKeptAreTheResponseOfARead) {
    BinaryWorld world;
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    std::string settings = read_file(world.home + "/settings.json");
    // The same settings in another form, so that they must be written, and
    // a folder where their temporary file goes.
    write_file(world.home + "/settings.json", settings + "\n\n");
    std::filesystem::create_directories(world.home + "/settings.json.tmp/inside");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "{\n  \"error\": \"Is a directory (os error 21)\",\n  \"ok\": false\n}");
    std::filesystem::remove_all(world.home + "/settings.json.tmp");
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    EXPECT_EQ(read_file(world.home + "/settings.json"), settings);
}

TEST(HeadlessMode, DiaryCommandElsewhereMakesAFailingEditorStartSilent) {
    BinaryWorld world;
    // Settings that do not parse make the editor's start fail, so the run ends by itself instead
    // of waiting in a window.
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
    // A guard that cannot be taken counts as a refusal, not as permission to go on: the old output
    // stays and the diary is not created.
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "earlier");
    EXPECT_FALSE(exists(world.site + "/films.js"));
}

TEST(HeadlessMode, SecondCommandIsRefusedWhileTheGuardIsHeld) {
    BinaryWorld world;
    // The guard is taken in the test's own process, which finds its runtime folder through the
    // environment. It has to be the folder the binary is given, or the two would not meet.
    setenv("XDG_RUNTIME_DIR", world.runtime.c_str(), 1);
    // The guard is held as long as this variable lives, so it must stay in scope until the command
    // below has ended.
    auto guard = platform::acquire_instance_guard();
    ASSERT_TRUE(guard.has_value());
    write_file(world.root / "out.json", "earlier");
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 1);
    EXPECT_EQ(world.response(), "earlier");
}

TEST(HeadlessMode, RequestsUpToTheLimitsRun) {
    BinaryWorld world;
    std::string head = R"({"route": "/api/archive", "data": )" + std::string(63, '[') + std::string(63, ']') + ", \"pad\": \"";
    // The two bytes taken off are the closing quote and brace added at the end, so the request is
    // exactly max_request_bytes long. The next check confirms this sum.
    std::string request = head + std::string(max_request_bytes - head.size() - 2, 'x') + "\"}";
    ASSERT_EQ(request.size(), max_request_bytes);
    EXPECT_EQ(world.request(request), 0);
    EXPECT_NE(world.response().find("\"ok\": true"), std::string::npos);
}

// The home's lock holds whatever runtime folder a process is given: cron, ssh
// and sandboxes set another one or none.
TEST(HeadlessMode, LockedApplicationHomeRefusesBothModesWhateverTheRuntimeFolder) {
    BinaryWorld world;
    // No command has run yet, so the home must be made here before a lock file can be opened in
    // it.
    std::filesystem::create_directories(world.home);
    // Another process's lock: a separate open file description.
    int fd = ::open((world.home + "/filmwick.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // With LOCK_NB an unexpected holder fails the test at once instead of hanging it. O_CLOEXEC
    // above keeps the started programs from inheriting the descriptor, and with it the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    write_file(world.root / "out.json", "earlier");
    EXPECT_EQ(world.request(R"({"route": "/api/films", "method": "POST", "data": {"title": "T", "type": "film", "feeling": "loved", "note": ""}})"), 1);
    EXPECT_EQ(world.response(), "earlier");
    // The editor's start ends as it does beside a running editor, without opening the diary.
    EXPECT_EQ(world.run({}), 0);
    EXPECT_FALSE(exists(world.site + "/films.js"));
    ::close(fd);
    // Closing the only descriptor releases the lock while the file stays behind. The file's
    // presence alone must therefore not refuse a command.
    EXPECT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
}

TEST(HeadlessMode, TwoCommandsWithDifferentRuntimeFoldersNeverBothWriteTheDiary) {
    BinaryWorld first;
    BinaryWorld second;
    // The two worlds now share the diary but keep their own root and runtime folders. A guard in
    // the runtime folder cannot keep them apart, which leaves that to the lock in the home.
    second.home = first.home;
    second.site = first.site;
    // Creates the shared diary before the race, so that the rounds compete only over changing it.
    ASSERT_EQ(first.request(R"({"route": "/api/archive"})"), 0);
    std::string add = R"({"route": "/api/films", "method": "POST", "data": {"title": "T", "type": "film", "feeling": "loved", "note": ""}})";
    write_file(first.root / "req.json", add);
    write_file(second.root / "req.json", add);
    constexpr int rounds = 15;
    int saved = 0;
    for (int round = 0; round < rounds; ++round) {
        // Each round has its own output name, so a missing file means a refusal in this round and
        // an existing one cannot come from an earlier round.
        std::string output = "out-" + std::to_string(round) + ".json";
        // The launch policy starts the second command on its own thread at once. Without it the
        // call could be put off until get(), and the two commands would run one after the other.
        auto other = std::async(std::launch::async, [&] { return second.run({"--diary-command", "req.json", "--output", output}); });
        int mine = first.run({"--diary-command", "req.json", "--output", output});
        int theirs = other.get();
        for (auto [code, world] : {std::pair{mine, &first}, std::pair{theirs, &second}}) {
            std::string response = read_file(world->root / output);
            if (code == 0) {
                ++saved;
                EXPECT_NE(response.find("\"ok\": true"), std::string::npos) << response;
            } else {
                // Refused before it ran: no response at all.
                EXPECT_EQ(code, 1);
                EXPECT_EQ(response, "<missing>");
            }
        }
    }
    // One of the two is expected to get through in a round, and both may if one ends before the
    // other takes the lock, so the sum can lie between 15 and 30.
    EXPECT_GE(saved, rounds);
    auto archive = read_file(first.site + "/films.js");
    std::size_t films = 0;
    // Counts the "id" keys, one for each stored film; the added title and note contain no such
    // text. Searching on from at + 1 keeps the same match from being found again.
    for (auto at = archive.find("\"id\""); at != std::string::npos; at = archive.find("\"id\"", at + 1)) ++films;
    // A lost update would show here: if both commands read four films and each wrote five, two
    // saves would be counted for one more film.
    EXPECT_EQ(films, static_cast<std::size_t>(saved));
}

TEST(HeadlessMode, OutputThatNamesAFileOfTheDiaryIsRefusedAndNothingIsWritten) {
    BinaryWorld world;
    ASSERT_EQ(world.request(R"({"route": "/api/archive"})"), 0);
    std::string own = world.home + "/diaries/" + folder_key(world.site);
    // A second way into the website folder, so that comparing the path's text alone would not
    // recognise films.js behind it.
    std::filesystem::create_directory_symlink(world.site, world.root / "link");
    std::string films = read_file(world.site + "/films.js");
    std::string settings = read_file(world.home + "/settings.json");
    write_file(world.root / "req.json", R"({"route": "/api/archive"})");
    // The outputs name existing files, new files, a file in a folder that does not exist, the
    // website folder itself, a relative path, two paths through the link, and files of the
    // application home.
    for (const std::string& output : {
             world.site + "/films.js",
             world.site + "/new.json",
             world.site + "/images/new.json",
             world.site + "/missing/new.json",
             world.site,
             std::string("site/films.js"),
             world.root / "link/films.js",
             world.root / "link/../site/films.js",
             own + "/history.json",
             world.home + "/settings.json",
         }) {
        EXPECT_EQ(world.run({"--diary-command", "req.json", "--output", output}), 1) << output;
        // Compared with the text read before the loop, since an accepted output would have
        // replaced the diary file with the response.
        EXPECT_EQ(read_file(world.site + "/films.js"), films) << output;
        EXPECT_EQ(read_file(world.home + "/settings.json"), settings) << output;
    }
    for (const char* name : {"new.json", "images/new.json", "missing/new.json"})
        EXPECT_FALSE(exists(world.site + "/" + name)) << name;
    // Not even a temporary file may be left beside the history after its name was refused as
    // output.
    EXPECT_FALSE(exists(own + "/history.json.tmp"));
    // A file next to the website folder is accepted, so the refusal covers what lies inside the
    // diary's folders and not their surroundings.
    EXPECT_EQ(world.run({"--diary-command", "req.json", "--output", world.root / "beside-site.json"}), 0);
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
    // Nor what only opening a program or reading a ZIP archive needs, nor
    // GLib, which only texts beyond ASCII need.
    for (const char* library : {"libgtk-3", "libgdk-3", "libgdk_pixbuf", "libwebkit2gtk", "libjavascriptcoregtk",
                                "filmwick-window", "libgio-2.0", "libarchive", "libglib-2.0"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library << " was loaded";
}

// GLib is loaded only when a text needs it: titles beyond ASCII are still
// lower-cased in full for the page's order ("éa" before "Éz", which their
// bytes alone would put the other way round).
TEST(HeadlessMode, TitlesBeyondAsciiAreOrderedByTheirLowerCase) {
    BinaryWorld world;
    for (const char* title : {"\u00c9z", "\u00e9a"})
        ASSERT_EQ(world.request(std::string(R"({"route": "/api/films", "method": "POST", "data": {"title": ")") +
                                title + R"(", "type": "film", "feeling": "liked", "note": ""}})"),
                  0)
            << world.response();
    std::string page = read_file(world.site + "/index.html");
    auto lower = page.find("\u00e9a"), upper = page.find("\u00c9z");
    ASSERT_NE(lower, std::string::npos);
    ASSERT_NE(upper, std::string::npos);
    EXPECT_LT(lower, upper);
}

}  // namespace
}  // namespace filmwick::testing
