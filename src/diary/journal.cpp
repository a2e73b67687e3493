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
        return name == "history.json" || name == "pending.json" || name == "archive.backup.json";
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

std::string backup_path(const Diary& diary) { return join_path(private_folder(diary), "archive.backup.json"); }

// The journal and the real files. keep_state_before runs once the journal
// and films.js are written under their temporary names and on their way to
// the disk, and before the journal is moved in: it keeps the state before
// the change, and a failure there stores nothing.
Status write_journal_and_files(const Diary& diary, const Json& archive,
                               const std::function<Status()>& keep_state_before) {
    // From here on the journal holds the whole new diary: whatever happens to
    // the two real files, the next open or request finishes them from it.
    // Its text is made a piece at a time as it is written, never whole, and
    // films.js is made from the same pieces under its temporary name, to be
    // moved in after history.json; only a films.js that came out whole is.
    std::string pending = join_path(private_folder(diary), "pending.json");
    std::string films_js = join_path(website_folder(diary), "films.js");
    auto journal = open_temporary_file(pending);
    if (!journal) return std::unexpected(journal.error());
    // When films.js could not even be begun, the journal is made on its own.
    auto staged = open_temporary_file(films_js);
    bool films_js_whole = false;
    if (staged) {
        FilmsJsFromArchiveText turned([&staged](std::string_view piece) { (*staged)->write(piece); });
        write_json_file_text(archive, [&](std::string_view piece) {
            (*journal)->write(piece);
            turned.take(piece);
        });
        films_js_whole = turned.finished();
        (*staged)->begin_finish();
    } else {
        write_json_file_text(archive, [&journal](std::string_view piece) { (*journal)->write(piece); });
    }
    (*journal)->begin_finish();

    // Both files go to the disk while the state before is kept.
    auto kept = keep_state_before();
    auto journal_flushed = (*journal)->end_finish();
    bool films_js_written = staged && (*staged)->end_finish() && films_js_whole;
    if (!kept || !journal_flushed) {
        remove_temporary_file(pending);
        if (staged) remove_temporary_file(films_js);
        if (!kept) return kept;
        return std::unexpected(journal_flushed.error().text);
    }
    if (auto moved = move_temporary_file_in(pending); !moved) return moved;
    return save_archive(diary, archive, films_js_written);
}

}  // namespace

Status store_archive(const Diary& diary, const Json& archive) {
    if (auto checked = check_archive(archive); !checked) return checked;
    if (platform::files().entry_exists(join_path(website_folder(diary), "films.js"))) {
        auto current = load_archive(diary);
        if (!current) return std::unexpected(current.error());
        if (auto kept = write_file_atomic(backup_path(diary),
                                          [&current](const std::function<void(std::string_view)>& put) {
                                              write_json_file_text(*current, put);
                                          });
            !kept)
            return kept;
    }
    return write_journal_and_files(diary, archive, [] { return Status{}; });
}

namespace {

// Where the films stand in the Archive's file form: "films" comes first in
// byte order, before "recommendations" and "version".
constexpr std::string_view archive_films_start = "{\n  \"films\": ";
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

void BackupWhileReading::begin(const Diary& diary) { path_ = backup_path(diary); }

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

void BackupWhileReading::take(Json& film, std::string_view written) {
    auto& films = films_.get_ref<Json::array_t&>();
    if (open_file()) {
        piece_ += films.empty() ? "[\n" : ",\n";
        piece_.append(archive_film_indent, ' ');
        // A film that films.js holds in the store's own form is in the
        // Archive's form already, but for the indent and the markup escapes.
        if (written.empty())
            append_json_file_text(piece_, film, false, archive_film_indent);
        else
            append_films_js_entry_as_json(piece_, written, archive_film_indent - films_js_entry_indent);
        if (piece_.size() >= backup_piece_size) {
            file_->write(piece_);
            piece_.clear();
        }
    }
    films.push_back(std::move(film));
}

Json BackupWhileReading::finish(Json rest, Diary& diary) {
    // The films' text stands first only when no other member comes before
    // "films" in byte order, as in every Archive the store reads.
    bool films_first = rest.is_object() && (rest.empty() || rest.begin().key() > "films");
    if (films_first && open_file()) {
        piece_ += films_.empty() ? "[]" : "\n  ]";
        append_json_members_after_first(piece_, rest.get_ref<const Json::object_t&>(), 2);
        piece_ += "\n}";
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
    : path_(backup_path(diary)), loaded_(loaded), read_(std::move(read)) {}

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
    if (files.entry_exists(pending)) {
        auto journal = read_json_file(pending, null_value);
        if (!journal) return std::unexpected(journal.error());
        if (auto checked = check_archive(*journal); !checked) return std::unexpected(checked.error());
        if (auto saved = save_archive(diary, *journal); !saved) return std::unexpected(saved.error());
    }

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
