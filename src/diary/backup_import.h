// Backups of the diary in the private folder, and the import of an old
// project folder into an empty diary.
#pragma once

#include "diary/diary.h"

namespace filmwick {

// Writes the Archive to backups/<new id>.json; answers {"path": ...}.
Result<Json> back_up_diary(const Diary& diary);

// Reads data/archive.json and public/images of an old project; answers {"imported": n}.
Result<Json> import_project(Diary& diary, const Json& body);

}  // namespace filmwick
