#include "main/run_modes.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "diary/archive_read.h"
#include "diary/disk.h"
#include "diary/film_addition.h"
#include "diary/locations.h"
#include "diary/router.h"
#include "diary/settings.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "main/desktop_actions.h"
#include "platform/instance.h"
#include "platform/system.h"

namespace filmwick {

namespace {

constexpr std::string_view headless_flag = "--diary-command";
constexpr std::string_view output_in_diary_text = "Choose a response file outside the diary's folders.";

// Opens the diary as both run modes do at start; for a change, its backup
// is written while it is read.
Result<Diary> open_start_diary(std::optional<Json>* opened = nullptr, bool for_change = false) {
    auto home = application_home();
    if (!home) return std::unexpected(home.error());
    auto folder = default_website_folder();
    if (!folder) return std::unexpected(folder.error());
    if (opened && for_change) return open_diary_for_change(*home, *folder, *opened);
    return open_diary(*home, *folder, opened);
}

// The same, the films handed to films as they are read; for a read,
// settings.json is left to it (keep_settings).
Result<Diary> open_start_diary(FilmSink& films, std::optional<Json>& rest, bool for_read = false) {
    auto home = application_home();
    if (!home) return std::unexpected(home.error());
    auto folder = default_website_folder();
    if (!folder) return std::unexpected(folder.error());
    if (for_read) return open_diary_for_read(*home, *folder, films, rest);
    return open_diary(*home, *folder, films, rest);
}

// A diary command ends right after its response is written. The diary it
// read (or, where the films were never held as values, the rest of it: a
// history of thousands of recommendations takes milliseconds to free value
// by value), and the response that may hold all of it, are left for the
// exit to free at once.
void leave_to_exit(std::optional<Json> value) {
    static auto* kept = new std::vector<Json>;
    if (value) kept->push_back(std::move(*value));
}

// The diary read at opening (opened) serves the request: read and parsed once.
DiaryResponse run_diary_command(Result<Diary>& diary, std::optional<Json>& opened, const Json& request) {
    if (!diary) return std::unexpected(diary.error());
    const Json* route = member(request, "route");
    if (!route || !route->is_string()) return std::unexpected("Missing route");
    auto method = text_member(request, "method").value_or("GET");
    const Json* data = member(request, "data");
    return dispatch_request(*diary, route->get<std::string>(), method, data ? *data : Json(nullptr), opened);
}

using Locks = std::vector<platform::InstanceGuard>;

// The guard first: an editor and a diary command never work on the diary at
// once. A second start also asks the running editor to come forward. The
// lock in the application home then holds whatever runtime folder the
// environment names.
std::expected<Locks, platform::GuardRefusal> acquire_single_instance() {
    auto refuse = [](platform::GuardRefusal refusal) -> std::expected<Locks, platform::GuardRefusal> {
        if (refusal == platform::GuardRefusal::held) platform::send_activation();
        return std::unexpected(refusal);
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

// "GET" "/api/archive" answered as the diary is read: each film goes into
// the answer and the website's cards once it is read and checked, and the
// diary is never held whole. The answer goes to its temporary file as it
// grows, once the diary's settings show that file to lie outside the
// diary; it is moved over the response file only after the website is
// built, as for any other request. The files and the answer are those of
// any other request.
Status run_archive_read(const std::string& output) {
    ArchiveReadAnswer answer(output);
    std::optional<Json> rest;
    // A diary that cannot be opened, or whose settings cannot be kept, is
    // the response.
    auto refuse = [&](const std::string& error) -> Status {
        answer.abandon();
        Json response{{"ok", false}, {"error", error}};
        if (auto written = write_file_atomic(output, to_json_file_text(response)); !written) return written;
        return std::unexpected(error);
    };
    auto diary = open_start_diary(answer, rest, true);
    if (!diary) return refuse(diary.error());
    if (names_diary_file(*diary, output)) {
        answer.abandon();
        if (auto kept = keep_settings(*diary); !kept) return refuse(kept.error());
        update_website(*diary, answer.page());
        return std::unexpected(std::string(output_in_diary_text));
    }
    // The page read beside the films is matched with them while the answer
    // is finished. settings.json is kept while the disk takes the answer,
    // and before the website, as the opening would have kept it.
    answer.page().match_beside(*diary);
    std::optional<std::string> unkept;
    auto stored = answer.store(*rest, [&]() -> Status {
        if (auto kept = keep_settings(*diary); !kept) {
            unkept = kept.error();
            return kept;
        }
        update_website(*diary, answer.page());
        return {};
    });
    leave_to_exit(std::move(rest));
    if (unkept) return refuse(*unkept);
    return stored;
}

// Writes the response file of a request's outcome: the outcome's failure,
// or the failure to write the file.
Status write_response(const std::string& output, DiaryResponse outcome) {
    std::optional<std::string> failure;
    if (!outcome) failure = outcome.error();
    Json response = outcome ? Json{{"ok", true}, {"data", std::move(*outcome)}}
                            : Json{{"ok", false}, {"error", outcome.error()}};
    // The response may hold the whole diary: it goes to the file a piece at
    // a time rather than as one text of its own.
    auto written = write_file_atomic(output, [&response](const std::function<void(std::string_view)>& put) {
        write_json_file_text(response, put);
    });
    leave_to_exit(std::move(response));
    if (!written) return written;
    if (failure) return std::unexpected(*failure);
    return {};
}

// "POST" "/api/films" made as the diary is read, the diary's films never
// held as values (FilmAddition). Nothing when that way cannot make the
// change: the general way then makes it, from the opening on, and answers
// whatever made this way give up.
std::optional<Status> run_film_addition(const Json& data, const std::string& output) {
    FilmAddition addition(data);
    if (!addition.has_film()) return std::nullopt;
    std::optional<Json> rest;
    auto diary = open_start_diary(addition, rest);
    if (!diary || names_diary_file(*diary, output)) return std::nullopt;
    auto outcome = addition.store(*diary, *rest);
    if (!outcome) return std::nullopt;
    leave_to_exit(std::move(rest));
    return write_response(output, std::move(*outcome));
}

// A diary command shows nothing: whatever fails reaches its caller through
// the exit code (and one line on standard error), never through a dialog.
Status run_headless(const std::vector<std::string>& arguments) {
    auto guard = acquire_single_instance();
    if (!guard) return std::unexpected("Close the editor before using a diary command.");
    if (arguments.size() == 2) return std::unexpected("Missing request file");
    auto text = read_request_file(arguments[2]);
    if (!text) return std::unexpected(text.error());
    auto request = parse_json(skip_byte_order_marks(*text));
    if (!request) return std::unexpected(request.error());
    auto output = response_path(arguments);
    if (!output) return std::unexpected("Specify --output with a JSON response path");

    auto method = text_member(*request, "method").value_or("GET");
    const Json* route = member(*request, "route");
    bool routed = route && route->is_string();
    bool archive_read = routed && is_archive_read(route->get_ref<const std::string&>(), method);
    // A diary command lives for one request, so the memory it frees is
    // better kept for its next text than handed back, and its heap can take
    // large pages; the long-running editor keeps the usual behaviour. A
    // command that fails before it has a request needs none of that. The
    // read never holds the diary: where it reads in runs on other threads,
    // a huge page cleared whole costs it more than the small faults it
    // saves; on two processors, with one thread beside the reading, it still
    // gains from them.
    platform::prepare_heap_for_one_request(!archive_read || platform::processor_count() <= 2);
    if (archive_read) return run_archive_read(*output);
    if (routed && is_film_addition(route->get_ref<const std::string&>(), method)) {
        const Json* data = member(*request, "data");
        if (auto added = run_film_addition(data ? *data : Json(nullptr), *output)) return *added;
    }

    std::optional<Json> opened;
    auto diary = open_start_diary(&opened, routed && is_change_request(route->get_ref<const std::string&>(), method));
    // The request builds the website the opening left to it; whatever ends
    // before the request reaches the diary builds it here.
    auto build_pending_website = [&diary] {
        if (diary && diary->website_pending) update_website(*diary);
    };
    if (diary && names_diary_file(*diary, *output)) {
        build_pending_website();
        return std::unexpected(std::string(output_in_diary_text));
    }
    auto outcome = run_diary_command(diary, opened, *request);
    build_pending_website();
    leave_to_exit(std::move(opened));
    return write_response(*output, std::move(outcome));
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
