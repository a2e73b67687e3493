/*
 * Assembles the editor window and runs the GTK main loop until the window is destroyed.
 * run_editor_window joins the diary, the page bridge, the web schemes and the desktop requests to
 * one WebKit view, connects the signals, loads the page and then blocks in gtk_main. Its local
 * objects are passed on by reference or pointer, so they have to stay in place until the loop has
 * ended. Arguments can add automation control and a measurement of the first frames, each with
 * callbacks of its own.
 */
#include "main/host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <optional>

#include "diary/disk.h"
#include "diary/locations.h"
#include "main/automation_hooks.h"
#include "main/bridge.h"
#include "main/desktop_requests.h"
#include "main/desktop_actions.h"
#include "main/navigation.h"
#include "main/page_assets.h"
#include "main/script_dialog.h"
#include "main/shared_diary.h"
#include "main/web_schemes.h"
#include "platform/activation.h"
#include "platform/instance.h"
#include "platform/system.h"

namespace filmwick {

namespace {

constexpr const char* application_id = "com.tav.filmeditor";

// A flag that comes last has no value after it and counts as absent.
std::optional<std::string> argument_after(const std::vector<std::string>& arguments, std::string_view flag) {
    auto found = std::ranges::find(arguments, flag);
    if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
    return *(found + 1);
}

// TRUE tells WebKit that the decision was made here, FALSE leaves it to the default handling.
// Responses must be sorted out first, because the cast below holds only for navigation and
// new-window decisions.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* address = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view text = address ? address : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        // A target=_blank link or window.open: never a second window.
        webkit_policy_decision_ignore(decision);
        if (auto browser = new_window_browser_address(text)) (void)open_with_shell(*browser);
        return TRUE;
    }
    if (allow_navigation(text))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// WebKitWebDriver asks for a view to drive; the editor has exactly one.
WebKitWebView* automation_view(WebKitAutomationSession*, gpointer view) { return WEBKIT_WEB_VIEW(view); }

// Introduces the editor to the new WebDriver session. The view comes in as signal data and is
// passed on, so that automation_view can return the existing one instead of creating another.
void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer view) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Filmwick");
    webkit_application_info_set_version(info, 1, 1, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), view);
}

// Start-up measurement for the window benchmark: the monotonic times of the
// window's first painted frame and of the first frame after the page loaded
// go to a file, then the window closes.
struct FirstFrames {
    std::string file;
    // Null once the measurement has closed the window, which turns later frames into no-ops.
    GtkWidget* window = nullptr;
    // Monotonic time in microseconds; 0 means that nothing has been painted yet.
    gint64 window_painted = 0;
    bool page_loaded = false;
};

// Runs after each frame. If the first is painted at 1000 and the first one after loading at 5000,
// the file gets "1000 5000" and a newline; frames in between change nothing.
void after_paint(GdkFrameClock*, gpointer data) {
    auto* frames = static_cast<FirstFrames*>(data);
    if (frames->window_painted == 0) frames->window_painted = g_get_monotonic_time();
    if (!frames->page_loaded || !frames->window) return;
    std::string text = std::to_string(frames->window_painted) + " " + std::to_string(g_get_monotonic_time()) + "\n";
    (void)write_file_atomic(frames->file, text);
    // Cleared before the destroy, so a further frame signal can neither write the file again nor
    // destroy the window twice.
    GtkWidget* window = std::exchange(frames->window, nullptr);
    gtk_widget_destroy(window);
}

void page_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    static_cast<FirstFrames*>(data)->page_loaded = true;
    // Asks for one more frame: a page at rest may not paint again by itself, and after_paint would
    // then never act on page_loaded.
    gtk_widget_queue_draw(GTK_WIDGET(view));
}

// A widget has a frame clock only once it is realized, so after-paint cannot be connected during
// the set-up.
void window_realized(GtkWidget* window, gpointer data) {
    g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint", G_CALLBACK(after_paint), data);
}

}  // namespace

Status run_editor_window(Diary diary, const std::vector<std::string>& arguments) {
    if (!gtk_init_check(nullptr, nullptr)) return std::unexpected("The editor window cannot open a display.");
    // Resolved again: the window's browsing data lives under the home as it
    // is now.
    auto home = application_home();
    if (!home) return std::unexpected(home.error());
    bool automation = std::ranges::find(arguments, "--automation") != arguments.end();

    // GTK 3 gives this name to Wayland as the application id, by which the desktop matches the
    // window to its entry and icon, so it is set before the window is created.
    g_set_prgname(application_id);
    g_set_application_name("Filmwick");
    gtk_window_set_default_icon_name(application_id);

    AutomationHooks hooks;
    // Without --automation the hooks stay empty, so the environment variable alone changes
    // nothing.
    if (automation) hooks.folder = platform::environment("FILMWICK_AUTOMATION_HOOKS");

    // Declared before desktop, which keeps a reference to it; locals are destroyed in reverse
    // order, so the diary goes last.
    SharedDiary shared(std::move(diary));
    DesktopRequests desktop(shared, hooks);
    std::string browsing_data = join_path(*home, "webview-native");
    std::string browsing_cache = join_path(browsing_data, "cache");
    WebKitWebsiteDataManager* data_manager =
        webkit_website_data_manager_new("base-data-directory", browsing_data.c_str(), "base-cache-directory",
                                        browsing_cache.c_str(), nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data_manager);
    // The context holds its own reference from here on. The content manager is released in the
    // same way once the view has it.
    g_object_unref(data_manager);
    // Has to come before the context starts a web process, so before the view is made.
    webkit_web_context_set_sandbox_enabled(context, TRUE);
    register_web_schemes(context, shared);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    install_bridge(content, shared, desktop);
    // These properties can be set only at construction, which is why the view is built with
    // g_object_new.
    GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                              content, "is-controlled-by-automation", automation, nullptr));
    g_object_unref(content);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    use_own_script_dialogs(WEBKIT_WEB_VIEW(view), hooks);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), view);
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Filmwick");
    // The size the window takes when the user restores it from maximised.
    gtk_window_set_default_size(GTK_WINDOW(window), 1320, 920);
    gtk_widget_set_size_request(view, 800, 600);
    gtk_container_add(GTK_CONTAINER(window), view);
    desktop.set_window(GTK_WINDOW(window));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    // A close asked through the view (WebDriver's Close Window, or the page's
    // own window.close()) closes the editor as the title bar's button would.
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    // GObject sets this pointer to null when the window goes away. The activation callback and the
    // clean-up after the loop test it, because window would still hold the old address.
    GtkWidget* live_window = window;
    g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&live_window));

    FirstFrames first_frames;
    if (auto file = argument_after(arguments, "--measure-first-frame")) {
        first_frames.file = *file;
        first_frames.window = window;
        // Connected before gtk_widget_show_all realizes the window; later the signal would already
        // have passed.
        g_signal_connect(window, "realize", G_CALLBACK(window_realized), &first_frames);
        g_signal_connect(view, "load-changed", G_CALLBACK(page_load_changed), &first_frames);
    }

    // A second start asks this editor to come forward. Without the socket
    // the editor still works; a second start then just ends.
    std::optional<platform::ActivationListener> activation;
    if (auto socket = platform::activation_socket_path()) {
        auto listening = platform::listen_for_activation(*socket, [&live_window] {
            if (!live_window) return;
            gtk_window_deiconify(GTK_WINDOW(live_window));
            gtk_window_present(GTK_WINDOW(live_window));
        });
        if (listening) activation.emplace(std::move(*listening));
    }

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), std::string(page_address).c_str());
    gtk_window_maximize(GTK_WINDOW(window));
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();

    // The listener's callback refers to live_window, so listening ends before the window is
    // cleaned up.
    activation.reset();
    // Usually the user's close has destroyed the window and the pointer is null; this covers a
    // loop that ended in another way.
    if (live_window) gtk_widget_destroy(live_window);
    g_object_unref(context);
    return {};
}

}  // namespace filmwick
