/*
 * Shows an error in a blocking GTK dialog, starting GTK itself so that no window need exist yet.
 */
#include "main/error_box.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace filmwick {

void show_error_box(const std::string& text) {
    if (!gtk_init_check(nullptr, nullptr)) {
        std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    // Passing the text through "%s" keeps a percent sign in it from being read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s",
                                               text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "Filmwick");
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
}

}  // namespace filmwick
