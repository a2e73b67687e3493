#include "diary/film_addition.h"

#include "diary/disk.h"
#include "diary/film_operations.h"
#include "diary/films_js.h"

#include <utility>
#include <vector>

namespace filmwick {

namespace {

constexpr std::size_t piece_size = std::size_t{1} << 20;

// The films stand two levels deep in the Archive (its object, their list):
// a film may nest two levels less than the whole.
constexpr int film_depth_in_archive = max_json_depth - 2;

// A run of films made ready on a thread of its own: their text in the
// Archive's form, each after ",\n", the same films in films.js's form, each
// after ",\n", what the page check keeps of them, and whether one of them
// has the new film's id.
class AdditionRun final : public FilmRun {
public:
    AdditionRun(const PageCheck& page, std::string new_id) : page_(page), new_id_(std::move(new_id)) {}

    void clear() override {
        text.clear();
        films_js.clear();
        kept.clear();
        repeats_new_id = false;
    }

    void take(const FilmMembers& film, std::string_view written) override {
        if (film.id.kind == MemberValue::Kind::text && film.id.text == new_id_) repeats_new_id = true;
        append_archive_film(text, written, false);
        films_js += ",\n";
        films_js.append(films_js_entry_indent, ' ');
        films_js += written;
        kept.keep(page_, film);
    }

    std::string text;
    std::string films_js;
    PageCheck::KeptFilms kept;
    bool repeats_new_id = false;

private:
    const PageCheck& page_;
    std::string new_id_;
};

}  // namespace

bool is_film_addition(std::string_view route, std::string_view method) {
    return route == "/api/films" && method == "POST";
}

FilmAddition::FilmAddition(const Json& body) {
    // The film operation itself, on an Archive of its own: the same check,
    // identifier and trimming as the general way.
    Json scratch{{"films", Json::array()}};
    if (auto added = add_film(scratch, body, {})) film_ = std::move(*added);
}

FilmAddition::~FilmAddition() { drop_files(); }

void FilmAddition::begin(const Diary& diary) {
    diary_ = diary;
    backup_path_ = archive_backup_path(diary);
}

void FilmAddition::restart() {
    // The films come next: the opening has written what it writes, and the
    // page stays as it is until the new one is made from it.
    if (diary_ && large_) page_.read_page_beside(*diary_, true);
    drop_files();
    piece_.clear();
    count_ = 0;
    page_.clear();
    usable_ = true;
}

// Opened only once the first film comes, or at the end: the private folder
// is made, and a killed save's leftovers removed, while the diary opens.
bool FilmAddition::open_files() {
    if (backup_) return true;
    if (!diary_) return false;
    auto backup = open_temporary_file(backup_path_);
    if (!backup) return false;
    auto journal = std::make_unique<JournalWriting>(*diary_);
    if (!journal->opened()) {
        backup->reset();
        remove_temporary_file(backup_path_);
        return false;
    }
    backup_ = std::move(*backup);
    journal_ = std::move(journal);
    // The three files of a large diary go to the disk on threads of their
    // own while the films are read, where the machine has the threads.
    if (large_ && work_beside_pays()) {
        backup_ = std::make_unique<platform::WritingBeside>(std::move(backup_));
        journal_->write_beside();
    }
    backup_->write(archive_films_start);
    journal_->put(archive_films_start);
    return true;
}

void FilmAddition::drop_files() {
    journal_.reset();
    if (!backup_) return;
    backup_.reset();
    remove_temporary_file(backup_path_);
}

void FilmAddition::hand_on_films_text() {
    backup_->write(piece_);
    journal_->put(piece_);
    piece_.clear();
}

bool FilmAddition::can_take(const MemberValue& id) {
    if (!usable_ || !film_) return false;
    // The new film must not repeat an id of the diary, which the store's
    // check of the whole diary would refuse.
    if ((id.kind == MemberValue::Kind::text && id.text == film_->at("id").get_ref<const std::string&>()) ||
        !open_files())
        usable_ = false;
    return usable_;
}

void FilmAddition::taken() {
    ++count_;
    if (piece_.size() >= piece_size) hand_on_films_text();
}

void FilmAddition::take(Json& film, std::string_view written) {
    // Inside the Archive a film stands a level deeper than in films.js.
    if (!can_take(film_members(film).id)) return;
    if (nested_deeper_than(film, film_depth_in_archive)) {
        usable_ = false;
        return;
    }
    append_archive_film(piece_, film, written, count_ == 0);
    page_.add(film);
    taken();
}

void FilmAddition::take(const FilmMembers& film, std::string_view written) {
    // Read straight from its text, the film holds no object or list.
    if (!can_take(film.id)) return;
    append_archive_film(piece_, written, count_ == 0);
    page_.add(film);
    taken();
}

std::unique_ptr<FilmRun> FilmAddition::new_run() const {
    if (!film_) return nullptr;
    return std::make_unique<AdditionRun>(page_, film_->at("id").get<std::string>());
}

void FilmAddition::take(FilmRun& taken) {
    auto& run = static_cast<AdditionRun&>(taken);
    if (run.kept.size() == 0) return;
    // The new film must not repeat an id of the diary, which the store's
    // check of the whole diary would refuse.
    if (!usable_ || !film_ || run.repeats_new_id || !open_files()) {
        usable_ = false;
        return;
    }
    if (!piece_.empty()) hand_on_films_text();
    run.kept.add_to(page_);
    // The first film opens the list; films.js is then made from the
    // journal's text until it stands inside the films.
    if (count_ == 0) run.text[0] = '[';
    backup_->write(run.text);
    if (count_ == 0)
        journal_->put(run.text);
    else
        journal_->put(run.text, run.films_js);
    count_ += run.kept.size();
}

std::optional<Result<Json>> FilmAddition::store(Diary& diary, const Json& rest) {
    if (!film_ || !usable_ || !films_come_first(rest) || !open_files()) return std::nullopt;
    // The rest of that check: the new film with its id, and the members
    // besides the films.
    const Json* recommendations = member(rest, "recommendations");
    FilmsCheck check;
    if (!recommendations || !recommendations->is_array() || nested_deeper_than(rest, max_json_depth) ||
        nested_deeper_than(*film_, film_depth_in_archive) || !check.add(*film_) || !check.finish())
        return std::nullopt;

    // The state before ends as the diary did, and the disk takes it while
    // the state after, with the film, is ended.
    hand_on_films_text();
    std::string end;
    append_archive_end(end, rest, count_ == 0);
    backup_->write(end);
    backup_->begin_finish();
    end.clear();
    append_archive_film(end, *film_, {}, count_ == 0);
    append_archive_end(end, rest, false);
    journal_->put(end);

    // From here on the general way's steps, in its order.
    auto journal = std::move(journal_);
    Status stored;
    {
        StagedBackup backup(diary, rest, std::make_shared<ReadBackup>(backup_path_, std::move(backup_)));
        backup.before_change()();
        StagedPageWithFilm website(diary, page_, *film_);
        stored = [&]() -> Status {
            if (auto written = backup.written(); !written) return written;
            return journal->finish(diary, rest, [&] {
                website.prepare();
                return backup.keep();
            });
        }();
        if (stored) update_website(diary, website);
    }
    if (!stored) {
        // A change not stored leaves the website built from the diary on
        // disk, as the opening would have built it.
        update_website(diary);
        return Result<Json>(std::unexpected(stored.error()));
    }
    return Result<Json>(*film_);
}

}  // namespace filmwick
