// The request router on a real diary in a temporary folder: any route,
// method and body gets an answer or a text, never a crash, and the diary
// can always be read afterwards. A failed request leaves the Archive as it
// was.
//
// An input is up to four requests, each two lines: "METHOD ROUTE", then the
// body as JSON ("@id" in a route stands for the id of the last entry or
// suggestion answered, whose ids are made from the clock).
//
// Every input starts from the same diary: the application home and the
// website folder are made once per process, then written back from a copy
// kept in memory before each input, so nothing grows from input to input.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/router.h"
#include "diary/settings.h"
#include "diary/text.h"
#include "fuzz_support.h"

using namespace filmwick;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t most_requests = 4;

void write_plain_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz::broken("the sandbox can be written", path.string());
}

Json stored_diary() {
    Json archive = empty_archive();
    archive["films"].push_back(Json{{"id", "f1"},
                                    {"title", "Heat"},
                                    {"year", 1995},
                                    {"type", "film"},
                                    {"feeling", "loved"},
                                    {"note", "Late night."},
                                    {"image", "/images/heat.jpg"},
                                    {"imdbRating", 8.3}});
    archive["films"].push_back(
        Json{{"id", "f2"}, {"title", "Ran"}, {"type", "series"}, {"feeling", "unrated"}, {"note", ""}});
    archive["recommendations"].push_back(
        Json{{"id", "r1"},
             {"title", "Stalker"},
             {"year", 1979},
             {"reason", "Slow and strange."},
             {"synopsis", "A guide leads two men into the Zone."},
             {"sources", {{{"title", "Archive"}, {"url", "https://example.org/stalker"}}}},
             {"status", "suggested"}});
    return archive;
}

class Sandbox {
public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "filmwick-fuzz-router-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::broken("a temporary folder can be made", pattern);
        root_ = pattern;
        home_ = root_ / "home";
        site_ = root_ / "site";
        other_site_ = root_ / "other-site";
        project_ = root_ / "project";

        // An old project folder that an empty diary may import.
        Json old = empty_archive();
        old["films"].push_back(Json{{"id", "old-1"},
                                    {"title", "Alien"},
                                    {"type", "film"},
                                    {"feeling", "liked"},
                                    {"note", ""},
                                    {"image", "/images/alien.jpg"}});
        write_plain_file(project_ / "data/archive.json", to_json_file_text(old));
        write_plain_file(project_ / "public/images/alien.jpg", "\xFF\xD8\xFF\xD9");

        auto opened = open_diary(home_.string(), site_.string());
        if (!opened) fuzz::broken("the sandbox diary opens", opened.error());
        base_ = std::move(*opened);
        write_plain_file(site_ / "images/heat.jpg", "\xFF\xD8\xFF\xD9");
        if (auto stored = store_archive(base_, stored_diary()); !stored)
            fuzz::broken("the sandbox diary stores", stored.error());
        for (const fs::path& folder : {home_, site_}) keep_pristine(folder);
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    // Written back with plain streams rather than std::filesystem::copy,
    // whose file copy gives up when libFuzzer's timer signal interrupts it.
    Diary reset() const {
        for (const fs::path& folder : {home_, site_, other_site_}) fs::remove_all(folder);
        for (const fs::path& folder : pristine_folders_) fs::create_directories(folder);
        for (const auto& [path, bytes] : pristine_files_) write_plain_file(path, bytes);
        return base_;
    }

    // Keeps every folder a request names inside the sandbox: a settings
    // change may switch between the two website folders, an import reads
    // the prepared old project or a missing one. A text that is no absolute
    // path is refused by the store and is left as the fuzzer made it.
    void confine(const std::string& route, const std::string& method, Json& data) const {
        if (!data.is_object()) return;
        auto replace = [&](const char* key, const fs::path& usual, const fs::path& other, const char* other_word) {
            auto text = text_member(data, key);
            if (!text) return;
            if (!trim_white_space(*text).starts_with('/') && !text->starts_with('/')) return;
            data[key] = (text->find(other_word) != std::string::npos ? other : usual).string();
        };
        if (route == "/api/settings" && method == "PATCH") replace("websiteFolder", site_, other_site_, "other");
        if (route == "/api/import-project" && method == "POST")
            replace("folder", project_, root_ / "missing", "missing");
    }

private:
    void keep_pristine(const fs::path& folder) {
        pristine_folders_.push_back(folder);
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            if (entry.is_directory()) {
                pristine_folders_.push_back(entry.path());
            } else {
                std::ifstream in(entry.path(), std::ios::binary);
                pristine_files_.emplace_back(entry.path(), std::string(std::istreambuf_iterator<char>(in), {}));
            }
        }
    }

    fs::path root_, home_, site_, other_site_, project_;
    Diary base_;
    std::vector<fs::path> pristine_folders_;
    std::vector<std::pair<fs::path, std::string>> pristine_files_;
};

struct Request {
    std::string method;
    std::string route;
    Json data;
};

std::vector<Request> read_requests(std::string_view text) {
    std::vector<Request> requests;
    auto next_line = [&text]() {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        return line;
    };
    while (!text.empty() && requests.size() < most_requests) {
        std::string_view head = next_line();
        std::string_view body = next_line();
        auto space = head.find(' ');
        if (space == std::string_view::npos) continue;
        // A body the request file reader refuses never reaches the router.
        auto data = body.empty() ? Result<Json>(Json(nullptr)) : fuzz::read_request_data(body);
        if (!data) continue;
        requests.push_back({std::string(head.substr(0, space)), std::string(head.substr(space + 1)), std::move(*data)});
    }
    return requests;
}

// FILMWICK_FUZZ_VERBOSE=1 prints each request and its answer, to read what a
// reproducer does.
bool verbose() {
    static const bool on = std::getenv("FILMWICK_FUZZ_VERBOSE") != nullptr;
    return on;
}

std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace).substr(0, 300);
}

void use_last_id(std::string& route, const std::string& id) {
    if (auto at = route.find("@id"); at != std::string::npos) route.replace(at, 3, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox sandbox;
    auto requests = read_requests(fuzz::as_text(data, size));
    if (requests.empty()) return 0;

    Diary diary = sandbox.reset();
    auto before = load_archive(diary);
    if (!before) fuzz::broken("the sandbox diary reads", before.error());
    std::string last_id = "f1";

    for (Request& request : requests) {
        use_last_id(request.route, last_id);
        sandbox.confine(request.route, request.method, request.data);
        std::string asked = request.method + " " + request.route;

        if (verbose()) std::fprintf(stderr, "> %s %s\n", asked.c_str(), compact(request.data).c_str());
        auto response = handle_request(diary, request.route, request.method, std::move(request.data));
        if (verbose()) std::fprintf(stderr, "< %s\n", response ? compact(*response).c_str() : response.error().c_str());
        if (response) {
            // Every answer is sent as a JSON text.
            (void)to_json_file_text(*response);
            if (auto id = text_member(*response, "id")) last_id = *id;
        } else {
            fuzz::expect(!response.error().empty(), "a refused request says why", asked);
        }

        auto after = load_archive(diary);
        if (!after) fuzz::broken("the diary reads after every request", asked + ": " + after.error());
        if (!response) fuzz::expect(same_json(*before, *after), "a refused request leaves the diary as it was", asked);
        before = std::move(after);
    }
    return 0;
}
