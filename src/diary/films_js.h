// films.js: the diary's entries as a script that the public page loads and
// the store reads back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diary/json.h"

namespace filmwick {

// The films array of a films.js text, every entry checked, or a failure text.
Result<Json> parse_films_js(std::string_view text);

// The check parse_films_js makes of the array it read: an array whose every
// entry passes the film check with a unique valid id. The same texts as on
// reading, so a diary that would not read back is never stored.
Status check_films(const Json& films);

// "window.FILMS = " + the JSON file form with <, > and & escaped + ";\n".
std::string format_films_js(const Json& films);

// The same text made from the file text of a whole Archive
// (to_json_file_text) whose first member is "films": the array is moved two
// columns left and its markup escaped, byte for byte what format_films_js
// writes, at the speed of a copy. Nothing when the text does not start so.
std::optional<std::string> films_js_from_archive_text(std::string_view archive_text);

}  // namespace filmwick
