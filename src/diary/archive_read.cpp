#include "diary/archive_read.h"

#include "diary/disk.h"
#include "diary/films_js.h"
#include "diary/json.h"
#include "diary/locations.h"
#include "diary/page_record.h"

#include <algorithm>
#include <utility>

namespace filmwick {

namespace {

// Where the films stand in the answer's file form: "data" and "films" come
// first in byte order, before "ok", "recommendations" and "version".
constexpr std::string_view films_start = "{\n  \"data\": {\n    \"films\": ";
constexpr std::size_t film_indent = 6;
// The answer's pieces: small ones for a small diary, whose fresh memory
// would cost more than the writes it saves.
constexpr std::size_t large_piece_size = std::size_t{1} << 20;
constexpr std::size_t small_piece_size = std::size_t{1} << 16;

// A text around its first "[]": what comes before it and after it.
std::pair<std::string, std::string> around_empty_list(const std::string& text) {
    std::size_t list = text.find("[]");
    return {text.substr(0, list), text.substr(list + 2)};
}

// The answer without films, made whole (the recommendations are few): the
// films' text goes in place of its empty list, after films_start.
std::string answer_after_films(const Json& rest) {
    if (!rest.is_object() || rest.empty() || rest.begin().key() <= "films") {
        // Not the members after "films" alone: made through a copy.
        Json data = rest;
        data["films"] = Json::array();
        std::string text = to_json_file_text(Json{{"data", std::move(data)}, {"ok", true}});
        return text.substr(films_start.size() + 2);
    }
    // The members after "films", each as it stands two levels deep.
    std::string text;
    append_json_members_after_first(text, rest.get_ref<const Json::object_t&>(), 4);
    text += "\n  },\n  \"ok\": true\n}";
    return text;
}

// The answer without films made from history.json's bytes, where they are
// in the store's own form: the recommendations stand two spaces deeper in
// the answer, and nothing else differs. nullopt for bytes of another form
// at their start or end; whether the rest is of the form is told by the
// text of the values read from them.
std::optional<std::string> answer_after_history(std::string_view bytes) {
    // The parts around the recommendations, as the formatter makes them.
    static const auto [history_head, history_end] =
        around_empty_list(to_json_file_text(Json{{"recommendations", Json::array()}}));
    static const auto [answer_head, answer_end] =
        around_empty_list(answer_after_films(Json{{"recommendations", Json::array()}, {"version", 1}}));
    if (bytes.size() < history_head.size() + history_end.size() || !bytes.starts_with(history_head) ||
        !bytes.ends_with(history_end))
        return std::nullopt;
    std::string_view list = bytes.substr(history_head.size(), bytes.size() - history_head.size() - history_end.size());
    constexpr std::string_view deeper = "\n  ";
    std::string text;
    text.reserve(answer_head.size() + list.size() + 2 * static_cast<std::size_t>(std::ranges::count(list, '\n')) +
                 answer_end.size());
    text += answer_head;
    for (std::size_t at = 0;;) {
        std::size_t line_break = list.find('\n', at);
        if (line_break == std::string_view::npos) {
            text += list.substr(at);
            break;
        }
        text += list.substr(at, line_break - at);
        text += deeper;
        at = line_break + 1;
    }
    text += answer_end;
    return text;
}

// A run of films made ready for the answer on a thread of its own: their
// text in the answer's form, each after ",\n" (the answer's first film has
// "[\n" instead), and what the page check keeps of them.
class AnswerRun final : public FilmRun {
public:
    explicit AnswerRun(const PageCheck& page) : page_(page) {}

    void clear() override {
        text.clear();
        kept.clear();
    }

    void take(const FilmMembers& film, std::string_view written) override {
        text += ",\n";
        text.append(film_indent, ' ');
        append_films_js_entry_as_json(text, written, film_indent - films_js_entry_indent);
        kept.keep(page_, film);
    }

    std::size_t take_known(std::string_view entry) override {
        std::size_t before = text.size();
        text += ",\n";
        text.append(film_indent, ' ');
        std::string_view image;
        std::size_t used = append_known_entry_as_json(text, entry, film_indent - films_js_entry_indent, image);
        if (used == 0) {
            text.resize(before);
            return 0;
        }
        // Only a local poster is kept, and its text in the store's own form
        // begins as its path does: any other image is not read.
        std::string_view poster;
        if (image.starts_with("\"/images/") && !read_text_in_file_form(image, poster, room_)) {
            text.resize(before);
            return 0;
        }
        kept.keep_poster(poster);
        return used;
    }

    std::string text;
    PageCheck::KeptFilms kept;

private:
    const PageCheck& page_;
    // The poster's text, where escapes were undone.
    std::string room_;
};

}  // namespace

bool is_archive_read(std::string_view route, std::string_view method) {
    return route == "/api/archive" && method == "GET";
}

void ArchiveReadAnswer::begin(const Diary& diary) {
    diary_ = diary;
    // A path the diary's folders may hold, or that cannot be told apart
    // from them yet, is left to the caller's own check at the end.
    if (output_.empty() || names_diary_file(diary, output_)) return;
    open_file();
}

void ArchiveReadAnswer::open_file() {
    beside_ = nullptr;
    auto file = open_temporary_file(output_);
    if (!file) return;
    file_ = std::move(*file);
    if (large_) write_beside();
}

void ArchiveReadAnswer::expect_large_diary() {
    large_ = true;
    if (file_ && !file_written_) write_beside();
}

void ArchiveReadAnswer::write_beside() {
    // The answer's bytes go to the disk on a thread of their own while the
    // next films are read, where the machine has the threads.
    if (beside_ || !work_beside_pays()) return;
    // A large answer that this one replaces gives its cached pages back
    // meanwhile rather than in the rename at the end.
    if (!dropping_ && platform::files().file_size(output_).value_or(0) >= large_piece_size)
        dropping_ = std::make_unique<platform::OwnThread>(
            [output = output_] { platform::files().drop_cached_pages(output); });
    auto beside = std::make_unique<platform::WritingBeside>(std::move(file_));
    beside_ = beside.get();
    file_ = std::move(beside);
}

void ArchiveReadAnswer::restart() {
    // The films come next: the opening has written what it writes, and the
    // page and the website's own files stay as they are until the check.
    if (diary_) page_.look_for_record(*diary_, large_);
    if (diary_ && large_ && !page_.keeps_posters_only()) page_.read_page_beside(*diary_);
    if (diary_) page_.see_to_assets_beside(*diary_);
    page_.clear();
    pieces_.clear();
    count_ = 0;
    if (file_ && file_written_) {
        // Made afresh: whatever the temporary file holds goes with it.
        file_.reset();
        beside_ = nullptr;
        file_written_ = false;
        open_file();
    }
}

void ArchiveReadAnswer::take(Json& film, std::string_view written) {
    page_.add(film);
    add_text(&film, written);
}

void ArchiveReadAnswer::take(const FilmMembers& film, std::string_view written) {
    page_.add(film);
    add_text(nullptr, written);
}

std::size_t ArchiveReadAnswer::piece_size() const { return large_ ? large_piece_size : small_piece_size; }

std::unique_ptr<FilmRun> ArchiveReadAnswer::new_run() const { return std::make_unique<AnswerRun>(page_); }

void ArchiveReadAnswer::take(FilmRun& taken) {
    auto& run = static_cast<AnswerRun&>(taken);
    run.kept.add_to(page_);
    if (count_ == 0 && !run.text.empty()) {
        add_films_text("[\n");
        run.text.erase(0, 2);
    }
    if (beside_ && (pieces_.empty() || pieces_.back().empty())) {
        // The run's text goes to the writer whole, and the run goes on in a
        // room the writer is done with.
        if (!file_written_) file_->write(films_start);
        file_written_ = true;
        beside_->write(std::exchange(run.text, beside_->room()));
    } else {
        add_films_text(run.text);
    }
    count_ += run.kept.size();
}

void ArchiveReadAnswer::add_films_text(std::string_view text) {
    if (!file_) {
        pieces_.emplace_back(text);
        return;
    }
    // What the films before left unwritten goes first.
    if (!pieces_.empty() && !pieces_.back().empty()) hand_on_full_piece();
    if (!file_written_) file_->write(films_start);
    file_written_ = true;
    file_->write(text);
}

void ArchiveReadAnswer::add_text(const Json* film, std::string_view written) {
    if (pieces_.empty()) pieces_.emplace_back().reserve(piece_size() + piece_size() / 8);
    std::string& piece = pieces_.back();
    piece += count_ == 0 ? "[\n" : ",\n";
    piece.append(film_indent, ' ');
    // A film that films.js holds in the store's own form is in the answer's
    // form already, but for the indent and the markup escapes.
    if (written.empty())
        append_json_file_text(piece, *film, false, film_indent);
    else
        append_films_js_entry_as_json(piece, written, film_indent - films_js_entry_indent);
    ++count_;
    if (piece.size() >= piece_size()) hand_on_full_piece();
}

void ArchiveReadAnswer::hand_on_full_piece() {
    if (!file_) {
        pieces_.emplace_back().reserve(piece_size() + piece_size() / 8);
        return;
    }
    if (!file_written_) file_->write(films_start);
    file_written_ = true;
    file_->write(pieces_.back());
    pieces_.back().clear();
}

bool ArchiveReadAnswer::take_history_text(std::string_view bytes) {
    // Bytes recorded as found in the store's own form make the very text
    // their values would.
    if (!diary_) return false;
    auto record = read_history_record(*diary_);
    if (!record || record->size != bytes.size() || record->history != hash_of_bytes(bytes)) return false;
    auto text = answer_after_history(bytes);
    if (!text) return false;
    after_films_ = std::move(*text);
    return true;
}

void ArchiveReadAnswer::take_rest(const Json& rest, std::string_view history) {
    after_films_of_ = rest.get_ptr<const Json::object_t*>();
    // A rest without its recommendations had its text made from the
    // history's bytes already.
    if (!rest.contains("recommendations")) return;
    // Made now rather than at the end, where nothing else would run beside
    // it; the history's thousands of recommendations take milliseconds.
    after_films_ = answer_after_films(rest);
    // Bytes whose own text is the same are in the store's form, and the
    // next read of them needs none of their values.
    if (diary_ && !history.empty() && answer_after_history(history) == after_films_) record_history(*diary_, history);
}

void ArchiveReadAnswer::hand_on_rest(const Json& rest, bool started,
                                     const std::function<void(std::string_view)>& put) const {
    if (!started) put(films_start);
    if (count_ == 0) {
        put("[]");
    } else {
        for (const std::string& piece : pieces_) put(piece);
        put("\n    ]");
    }
    // The text made when the rest was read holds while the answer is given
    // those same members.
    if (after_films_of_ && rest.get_ptr<const Json::object_t*>() == after_films_of_)
        put(after_films_);
    else
        put(answer_after_films(rest));
}

void ArchiveReadAnswer::write(const Json& rest, const std::function<void(std::string_view)>& put) const {
    hand_on_rest(rest, false, put);
}

Status ArchiveReadAnswer::store(const Json& rest, const std::function<Status()>& meanwhile) {
    if (!file_) {
        if (auto done = meanwhile(); !done) return done;
        return write_file_atomic(output_, [&](const std::function<void(std::string_view)>& put) { write(rest, put); });
    }
    hand_on_rest(rest, file_written_, [this](std::string_view piece) { file_->write(piece); });
    // The disk takes the answer while meanwhile works; the answer is moved
    // in only after both, so it still appears after whatever meanwhile does.
    file_->begin_finish();
    auto done = meanwhile();
    auto finished = file_->end_finish();
    file_.reset();
    beside_ = nullptr;
    dropping_.reset();
    if (!done) {
        remove_temporary_file(output_);
        return done;
    }
    if (!finished) return std::unexpected(finished.error().text);
    return move_temporary_file_in(output_);
}

void ArchiveReadAnswer::abandon() {
    if (!file_) return;
    file_.reset();
    beside_ = nullptr;
    remove_temporary_file(output_);
}

}  // namespace filmwick
