#include "main/bridge.h"

#include <string>

#include "main/invoke.h"

namespace filmwick {

namespace {

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer shared) {
    // The bridge script always posts a JSON text; anything else is answered
    // as a malformed command.
    std::string message;
    if (jsc_value_is_string(value)) {
        gchar* text = jsc_value_to_string(value);
        message = text;
        g_free(text);
    }
    std::string answer = answer_invoke(*static_cast<SharedDiary*>(shared), message);
    JSCValue* result = jsc_value_new_string(jsc_value_get_context(value), answer.c_str());
    webkit_script_message_reply_return_value(reply, result);
    g_object_unref(result);
    return TRUE;
}

}  // namespace

void install_bridge(WebKitUserContentManager* manager, SharedDiary& shared) {
    // Only the page of the program's own origin gets the bridge.
    const gchar* const pages[] = {"filmwick://localhost/*", nullptr};
    WebKitUserScript* script = webkit_user_script_new(bridge_script, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pages, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
    std::string signal = std::string("script-message-with-reply-received::") + invoke_channel;
    g_signal_connect(manager, signal.c_str(), G_CALLBACK(on_message), &shared);
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, invoke_channel, nullptr);
}

}  // namespace filmwick
