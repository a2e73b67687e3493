// Where the time of one headless save goes, on an existing diary:
//
//   store_profile <application home> <website folder> [repeats]
//
// It runs what a headless "POST" "/api/films" runs (open_diary_for_change,
// then handle_request) through a file system that times every operation, and then
// times the pure-CPU pieces of the store (reading, parsing, checking,
// formatting) on the same Archive. The product carries no timers: they all
// live in this program and in the file system it puts in place.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/films_js.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/settings.h"
#include "diary/router.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace {

using namespace filmwick;
using Clock = std::chrono::steady_clock;

// Steady clock time never runs backwards, so a change of the system time during a run cannot give
// a negative duration.
double since_ms(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Delegates to the real file system and adds up the time of each kind of
// operation. Writes are done here with the same calls as the real one, so
// that the write and the fsync can be timed apart.
class TimingFiles final : public platform::FileSystem {
    // Fills both maps under the same key. print_phase relies on that pairing: it walks
    // milliseconds and looks each kind up in counts with at(), which throws on a missing key.
    void add(const std::string& kind, Clock::time_point start) {
        milliseconds[kind] += since_ms(start);
        counts[kind]++;
    }
    // The operation must return a value, which the IoResult<void> calls do as well. The result is
    // a local that is moved or elided on return, so move-only results such as an opened reader
    // pass through. An operation that throws adds neither time nor count.
    template <class F>
    auto timed(const std::string& kind, F&& operation) {
        auto start = Clock::now();
        auto result = operation();
        add(kind, start);
        return result;
    }

public:
    explicit TimingFiles(platform::FileSystem& real) : real_(real) {}

    std::map<std::string, double> milliseconds;
    std::map<std::string, int> counts;
    // Counts by file name without the folder, so files of the same name in different folders share
    // one count.
    std::map<std::string, int> reads_by_name;

    // Called between phases, because the maps only ever add up. Without it, a phase would also
    // show the operations of the one before.
    void reset() {
        milliseconds.clear();
        counts.clear();
        reads_by_name.clear();
    }

    platform::IoResult<std::string> read_file(const std::string& path) override {
        // The count goes up before the attempt, so failed reads are included. For "/a/b/films.js"
        // the key is "films.js"; a path without a slash gives npos + 1, which wraps to 0 and keeps
        // the whole path.
        reads_by_name[path.substr(path.find_last_of('/') + 1)]++;
        return timed("read", [&] { return real_.read_file(path); });
    }
    // Opening counts one read under the file's name but its time goes to "other"; the "read" kind
    // grows later, once per piece taken through the TimedReader. A file read in ten pieces
    // therefore shows ten "read" calls and one read by name.
    platform::IoResult<std::unique_ptr<platform::FileReader>> open_to_read(const std::string& path) override {
        reads_by_name[path.substr(path.find_last_of('/') + 1)]++;
        auto opened = timed("other", [&] { return real_.open_to_read(path); });
        if (!opened) return opened;
        return std::make_unique<TimedReader>(*this, std::move(*opened));
    }
    // The "write" time covers the open as well as the writes, and a failure before the fsync
    // records nothing. The close belongs to no kind, so its time ends up in the computation line
    // of print_phase.
    platform::IoResult<void> write_file_synced(const std::string& path, std::string_view bytes) override {
        auto start = Clock::now();
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return std::unexpected(platform::io_error(errno));
        // A write may take fewer bytes than offered: if 6 of 10 are taken, the view shrinks to the
        // last 4 and the loop goes on. Empty input skips the loop and still leaves a truncated
        // file that is synced.
        while (!bytes.empty()) {
            ssize_t written = ::write(fd, bytes.data(), bytes.size());
            if (written < 0) {
                if (errno == EINTR) continue;
                ::close(fd);
                return std::unexpected(platform::io_error(errno));
            }
            bytes.remove_prefix(static_cast<std::size_t>(written));
        }
        add("write", start);
        start = Clock::now();
        int synced = ::fsync(fd);
        // Added before the result is looked at, so a failed fsync is timed and counted too.
        add("fsync file", start);
        ::close(fd);
        if (synced != 0) return std::unexpected(platform::io_error(errno));
        return {};
    }
    platform::IoResult<void> rename_file(const std::string& from, const std::string& to) override {
        return timed("rename", [&] { return real_.rename_file(from, to); });
    }
    platform::IoResult<void> sync_folder(const std::string& path) override {
        return timed("fsync folder", [&] { return real_.sync_folder(path); });
    }
    platform::IoResult<void> remove_file(const std::string& path) override {
        return timed("other", [&] { return real_.remove_file(path); });
    }
    platform::IoResult<void> create_folders(const std::string& path) override {
        return timed("other", [&] { return real_.create_folders(path); });
    }
    platform::IoResult<std::vector<std::string>> list_folder(const std::string& path) override {
        return timed("other", [&] { return real_.list_folder(path); });
    }
    platform::EntryKind kind_of(const std::string& path) override {
        return timed("other", [&] { return real_.kind_of(path); });
    }
    bool entry_exists(const std::string& path) override {
        return timed("other", [&] { return real_.entry_exists(path); });
    }
    bool entry_is_no_link(const std::string& path) override {
        return timed("other", [&] { return real_.entry_is_no_link(path); });
    }
    platform::IoResult<std::string> real_path(const std::string& path) override {
        return timed("other", [&] { return real_.real_path(path); });
    }
    platform::IoResult<void> copy_file(const std::string& from, const std::string& to) override {
        return timed("other", [&] { return real_.copy_file(from, to); });
    }

private:
    // Times each read of a file read a piece at a time.
    class TimedReader final : public platform::FileReader {
    public:
        // Takes over the real reader but only refers to the owner, so a reader must not outlive
        // the TimingFiles that opened it.
        TimedReader(TimingFiles& owner, std::unique_ptr<platform::FileReader> real)
            : owner_(owner), real_(std::move(real)) {}
        platform::IoResult<std::size_t> read(std::span<char> room) override {
            return owner_.timed("read", [&] { return real_->read(room); });
        }

    private:
        TimingFiles& owner_;
        std::unique_ptr<platform::FileReader> real_;
    };

    platform::FileSystem& real_;
};

// Computation is not measured but left over: with a total of 20 ms and 12 ms in file operations, 8
// ms are shown. This holds only if files was reset when the timed phase began.
void print_phase(const char* name, double total, const TimingFiles& files) {
    double io = 0;
    for (const auto& [kind, ms] : files.milliseconds) io += ms;
    std::printf("%-34s %9.1f ms\n", name, total);
    for (const auto& [kind, ms] : files.milliseconds)
        std::printf("  %-32s %9.1f ms  (%d calls)\n", kind.c_str(), ms, files.counts.at(kind));
    std::printf("  %-32s %9.1f ms\n", "computation (the rest)", total - io);
    // The maps are const here, so operator[] is not available and at() would throw for a file that
    // was not read; count() turns that case into 0.
    std::printf("  films.js read %d times, history.json %d times\n", files.reads_by_name.count("films.js") ? files.reads_by_name.at("films.js") : 0,
                files.reads_by_name.count("history.json") ? files.reads_by_name.at("history.json") : 0);
}

// Needs repeats of at least 1, since an empty list has no middle element to return. Five runs give
// the third smallest time; four runs give the larger of the two middle ones.
double median_ms(int repeats, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < repeats; ++i) {
        auto start = Clock::now();
        work();
        times.push_back(since_ms(start));
    }
    std::ranges::sort(times);
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: store_profile <application home> <website folder> [repeats]\n");
        return 2;
    }
    std::string home = argv[1], folder = argv[2];
    // An argument of 0, a negative number or text that atoi reads as 0 becomes 1, which keeps
    // median_ms within its list.
    int repeats = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;

    // The heap as a diary command sets it up.
    platform::prepare_heap_for_one_request(true);
    // The real file system is fetched before the timing one is put in place, so the wrapper holds
    // the real one. Being declared first, timing also outlives scoped.
    TimingFiles timing(platform::files());
    platform::ScopedFileSystem scoped(timing);

    // The headless save, as the program runs it after taking the guard.
    auto start = Clock::now();
    std::optional<Json> opened_archive;
    auto opened = open_diary_for_change(home, folder, opened_archive);
    // Taken before the error check and any printing, so that neither counts towards the phase.
    double open_ms = since_ms(start);
    if (!opened) {
        std::fprintf(stderr, "open_diary_for_change: %s\n", opened.error().c_str());
        return 1;
    }
    Diary diary = std::move(*opened);
    print_phase("open_diary_for_change (every run)", open_ms, timing);

    timing.reset();
    // The request is carried out through the real file system and nothing here takes it back, so
    // every run sends this entry to the given diary again.
    Json film{{"title", "Profiled entry"}, {"year", 2024}, {"type", "film"}, {"feeling", "liked"}, {"note", "A note."}};
    start = Clock::now();
    auto added = handle_request(diary, "/api/films", "POST", film, opened_archive);
    double post_ms = since_ms(start);
    if (!added) {
        std::fprintf(stderr, "POST /api/films: %s\n", added.error().c_str());
        return 1;
    }
    print_phase("handle_request POST /api/films", post_ms, timing);

    // The pieces, each on its own, median of the repeats.
    auto archive = load_archive(diary);
    if (!archive) return 1;
    // Drops the file operations of load_archive just above, which are not part of the website
    // update.
    timing.reset();
    start = Clock::now();
    // This is a separate run after the POST, not a slice cut out of it, so its time need not match
    // the share it had inside the request.
    update_website(diary, *archive);
    print_phase("  of which update_website", since_ms(start), timing);

    // Both texts are prepared outside the timed pieces, so the parsing pieces measure parsing
    // without the read or the formatting.
    std::string films_text = read_text_file(join_path(folder, "films.js")).value_or("");
    std::string films_json = to_json_file_text(archive->at("films"));
    std::printf("\ncomputation pieces on %zu entries (median of %d):\n", archive->at("films").size(), repeats);
    struct Piece {
        const char* name;
        std::function<void()> work;
    };
    // The lambdas capture by reference and use archive, films_text and films_json on every repeat,
    // so these must stay alive and unchanged until the last piece has run. Results are discarded,
    // so a piece that returns an error is still timed and printed like any other.
    const std::vector<Piece> pieces = {
        {"read films.js (bytes + UTF-8 check)", [&] { (void)read_text_file(join_path(folder, "films.js")); }},
        {"parse_json of the films array", [&] { (void)parse_json(films_json); }},
        {"validate_film on every entry", [&] {
             for (const Json& f : archive->at("films")) (void)validate_film(f);
         }},
        {"parse_films_js (parse + check + ids)", [&] { (void)parse_films_js(films_text); }},
        {"load_archive", [&] { (void)load_archive(diary); }},
        {"format_films_js", [&] { (void)format_films_js(archive->at("films")); }},
        {"to_json_file_text of the Archive", [&] { (void)to_json_file_text(*archive); }},
        {"check_archive", [&] { (void)check_archive(*archive); }},
        {"utf8_lower of every title", [&] {
             // The time includes copying each title into a new string, and at() throws if an entry
             // has no title.
             for (const Json& f : archive->at("films")) (void)platform::utf8_lower(f.at("title").get<std::string>());
         }},
        {"copy of the Archive", [&] { Json copy = *archive; }},
    };
    timing.reset();
    // Plain elapsed time with no file share taken off, so the pieces that read from disk include
    // their reads.
    for (const Piece& piece : pieces) std::printf("  %-40s %9.2f ms\n", piece.name, median_ms(repeats, piece.work));
    return 0;
}
