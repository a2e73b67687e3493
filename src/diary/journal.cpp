#include "diary/journal.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/films_js.h"
#include "diary/locations.h"
#include "diary/page_record.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

namespace {

const Json null_value;

// A folder with only these entries still counts as empty: a fresh git
// repository made to publish the website.
bool is_allowed_in_empty_folder(const std::string& name) {
    static constexpr std::array<std::string_view, 4> allowed = {".git", "LICENSE", "README.md", ".gitignore"};
    return std::ranges::find(allowed, name) != allowed.end();
}

bool is_written_poster(std::string_view name) { return is_poster_file_name(name); }

// A killed save leaves its temporary files behind; only the names the store
// itself writes are removed.
void remove_leftovers(const Diary& diary) {
    std::string website = website_folder(diary);
    std::string private_path = private_folder(diary);
    remove_leftover_temporary_files(website, [](std::string_view name) {
        return name == "films.js" || std::ranges::find(website_page_names, name) != website_page_names.end();
    });
    remove_leftover_temporary_files(join_path(website, "images"), is_written_poster);
    remove_leftover_temporary_files(private_path, [](std::string_view name) {
        return name == "history.json" || name == "pending.json" || name == "archive.backup.json" ||
               name == page_record_name || name == history_record_name;
    });
    remove_leftover_temporary_files(join_path(private_path, "original-images"), is_written_poster);
    remove_leftover_temporary_files(join_path(private_path, "backups"), [](std::string_view name) {
        return name.starts_with("film-") && name.ends_with(".json");
    });
}

}  // namespace

Status check_archive(const Json& archive) {
    // The journal and the backups hold the whole Archive, one level deeper
    // than films.js: it must stay readable there too.
    if (nested_deeper_than(archive, max_json_depth)) return std::unexpected("The diary" + std::string(too_deep_suffix));
    const Json* films = member(archive, "films");
    if (auto checked = check_films(films ? *films : null_value); !checked) return checked;
    const Json* recommendations = member(archive, "recommendations");
    if (!recommendations || !recommendations->is_array()) return std::unexpected("Invalid recommendation history.");
    return {};
}

namespace {

// The journal and the real files of an Archive.
Status write_journal_and_files(const Diary& diary, const Json& archive,
                               const std::function<Status()>& keep_state_before) {
    JournalWriting journal(diary);
    if (auto opened = journal.opened(); !opened) return opened;
    write_json_file_text(archive, [&journal](std::string_view piece) { journal.put(piece); });
    return journal.finish(diary, archive, keep_state_before);
}

}  // namespace

JournalWriting::JournalWriting(const Diary& diary)
    : pending_(join_path(private_folder(diary), "pending.json")), films_js_(join_path(website_folder(diary), "films.js")) {
    // From the journal on, whatever happens to the two real files, the next
    // open or request finishes them from it. When films.js cannot even be
    // begun, the journal is made on its own.
    auto journal = open_temporary_file(pending_);
    if (!journal) {
        opened_ = std::unexpected(journal.error());
        return;
    }
    journal_ = std::move(*journal);
    if (auto staged = open_temporary_file(films_js_)) {
        staged_ = std::move(*staged);
        turned_ = std::make_unique<FilmsJsFromArchiveText>([this](std::string_view piece) { staged_->write(piece); });
    }
}

JournalWriting::~JournalWriting() {
    if (!journal_) return;
    (void)journal_->end_finish();
    journal_.reset();
    remove_temporary_file(pending_);
    if (staged_) {
        (void)staged_->end_finish();
        staged_.reset();
        remove_temporary_file(films_js_);
    }
}

void JournalWriting::put(std::string_view piece) {
    journal_->write(piece);
    if (turned_) turned_->take(piece);
}

void JournalWriting::write_beside() {
    if (journal_) journal_ = std::make_unique<platform::WritingBeside>(std::move(journal_));
    if (staged_) staged_ = std::make_unique<platform::WritingBeside>(std::move(staged_));
}

void JournalWriting::put(std::string_view piece, std::string_view films_js_piece) {
    journal_->write(piece);
    if (turned_) turned_->take(piece, films_js_piece);
}

Status JournalWriting::finish(const Diary& diary, const Json& archive, const std::function<Status()>& keep_state_before) {
    bool films_js_whole = turned_ && turned_->finished();
    if (staged_) staged_->begin_finish();
    journal_->begin_finish();

    // Both files go to the disk while the state before is kept.
    auto kept = keep_state_before();
    auto journal_flushed = journal_->end_finish();
    journal_.reset();
    bool films_js_written = staged_ && staged_->end_finish() && films_js_whole;
    staged_.reset();
    if (!kept || !journal_flushed) {
        remove_temporary_file(pending_);
        if (turned_) remove_temporary_file(films_js_);
        if (!kept) return kept;
        return std::unexpected(journal_flushed.error().text);
    }
    if (auto moved = move_temporary_file_in(pending_); !moved) return moved;
    // An Archive given without its films has them only in the journal.
    if (!films_js_written && !member(archive, "films")) return finish_interrupted_save(diary);
    return save_archive(diary, archive, films_js_written);
}

Status finish_interrupted_save(const Diary& diary) {
    auto journal = read_json_file(join_path(private_folder(diary), "pending.json"), null_value);
    if (!journal) return std::unexpected(journal.error());
    if (auto checked = check_archive(*journal); !checked) return checked;
    return save_archive(diary, *journal);
}

Status store_archive(const Diary& diary, const Json& archive) {
    if (auto checked = check_archive(archive); !checked) return checked;
    if (platform::files().entry_exists(join_path(website_folder(diary), "films.js"))) {
        auto current = load_archive(diary);
        if (!current) return std::unexpected(current.error());
        if (auto kept = write_file_atomic(archive_backup_path(diary),
                                          [&current](const std::function<void(std::string_view)>& put) {
                                              write_json_file_text(*current, put);
                                          });
            !kept)
            return kept;
    }
    return write_journal_and_files(diary, archive, [] { return Status{}; });
}

namespace {

constexpr std::size_t archive_film_indent = 4;
constexpr std::size_t backup_piece_size = std::size_t{1} << 20;

}  // namespace

ReadBackup::~ReadBackup() {
    if (!file) return;
    (void)file->end_finish();
    file.reset();
    remove_temporary_file(path);
}

BackupWhileReading::~BackupWhileReading() { drop_file(); }

void BackupWhileReading::begin(const Diary& diary) { path_ = archive_backup_path(diary); }

void BackupWhileReading::restart() {
    films_ = Json::array();
    piece_.clear();
    drop_file();
}

// Opened only once the first film comes, or at the end: the private folder
// is made, and a killed save's leftovers removed, while the diary opens.
bool BackupWhileReading::open_file() {
    if (file_) return true;
    if (unwritable_ || path_.empty()) return false;
    auto file = open_temporary_file(path_);
    if (!file) {
        unwritable_ = true;
        return false;
    }
    file_ = std::move(*file);
    file_->write(archive_films_start);
    return true;
}

void BackupWhileReading::drop_file() {
    if (!file_) return;
    file_.reset();
    remove_temporary_file(path_);
}

void append_archive_film(std::string& out, const Json& film, std::string_view written, bool first) {
    if (!written.empty()) return append_archive_film(out, written, first);
    out += first ? "[\n" : ",\n";
    out.append(archive_film_indent, ' ');
    append_json_file_text(out, film, false, archive_film_indent);
}

void append_archive_film(std::string& out, std::string_view written, bool first) {
    out += first ? "[\n" : ",\n";
    out.append(archive_film_indent, ' ');
    // A film that films.js holds in the store's own form is in the Archive's
    // form already, but for the indent and the markup escapes.
    append_films_js_entry_as_json(out, written, archive_film_indent - films_js_entry_indent);
}

void BackupWhileReading::take(Json& film, std::string_view written) {
    auto& films = films_.get_ref<Json::array_t&>();
    if (open_file()) {
        append_archive_film(piece_, film, written, films.empty());
        if (piece_.size() >= backup_piece_size) {
            file_->write(piece_);
            piece_.clear();
        }
    }
    films.push_back(std::move(film));
}

std::string archive_backup_path(const Diary& diary) {
    return join_path(private_folder(diary), "archive.backup.json");
}

bool films_come_first(const Json& rest) {
    return rest.is_object() && (rest.empty() || rest.begin().key() > "films");
}

void append_archive_end(std::string& out, const Json& rest, bool no_films) {
    out += no_films ? "[]" : "\n  ]";
    append_json_members_after_first(out, rest.get_ref<const Json::object_t&>(), 2);
    out += "\n}";
}

Json BackupWhileReading::finish(Json rest, Diary& diary) {
    if (films_come_first(rest) && open_file()) {
        append_archive_end(piece_, rest, films_.empty());
        file_->write(piece_);
        piece_.clear();
        // The disk takes the state while the change is made.
        file_->begin_finish();
        diary.read_backup = std::make_shared<ReadBackup>(path_, std::move(file_));
    } else {
        drop_file();
    }
    rest["films"] = std::move(films_);
    films_ = Json::array();
    return rest;
}

StagedBackup::StagedBackup(const Diary& diary, const Json& loaded, std::shared_ptr<ReadBackup> read)
    : path_(archive_backup_path(diary)), loaded_(loaded), read_(std::move(read)) {}

StagedBackup::~StagedBackup() {
    if (file_) (void)file_->end_finish();
    if (written_ && !kept_) remove_temporary_file(path_);
}

BeforeChange StagedBackup::before_change() {
    return [this] { write(); };
}

void StagedBackup::write() {
    if (written_) return;
    // The state as opened, written while the diary was read.
    if (read_ && read_->file && read_->path == path_) {
        file_ = std::move(read_->file);
        read_.reset();
        written_ = Status{};
        return;
    }
    read_.reset();
    auto file = open_temporary_file(path_);
    if (!file) {
        written_ = std::unexpected(file.error());
        return;
    }
    file_ = std::move(*file);
    write_json_file_text(loaded_, [this](std::string_view piece) { file_->write(piece); });
    // The disk takes the state while the change is made and stored.
    file_->begin_finish();
    written_ = Status{};
}

Status StagedBackup::written() const {
    // A change that altered the diary without saying so first has lost the
    // state before it: nothing is stored then.
    if (!written_) return std::unexpected("The diary changed before its state was kept.");
    return *written_;
}

Status StagedBackup::keep() {
    if (auto written = this->written(); !written) return written;
    if (file_) {
        auto flushed = file_->end_finish();
        file_.reset();
        if (!flushed) written_ = std::unexpected(flushed.error().text);
    }
    if (!*written_) return *written_;
    kept_ = true;
    return move_temporary_file_in(path_);
}

Status store_archive(const Diary& diary, const Json& archive, StagedBackup& backup,
                     const std::function<void()>& meanwhile) {
    // The whole diary is checked beside the writing of the journal and
    // films.js, which only read it too. Nothing is moved in before the check
    // has passed, and its failure is the one answered, as when it came first.
    Status checked;
    platform::WorkBeside check([&] { checked = check_archive(archive); });
    auto stored = [&]() -> Status {
        if (auto written = backup.written(); !written) return written;
        return write_journal_and_files(diary, archive, [&] {
            check.wait();
            if (!checked) return checked;
            meanwhile();
            return backup.keep();
        });
    }();
    check.wait();
    if (!checked) return checked;
    return stored;
}

Result<Json> open_website_folder(const Diary& diary) { return open_website_folder(diary, nullptr); }

Result<Json> open_website_folder(const Diary& diary, FilmSink* films) {
    auto& files = platform::files();
    std::string private_path = private_folder(diary);
    if (auto made = files.create_folders(private_path); !made) return std::unexpected(made.error().text);
    remove_leftovers(diary);

    std::string pending = join_path(private_path, "pending.json");
    if (files.entry_exists(pending))
        if (auto finished = finish_interrupted_save(diary); !finished) return std::unexpected(finished.error());

    std::string folder = website_folder(diary);
    if (files.entry_exists(join_path(folder, "films.js"))) return films ? load_archive(diary, *films) : load_archive(diary);

    if (auto made = files.create_folders(folder); !made) return std::unexpected(made.error().text);
    auto entries = files.list_folder(folder);
    if (!entries) return std::unexpected(entries.error().text);
    if (!std::ranges::all_of(*entries, is_allowed_in_empty_folder))
        return std::unexpected(
            "This folder already has files but no films.js diary. Choose an empty folder or existing diary.");
    if (auto made = files.create_folders(join_path(folder, "images")); !made)
        return std::unexpected(made.error().text);
    Json archive = empty_archive();
    if (auto stored = store_archive(diary, archive); !stored) return std::unexpected(stored.error());
    if (films) {
        films->restart();
        archive.erase("films");
    }
    return archive;
}

}  // namespace filmwick
