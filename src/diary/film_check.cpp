/*
 * Reduces an entry's members to plain views and tests them against the diary's rules, answering
 * with the text of the first broken rule. A parsed entry comes through film_members, which calls
 * member_value for the members the checks know. Members read straight from text can enter at
 * validate_members, so both ways meet the same rules. The code keeps no state, and the views
 * borrow their text, so the entry must stay alive and unchanged while they are used.
 */
#include "diary/film_check.h"

#include <cmath>

#include "diary/text.h"

namespace filmwick {

namespace {

bool is_poster_stem_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_one_of(const MemberValue& value, std::initializer_list<std::string_view> allowed) {
    if (value.kind != MemberValue::Kind::text) return false;
    for (auto candidate : allowed)
        if (value.text == candidate) return true;
    return false;
}

// Absent, null and empty text all count as no image. The 2000 limit is in bytes and binds local
// paths as well as addresses.
bool is_valid_image(const MemberValue& image) {
    if (image.kind == MemberValue::Kind::absent || image.kind == MemberValue::Kind::null) return true;
    if (image.kind != MemberValue::Kind::text) return false;
    std::string_view text = image.text;
    if (text.empty()) return true;
    if (text.size() > 2000) return false;
    return is_local_poster_path(text) || text.starts_with("https://");
}

}  // namespace

// Neither a dot nor a slash may stand in the stem, so "a.b.jpg" and "../a.jpg" are refused, as is
// a bare ".jpg".
bool is_poster_file_name(std::string_view name) {
    if (!name.ends_with(".jpg")) return false;
    std::string_view stem = name.substr(0, name.size() - 4);
    if (stem.empty()) return false;
    for (char c : stem)
        if (!is_poster_stem_character(c)) return false;
    return true;
}

bool is_local_poster_path(std::string_view path) {
    // The prefix is 8 characters long, and testing it first keeps substr within the path.
    return path.starts_with("/images/") && is_poster_file_name(path.substr(8));
}

MemberValue member_value(const Json* value) {
    MemberValue read;
    if (!value) return read;
    switch (value->type()) {
        case Json::value_t::null: read.kind = MemberValue::Kind::null; break;
        case Json::value_t::string:
            read.kind = MemberValue::Kind::text;
            // Taken by reference, since a view of a copied string would dangle once the copy is
            // gone.
            read.text = value->get_ref<const std::string&>();
            break;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            read.kind = MemberValue::Kind::integer;
            read.whole = whole_number(*value);
            read.number = value->get<double>();
            break;
        case Json::value_t::number_float:
            read.kind = MemberValue::Kind::decimal;
            read.number = value->get<double>();
            break;
        default: read.kind = MemberValue::Kind::other; break;
    }
    return read;
}

// 1999.0 is of the decimal kind and fails, as does an integer too large for whole, which is tested
// before it is read.
bool is_valid_year(const MemberValue& value) {
    return value.kind == MemberValue::Kind::integer && value.whole && *value.whole >= 1888 && *value.whole <= 2200;
}

bool is_valid_year(const Json& value) { return is_valid_year(member_value(&value)); }

Status check_stored_size(const Json& entry, std::string_view noun) {
    if (!file_text_exceeds(entry, max_stored_entry_bytes)) return {};
    return std::unexpected("A " + std::string(noun) + " takes more than " + std::to_string(max_stored_entry_bytes / 1024) +
                           " KB when stored.");
}

// Trimming serves only the blank test: two spaces and 199 letters make 201 characters and fail a
// limit of 200.
bool is_filled_text(const MemberValue& value, std::size_t max_characters) {
    if (value.kind != MemberValue::Kind::text) return false;
    std::string_view text = value.text;
    // A text has no more characters than bytes.
    return !trim_white_space(text).empty() && (text.size() <= max_characters || count_characters(text) <= max_characters);
}

bool is_filled_text(const Json* value, std::size_t max_characters) {
    return is_filled_text(member_value(value), max_characters);
}

// Anything but an object yields members that are all absent, which validate_members then refuses
// at the title.
FilmMembers film_members(const Json& film) {
    FilmMembers found;
    if (!film.is_object()) return found;
    for (const auto& [key, value] : film.get_ref<const Json::object_t&>()) {
        if (MemberValue* slot = found.slot(key)) *slot = member_value(&value);
    }
    return found;
}

// Title, type, feeling and note must be present, while year, image and rating may be absent or
// null.
Status validate_members(const FilmMembers& film) {
    if (!is_filled_text(film.title, 200)) return std::unexpected("Add a title (up to 200 characters).");
    if (film.year.kind != MemberValue::Kind::absent && film.year.kind != MemberValue::Kind::null &&
        !is_valid_year(film.year))
        return std::unexpected("Enter a valid year or leave it blank.");
    if (!is_one_of(film.type, {"film", "series"}) ||
        !is_one_of(film.feeling, {"loved", "liked", "mixed", "not-for-me", "unrated"}))
        return std::unexpected("Invalid type or feeling.");
    // An empty note passes, but a missing or null one is refused.
    const MemberValue& note = film.note;
    if (note.kind != MemberValue::Kind::text) return std::unexpected("Keep your note under 1,500 characters.");
    if (note.text.size() > note_limit && count_characters(note.text) > note_limit)
        return std::unexpected("Keep your note under 1,500 characters.");
    if (!is_valid_image(film.image)) return std::unexpected("Use a local poster path or HTTPS image URL.");
    if (const MemberValue& rating = film.imdb_rating;
        rating.kind != MemberValue::Kind::absent && rating.kind != MemberValue::Kind::null) {
        if (rating.kind != MemberValue::Kind::integer && rating.kind != MemberValue::Kind::decimal)
            return std::unexpected("Invalid IMDb rating");
        double x = rating.number;
        // 7.25 gives 72.5, which rounds to 73 and misses by 0.5, so it is refused; 7.3 lands on 73
        // but for binary rounding, which the 1e-8 allows. The range is tested first because
        // casting a huge number to int is undefined.
        double tenths = 10.0 * x;
        // Within the range tenths is positive, so adding a half and cutting
        // off the fraction takes it to the nearest whole number.
        if (!(x >= 1.0 && x <= 10.0) || std::fabs(tenths - static_cast<double>(static_cast<int>(tenths + 0.5))) > 1e-8)
            return std::unexpected("IMDb rating must be 1–10 in steps of 0.1.");
    }
    return {};
}

Status validate_film(const Json& film) { return validate_members(film_members(film)); }


}  // namespace filmwick
