// The whole diary as one Archive: films.js in the website folder and the
// private history.json, loaded and saved together.
#pragma once

#include "diary/diary.h"
#include "diary/film_check.h"
#include "diary/films_js.h"

namespace filmwick {

// {"films": [], "recommendations": [], "version": 1}
Json empty_archive();

// Reads films.js and the private history afresh; nothing is cached.
Result<Json> load_archive(const Diary& diary);

class BytesHash;

// Takes the films of a diary one at a time as they are read, so that a
// reader that needs each of them once never holds them all.
class FilmSink {
public:
    virtual ~FilmSink() = default;
    // The diary whose films come next, once its settings are read and
    // before its website and private folders are opened.
    virtual void begin(const Diary& diary) { (void)diary; }
    // Forgets every film taken so far: the reading starts over.
    virtual void restart() = 0;
    // The next film, checked already (also against the films before it).
    // written is its text in films.js when that is exactly the text the
    // store writes for it there (format_films_js), else empty. The sink may
    // move the film away.
    virtual void take(Json& film, std::string_view written) = 0;
    // Whether the sink takes films also as the members the checks read, so
    // that films.js's entries in the store's own form need no parsed value:
    // such a film then comes to take(members, written) instead, checked
    // already too.
    virtual bool takes_members() const { return false; }
    virtual void take(const FilmMembers& film, std::string_view written) {
        (void)film;
        (void)written;
    }
    // A sink whose work on such a film needs nothing of the films before it
    // but their place can have that work done on other threads, a run of
    // films at a time (read_checked_films_in_runs): new_run() makes a run
    // whose take() does the work, and take(run) is then given the runs in
    // diary order, on the reading thread. Nothing for a sink that does not.
    virtual std::unique_ptr<FilmRun> new_run() const { return nullptr; }
    virtual void take(FilmRun& run) { (void)run; }
    // Told before the films come when films.js is large enough for work on
    // threads beside the reading to pay for the threads.
    virtual void expect_large_diary() {}
    // Where the sink wants films.js's bytes hashed as the films are read:
    // the hash, started over whenever the reading is, and spoilt when the
    // films come some other way.
    virtual BytesHash* films_js_hash() { return nullptr; }
    // Whether films.js, as far as the sink can tell before it is read, may
    // be bytes the sink knows to have been read whole in runs, every entry
    // checked: its runs then take the entries unchecked
    // (FilmRun::take_known), and known_films_held tells once they are read
    // whether they were those bytes (by films_js_hash). When they were not,
    // forget_known_films, and the films are read again with every check.
    virtual bool may_know_films() const { return false; }
    virtual bool known_films_held() const { return false; }
    virtual void forget_known_films() {}
    // Told when every film came from runs: checked, or known.
    virtual void films_came_in_runs() {}
    // history.json's bytes as read for the rest of the diary, on the thread
    // that reads them, while the films may still be coming: true when the
    // sink makes what it needs of these bytes alone, and the rest then
    // leaves out their "recommendations".
    virtual bool take_history_text(std::string_view bytes) {
        (void)bytes;
        return false;
    }
    // The Archive's members besides its films, as load_archive answers
    // them, once they are read, on the same thread, with the history's
    // bytes they were read from (empty without a history). The answer then
    // holds these very values, unchanged, so a sink can make what it needs
    // of them meanwhile.
    virtual void take_rest(const Json& rest, std::string_view history) {
        (void)rest;
        (void)history;
    }
};

// The same, each film of films.js handed to films instead of kept, in diary
// order. The answer is the Archive without its "films" member, so that it
// can never be stored by mistake, and without "recommendations" where films
// took the history's text. On a failure, what films took stands for
// nothing.
Result<Json> load_archive(const Diary& diary, FilmSink& films);

// Writes history.json, then films.js, then removes pending.json. Writes
// without checking: only the journal calls it, with a checked Archive.
Status save_archive(const Diary& diary, const Json& archive);
// The same when films.js for this Archive is written already, flushed under
// its temporary name (films_js_written): it is only moved in, and the
// Archive need not hold its films.
Status save_archive(const Diary& diary, const Json& archive, bool films_js_written);

}  // namespace filmwick
