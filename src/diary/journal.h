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

// The same, for a caller that loaded the diary itself: backup_text is the
// JSON file text of the Archive as it was loaded (as_backup_text), so the
// diary on disk is not read and parsed a second time. The text is freed as
// soon as it is written, before the journal's text is made.
Status store_archive(const Diary& diary, const Json& archive, std::string backup_text);

// What archive.backup.json holds for an Archive as loaded from disk.
std::string as_backup_text(const Json& loaded);

// Finishes an interrupted save, then opens the diary in the website folder,
// or creates an empty one in a new or empty folder. Answers the Archive now
// on disk, so that the caller need not read it again.
Result<Json> open_website_folder(const Diary& diary);

}  // namespace filmwick
