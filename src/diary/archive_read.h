// The answer to "GET" "/api/archive" for a caller that opens the diary for
// this one read, as a diary command does: each film is carded for the
// website and written into the answer as it is read, so that the diary is
// never held whole as values, and a large answer is never held whole as
// text.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diary/archive.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

// Whether the request is the read that ArchiveReadAnswer answers.
bool is_archive_read(std::string_view route, std::string_view method);

// Given to open_diary(home, folder, answer, rest), it takes the films.
class ArchiveReadAnswer final : public FilmSink {
public:
    // The answer is kept for write(); with an output path it goes to that
    // file as the films come, by way of the file's temporary name, unless
    // the diary names the path as one of its own (names_diary_file).
    explicit ArchiveReadAnswer(std::string output = {}) : output_(std::move(output)) {}

    void begin(const Diary& diary) override;
    void restart() override;
    void take(Json& film, std::string_view written) override;
    bool takes_members() const override { return true; }
    void take(const FilmMembers& film, std::string_view written) override;
    std::unique_ptr<FilmRun> new_run() const override;
    void take(FilmRun& run) override;
    void expect_large_diary() override;
    BytesHash* films_js_hash() override { return &page_.films_js_hash(); }
    bool may_know_films() const override { return page_.may_know_films(); }
    bool known_films_held() const override { return page_.films_meet_record(); }
    void forget_known_films() override { page_.forget_record(); }
    void films_came_in_runs() override { page_.films_checked_in_runs(); }
    bool take_history_text(std::string_view bytes) override;
    void take_rest(const Json& rest, std::string_view history) override;

    // What tells whether the website's page is built already for the films
    // taken.
    PageCheck& page() { return page_; }

    // Hands to put, a piece at a time, the file form of {"data": archive,
    // "ok": true}, the answer to the read, where archive is the Archive of
    // the films taken and the other members in rest: load_archive's
    // answer, which alone will do where this answer took the history's
    // text. Only for an answer kept whole, without an output path.
    void write(const Json& rest, const std::function<void(std::string_view)>& put) const;

    // Writes the whole answer to the output path with the steps and the
    // outcome of write_file_atomic: the file holds its old bytes or the
    // whole answer, also after a crash. meanwhile runs before the answer is
    // in place, while the disk takes it: on this thread, but beside the
    // flush, so it must not touch the answer's file. When meanwhile fails,
    // the answer is given up and its failure is the outcome.
    Status store(const Json& rest, const std::function<Status()>& meanwhile = [] { return Status{}; });

    // Gives up the answer: what was written under the temporary name goes.
    void abandon();

private:
    std::size_t piece_size() const;
    void open_file();
    void write_beside();
    // The film's text in the answer, after those before it.
    void add_text(const Json* film, std::string_view written);
    void hand_on_full_piece();
    // The text of films after those before, in the answer's form.
    void add_films_text(std::string_view text);
    // Hands to put what is left of the answer's text: all of it unless the
    // films' start was handed on already.
    void hand_on_rest(const Json& rest, bool started, const std::function<void(std::string_view)>& put) const;

    std::string output_;
    // The diary, once it is known, for its page to be read beside the films.
    std::optional<Diary> diary_;
    // The answer's temporary file, once it is known to lie outside the diary.
    std::unique_ptr<platform::FileWriter> file_;
    // The same file when it is written on a thread of its own.
    platform::WritingBeside* beside_ = nullptr;
    // Whether films.js is large enough for work beside the reading.
    bool large_ = false;
    bool file_written_ = false;
    PageCheck page_;
    // The films' text as it stands in the answer, in pieces of about a
    // megabyte; with a file, only the piece not yet written.
    std::vector<std::string> pieces_;
    std::size_t count_ = 0;
    // The answer's text after the films, made when the rest was read (beside
    // the films, for a large diary), and the members it was made of.
    std::string after_films_;
    const Json::object_t* after_films_of_ = nullptr;
    // Drops the cached pages of the answer this one replaces, beside.
    std::unique_ptr<platform::OwnThread> dropping_;
};

}  // namespace filmwick
