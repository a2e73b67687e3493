// films.js: the diary's entries as a script that the public page loads and
// the store reads back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "diary/film_check.h"
#include "diary/json.h"
#include "platform/file_system.h"

namespace filmwick {

// The films array of a films.js text, every entry checked, or a failure text.
Result<Json> parse_films_js(std::string_view text);

// Reads the films array of films.js from file a piece at a time, about
// piece_size bytes each, holding only the piece and the entry it cuts: a
// large diary's text is never held whole. Nothing when the text is not one
// that parse_films_js's own reader takes, whatever the reason: parse_films_js
// then reads it whole, and says why it is refused. The entries are not
// checked yet; what it answers is the array parse_films_js reads.
std::optional<Json> read_films_array(platform::FileReader& file, std::size_t piece_size = std::size_t{1} << 20);

// The same, each entry handed to take as soon as it is read instead of kept:
// take may move it away (what it leaves is read over by the next entry),
// and answers whether to go on. True when the whole text was read and
// taken; false when take stopped the reading or the text is not one
// read_films_array takes, in which case the entries handed so far stand
// for nothing.
bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film)>& take,
                      std::size_t piece_size = std::size_t{1} << 20);
// The same, with each entry's own text in films.js when that text is
// exactly what format_films_js writes for the entry, else an empty text.
bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film, std::string_view written)>& take,
                      std::size_t piece_size = std::size_t{1} << 20);

// The same, where an entry whose text is exactly what format_films_js
// writes, and whose members are all texts, numbers, true, false or null,
// goes to take_members as the members the checks read, read straight from
// the text without a value being built; any other entry goes to take as
// before. written is the entry's text for both.
bool read_films_items(platform::FileReader& file, const std::function<bool(Json& film, std::string_view written)>& take,
                      const std::function<bool(const FilmMembers& film, std::string_view written)>& take_members,
                      std::size_t piece_size = std::size_t{1} << 20);

// The work on a run of films that needs nothing of the films before them
// but their place: read_checked_films_in_runs has runs of films.js's entries
// taken on threads of their own, and hands the runs on in diary order.
class FilmRun {
public:
    virtual ~FilmRun() = default;
    // Forgets the films taken: the run is used again for later entries.
    virtual void clear() = 0;
    // The next film of the run, checked already but for its id being new:
    // the members and text that read_films_items hands to take_members.
    virtual void take(const FilmMembers& film, std::string_view written) = 0;
    // The next film of a films.js known to pass every check, unchecked:
    // the entry at the start of text. The bytes it took, 0 when text holds
    // no whole entry or the run takes no such films.
    virtual std::size_t take_known(std::string_view text) {
        (void)text;
        return 0;
    }
};

// Reads films.js a run of entries at a time on up to threads threads beside
// the caller's, when the file is exactly what format_films_js writes and
// every entry's members are texts, numbers, true, false or null: each entry
// is checked as FilmsCheck checks it and goes to a run that new_run made,
// and take_run gets the runs on the calling thread in diary order. False
// when the text is any other, or an entry fails its check: what take_run
// was given then stands for nothing, and read_films_items reads the text
// and tells why. pieces: about how many bytes of the file a run takes;
// films: about how many films are coming, 0 when that is not known. With
// known, the file's bytes are known to be those of a films.js that passed
// this reading before: its entries go to FilmRun::take_known unchecked.
inline constexpr std::size_t film_run_bytes = std::size_t{1} << 18;
bool read_checked_films_in_runs(platform::FileReader& file, std::size_t threads,
                                const std::function<std::unique_ptr<FilmRun>()>& new_run,
                                const std::function<void(FilmRun& run)>& take_run,
                                std::size_t pieces = film_run_bytes, std::size_t films = 0, bool known = false);

// How deep an entry stands in films.js.
inline constexpr std::size_t films_js_entry_indent = 2;

// Appends the JSON file form (append_json_file_text without markup escapes)
// of an entry, given its text as format_films_js writes it, for an entry
// that stands deeper spaces deeper than in films.js: its line breaks get
// the spaces, and its markup escapes are made < > & again.
void append_films_js_entry_as_json(std::string& out, std::string_view written, std::size_t deeper);

// The same for the entry at the start of text, from films.js's bytes known
// to be of the store's own form (read_checked_films_in_runs with known):
// nothing about it is checked. The bytes it took, 0 when text ends before
// the entry does, and out is left as it was; image gets the "image"
// member's text in quotes, and what follows it in the entry, or nothing.
std::size_t append_known_entry_as_json(std::string& out, std::string_view text, std::size_t deeper,
                                       std::string_view& image);

// The check parse_films_js makes of the array it read: an array whose every
// entry passes the film check with a unique valid id. The same texts as on
// reading, so a diary that would not read back is never stored.
Status check_films(const Json& films);

class IdSet;

// The same check an entry at a time: each must pass the film check and
// carry a valid id that no entry before it had. Whether the last entry's id
// was new is known only at finish(): each id is looked up while the next
// entry is read, so that the lookup seldom waits for memory.
class FilmsCheck {
public:
    // count: about how many entries are coming, or 0 when that is not known.
    // kept: where the caller keeps the entries it adds, each one there by the
    // time the next is added or finish() is called. The ids are kept as
    // hashes only; when two meet, the texts in kept tell whether the ids are
    // the same. Without kept, an id whose hash meets another's is refused as
    // a repeated one: the caller, who does not keep the entries, reads them
    // again with kept before it answers (a chance of one in 2^64 per pair).
    explicit FilmsCheck(std::size_t count = 0, const Json::array_t* kept = nullptr);
    ~FilmsCheck();
    FilmsCheck(const FilmsCheck&) = delete;
    FilmsCheck& operator=(const FilmsCheck&) = delete;

    // Success, or the text check_films answers for the first entry that
    // fails among those added; the last one's id is left to finish().
    Status add(const Json& film);
    Status add(const FilmMembers& film);
    // Success, or the text check_films answers for the first entry that
    // fails: to be called after the last entry.
    Status finish();

private:
    // Whether the id of films[place] differs from every id before it.
    static bool is_new_id(const Json::array_t& films, std::size_t place);

    std::unique_ptr<IdSet> seen_;
    const Json::array_t* kept_;
    std::size_t added_ = 0;
    bool id_waiting_ = false;
};

// "window.FILMS = " + the JSON file form with <, > and & escaped + ";\n".
std::string format_films_js(const Json& films);

// Turns the file text of a whole Archive (to_json_file_text) whose first
// member is "films", taken a piece at a time however it is cut, into
// films.js, handed to put a piece at a time: byte for byte what
// write_films_js writes for the films, at the speed of a copy. Inside the
// Archive the films stand two columns deeper, and "<", ">" and "&" occur
// only inside texts, where films.js has their \u escapes instead.
class FilmsJsFromArchiveText {
public:
    explicit FilmsJsFromArchiveText(std::function<void(std::string_view)> put) : put_(std::move(put)) {}

    void take(std::string_view piece);
    // The same for a piece whose films.js the caller made already: turned
    // must be what take(piece) would hand on, for a piece that continues the
    // films after the end of a film, as the piece before ended.
    void take(std::string_view piece, std::string_view turned);

    // Whether the whole films.js was handed on: false when the text did not
    // start with the films as to_json_file_text writes them, or has not come
    // to their end yet. films.js must then be written from the films.
    bool finished() const { return state_ == State::finished; }

private:
    enum class State { start, films, line_start, finished, failed };

    std::function<void(std::string_view)> put_;
    State state_ = State::start;
    std::string start_;      // the Archive's first bytes, until they are known
    int spaces_to_drop_ = 0;  // of the indentation of the line begun
    std::string out_;
};

// The same bytes handed to put a piece at a time (each about piece_size
// bytes), never held whole.
void write_films_js(const Json& films, const std::function<void(std::string_view)>& put,
                    std::size_t piece_size = std::size_t{1} << 20);

}  // namespace filmwick
