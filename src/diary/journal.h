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

// Finishes an interrupted save, then opens the diary in the website folder,
// or creates an empty one in a new or empty folder. Answers the Archive now
// on disk, so that the caller need not read it again.
Result<Json> open_website_folder(const Diary& diary);
// The same, its films handed to films as load_archive(diary, films) does:
// the Archive answered lacks its "films" member. films may be null.
Result<Json> open_website_folder(const Diary& diary, FilmSink* films);

}  // namespace filmwick
