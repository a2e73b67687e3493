// The whole diary as one Archive: films.js in the website folder and the
// private history.json, loaded and saved together.
#pragma once

#include "diary/diary.h"

namespace filmwick {

// {"films": [], "recommendations": [], "version": 1}
Json empty_archive();

// Reads films.js and the private history afresh; nothing is cached.
Result<Json> load_archive(const Diary& diary);

// Writes history.json, then films.js, then removes pending.json. Writes
// without checking: only the journal calls it, with a checked Archive.
Status save_archive(const Diary& diary, const Json& archive);
// The same when films.js for this Archive is written already, flushed under
// its temporary name (films_js_written): it is only moved in.
Status save_archive(const Diary& diary, const Json& archive, bool films_js_written);

}  // namespace filmwick
