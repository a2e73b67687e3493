// The journaled save: every change of the diary is written to pending.json
// in full before films.js or history.json is touched, so a crash leaves
// either the old diary or a journal from which the new one is finished.
#pragma once

#include "diary/diary.h"

namespace filmwick {

// Success when the Archive would read back: every film passes the film check
// with a unique id, and the recommendations are an array.
Status check_archive(const Json& archive);

// Checks, keeps the state on disk in archive.backup.json, writes the journal,
// then the real files, then drops the journal.
Status store_archive(const Diary& diary, const Json& archive);

// Finishes an interrupted save, then opens the diary in the website folder,
// or creates an empty one in a new or empty folder.
Status open_website_folder(const Diary& diary);

}  // namespace filmwick
