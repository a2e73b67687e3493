// The page's invoke messages: arguments, the reply envelope, the lock.
#include "main/invoke.h"

#include <gtest/gtest.h>

#include "diary/settings.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Sends messages as JSON text through answer_invoke and checks the envelope that comes back: ok
// with a value, or ok false with an error text. A message names a command and its args;
// read_diary_call checks the args, and the call then runs on the diary held by SharedDiary. An
// exception thrown while that diary is in use makes it unavailable to later calls. The reply
// helper turns unparsable text into a null value after recording the failure, so the checks that
// follow fail normally.
Json reply(SharedDiary& shared, const Json& message) {
    auto parsed = parse_json(answer_invoke(shared, message.dump()));
    EXPECT_TRUE(parsed.has_value());
    return parsed ? *parsed : Json();
}

// Tests compare the whole object with this, so an extra member in an error reply would also fail
// them.
Json failure(const std::string& text) { return Json{{"ok", false}, {"error", text}}; }

TEST(Invoke, ReadsRouteMethodAndDataOrRefusesTheArguments) {
    struct Case {
        const char* arguments;
        const char* refusal;  // nullptr: accepted
    };
    // A null route is treated like an absent one, while null data is accepted. Unknown members
    // such as "extra" are ignored.
    for (const Case& c : {
             Case{R"({"route": "/api/films", "method": "POST", "data": {"title": "Heat"}})", nullptr},
             Case{R"({"route": "/api/films", "method": "GET"})", nullptr},
             Case{R"({"route": "/api/films", "method": "GET", "data": null, "extra": 1})", nullptr},
             Case{R"({"method": "GET"})", "diary_request needs the argument route as a text."},
             Case{R"({"route": null, "method": "GET"})", "diary_request needs the argument route as a text."},
             Case{R"({"route": 5, "method": "GET"})", "diary_request needs the argument route as a text."},
             Case{R"({"route": "/api/films"})", "diary_request needs the argument method as a text."},
             Case{R"({"route": "/api/films", "method": ["GET"]})", "diary_request needs the argument method as a text."},
             Case{R"(["/api/films", "GET"])", "diary_request needs its arguments as an object."},
             Case{"null", "diary_request needs its arguments as an object."},
             Case{R"("/api/films")", "diary_request needs its arguments as an object."},
         }) {
        auto call = read_diary_call(*parse_json(c.arguments));
        if (c.refusal) {
            EXPECT_EQ(call, std::unexpected(std::string(c.refusal))) << c.arguments;
        } else {
            // ASSERT leaves the test at once, so a refused call is not followed by further checks.
            ASSERT_TRUE(call) << c.arguments;
        }
    }
    auto call = read_diary_call(*parse_json(R"({"route": "/api/films", "method": "POST", "data": {"year": 1995}})"));
    ASSERT_TRUE(call);
    EXPECT_EQ(call->route, "/api/films");
    EXPECT_EQ(call->method, "POST");
    EXPECT_EQ(call->data, Json({{"year", 1995}}));
    // Data left out arrives as JSON null, so "no data" and "data": null look the same to the
    // receiver.
    EXPECT_TRUE(read_diary_call(*parse_json(R"({"route": "/", "method": "GET"})"))->data.is_null());
}

TEST(Invoke, RepliesWithTheDiaryValueOrItsFailureText) {
    TestDiary world;
    SharedDiary shared(world.diary);
    Json settings = reply(shared, {{"command", "diary_request"}, {"args", {{"route", "/api/settings"}, {"method", "GET"}}}});
    EXPECT_EQ(settings["ok"], true);
    EXPECT_EQ(settings["value"]["websiteFolder"], world.site);
    // An error from the router is passed on word for word in the same envelope.
    EXPECT_EQ(reply(shared, {{"command", "diary_request"}, {"args", {{"route", "/api/nothing"}, {"method", "GET"}}}}),
              failure("Unknown diary operation"));
}

TEST(Invoke, RefusesMalformedMessagesAndOtherCommandsWithItsOwnText) {
    TestDiary world;
    SharedDiary shared(world.diary);
    struct Case {
        const char* message;
        const char* text;
    };
    // Text that does not parse, a value that is no object and a command that is absent or no text
    // share one answer. A well-formed message with another command is told its name, and
    // diary_request without args gets the refusal of the argument check.
    for (const Case& c : {
             Case{"", "The editor window received a malformed command."},
             Case{"{", "The editor window received a malformed command."},
             Case{"[]", "The editor window received a malformed command."},
             Case{R"({"args": {}})", "The editor window received a malformed command."},
             Case{R"({"command": 1})", "The editor window received a malformed command."},
             Case{R"({"command": "open_file", "args": {}})", "Unknown command open_file"},
             Case{R"({"command": "diary_request"})", "diary_request needs its arguments as an object."},
         }) {
        EXPECT_EQ(*parse_json(answer_invoke(shared, c.message)), failure(c.text)) << c.message;
    }
}

TEST(Invoke, ABrokenLockMakesEveryLaterCallUnavailable) {
    TestDiary world;
    SharedDiary shared(world.diary);
    Json call = {{"command", "diary_request"}, {"args", {{"route", "/api/settings"}, {"method", "GET"}}}};
    // Shows that the call works beforehand, so the failures below come from the fault and not from
    // the message.
    ASSERT_EQ(reply(shared, call)["ok"], true);
    // A store fault that escapes as an exception while the lock is held.
    EXPECT_FALSE(shared.with_diary([](Diary& diary) { return settings_json(diary.settings).at("no such member"); }));
    // Asks twice because the first refusal must not repair the lock: the state is permanent for
    // this SharedDiary.
    for (int attempt = 0; attempt < 2; ++attempt)
        EXPECT_EQ(reply(shared, call), failure("Diary storage unavailable"));
}

TEST(Invoke, ReplyTextIsValidUtf8EvenWhenAStoreTextIsNot) {
    TestDiary world;
    SharedDiary shared(world.diary);
    // The byte 0xFF cannot occur in valid UTF-8, so copying this text unchanged into the reply
    // would make the reply invalid.
    shared.with_diary([](Diary& diary) { return diary.website_error = std::string("bad \xFF byte"); });
    std::string text = answer_invoke(
        shared, Json{{"command", "diary_request"}, {"args", {{"route", "/api/website"}, {"method", "GET"}}}}.dump());
    // Requires only that the reply parses; what takes the place of the bad byte is left open.
    EXPECT_TRUE(parse_json(text).has_value()) << text;
}

}  // namespace
}  // namespace filmwick::testing
