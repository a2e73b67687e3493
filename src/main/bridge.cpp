/*
 * Carries the page's calls to the program and the answers back. Each message arrives in
 * on_message, which passes the calls DesktopRequests takes to it and has answer_invoke answer the
 * others before it returns. Both paths end in send_reply, which hands the page the answer as a
 * string.
 */
#include "main/bridge.h"

#include <string>

#include "main/invoke.h"

namespace filmwick {

namespace {

struct Channel {
    SharedDiary& shared;
    DesktopRequests& desktop;
};

// Leaves the references to reply and context to the caller; only the value made here is released.
void send_reply(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& answer) {
    JSCValue* result = jsc_value_new_string(context, answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data) {
    auto* channel = static_cast<Channel*>(data);
    // The bridge script always posts a JSON text; anything else is answered
    // as a malformed command.
    std::string message;
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    if (auto call = diary_call_of(message); call && DesktopRequests::takes(*call)) {
        // A chooser answers after the user has chosen: the reply waits.
        webkit_script_message_reply_ref(reply);
        // The value only lends its context, so a reference keeps it until the answer comes. The
        // callback drops this one and the reply's, so it must run exactly once.
        JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        channel->desktop.answer(*call, [reply, context](const Result<Json>& outcome) {
            send_reply(reply, context, invoke_reply(outcome));
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
        // TRUE tells WebKit the message is handled, even while the reply is still pending.
        return TRUE;
    }
    send_reply(reply, jsc_value_get_context(value), answer_invoke(channel->shared, message));
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, SharedDiary& shared, DesktopRequests& desktop) {
    // Only the page of the program's own origin gets the bridge.
    const gchar* const pages[] = {"filmwick://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    std::string signal = std::string("script-message-with-reply-received::") + invoke_channel;
    // The connection owns the Channel: GLib calls the lambda to delete it once the handler is
    // gone.
    g_signal_connect_data(manager, signal.c_str(), G_CALLBACK(on_message), new Channel{shared, desktop},
                          [](gpointer data, GClosure*) { delete static_cast<Channel*>(data); }, G_CONNECT_DEFAULT);
    // Registered after the signal is connected, so that no message arrives unheard.
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, invoke_channel, nullptr);
}

}  // namespace filmwick
