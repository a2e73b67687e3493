/*
 * Turns a purpose name into a native GTK dialog and delivers the outcome through a callback.
 * choose_path looks the purpose up in a fixed table, lets a test answer stand in when there is
 * one, and otherwise shows the dialog and returns at once; answered runs later from the main loop
 * with the user's response. The callback travels between the two in a heap-allocated Pending,
 * which answered frees. For an unknown purpose or a test answer the callback runs before
 * choose_path returns, so a caller must cope with both timings.
 */
#include "main/choosers.h"

#include <memory>

#include "diary/disk.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

struct Purpose {
    std::string_view name;
    const char* title;
    GtkFileChooserAction action;
    const char* accept;
};

// A purpose added here also needs a branch in add_filters if its files are to be filtered; without
// one the dialog gets no filter.
constexpr Purpose purposes[] = {
    {"poster", "Choose a poster", GTK_FILE_CHOOSER_ACTION_OPEN, "Choose"},
    {"folder", "Choose a folder", GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Choose"},
    {"letterboxd-import", "Choose a Letterboxd export", GTK_FILE_CHOOSER_ACTION_OPEN, "Import"},
    {"letterboxd-export", "Save a Letterboxd file", GTK_FILE_CHOOSER_ACTION_SAVE, "Save"},
};

struct Pending {
    std::function<void(ChosenPath)> done;
};

void add_filter(GtkFileChooser* chooser, const char* name, std::initializer_list<const char*> mime_types,
                std::initializer_list<const char*> patterns) {
    // A new filter has a floating reference, which the chooser takes over when it is added, so
    // nothing is unreferenced here.
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name);
    for (const char* type : mime_types) gtk_file_filter_add_mime_type(filter, type);
    for (const char* pattern : patterns) gtk_file_filter_add_pattern(filter, pattern);
    gtk_file_chooser_add_filter(chooser, filter);
}

void add_filters(GtkFileChooser* chooser, std::string_view purpose) {
    if (purpose == "poster") {
        // Whatever GdkPixbuf can read, which is what the poster import decodes.
        GtkFileFilter* images = gtk_file_filter_new();
        gtk_file_filter_set_name(images, "Images");
        gtk_file_filter_add_pixbuf_formats(images);
        gtk_file_chooser_add_filter(chooser, images);
    } else if (purpose == "letterboxd-import") {
        add_filter(chooser, "Letterboxd export", {"application/zip"}, {"*.zip", "*.ZIP"});
    } else if (purpose == "letterboxd-export") {
        add_filter(chooser, "CSV files", {"text/csv"}, {"*.csv"});
    }
}

// Takes ownership of data first, so the Pending is freed however the function ends. Any response
// but accept leaves path empty, which done receives as a cancel and not as an error.
void answered(GtkNativeDialog* dialog, gint response, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    std::optional<std::string> path;
    if (response == GTK_RESPONSE_ACCEPT) {
        if (gchar* chosen = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
            path = chosen;
            g_free(chosen);
        }
    }
    g_object_unref(dialog);
    pending->done(std::move(path));
}

// The window tests' answer in place of the chooser: taken once, so each
// choice a test makes is its own.
std::optional<std::optional<std::string>> test_answer(const AutomationHooks& hooks, std::string_view purpose) {
    // The outer optional says whether a test answers at all, the inner one whether it picked a
    // path. No file gives nullopt and so the real dialog; a file with "/tmp/a.jpg\n" gives that
    // path without its newline.
    if (!hooks.folder) return std::nullopt;
    std::string file = join_path(*hooks.folder, "choose-path");
    auto text = read_text_file(file);
    if (!text) return std::nullopt;
    (void)platform::files().remove_file(file);
    (void)write_file_atomic(join_path(*hooks.folder, "chooser-purpose"), purpose);
    while (!text->empty() && text->back() == '\n') text->pop_back();
    // A file with nothing but newlines stands for a cancel. A bare std::nullopt here would mean
    // "no test answer" and open the real dialog.
    if (text->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(*text));
}

}  // namespace

void choose_path(GtkWindow* parent, const std::string& purpose, const AutomationHooks& hooks,
                 std::function<void(ChosenPath)> done) {
    const Purpose* found = nullptr;
    for (const Purpose& candidate : purposes)
        if (candidate.name == purpose) found = &candidate;
    if (!found) {
        done(std::unexpected("Unknown purpose " + purpose));
        return;
    }
    if (auto answer = test_answer(hooks, purpose)) {
        done(std::move(*answer));
        return;
    }
    // The native chooser: the desktop's portal where there is one (KDE's
    // dialog on Plasma, for instance), GTK's own dialog otherwise.
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(found->title, parent, found->action, found->accept, "Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    add_filters(chooser, purpose);
    if (found->action == GTK_FILE_CHOOSER_ACTION_SAVE) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, "filmwick-letterboxd.csv");
    }
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    // Connected before the dialog is shown, so no response can be missed. done is moved from here,
    // and the raw pointer belongs to answered from now on.
    g_signal_connect(dialog, "response", G_CALLBACK(answered), new Pending{std::move(done)});
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace filmwick
