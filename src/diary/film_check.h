// The film check that every diary entry passes, on reading films.js and
// before every save, and the poster name rules shared by the whole program.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "diary/json.h"

namespace filmwick {

// The longest note an entry may carry, in characters.
inline constexpr std::size_t note_limit = 1500;

// One member of an entry as the checks read it: taken from a parsed value,
// or read straight from films.js's text (see read_films_items), where a text
// is the member's own characters, its escapes undone.
struct MemberValue {
    enum class Kind : std::uint8_t { absent, null, text, integer, decimal, other };
    Kind kind = Kind::absent;
    std::string_view text;  // kind text
    // Kind integer, when it fits a signed 64-bit number (whole_number).
    std::optional<std::int64_t> whole;
    double number = 0;  // kinds integer and decimal
};

// The value's member form; absent for nullptr. It points into the value.
MemberValue member_value(const Json* value);

// The members of an entry that the film check, the id check and the
// website read; the others are read past.
struct FilmMembers {
    MemberValue id;
    MemberValue title;
    MemberValue year;
    MemberValue type;
    MemberValue feeling;
    MemberValue note;
    MemberValue image;
    MemberValue imdb_rating;

    static constexpr std::size_t count = 8;

    // The number of a member by its key (below count), or count for one
    // that no check reads.
    static std::size_t place_of(std::string_view key) {
        // By length first, then bytes of a known count, which the compiler
        // compares in place: every entry's every key comes here.
        auto is = [&key]<std::size_t Size>(const char (&name)[Size]) {
            return std::memcmp(key.data(), name, Size - 1) == 0;
        };
        switch (key.size()) {
            case 2: return is("id") ? 0 : count;
            case 4: return is("year") ? 2 : is("type") ? 3 : is("note") ? 5 : count;
            case 5: return is("title") ? 1 : is("image") ? 6 : count;
            case 7: return is("feeling") ? 4 : count;
            case 10: return is("imdbRating") ? 7 : count;
            default: return count;
        }
    }
    // The members by place, as offsets the compiler reads from one table.
    static constexpr std::array<MemberValue FilmMembers::*, count> places = {
        &FilmMembers::id,      &FilmMembers::title, &FilmMembers::year,  &FilmMembers::type,
        &FilmMembers::feeling, &FilmMembers::note,  &FilmMembers::image, &FilmMembers::imdb_rating};
    MemberValue& at(std::size_t place) { return this->*places[place]; }
    MemberValue* slot(std::string_view key) {
        std::size_t place = place_of(key);
        return place < count ? &at(place) : nullptr;
    }
};

// The members of a parsed entry, found in one walk over its sorted members
// rather than a search for each. They point into the entry.
FilmMembers film_members(const Json& film);

// Success, or the text of the first rule the entry breaks. Reads only title,
// year, type, feeling, note, image and imdbRating.
Status validate_members(const FilmMembers& film);
Status validate_film(const Json& film);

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
bool is_valid_year(const MemberValue& value);
bool is_valid_year(const Json& value);

// Text that is not blank and has at most the given number of characters,
// counted before trimming.
bool is_filled_text(const MemberValue& value, std::size_t max_characters);
bool is_filled_text(const Json* value, std::size_t max_characters);

}  // namespace filmwick
