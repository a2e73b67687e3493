#include "main/run_modes.h"

#include <algorithm>

#include "diary/disk.h"
#include "diary/locations.h"
#include "main/desktop_actions.h"
#include "platform/instance.h"

namespace filmwick {

namespace {

constexpr std::string_view headless_flag = "--diary-command";
constexpr std::string_view output_in_diary_text = "Choose a response file outside the diary's folders.";

// Opens the diary as both run modes do at start.
Result<Diary> open_start_diary() {
    auto home = application_home();
    if (!home) return std::unexpected(home.error());
    auto folder = default_website_folder();
    if (!folder) return std::unexpected(folder.error());
    return open_diary(*home, *folder);
}

DiaryResponse run_diary_command(Result<Diary> diary, const Json& request) {
    if (!diary) return std::unexpected(diary.error());
    const Json* route = member(request, "route");
    if (!route || !route->is_string()) return std::unexpected("Missing route");
    auto method = text_member(request, "method").value_or("GET");
    const Json* data = member(request, "data");
    return dispatch_request(*diary, route->get<std::string>(), method, data ? *data : Json(nullptr));
}

using Locks = std::vector<platform::InstanceGuard>;

// The guard first: an editor and a diary command never work on the diary at
// once. A second start also asks the running editor to come forward. The
// lock in the application home then holds whatever runtime folder the
// environment names.
std::optional<Locks> acquire_single_instance(const DesktopHost& host) {
    auto refuse = [&](platform::GuardRefusal refusal) -> std::optional<Locks> {
        if (refusal == platform::GuardRefusal::cannot_create)
            host.show_error("Unable to start the desktop editor.");
        else
            platform::send_activation();
        return std::nullopt;
    };
    Locks locks;
    auto guard = platform::acquire_instance_guard();
    if (!guard) return refuse(guard.error());
    locks.push_back(std::move(*guard));
    // Without a home no diary opens, and that failure is answered where it does.
    if (auto home = application_home()) {
        auto lock = platform::acquire_home_lock(*home);
        if (!lock) return refuse(lock.error());
        locks.push_back(std::move(*lock));
    }
    return locks;
}

Status run_headless(const std::vector<std::string>& arguments, const DesktopHost& host) {
    auto guard = acquire_single_instance(host);
    if (!guard) return std::unexpected("Close the editor before using a diary command.");
    if (arguments.size() == 2) return std::unexpected("Missing request file");
    auto text = read_request_file(arguments[2]);
    if (!text) return std::unexpected(text.error());
    std::string_view body = *text;
    while (body.starts_with("\xEF\xBB\xBF")) body.remove_prefix(3);
    auto request = parse_json(body);
    if (!request) return std::unexpected(request.error());
    auto output = response_path(arguments);
    if (!output) return std::unexpected("Specify --output with a JSON response path");

    auto diary = open_start_diary();
    if (diary && names_diary_file(*diary, *output)) return std::unexpected(std::string(output_in_diary_text));
    auto outcome = run_diary_command(std::move(diary), *request);
    Json response = outcome ? Json{{"ok", true}, {"data", std::move(*outcome)}}
                            : Json{{"ok", false}, {"error", outcome.error()}};
    if (auto written = write_file_atomic(*output, to_json_file_text(response)); !written) return written;
    if (!outcome) return std::unexpected(outcome.error());
    return {};
}

Status run_desktop(const DesktopHost& host) {
    auto guard = acquire_single_instance(host);
    if (!guard) return {};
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
    auto outcome = headless ? run_headless(arguments, host) : run_desktop(host);
    if (outcome) return 0;
    // A diary command anywhere in the list means a caller reads the exit
    // code, not a person: end silently.
    if (std::ranges::find(arguments, headless_flag) != arguments.end()) return 1;
    host.show_error(outcome.error());
    return 0;
}

}  // namespace filmwick
