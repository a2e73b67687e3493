// The journaled save: every change of the diary is written to pending.json
// in full before films.js or history.json is touched, so a crash leaves
// either the old diary or a journal from which the new one is finished.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

// Success when the Archive would read back: every film passes the film check
// with a unique id, and the recommendations are an array. Works on the
// parsed diary itself; nothing is formatted.
Status check_archive(const Json& archive);

// Checks, keeps the state on disk in archive.backup.json, writes the journal,
// then the real files, then drops the journal. The state on disk is read
// again for the backup.
Status store_archive(const Diary& diary, const Json& archive);

// What archive.backup.json holds for an Archive as loaded from disk.
std::string as_backup_text(const Json& loaded);

// The state before a change, for a caller that loaded the diary itself, so
// that the diary on disk is not read and parsed a second time. It is written
// from the diary before the change, made a piece at a time and never held
// whole, under archive.backup.json's temporary name; store_archive moves it
// in once the change is checked, and a change refused or not stored leaves
// the backup as it was: the temporary file is removed with this object.
class StagedBackup {
public:
    StagedBackup(const Diary& diary, const Json& loaded);
    StagedBackup(const StagedBackup&) = delete;
    StagedBackup& operator=(const StagedBackup&) = delete;
    ~StagedBackup();

    // Moves the written state over archive.backup.json; the failure to write
    // it, if it was not written.
    Status keep();

private:
    std::string path_;
    Status written_;
    bool kept_ = false;
};

// store_archive with the state before kept by backup.
Status store_archive(const Diary& diary, const Json& archive, StagedBackup& backup);

// Finishes an interrupted save, then opens the diary in the website folder,
// or creates an empty one in a new or empty folder. Answers the Archive now
// on disk, so that the caller need not read it again.
Result<Json> open_website_folder(const Diary& diary);

}  // namespace filmwick
