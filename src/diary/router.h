// The request router: every read and change of the diary enters here as a
// route, a method and a body, and leaves as one JSON value or one text.
#pragma once

#include <optional>
#include <string>

#include "diary/diary.h"

namespace filmwick {

// Whether the request changes films or recommendations: only a change needs
// the state before it, kept as the backup.
bool is_change_request(const std::string& route, const std::string& method);

// The caller gives exclusive use of the diary for the whole call: it may
// change the settings and the last website error.
DiaryResponse handle_request(Diary& diary, const std::string& route, const std::string& method, Json data);

// The same, for a caller that has just opened the diary (open_diary) and
// holds the Archive it found on disk, with nothing run in between: that
// Archive serves the request instead of reading the diary again. It is used
// where it is: a change leaves it changed, and "GET" "/api/archive" moves it
// into the answer.
DiaryResponse handle_request(Diary& diary, const std::string& route, const std::string& method, Json data,
                             std::optional<Json>& opened);

}  // namespace filmwick
