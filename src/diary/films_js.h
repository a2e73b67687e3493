// films.js: the diary's entries as a script that the public page loads and
// the store reads back.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "diary/json.h"

namespace filmwick {

// The films array of a films.js text, every entry checked, or a failure text.
Result<Json> parse_films_js(std::string_view text);

// The same for a films.js text that the caller gives up: the pages of text
// already read are handed back to the system as the films are read, so a
// large diary and its text are never held in full at once. When the text
// must be refused, read_again gives it anew for the failure's description.
Result<Json> parse_films_js_releasing(std::string text, const std::function<Result<std::string>()>& read_again);

// The check parse_films_js makes of the array it read: an array whose every
// entry passes the film check with a unique valid id. The same texts as on
// reading, so a diary that would not read back is never stored.
Status check_films(const Json& films);

// "window.FILMS = " + the JSON file form with <, > and & escaped + ";\n".
std::string format_films_js(const Json& films);

// Turns the file text of a whole Archive (to_json_file_text) whose first
// member is "films" into films.js, in place and at the speed of a copy: the
// films are moved two columns left and their markup escaped, byte for byte
// what format_films_js writes. False when the text does not start so, or when
// its markup escapes outgrow the room the indentation leaves; the text is
// then of no further use, and films.js must be written from the films.
bool make_films_js_in_place(std::string& text);

}  // namespace filmwick
