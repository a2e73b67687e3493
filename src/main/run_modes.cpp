#include "main/run_modes.h"

#include <algorithm>
#include <cstdio>

#include "diary/disk.h"
#include "diary/locations.h"
#include "diary/settings.h"
#include "diary/text.h"
#include "main/desktop_actions.h"
#include "platform/instance.h"

namespace filmwick {

namespace {

constexpr std::string_view headless_flag = "--diary-command";

// Opens the diary as both run modes do at start.
Result<Diary> open_start_diary(std::optional<Json>* opened = nullptr) {
    auto home = application_home();
    if (!home) return std::unexpected(home.error());
    auto folder = default_website_folder();
    if (!folder) return std::unexpected(folder.error());
    return open_diary(*home, *folder, opened);
}

DiaryResponse run_diary_command(const Json& request) {
    // The diary read at opening serves the request: read and parsed once.
    std::optional<Json> opened;
    auto diary = open_start_diary(&opened);
    if (!diary) return std::unexpected(diary.error());
    const Json* route = member(request, "route");
    if (!route || !route->is_string()) return std::unexpected("Missing route");
    auto method = text_member(request, "method").value_or("GET");
    const Json* data = member(request, "data");
    return dispatch_request(*diary, route->get<std::string>(), method, data ? *data : Json(nullptr), std::move(opened));
}

// The guard first: an editor and a diary command never work on the diary at
// once. A second start also asks the running editor to come forward.
std::expected<platform::InstanceGuard, platform::GuardRefusal> acquire_single_instance() {
    auto guard = platform::acquire_instance_guard();
    if (!guard && guard.error() == platform::GuardRefusal::held) platform::send_activation();
    return guard;
}

// A diary command shows nothing: whatever fails reaches its caller through
// the exit code (and one line on standard error), never through a dialog.
Status run_headless(const std::vector<std::string>& arguments) {
    auto guard = acquire_single_instance();
    if (!guard) return std::unexpected("Close the editor before using a diary command.");
    if (arguments.size() == 2) return std::unexpected("Missing request file");
    auto text = read_text_file(arguments[2]);
    if (!text) return std::unexpected(text.error());
    auto request = parse_json(skip_byte_order_marks(*text));
    if (!request) return std::unexpected(request.error());
    auto output = response_path(arguments);
    if (!output) return std::unexpected("Specify --output with a JSON response path");

    auto outcome = run_diary_command(*request);
    Json response = outcome ? Json{{"ok", true}, {"data", std::move(*outcome)}}
                            : Json{{"ok", false}, {"error", outcome.error()}};
    if (auto written = write_file_atomic(*output, to_json_file_text(response)); !written) return written;
    if (!outcome) return std::unexpected(outcome.error());
    return {};
}

Status run_desktop(const DesktopHost& host) {
    auto guard = acquire_single_instance();
    if (!guard) {
        if (guard.error() == platform::GuardRefusal::cannot_create) host.show_error("Unable to start the desktop editor.");
        return {};
    }
    auto diary = open_start_diary();
    if (!diary) return std::unexpected(diary.error());
    return host.run_window(std::move(*diary));
}

}  // namespace

std::optional<std::string> response_path(const std::vector<std::string>& arguments) {
    auto flag = std::ranges::find(arguments, "--output");
    if (flag == arguments.end() || flag + 1 == arguments.end()) return std::nullopt;
    return *(flag + 1);
}

int run_program(const std::vector<std::string>& arguments, const DesktopHost& host) {
    bool headless = arguments.size() >= 2 && arguments[1] == headless_flag;
    auto outcome = headless ? run_headless(arguments) : run_desktop(host);
    if (outcome) return 0;
    // A diary command anywhere in the list means a caller reads the exit
    // code, not a person: no dialog, one line for whoever runs it by hand.
    if (std::ranges::find(arguments, headless_flag) != arguments.end()) {
        std::fprintf(stderr, "filmwick: %s\n", outcome.error().c_str());
        return 1;
    }
    host.show_error(outcome.error());
    return 0;
}

}  // namespace filmwick
