/*
 * Carries a command from the page to the diary and its outcome back as text. The injected script
 * posts a JSON message; answer_invoke has it parsed by call_of, run under the diary's lock by
 * run_command and wrapped by invoke_reply. A refused message, an unavailable diary and a failed
 * request all end in the same error envelope, which the script turns into a rejection.
 * diary_call_of shares the parser, so both entry points accept the same messages.
 */
#include "main/invoke.h"

#include "main/desktop_actions.h"

namespace filmwick {

// The reply travels as one JSON text in an envelope, so a failure reaches the
// page as the plain text it is, whatever WebKit makes of a rejected reply.
const char* const bridge_script = R"js((() => {
  const channel = window.webkit.messageHandlers.filmwick;
  const invoke = async (command, args) => {
    let message;
    try {
      message = JSON.stringify({ command, args: args === undefined ? null : args });
    } catch (failure) {
      throw 'The command arguments cannot be sent as JSON.';
    }
    let answer;
    try {
      answer = JSON.parse(await channel.postMessage(message));
    } catch (failure) {
      throw 'The editor window did not answer the command.';
    }
    if (answer.ok) return answer.value;
    throw answer.error;
  };
  window.filmwick = Object.freeze({ invoke });
})();
)js";

std::string invoke_reply(const Result<Json>& outcome) {
    Json envelope = outcome ? Json{{"ok", true}, {"value", *outcome}} : Json{{"ok", false}, {"error", outcome.error()}};
    // Replace, never throw, should a text of the store hold bytes that are not UTF-8.
    return envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {

// Checks from the outside in: the message must be an object, and its command the text
// "diary_request". Missing args become null, which read_diary_call then refuses because it is not
// an object.
Result<DiaryCall> call_of(std::string_view message) {
    auto parsed = parse_json(message);
    if (!parsed || !parsed->is_object()) return std::unexpected("The editor window received a malformed command.");
    auto command = text_member(*parsed, "command");
    if (!command) return std::unexpected("The editor window received a malformed command.");
    if (*command != "diary_request") return std::unexpected("Unknown command " + *command);
    const Json* arguments = member(*parsed, "args");
    return read_diary_call(arguments ? *arguments : Json(nullptr));
}

Result<Json> run_command(SharedDiary& shared, std::string_view message) {
    auto call = call_of(message);
    if (!call) return std::unexpected(call.error());
    // The request's result lies inside that of with_diary: an empty outcome means the diary could
    // not be used, while *outcome is the request's own answer or error.
    auto outcome = shared.with_diary([&](Diary& diary) {
        return dispatch_request(diary, call->route, call->method, std::move(call->data));
    });
    if (!outcome) return std::unexpected("Diary storage unavailable");
    return std::move(*outcome);
}

}  // namespace

// Only the types are checked here. A route or method that nobody knows still passes and is left to
// the dispatcher.
Result<DiaryCall> read_diary_call(const Json& arguments) {
    if (!arguments.is_object()) return std::unexpected("diary_request needs its arguments as an object.");
    auto route = text_member(arguments, "route");
    if (!route) return std::unexpected("diary_request needs the argument route as a text.");
    auto method = text_member(arguments, "method");
    if (!method) return std::unexpected("diary_request needs the argument method as a text.");
    const Json* data = member(arguments, "data");
    // data is copied out of arguments, so the call stays valid after the parsed message is gone.
    return DiaryCall{std::move(*route), std::move(*method), data ? *data : Json(nullptr)};
}

std::optional<DiaryCall> diary_call_of(std::string_view message) {
    auto call = call_of(message);
    if (!call) return std::nullopt;
    return std::move(*call);
}

std::string answer_invoke(SharedDiary& shared, std::string_view message) {
    return invoke_reply(run_command(shared, message));
}

}  // namespace filmwick
