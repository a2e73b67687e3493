/*
 * Shows the page's alert() and confirm() as GTK message boxes. show_script_dialog builds the box
 * and returns at once, keeping a reference to the page's prompt; answered later passes the choice
 * on, closes the prompt and drops that reference. When the automation hooks name a folder holding
 * an answer, a timer records the box and presses the named button, which goes through answered
 * just as a user's click does.
 */
#include "main/script_dialog.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "diary/disk.h"
#include "diary/json.h"
#include "main/dialog_labels.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

// GTK and GLib getters may give null, from which a std::string must not be built.
std::string text_or_empty(const gchar* text) { return text ? text : ""; }

// Holds the page's prompt open until the user answers; the page then gets
// true for the action button and false for anything else, as from its own
// confirm().
void answered(GtkDialog* box, gint response, gpointer data) {
    auto* prompt = static_cast<WebKitScriptDialog*>(data);
    // An alert has no result to set. Closing the box by Escape or its window button gives another
    // response than accept, so the page gets false.
    if (webkit_script_dialog_get_dialog_type(prompt) == WEBKIT_SCRIPT_DIALOG_CONFIRM)
        webkit_script_dialog_confirm_set_confirmed(prompt, response == GTK_RESPONSE_ACCEPT);
    webkit_script_dialog_close(prompt);
    // Gives back the reference taken in show_script_dialog; prompt must not be used after this.
    webkit_script_dialog_unref(prompt);
    gtk_widget_destroy(GTK_WIDGET(box));
}

// Handed to the timer, which deletes it. box carries a reference of its own, released at the end
// of press_test_answer.
struct TestAnswer {
    GtkWidget* box;
    std::string folder;
    std::string label;
};

// The window tests' hand on the dialog: records what it shows, then presses
// the button they named.
gboolean press_test_answer(gpointer data) {
    std::unique_ptr<TestAnswer> answer(static_cast<TestAnswer*>(data));
    GtkWidget* box = answer->box;
    Json buttons = Json::array();
    GtkWidget* pressed = nullptr;
    // An alert has no cancel button, so that lookup finds nothing and is skipped.
    for (gint response : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_ACCEPT}) {
        GtkWidget* button = gtk_dialog_get_widget_for_response(GTK_DIALOG(box), response);
        if (!button || !GTK_IS_BUTTON(button)) continue;
        std::string label = text_or_empty(gtk_button_get_label(GTK_BUTTON(button)));
        buttons.push_back(label);
        // When no label matches, pressed stays null: the box is still recorded but remains open.
        if (label == answer->label) pressed = button;
    }
    gchar* text = nullptr;
    g_object_get(box, "text", &text, nullptr);
    Json record{{"title", text_or_empty(gtk_window_get_title(GTK_WINDOW(box)))}, {"text", text_or_empty(text)}, {"buttons", buttons}};
    g_free(text);
    (void)write_file_atomic(join_path(answer->folder, "dialog.json"), to_json_file_text(record));
    // A box without a GdkWindow has nothing to picture, and the record is written regardless.
    if (GdkWindow* window = gtk_widget_get_window(box)) {
        GdkPixbuf* picture = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window),
                                                        gdk_window_get_height(window));
        if (picture) {
            std::string png = join_path(answer->folder, "dialog.png");
            gdk_pixbuf_save(picture, png.c_str(), "png", nullptr, nullptr);
            g_object_unref(picture);
        }
    }
    // Comes after the record and the picture, because the click runs answered, which destroys the
    // box.
    if (pressed) gtk_button_clicked(GTK_BUTTON(pressed));
    g_object_unref(box);
    return G_SOURCE_REMOVE;
}

// Does nothing without a folder or an answer file, and the box then waits for the user. The file
// is removed once read, so one answer serves one dialog, and its trailing newlines are dropped
// because the label must match exactly.
void arm_test_answer(GtkWidget* box, const AutomationHooks& hooks) {
    if (!hooks.folder) return;
    std::string file = join_path(*hooks.folder, "dialog-answer");
    auto label = read_text_file(file);
    if (!label) return;
    (void)platform::files().remove_file(file);
    while (!label->empty() && label->back() == '\n') label->pop_back();
    // Late enough that the box has been drawn for its picture.
    g_timeout_add(400, press_test_answer, new TestAnswer{GTK_WIDGET(g_object_ref(box)), *hooks.folder, *label});
}

gboolean show_script_dialog(WebKitWebView* view, WebKitScriptDialog* prompt, gpointer hooks) {
    auto type = webkit_script_dialog_get_dialog_type(prompt);
    // FALSE leaves the other kinds, such as prompt(), to WebKit's own handling.
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
    const gchar* message = webkit_script_dialog_get_message(prompt);
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // A view outside a window gets itself or its topmost container as toplevel, which cannot be a
    // parent window.
    GtkWindow* parent = gtk_widget_is_toplevel(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
    // The message goes in through "%s", so a percent sign in the page's text is not read as a
    // format.
    GtkWidget* box = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            message ? message : "");
    gtk_window_set_title(GTK_WINDOW(box), "Filmwick");
    if (confirm) {
        gtk_dialog_add_button(GTK_DIALOG(box), "Cancel", GTK_RESPONSE_CANCEL);
        std::string action = confirm_action_label(message ? message : "");
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(box), action.c_str(), GTK_RESPONSE_ACCEPT);
        if (action == "Delete") gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
        // Enter never deletes by accident.
        gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_CANCEL);
    } else {
        gtk_dialog_add_button(GTK_DIALOG(box), "OK", GTK_RESPONSE_ACCEPT);
    }
    // Keeps the prompt alive and unanswered after this handler returns, until answered closes it.
    webkit_script_dialog_ref(prompt);
    g_signal_connect(box, "response", G_CALLBACK(answered), prompt);
    gtk_widget_show(box);
    arm_test_answer(box, *static_cast<const AutomationHooks*>(hooks));
    return TRUE;
}

}  // namespace

// The address of hooks is stored, not a copy, so hooks must outlive the view's signals. The
// const_cast merely fits it through gpointer; the handler reads it as const again.
void use_own_script_dialogs(WebKitWebView* view, const AutomationHooks& hooks) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(show_script_dialog), const_cast<AutomationHooks*>(&hooks));
}

}  // namespace filmwick
