// The film check that every diary entry passes, on reading films.js and
// before every save, and the poster name rules shared by the whole program.
#pragma once

#include <cstddef>
#include <string_view>

#include "diary/json.h"

namespace filmwick {

// The longest note an entry may carry, in characters.
inline constexpr std::size_t note_limit = 1500;

// Success, or the text of the first rule the entry breaks. Reads only title,
// year, type, feeling, note, image and imdbRating.
Status validate_film(const Json& film);
// The same, and the entry's "id" member (nullptr when it has none), found in
// the same walk over the entry.
Status validate_film(const Json& film, const Json*& id);

// The most one film or recommendation from a request may take in its stored
// JSON form; it bounds what one small request can add to every copy of the
// diary (films.js, the journal, the backups, the website).
inline constexpr std::size_t max_stored_entry_bytes = 100 * 1024;

// Success, or "A film takes more than 100 KB when stored." with the noun given.
Status check_stored_size(const Json& entry, std::string_view noun);

// One or more ASCII letters, digits, "-" or "_", then ".jpg" in lower case.
bool is_poster_file_name(std::string_view name);

// "/images/" followed by a poster file name.
bool is_local_poster_path(std::string_view path);

// A year from 1888 to 2200 of the integer kind.
bool is_valid_year(const Json& value);

// Text that is not blank and has at most the given number of characters,
// counted before trimming.
bool is_filled_text(const Json* value, std::size_t max_characters);

}  // namespace filmwick
