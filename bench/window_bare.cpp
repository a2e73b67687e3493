// The baseline for the window start-up benchmark: a bare WebKitGTK window
// showing an empty page, measured exactly as filmwick --measure-first-frame
// measures the editor. Usage: window_bare MARK_FILE
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

// State shared by the callbacks through their data pointer. It lives on main's stack, which holds
// because the callbacks run while main is still inside gtk_main. A null window means the marks
// have been written.
struct FirstFrames {
    const char* file = nullptr;
    GtkWidget* window = nullptr;
    gint64 window_painted = 0;
    bool page_loaded = false;
};

// Runs after every painted frame. The first call fixes the first mark; the first call after the
// load has finished supplies the second, writes both in microseconds and closes the window.
void after_paint(GdkFrameClock*, gpointer data) {
    auto* frames = static_cast<FirstFrames*>(data);
    if (frames->window_painted == 0) frames->window_painted = g_get_monotonic_time();
    if (!frames->page_loaded || !frames->window) return;
    std::string text = std::to_string(frames->window_painted) + " " + std::to_string(g_get_monotonic_time()) + "\n";
    g_file_set_contents(frames->file, text.c_str(), static_cast<gssize>(text.size()), nullptr);
    GtkWidget* window = frames->window;
    // Cleared before the destroy, so a further paint returns early and cannot write the file
    // again.
    frames->window = nullptr;
    gtk_widget_destroy(window);
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static_cast<FirstFrames*>(data)->page_loaded = true;
    // Asks for one more frame: without it an idle window might not paint again, and after_paint
    // would never see page_loaded.
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

void realized(GtkWidget* window, gpointer data) {
    // A widget has a frame clock only once it is realized, so this can't be connected in main.
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(after_paint), data);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s MARK_FILE\n", argv[0]);
        return 2;
    }
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    FirstFrames frames{.file = argv[1]};
    GtkWidget* view = webkit_web_view_new();
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    frames.window = window;
    gtk_window_set_default_size(GTK_WINDOW(window), 1320, 920);
    gtk_container_add(GTK_CONTAINER(window), view);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // The handlers are connected before the window is shown, because showing it realizes it.
    g_signal_connect(window, "realize", G_CALLBACK(realized), &frames);
    g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), &frames);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "", nullptr);
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
