// The journaled save: every change of the diary is written to pending.json
// in full before films.js or history.json is touched, so a crash leaves
// either the old diary or a journal from which the new one is finished.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "diary/archive.h"
#include "diary/diary.h"
#include "platform/file_system.h"

namespace filmwick {

// Success when the Archive would read back: every film passes the film check
// with a unique id, and the recommendations are an array. Works on the
// parsed diary itself; nothing is formatted.
Status check_archive(const Json& archive);

// Checks, keeps the state on disk in archive.backup.json, writes the journal,
// then the real files, then drops the journal. The state on disk is read
// again for the backup.
Status store_archive(const Diary& diary, const Json& archive);

// The state before a change, for a caller that loaded the diary itself, so
// that the diary on disk is not read and parsed a second time. The change
// calls before_change() right before it alters the loaded diary; only then
// is the state written, a piece at a time and never held whole, under
// archive.backup.json's temporary name. store_archive moves it in once the
// change is checked. A change refused or not stored leaves the backup as it
// was: the temporary file, if any, is removed with this object.
class StagedBackup {
public:
    // With read, the state written while the diary was read (ReadBackup),
    // which must be loaded's own text: before_change() then writes nothing.
    StagedBackup(const Diary& diary, const Json& loaded, std::shared_ptr<ReadBackup> read = nullptr);
    StagedBackup(const StagedBackup&) = delete;
    StagedBackup& operator=(const StagedBackup&) = delete;
    ~StagedBackup();

    // Writes the loaded diary as it is now, the first time it is called.
    BeforeChange before_change();

    // Whether the state was given and written so far, without waiting for
    // the disk: the failure keep() would answer before its flush.
    Status written() const;

    // Moves the written state over archive.backup.json, once the disk has
    // it; the failure to write it, or to be given the state before the
    // change at all.
    Status keep();

private:
    void write();

    std::string path_;
    const Json& loaded_;
    std::shared_ptr<ReadBackup> read_;
    std::optional<Status> written_;
    // The temporary file while the disk takes it.
    std::unique_ptr<platform::FileWriter> file_;
    bool kept_ = false;
};

// The state of a diary as opened for a change, written under
// archive.backup.json's temporary name while its films were read, and on
// its way to the disk. The change's StagedBackup takes the file over;
// dropped unused, it removes the file.
struct ReadBackup {
    ReadBackup(std::string path, std::unique_ptr<platform::FileWriter> file)
        : path(std::move(path)), file(std::move(file)) {}
    ~ReadBackup();
    ReadBackup(const ReadBackup&) = delete;
    ReadBackup& operator=(const ReadBackup&) = delete;

    std::string path;  // archive.backup.json's own
    std::unique_ptr<platform::FileWriter> file;
};

// Keeps the films of a diary opened for a change, as they are read, and
// writes the backup's text meanwhile: a film that films.js holds in the
// store's own form goes into it at the speed of a copy, instead of the
// whole parsed diary being written out again before the change.
class BackupWhileReading final : public FilmSink {
public:
    BackupWhileReading() = default;
    ~BackupWhileReading() override;
    BackupWhileReading(const BackupWhileReading&) = delete;
    BackupWhileReading& operator=(const BackupWhileReading&) = delete;

    void begin(const Diary& diary) override;
    void restart() override;
    void take(Json& film, std::string_view written) override;

    // The Archive read: rest (load_archive's answer without films) with the
    // films taken. The backup's text is ended, handed to the disk and given
    // to diary (Diary::read_backup); where it cannot be, nothing is given,
    // and the change writes the backup from the Archive as before.
    Json finish(Json rest, Diary& diary);

private:
    bool open_file();
    void drop_file();

    std::string path_;
    std::unique_ptr<platform::FileWriter> file_;
    bool unwritable_ = false;
    std::string piece_;
    Json films_ = Json::array();
};

// store_archive with the state before kept by backup. meanwhile runs once
// the journal and films.js are written and on their way to the disk, before
// any of them is moved in: work that must wait for the save to stand can be
// made ready there.
Status store_archive(
    const Diary& diary, const Json& archive, StagedBackup& backup, const std::function<void()>& meanwhile = [] {});

// Where the films stand in the Archive's file form: "films" comes first in
// byte order, before "recommendations" and "version".
inline constexpr std::string_view archive_films_start = "{\n  \"films\": ";

// archive.backup.json, the state before the last change.
std::string archive_backup_path(const Diary& diary);

// Whether the films' text stands first in the file form of an Archive whose
// other members are rest: when no other member comes before "films" in
// byte order, as in every Archive the store reads.
bool films_come_first(const Json& rest);

// Appends what follows the films in that file form, after the text of the
// films (no_films: none at all, not even the list's opening).
void append_archive_end(std::string& out, const Json& rest, bool no_films);

// Appends a film as it stands in the Archive's file form, after the films
// before it (first: none): written is its text in films.js when that is the
// store's own form of it (see FilmSink::take), else empty.
void append_archive_film(std::string& out, const Json& film, std::string_view written, bool first);
// The same for a film whose text in films.js is the store's own form of it.
void append_archive_film(std::string& out, std::string_view written, bool first);

class FilmsJsFromArchiveText;

// The journal and films.js of a save, made from the new Archive's file text
// as it comes, a piece at a time, never whole: the journal gets the text
// under its temporary name, and films.js is made from the same pieces under
// its own, to be moved in after history.json; only a films.js that came out
// whole is. Dropped without finish(), it removes both.
class JournalWriting {
public:
    explicit JournalWriting(const Diary& diary);
    ~JournalWriting();
    JournalWriting(const JournalWriting&) = delete;
    JournalWriting& operator=(const JournalWriting&) = delete;

    // The failure to begin the journal; then nothing else may be called.
    Status opened() const { return opened_; }
    void put(std::string_view piece);
    // The same for a piece whose films.js text the caller made already (see
    // FilmsJsFromArchiveText::take).
    void put(std::string_view piece, std::string_view films_js_piece);
    // From here on the journal and films.js go to the disk on threads of
    // their own (platform::WritingBeside).
    void write_beside();

    // Hands both files to the disk, runs keep_state_before meanwhile (it
    // keeps the state before the change; its failure stores nothing), moves
    // the journal in once the disk has it, then writes the real files from
    // archive (save_archive). An archive without its "films" member, whose
    // films only the text had, takes them from the journal when films.js
    // did not come out whole.
    Status finish(const Diary& diary, const Json& archive, const std::function<Status()>& keep_state_before);

private:
    std::string pending_;
    std::string films_js_;
    Status opened_;
    std::unique_ptr<platform::FileWriter> journal_;
    std::unique_ptr<platform::FileWriter> staged_;
    std::unique_ptr<FilmsJsFromArchiveText> turned_;
};

// Writes the real files from the journal that pending.json holds, once it
// is checked, and drops the journal.
Status finish_interrupted_save(const Diary& diary);

// Finishes an interrupted save, then opens the diary in the website folder,
// or creates an empty one in a new or empty folder. Answers the Archive now
// on disk, so that the caller need not read it again.
Result<Json> open_website_folder(const Diary& diary);
// The same, its films handed to films as load_archive(diary, films) does:
// the Archive answered lacks its "films" member. films may be null.
Result<Json> open_website_folder(const Diary& diary, FilmSink* films);

}  // namespace filmwick
