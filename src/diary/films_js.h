// films.js: the diary's entries as a script that the public page loads and
// the store reads back.
#pragma once

#include <string>
#include <string_view>

#include "diary/json.h"

namespace filmwick {

// The films array of a films.js text, every entry checked, or a failure text.
Result<Json> parse_films_js(std::string_view text);

// "window.FILMS = " + the JSON file form with <, > and & escaped + ";\n".
std::string format_films_js(const Json& films);

}  // namespace filmwick
