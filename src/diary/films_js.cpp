#include "diary/films_js.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/text.h"
#include "platform/system.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace filmwick {

namespace {

bool is_valid_id(const MemberValue& id) {
    if (id.kind != MemberValue::Kind::text) return false;
    std::string_view text = id.text;
    // Letters, digits and "-", looked up in a table: every id of a diary
    // passes here on each reading.
    static constexpr auto allowed = [] {
        std::array<bool, 256> table{};
        for (int c = 0; c < 256; ++c)
            table[static_cast<std::size_t>(c)] =
                (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        return table;
    }();
    if (text.empty()) return false;
    bool all_allowed = true;
    for (char c : text) all_allowed &= allowed[static_cast<unsigned char>(c)];
    return all_allowed;
}

}  // namespace

// The ids seen so far, as their 64-bit hashes in one open-addressed table
// for the whole diary: eight bytes a slot and no copy of the ids, so that
// the table of a large diary stays small. The hash is seeded afresh for each
// table, so no text can be made to meet another's hash; two ids that do meet
// are told apart by FilmsCheck, which may have the texts at hand.
class IdSet {
public:
    explicit IdSet(std::size_t count) : seed_(platform::unforeseeable_number()) { grow(count); }

    // The hash the set keeps for the id; the same on any thread.
    std::uint64_t hash_of(std::string_view id) const {
        std::uint64_t hash = XXH3_64bits_withSeed(id.data(), id.size(), seed_);
        return hash == 0 ? 1 : hash;  // 0 marks a free slot
    }

    // Hashes the id and asks for its slot's memory, without placing it yet:
    // place() does that, once the slot has had time to come.
    void keep(std::string_view id) { keep_hash(hash_of(id)); }
    void keep_hash(std::uint64_t hash) {
        kept_ = hash;
        ++count_;
        if (2 * count_ > slots_.size()) grow(count_);
        __builtin_prefetch(&slots_[kept_ & (slots_.size() - 1)]);
    }

    // Places the hash of the id kept last; false when an id placed before
    // had the same hash, which is all but surely the same id.
    bool place() {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = kept_ & mask;; at = (at + 1) & mask) {
            std::uint64_t& slot = slots_[at];
            if (slot == 0) {
                slot = kept_;
                return true;
            }
            if (slot == kept_) return false;
        }
    }

private:
    // Room for at least count ids at half load, the hashes placed so far
    // placed again; the one kept last, not placed yet, is left to place().
    void grow(std::size_t count) {
        std::size_t capacity = std::max<std::size_t>(16, slots_.size());
        while (capacity < 2 * count) capacity *= 2;
        if (capacity == slots_.size()) return;
        std::vector<std::uint64_t> placed(capacity, 0);
        std::size_t mask = capacity - 1;
        for (std::uint64_t hash : slots_) {
            if (hash == 0) continue;
            std::size_t at = hash & mask;
            while (placed[at] != 0) at = (at + 1) & mask;
            placed[at] = hash;
        }
        slots_ = std::move(placed);
    }

    std::uint64_t seed_;
    std::vector<std::uint64_t> slots_;
    std::size_t count_ = 0;
    std::uint64_t kept_ = 0;
};

namespace {

std::string type_name(const Json& value) {
    std::string name = value.type_name();
    return (name == "object" || name == "array") ? "an " + name : (name == "null" ? name : "a " + name);
}

// The JSON text of the films array inside a films.js text.
Result<std::string_view> films_array_text(std::string_view text) {
    text = trim_white_space(skip_byte_order_marks(text));
    constexpr std::string_view name = "window.FILMS";
    if (!text.starts_with(name)) return std::unexpected("films.js must contain window.FILMS = [ ... ];");
    text = trim_white_space(text.substr(name.size()));
    if (!text.starts_with('=')) return std::unexpected("Invalid films.js assignment");
    text = trim_white_space(text.substr(1));
    if (!text.ends_with(';')) return std::unexpected("Invalid films.js terminator");
    return trim_white_space(text.substr(0, text.size() - 1));
}

}  // namespace

Result<Json> parse_films_js(std::string_view text) {
    auto array_text = films_array_text(text);
    if (!array_text) return std::unexpected(array_text.error());
    auto films = parse_json(*array_text);
    if (!films) return films;
    if (auto checked = check_films(*films); !checked) return std::unexpected(checked.error());
    return films;
}

namespace {

// Whether the bytes before the films array are those films_array_text
// takes: "window.FILMS", "=" and white space, after byte-order marks.
bool is_films_js_start(std::string_view head) {
    std::string_view text = trim_white_space(skip_byte_order_marks(head));
    constexpr std::string_view name = "window.FILMS";
    if (!text.starts_with(name)) return false;
    text = trim_white_space(text.substr(name.size()));
    return text.starts_with('=') && trim_white_space(text.substr(1)).empty();
}

bool is_json_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Reads an entry straight from films.js's text when the text is exactly what
// format_films_js writes for it and its members are texts, numbers, true,
// false or null: the members the checks read come out as member values,
// and no value is built. Any other entry (another form, an object or a list
// inside, a number beyond the forms read here) is left to the general
// reader, which reads the same entry into the same values.
class EntryScan {
public:
    // The bytes of the entry that starts text, or nothing.
    std::optional<std::size_t> read(std::string_view text) {
        // Member by member: a fresh FilmMembers assigned whole was made on
        // the stack and copied over, 400 bytes for every entry.
        for (auto member : FilmMembers::places) members_.*member = MemberValue();
        const char* begin = text.data();
        at_ = begin;
        end_ = begin + text.size();
        if (!next_is("{\n")) return std::nullopt;
        std::string_view previous;
        for (bool first = true;; first = false) {
            if (!next_is("    \"")) return std::nullopt;
            // Through a local cursor, which the compiler keeps in a register.
            const char* key_start = at_;
            const char* key_end = key_start;
            while (key_end != end_ && is_plain_key_byte(*key_end)) ++key_end;
            at_ = key_end;
            std::string_view key(key_start, static_cast<std::size_t>(key_end - key_start));
            // The form has the keys in byte order, each once. Most keys
            // differ from the one before in their first byte.
            bool after_previous = first || (!previous.empty() && !key.empty() && previous[0] != key[0]
                                                ? static_cast<unsigned char>(previous[0]) < static_cast<unsigned char>(key[0])
                                                : previous < key);
            if (!next_is("\": ") || !after_previous) return std::nullopt;
            previous = key;
            std::size_t place = FilmMembers::place_of(key);
            bool read = place < FilmMembers::count ? value(members_.at(place), rooms_[place])
                                                   : value(ignored_, ignored_room_);
            if (!read) return std::nullopt;
            if (next_is(",\n")) continue;
            if (next_is("\n  }")) return static_cast<std::size_t>(at_ - begin);
            return std::nullopt;
        }
    }

    const FilmMembers& members() const { return members_; }

private:
    // A key's byte that its text in quotes shows as it is.
    static bool is_plain_key_byte(char c) {
        auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    }

    // The size is known where it is called, so the comparison is a few
    // instructions rather than a call.
    template <std::size_t Size>
    bool next_is(const char (&expected)[Size]) {
        constexpr std::size_t size = Size - 1;
        if (static_cast<std::size_t>(end_ - at_) < size || std::memcmp(at_, expected, size) != 0) return false;
        at_ += size;
        return true;
    }

    bool value(MemberValue& out, std::string& room) {
        if (at_ == end_) return false;
        switch (*at_) {
            case '"': {
                auto used = read_text_in_file_form(std::string_view(at_, static_cast<std::size_t>(end_ - at_)), out.text, room);
                if (!used) return false;
                out.kind = MemberValue::Kind::text;
                at_ += *used;
                return true;
            }
            case 't': out.kind = MemberValue::Kind::other; return next_is("true");
            case 'f': out.kind = MemberValue::Kind::other; return next_is("false");
            case 'n': out.kind = MemberValue::Kind::null; return next_is("null");
            default: return number(out);
        }
    }

    // A whole number as the form writes it (no "-0", no zero before other
    // digits) within the integers' range, or a decimal of the short form.
    bool number(MemberValue& out) {
        const char* start = at_;
        bool negative = at_ != end_ && *at_ == '-';
        if (negative) ++at_;
        const char* digits = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
        if (at_ == digits || (*digits == '0' && at_ - digits > 1)) return false;
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) return false;
        std::string_view text(start, static_cast<std::size_t>(at_ - start));
        if (at_ != end_ && *at_ == '.') {
            ++at_;
            while (at_ != end_ && *at_ >= '0' && *at_ <= '9') ++at_;
            if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) return false;
            text = std::string_view(start, static_cast<std::size_t>(at_ - start));
            if (!is_short_decimal_in_file_form(text)) return false;
            // At most four digits over ten or a hundred: both are exact in a
            // double, so their quotient, rounded once, is the double nearest
            // the decimal, the value any reader of the text gives it.
            double digits_value = 0;
            double scale = 1;
            bool after_point = false;
            for (char c : text) {
                if (c == '.') {
                    after_point = true;
                    continue;
                }
                digits_value = 10 * digits_value + (c - '0');
                if (after_point) scale *= 10;
            }
            out.kind = MemberValue::Kind::decimal;
            out.number = digits_value / scale;
            return true;
        }
        out.kind = MemberValue::Kind::integer;
        if (negative) {
            std::int64_t whole = 0;
            auto [end, error] = std::from_chars(start, at_, whole);
            if (error != std::errc() || end != at_ || whole == 0) return false;
            out.whole = whole;
            out.number = static_cast<double>(whole);
            return true;
        }
        std::uint64_t whole = 0;
        auto [end, error] = std::from_chars(start, at_, whole);
        if (error != std::errc() || end != at_) return false;
        if (whole <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            out.whole = static_cast<std::int64_t>(whole);
        out.number = static_cast<double>(whole);
        return true;
    }

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    FilmMembers members_;
    // The value of a member the checks do not read.
    MemberValue ignored_;
    // The texts of the members read, where escapes were undone.
    std::array<std::string, FilmMembers::count> rooms_;
    std::string ignored_room_;
};

}  // namespace

namespace {

bool read_items(platform::FileReader& file, const std::function<bool(Json& film, std::string_view written)>& take,
                const std::function<bool(const FilmMembers& film, std::string_view written)>* take_members,
                std::size_t piece_size, bool watch_form) {
    // The room need only hold a piece and whatever the piece before it left
    // unfinished: the start of the file up to the array, an entry it cut,
    // or the end after the array.
    enum class Step { start, first_item, item, after_item, end };
    Step step = Step::start;
    Json item;
    JsonItemReader reader;
    EntryScan scan;
    PieceRoom room(file, piece_size);
    for (;;) {
        std::string_view rest = room.rest();
        bool at_end = room.at_end();
        bool wants_more = false;
        while (!wants_more) {
            if (step == Step::start) {
                // The first "[" ends the start: any "[" before the array
                // would make a start that is not taken.
                auto bracket = rest.find('[');
                if (bracket == std::string_view::npos) {
                    wants_more = true;
                    continue;
                }
                if (!is_films_js_start(rest.substr(0, bracket))) return false;
                rest.remove_prefix(bracket + 1);
                step = Step::first_item;
                continue;
            }
            if (step == Step::end) {
                // Only ";" and white space may follow, and only once the
                // file has ended is it known that nothing else does.
                if (!at_end) {
                    wants_more = true;
                    continue;
                }
                return trim_white_space(rest) == ";";
            }
            while (!rest.empty() && is_json_white_space(rest.front())) rest.remove_prefix(1);
            if (rest.empty()) {
                wants_more = true;
                continue;
            }
            if (step == Step::after_item || (step == Step::first_item && rest.front() == ']')) {
                char next = rest.front();
                if (next != ',' && next != ']') return false;
                rest.remove_prefix(1);
                step = next == ',' ? Step::item : Step::end;
                continue;
            }
            if (take_members) {
                if (auto scanned = scan.read(rest)) {
                    std::string_view written = rest.substr(0, *scanned);
                    rest.remove_prefix(*scanned);
                    if (!(*take_members)(scan.members(), written)) return false;
                    step = Step::after_item;
                    continue;
                }
            }
            auto used = reader.read_item(rest, item, watch_form);
            if (!used) {
                // An entry may be only cut short by the end of the piece.
                item = Json();
                wants_more = true;
                continue;
            }
            std::string_view written = watch_form && reader.in_file_form() ? rest.substr(0, *used) : std::string_view();
            rest.remove_prefix(*used);
            // What take leaves of the entry is read over by the next one,
            // which so reuses its room.
            if (!take(item, written)) return false;
            step = Step::after_item;
        }
        if (at_end || !room.read_more(rest)) return false;
    }
}

}  // namespace

bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film)>& take,
                      std::size_t piece_size) {
    return read_items(file, [&take](Json& film, std::string_view) { return take(film); }, nullptr, piece_size, false);
}

bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film, std::string_view written)>& take,
                      std::size_t piece_size) {
    return read_items(file, take, nullptr, piece_size, true);
}

bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film, std::string_view written)>& take,
                      const std::function<bool(const FilmMembers& film, std::string_view written)>& take_members,
                      std::size_t piece_size) {
    return read_items(file, take, &take_members, piece_size, true);
}

namespace {

// A films.js that format_films_js wrote begins and ends so, and has each
// entry after the first on a line of its own after ",".
constexpr std::string_view own_form_head = "window.FILMS = [\n  ";
constexpr std::string_view own_form_end = "\n];\n";
constexpr std::string_view entry_break = ",\n  ";
// The line that opens an entry. In the store's form a line break stands
// only between a text's members, never inside a text, so this line opens
// an entry wherever it is found; a reading that meets it anywhere else
// finds the text in another form and gives up.
constexpr std::string_view entry_opening = "\n  {\n";

// films.js read a run of entries at a time: the calling thread reads the
// file and cuts it into runs at the lines that open entries, the workers
// scan and check each run's entries into its FilmRun, and the calling
// thread hands the runs on in their order, with their ids looked up among
// those before them. The runs take turns in a few rooms, so that however
// large the diary, only those rooms' memory is ever used.
class RunReading {
public:
    RunReading(platform::FileReader& file, std::size_t pieces, std::size_t films, bool known)
        : file_(file), pieces_(std::max<std::size_t>(pieces, 1)), ids_(films), known_(known) {}

    bool read(std::size_t threads, const std::function<std::unique_ptr<FilmRun>()>& new_run,
              const std::function<void(FilmRun& run)>& take_run) {
        jobs_.resize(threads + 2);
        for (Job& job : jobs_)
            if (!(job.run = new_run())) return false;
        std::size_t filled = 0;
        std::size_t taken = 0;
        // The workers start once a second run shows the file to need them.
        std::vector<std::unique_ptr<platform::OwnThread>> workers;
        auto start_workers = [&] {
            for (std::size_t count = 0; count < threads; ++count) {
                auto worker = std::make_unique<platform::OwnThread>([this] { work(); });
                if (worker->started()) workers.push_back(std::move(worker));
            }
        };
        bool read_whole = false;
        bool failed = false;
        while (!failed) {
            if (!read_whole && filled - taken < jobs_.size()) {
                Job& job = jobs_[filled % jobs_.size()];
                if (!fill(job, read_whole)) {
                    failed = true;
                    break;
                }
                if (filled == 1 && workers.empty()) start_workers();
                std::unique_lock lock(mutex_);
                job.state = State::ready;
                job.place = filled++;
                ready_.notify_one();
                continue;
            }
            if (taken == filled) break;
            Job& job = jobs_[taken % jobs_.size()];
            {
                std::unique_lock lock(mutex_);
                // A run that no worker has taken yet the calling thread scans
                // itself, rather than wait: so it also scans every run when
                // there are no workers. Beside a single worker, while the
                // worker scans this run, the calling thread scans the last
                // run read that nobody has taken, which the worker, taking
                // the first, reaches last. Beside more, the workers take the
                // runs as soon as they are read, and a calling thread busy
                // scanning would only keep them waiting for the next.
                for (;;) {
                    if (job.state == State::done || job.state == State::failed) break;
                    Job* own = job.state == State::ready ? &job : nullptr;
                    if (!own && workers.size() == 1)
                        for (Job& other : jobs_)
                            if (other.state == State::ready && (!own || other.place > own->place)) own = &other;
                    if (!own) {
                        done_.wait(lock);
                        continue;
                    }
                    own->state = State::taken;
                    lock.unlock();
                    bool scanned = scan_job(*own, own_scan_);
                    lock.lock();
                    own->state = scanned ? State::done : State::failed;
                }
            }
            if (job.state == State::failed) {
                failed = true;
                break;
            }
            for (std::uint64_t id : job.ids) {
                ids_.keep_hash(id);
                if (!ids_.place()) failed = true;
            }
            if (failed) break;
            take_run(*job.run);
            job.run->clear();
            job.ids.clear();
            std::unique_lock lock(mutex_);
            job.state = State::free;
            ++taken;
        }
        {
            std::unique_lock lock(mutex_);
            stopping_ = true;
            ready_.notify_all();
        }
        workers.clear();
        return !failed && read_whole;
    }

private:
    enum class State { free, ready, taken, done, failed };
    struct Job {
        std::string bytes;  // the room read into
        std::size_t start = 0;
        std::size_t end = 0;  // the run's entries in bytes
        bool last = false;
        std::size_t place = 0;  // in the file's runs
        std::unique_ptr<FilmRun> run;
        std::vector<std::uint64_t> ids;
        State state = State::free;
    };

    // Reads the next run into the job: what the run before left of the
    // file, then pieces until a line opening an entry is found past the
    // first entry, or the file ends. false when the file cannot be read or
    // does not begin and end as the store's form does.
    bool fill(Job& job, bool& read_whole) {
        job.bytes.swap(carried_);
        carried_.clear();
        job.start = 0;
        job.last = false;
        std::size_t wanted = pieces_;
        for (;;) {
            while (!at_end_ && job.bytes.size() < wanted) {
                std::size_t had = job.bytes.size();
                std::size_t room = std::max(wanted - had, pieces_ / 4);
                job.bytes.resize_and_overwrite(had + room, [](char*, std::size_t size) { return size; });
                auto got = file_.read(std::span<char>(job.bytes.data() + had, room));
                if (!got) return false;
                job.bytes.resize(had + *got);
                if (*got == 0) at_end_ = true;
            }
            if (!head_read_) {
                if (job.bytes.size() < own_form_head.size() && !at_end_) {
                    wanted += pieces_;
                    continue;
                }
                if (!std::string_view(job.bytes).starts_with(own_form_head)) return false;
                head_read_ = true;
                job.start = own_form_head.size();
            }
            std::string_view bytes = job.bytes;
            if (at_end_) {
                if (!bytes.ends_with(own_form_end) || bytes.size() < job.start + own_form_end.size()) return false;
                job.end = bytes.size() - own_form_end.size();
                job.last = true;
                read_whole = true;
                return true;
            }
            auto opening = bytes.rfind(entry_opening);
            if (opening != std::string_view::npos && opening > job.start) {
                job.end = opening;
                carried_.assign(bytes.substr(opening + entry_opening.size() - 2));
                return true;
            }
            // One entry larger than the pieces: read on.
            wanted = job.bytes.size() + pieces_;
        }
    }

    // Scans and checks the run's entries into its FilmRun: entries of the
    // store's own form one after another, each after ",\n  ", and "," after
    // the last unless the run is the file's last.
    bool scan_job(Job& job, EntryScan& scan) const {
        std::string_view text = std::string_view(job.bytes).substr(job.start, job.end - job.start);
        for (std::size_t at = 0;;) {
            std::string_view rest = text.substr(at);
            if (known_) {
                std::size_t used = job.run->take_known(rest);
                if (used == 0) return false;
                at += used;
            } else {
                auto used = scan.read(rest);
                if (!used) return false;
                const FilmMembers& film = scan.members();
                if (!validate_members(film) || !is_valid_id(film.id)) return false;
                job.ids.push_back(ids_.hash_of(film.id.text));
                job.run->take(film, rest.substr(0, *used));
                at += *used;
            }
            rest = text.substr(at);
            if (rest.empty()) return job.last;
            if (rest == ",") return !job.last;
            if (!rest.starts_with(entry_break)) return false;
            at += entry_break.size();
        }
    }

    void work() {
        EntryScan scan;
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* next = nullptr;
            ready_.wait(lock, [&] {
                for (Job& job : jobs_)
                    if (job.state == State::ready && (!next || job.place < next->place)) next = &job;
                return stopping_ || next;
            });
            if (stopping_) return;
            next->state = State::taken;
            lock.unlock();
            bool scanned = scan_job(*next, scan);
            lock.lock();
            next->state = scanned ? State::done : State::failed;
            done_.notify_one();
        }
    }

    platform::FileReader& file_;
    std::size_t pieces_;
    std::vector<Job> jobs_;
    std::string carried_;
    bool head_read_ = false;
    bool at_end_ = false;
    IdSet ids_;
    // Whether the entries are known to pass every check.
    bool known_;
    EntryScan own_scan_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable done_;
    bool stopping_ = false;
};

}  // namespace

bool read_checked_films_in_runs(platform::FileReader& file, std::size_t threads,
                                const std::function<std::unique_ptr<FilmRun>()>& new_run,
                                const std::function<void(FilmRun& run)>& take_run, std::size_t pieces,
                                std::size_t films, bool known) {
    RunReading reading(file, pieces, films, known);
    return reading.read(threads, new_run, take_run);
}

namespace {

// What append_films_js_entry_as_json does, over text that holds the entry
// whole (to_end) or begins with it (find the end): the bytes it took, 0
// when text ends before the entry does. image, where given, gets the
// "image" member's text in quotes as it stands in the entry.
std::size_t append_entry_as_json(std::string& out, std::string_view text, std::size_t deeper, bool to_end,
                                 std::string_view* image) {
    // Written through a cursor into room made ahead: the text grows only by
    // the spaces after its line breaks, and room is made again whenever a
    // run and those spaces would not fit.
    constexpr std::string_view entry_end = "  }";
    constexpr std::string_view image_start = "    \"image\": ";
    std::size_t used = out.size();
    char* to = nullptr;
    char* limit = nullptr;
    auto make_room = [&](std::size_t wanted) {
        std::size_t at = to ? static_cast<std::size_t>(to - out.data()) : used;
        // A whole entry's room is made at once; an entry whose end is still
        // to be found gets a kilobyte at a time.
        std::size_t ahead = to_end ? text.size() + text.size() / 8 + 64 : 1024;
        out.resize_and_overwrite(at + std::max(wanted, ahead), [](char*, std::size_t grown) { return grown; });
        to = out.data() + at;
        limit = out.data() + out.size();
    };
    make_room(0);
    const char* begin = text.data();
    const char* at = begin;
    const char* end = at + text.size();
    auto taken = [&](const char* last) {
        out.resize(static_cast<std::size_t>(to - out.data()));
        return static_cast<std::size_t>(last - begin);
    };
    for (;;) {
        // In the store's form a line break is never inside a text, and a
        // backslash starts an escape.
        const char* stop = find_any_byte<'\n', '\\'>(at, end);
        auto run = static_cast<std::size_t>(stop - at);
        // Room for the run, a line break and its spaces, the entry's end
        // and sixteen more: the spaces are put as a block of sixteen, of
        // which the cursor keeps count.
        std::size_t wanted = run + std::max<std::size_t>(deeper, 16) + entry_end.size() + 2;
        if (static_cast<std::size_t>(limit - to) < wanted) make_room(wanted);
        std::memcpy(to, at, run);
        to += run;
        if (stop == end) {
            if (to_end) return taken(end);
            // Cut short: out is left as it was.
            out.resize(used);
            return 0;
        }
        if (*stop == '\n') {
            *to++ = '\n';
            if (deeper <= 16)
                std::memcpy(to, "                ", 16);
            else
                std::memset(to, ' ', deeper);
            to += deeper;
            at = stop + 1;
            std::string_view line(at, static_cast<std::size_t>(end - at));
            if (!to_end && line.starts_with(entry_end)) {
                std::memcpy(to, entry_end.data(), entry_end.size());
                to += entry_end.size();
                return taken(at + entry_end.size());
            }
            if (image && line.starts_with(image_start)) *image = line.substr(image_start.size());
            continue;
        }
        if (end - stop >= 6 && std::string_view(stop + 1, 3) == "u00") {
            std::string_view digits(stop + 4, 2);
            char markup = digits == "3c" ? '<' : digits == "3e" ? '>' : digits == "26" ? '&' : '\0';
            if (markup != '\0') {
                *to++ = markup;
                at = stop + 6;
                continue;
            }
        }
        // Any other escape is the same in both forms: the backslash and the
        // character after it go together, so that an escaped backslash is
        // never taken for the start of another escape.
        auto length = std::min<std::ptrdiff_t>(2, end - stop);
        std::memcpy(to, stop, static_cast<std::size_t>(length));
        to += length;
        at = stop + length;
    }
}

}  // namespace

void append_films_js_entry_as_json(std::string& out, std::string_view written, std::size_t deeper) {
    append_entry_as_json(out, written, deeper, true, nullptr);
}

std::size_t append_known_entry_as_json(std::string& out, std::string_view text, std::size_t deeper,
                                       std::string_view& image) {
    image = {};
    std::size_t used = append_entry_as_json(out, text, deeper, false, &image);
    // Found on a line of the entry: it ends where the entry does, at most.
    if (used == 0)
        image = {};
    else if (!image.empty())
        image = image.substr(0, static_cast<std::size_t>(text.data() + used - image.data()));
    return used;
}

std::optional<Json> read_films_array(platform::FileReader& file, std::size_t piece_size) {
    Json films = Json::array();
    auto& items = films.get_ref<Json::array_t&>();
    auto take = [&items](Json& film) {
        items.push_back(std::move(film));
        return true;
    };
    if (!read_films_items(file, take, piece_size)) return std::nullopt;
    return films;
}

namespace {

constexpr std::string_view unique_id_text = "Each film must have a unique valid ID.";

}  // namespace

Status FilmsCheck::add(const Json& film) { return add(film_members(film)); }

Status FilmsCheck::add(const FilmMembers& film) {
    // The id of the entry before is placed first, as its entry's own last step.
    if (auto placed = finish(); !placed) return placed;
    if (auto checked = validate_members(film); !checked) return checked;
    if (!is_valid_id(film.id)) return std::unexpected(std::string(unique_id_text));
    seen_->keep(film.id.text);
    id_waiting_ = true;
    ++added_;
    return {};
}

Status FilmsCheck::finish() {
    if (!id_waiting_) return {};
    id_waiting_ = false;
    if (seen_->place() || (kept_ && is_new_id(*kept_, added_ - 1))) return {};
    return std::unexpected(std::string(unique_id_text));
}

FilmsCheck::FilmsCheck(std::size_t count, const Json::array_t* kept)
    : seen_(std::make_unique<IdSet>(count)), kept_(kept) {}
FilmsCheck::~FilmsCheck() = default;

bool FilmsCheck::is_new_id(const Json::array_t& films, std::size_t place) {
    if (place >= films.size()) return false;
    const std::string& id = films[place].at("id").get_ref<const std::string&>();
    for (std::size_t before = 0; before < place; ++before)
        if (text_member(films[before], "id") == id) return false;
    return true;
}

Status check_films(const Json& films) {
    // The JSON text of films.js starts right after the trimmed "=", so its
    // value begins at line 1, column 1.
    if (!films.is_array())
        return std::unexpected("invalid type at line 1, column 1: expected an array of films, found " +
                               type_name(films));
    FilmsCheck check(films.size(), &films.get_ref<const Json::array_t&>());
    for (const Json& film : films)
        if (auto checked = check.add(film); !checked) return checked;
    return check.finish();
}

std::string format_films_js(const Json& films) {
    std::string text = "window.FILMS = ";
    append_json_file_text(text, films, true);
    text += ";\n";
    return text;
}

void FilmsJsFromArchiveText::take(std::string_view piece) {
    constexpr std::string_view archive_start = "{\n  \"films\": ";
    out_.clear();
    while (!piece.empty()) {
        switch (state_) {
            case State::finished:
            case State::failed: return;
            case State::start: {
                // Enough of the start to tell an empty list from a full one.
                std::size_t wanted = archive_start.size() + 3 - start_.size();
                start_.append(piece.substr(0, wanted));
                piece.remove_prefix(std::min(wanted, piece.size()));
                if (start_.size() < archive_start.size() + 3) return;
                std::string_view rest = std::string_view(start_).substr(archive_start.size());
                if (!start_.starts_with(archive_start)) {
                    state_ = State::failed;
                } else if (rest.starts_with("[]")) {
                    put_("window.FILMS = [];\n");
                    state_ = State::finished;
                } else if (rest == "[\n ") {
                    out_ = "window.FILMS = [\n";
                    // One of the two spaces of the first line is read already.
                    spaces_to_drop_ = 1;
                    state_ = State::line_start;
                } else {
                    state_ = State::failed;
                }
                continue;
            }
            case State::line_start: {
                if (spaces_to_drop_ > 0) {
                    if (piece.front() != ' ') {
                        state_ = State::failed;
                        return;
                    }
                    piece.remove_prefix(1);
                    --spaces_to_drop_;
                    continue;
                }
                // The line that closes the films closes the array.
                if (piece.front() == ']') {
                    out_ += "];\n";
                    put_(out_);
                    state_ = State::finished;
                    return;
                }
                state_ = State::films;
                continue;
            }
            case State::films: {
                // Line after line through a cursor, each without the two
                // spaces that begin it. A line start the piece cuts, and the
                // line that closes the films, go through line_start.
                std::size_t used = out_.size();
                out_.resize_and_overwrite(used + piece.size() + 64, [](char*, std::size_t size) { return size; });
                char* to = out_.data() + used;
                const char* at = piece.data();
                const char* end = at + piece.size();
                for (;;) {
                    const char* stop = find_any_byte<'\n', '<', '>', '&'>(at, end);
                    auto run = static_cast<std::size_t>(stop - at);
                    // Room for the run and an escape: the text only grows by
                    // the escapes, five bytes each.
                    if (static_cast<std::size_t>(out_.data() + out_.size() - to) < run + 6) {
                        auto written = static_cast<std::size_t>(to - out_.data());
                        out_.resize_and_overwrite(2 * out_.size() + run + 6, [](char*, std::size_t size) { return size; });
                        to = out_.data() + written;
                    }
                    std::memcpy(to, at, run);
                    to += run;
                    if (stop == end) {
                        at = end;
                        break;
                    }
                    if (*stop != '\n') {
                        const char* escape = *stop == '<' ? "\\u003c" : *stop == '>' ? "\\u003e" : "\\u0026";
                        std::memcpy(to, escape, 6);
                        to += 6;
                        at = stop + 1;
                        continue;
                    }
                    *to++ = '\n';
                    at = stop + 1;
                    if (end - at >= 3 && at[0] == ' ' && at[1] == ' ' && at[2] != ']') {
                        at += 2;
                        continue;
                    }
                    spaces_to_drop_ = 2;
                    state_ = State::line_start;
                    break;
                }
                out_.resize(static_cast<std::size_t>(to - out_.data()));
                piece.remove_prefix(static_cast<std::size_t>(at - piece.data()));
                continue;
            }
        }
    }
    if (state_ != State::failed && !out_.empty()) put_(out_);
}

void FilmsJsFromArchiveText::take(std::string_view piece, std::string_view turned) {
    // Inside the films, after a film's last line: the piece's lines are
    // turned as take() would turn them.
    if (state_ != State::films) return take(piece);
    if (!turned.empty()) put_(turned);
}

void write_films_js(const Json& films, const std::function<void(std::string_view)>& put, std::size_t piece_size) {
    write_json_file_text("window.FILMS = ", films, true, put, piece_size);
    put(";\n");
}

}  // namespace filmwick
