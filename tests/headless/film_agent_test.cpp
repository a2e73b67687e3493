// The film agent's road through the real binary: it reads the diary files
// where its guide says they are, and saves one suggestion with the request
// file the guide shows, while the editor is closed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "diary/json.h"
#include "platform/instance.h"
#include "platform/system.h"
#include "support/binary.h"

namespace filmwick::testing {
namespace {

const std::filesystem::path guide_path = std::filesystem::path(FILMWICK_PROJECT_FOLDER) / "agent" / "FILM_AGENT.md";

// The request file of the guide: the first JSON block after its heading.
Json guide_request() {
    std::ifstream in(guide_path);
    std::stringstream text;
    text << in.rdbuf();
    std::string guide = text.str();
    auto section = guide.find("## 3. The request file");
    auto start = guide.find("```json\n", section);
    auto end = guide.find("```\n", start + 8);
    if (section == std::string::npos || start == std::string::npos || end == std::string::npos) return nullptr;
    auto request = parse_json(std::string_view(guide).substr(start + 8, end - start - 8));
    return request ? *request : Json(nullptr);
}

Json response_of(const BinaryWorld& world) {
    auto response = parse_json(world.response());
    return response ? *response : Json(nullptr);
}

Json film_request(std::string_view method, std::string route, Json data) {
    return Json{{"route", std::move(route)}, {"method", method}, {"data", std::move(data)}};
}

// The history where the guide says it is: under the application home, in the
// folder named by the first 24 hex digits of the SHA-256 of websiteFolder.
std::string history_path(const BinaryWorld& world) {
    auto settings = parse_json(read_file(world.home + "/settings.json"));
    if (!settings) return "<no settings>";
    std::string folder = settings->at("websiteFolder").get<std::string>();
    return world.home + "/diaries/" + platform::sha256_hex(folder).substr(0, 24) + "/history.json";
}

TEST(FilmAgent, SavesTheGuidesRequestOnceAndRefusesRepeatsAndAnOpenEditor) {
    BinaryWorld world;
    // A diary with noted entries, one without a year.
    for (const Json& film : {
             Json{{"title", "Grave of the fireflies"}, {"year", 2008}, {"type", "film"}, {"feeling", "mixed"},
                  {"note", "The live-action remake, not the same film."}},
             Json{{"title", "Spirited Away"}, {"year", 2001}, {"type", "film"}, {"feeling", "loved"},
                  {"note", "The quiet train ride."}},
             Json{{"title", "Stalker"}, {"type", "film"}, {"feeling", "liked"}, {"note", "Slow and haunting."}},
         }) {
        ASSERT_EQ(world.request(film_request("POST", "/api/films", film).dump()), 0) << world.response();
    }
    // A history with a skipped suggestion.
    Json guide = guide_request();
    ASSERT_TRUE(guide.is_object()) << "no request file in " << guide_path;
    EXPECT_EQ(guide["route"], "/api/recommendations");
    EXPECT_EQ(guide["method"], "POST");
    Json skipped = guide;
    skipped["data"]["title"] = "Heat";
    skipped["data"]["year"] = 1995;
    ASSERT_EQ(world.request(skipped.dump()), 0) << world.response();
    std::string skipped_id = response_of(world)["data"]["id"].get<std::string>();
    ASSERT_EQ(world.request(film_request("PATCH", "/api/recommendations/" + skipped_id, {{"status", "skipped"}}).dump()), 0);

    std::string history_file = history_path(world);
    auto history = parse_json(read_file(history_file));
    ASSERT_TRUE(history.has_value()) << history_file;
    ASSERT_EQ(history->at("recommendations").size(), 1u);
    EXPECT_EQ(history->at("recommendations")[0]["status"], "skipped");

    // Repeats of the diary or the history are refused, whatever the spelling.
    struct Repeat {
        Json title;
        Json year;
    };
    for (const Repeat& repeat : {Repeat{"spirited away!", 2001}, Repeat{"STALKER", 1979}, Repeat{"heat", 1995}}) {
        Json request = guide;
        request["data"]["title"] = repeat.title;
        request["data"]["year"] = repeat.year;
        EXPECT_EQ(world.request(request.dump()), 1) << repeat.title;
        EXPECT_EQ(world.response(), "{\n  \"error\": \"Already watched or previously suggested\",\n  \"ok\": false\n}");
    }
    EXPECT_EQ(read_file(history_file), to_json_file_text(*history));

    // The guide's request itself: another year than the remake in the diary.
    ASSERT_EQ(world.request(guide.dump()), 0) << world.response();
    Json saved = response_of(world);
    EXPECT_EQ(saved["ok"], true);
    Json expected = guide["data"];
    expected["id"] = saved["data"]["id"];
    expected["status"] = "suggested";
    EXPECT_TRUE(same_json(saved["data"], expected)) << saved.dump();
    history = parse_json(read_file(history_file));
    ASSERT_TRUE(history.has_value());
    ASSERT_EQ(history->at("recommendations").size(), 2u);
    EXPECT_TRUE(same_json(history->at("recommendations")[1], expected));

    // One active suggestion at a time.
    Json another = guide;
    another["data"]["title"] = "Paprika";
    another["data"]["year"] = 2006;
    EXPECT_EQ(world.request(another.dump()), 1);
    EXPECT_EQ(world.response(), "{\n  \"error\": \"Resolve the current suggestion first\",\n  \"ok\": false\n}");

    // With the editor open (the guard held), the command is refused before
    // it runs: exit code 1 and no response file.
    setenv("XDG_RUNTIME_DIR", world.runtime.c_str(), 1);
    auto editor = platform::acquire_instance_guard();
    ASSERT_TRUE(editor.has_value());
    std::filesystem::remove(world.root / "out.json");
    std::string before = read_file(history_file);
    EXPECT_EQ(world.request(film_request("PATCH", "/api/recommendations/" + saved["data"]["id"].get<std::string>(),
                                         {{"status", "skipped"}})
                                .dump()),
              1);
    EXPECT_FALSE(exists(world.root / "out.json"));
    EXPECT_EQ(read_file(history_file), before);
}

TEST(FilmAgent, RefusedPickAnswersTheFirstBrokenRuleWithExitCodeOne) {
    struct Case {
        const char* member;
        Json value;
        const char* error;
    };
    Json guide = guide_request();
    ASSERT_TRUE(guide.is_object());
    for (const Case& c : {
             Case{"year", "1988", "Invalid release year"},
             Case{"year", 1988.0, "Invalid release year"},
             Case{"synopsis", "", "Missing or invalid synopsis"},
             Case{"sources", Json::array(), "Include one to five verified HTTPS source links"},
             Case{"sources", nullptr, "Include verified sources"},
         }) {
        BinaryWorld world;
        Json request = guide;
        request["data"][c.member] = c.value;
        EXPECT_EQ(world.request(request.dump()), 1) << c.member;
        EXPECT_EQ(response_of(world), (Json{{"error", c.error}, {"ok", false}})) << c.member;
    }
}

}  // namespace
}  // namespace filmwick::testing
