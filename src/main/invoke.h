// The page's one channel to the diary: window.filmwick.invoke(command, args)
// posts one message to the window, which answers it with one reply.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diary/json.h"
#include "main/shared_diary.h"

namespace filmwick {

// The name of the script message channel the bridge script posts to.
inline constexpr const char* invoke_channel = "filmwick";

// Injected into the page at document start. It defines window.filmwick with
// invoke(command, args), which resolves with the command's JSON value and
// rejects with the failure text itself, never with an Error object.
extern const char* const bridge_script;

struct DiaryCall {
    std::string route;
    std::string method;
    Json data;
};

// The arguments of diary_request: route and method texts, data any value
// (absent or null both give null). Refuses anything else with a text of its
// own before the diary is touched.
Result<DiaryCall> read_diary_call(const Json& arguments);

// The diary_request a message of the bridge script carries, when it is a
// well-formed one; nothing otherwise (answer_invoke then says what is wrong).
std::optional<DiaryCall> diary_call_of(std::string_view message);

// The text of the reply envelope for an outcome, as answer_invoke sends it.
std::string invoke_reply(const Result<Json>& outcome);

// Answers one message of the bridge script, the text of
// {"command": ..., "args": ...}, with the text of the reply envelope:
// {"ok": true, "value": ...} or {"ok": false, "error": "..."}. A diary_request
// runs under the diary's lock through the desktop actions and the router.
std::string answer_invoke(SharedDiary& shared, std::string_view message);

}  // namespace filmwick
