#include "diary/film_check.h"

#include <cmath>

#include "diary/text.h"

namespace filmwick {

namespace {

bool is_poster_stem_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool is_one_of(const Json* value, std::initializer_list<std::string_view> allowed) {
    if (!value || !value->is_string()) return false;
    const auto& text = value->get_ref<const std::string&>();
    for (auto candidate : allowed)
        if (text == candidate) return true;
    return false;
}

bool is_valid_image(const Json* image) {
    if (!image || image->is_null()) return true;
    if (!image->is_string()) return false;
    const auto& text = image->get_ref<const std::string&>();
    if (text.empty()) return true;
    if (text.size() > 2000) return false;
    return is_local_poster_path(text) || text.starts_with("https://");
}

}  // namespace

bool is_poster_file_name(std::string_view name) {
    if (!name.ends_with(".jpg")) return false;
    std::string_view stem = name.substr(0, name.size() - 4);
    if (stem.empty()) return false;
    for (char c : stem)
        if (!is_poster_stem_character(c)) return false;
    return true;
}

bool is_local_poster_path(std::string_view path) {
    return path.starts_with("/images/") && is_poster_file_name(path.substr(8));
}

bool is_valid_year(const Json& value) {
    auto year = whole_number(value);
    return year && *year >= 1888 && *year <= 2200;
}

Status check_stored_size(const Json& entry, std::string_view noun) {
    if (!file_text_exceeds(entry, max_stored_entry_bytes)) return {};
    return std::unexpected("A " + std::string(noun) + " takes more than " + std::to_string(max_stored_entry_bytes / 1024) +
                           " KB when stored.");
}

bool is_filled_text(const Json* value, std::size_t max_characters) {
    if (!value || !value->is_string()) return false;
    const auto& text = value->get_ref<const std::string&>();
    // A text has no more characters than bytes.
    return !trim_white_space(text).empty() && (text.size() <= max_characters || count_characters(text) <= max_characters);
}

namespace {

// The members the check reads, found in one walk over the entry's sorted
// members rather than a search for each.
struct FilmMembers {
    const Json* id = nullptr;
    const Json* title = nullptr;
    const Json* year = nullptr;
    const Json* type = nullptr;
    const Json* feeling = nullptr;
    const Json* note = nullptr;
    const Json* image = nullptr;
    const Json* imdb_rating = nullptr;
};

FilmMembers film_members(const Json& film) {
    FilmMembers found;
    if (!film.is_object()) return found;
    for (const auto& [key, value] : film.get_ref<const Json::object_t&>()) {
        std::string_view name = key;
        if (name == "id") found.id = &value;
        else if (name == "title") found.title = &value;
        else if (name == "year") found.year = &value;
        else if (name == "type") found.type = &value;
        else if (name == "feeling") found.feeling = &value;
        else if (name == "note") found.note = &value;
        else if (name == "image") found.image = &value;
        else if (name == "imdbRating") found.imdb_rating = &value;
    }
    return found;
}

Status validate_members(const FilmMembers& film) {
    if (!is_filled_text(film.title, 200)) return std::unexpected("Add a title (up to 200 characters).");
    if (film.year && !film.year->is_null() && !is_valid_year(*film.year))
        return std::unexpected("Enter a valid year or leave it blank.");
    if (!is_one_of(film.type, {"film", "series"}) ||
        !is_one_of(film.feeling, {"loved", "liked", "mixed", "not-for-me", "unrated"}))
        return std::unexpected("Invalid type or feeling.");
    const Json* note = film.note;
    if (!note || !note->is_string()) return std::unexpected("Keep your note under 1,500 characters.");
    const auto& note_text = note->get_ref<const std::string&>();
    if (note_text.size() > note_limit && count_characters(note_text) > note_limit)
        return std::unexpected("Keep your note under 1,500 characters.");
    if (!is_valid_image(film.image)) return std::unexpected("Use a local poster path or HTTPS image URL.");
    if (const Json* rating = film.imdb_rating; rating && !rating->is_null()) {
        if (!rating->is_number()) return std::unexpected("Invalid IMDb rating");
        double x = rating->get<double>();
        double tenths = 10.0 * x;
        if (!(x >= 1.0 && x <= 10.0) || std::fabs(tenths - std::round(tenths)) > 1e-8)
            return std::unexpected("IMDb rating must be 1–10 in steps of 0.1.");
    }
    return {};
}

}  // namespace

Status validate_film(const Json& film) { return validate_members(film_members(film)); }

Status validate_film(const Json& film, const Json*& id) {
    FilmMembers members = film_members(film);
    id = members.id;
    return validate_members(members);
}

}  // namespace filmwick
