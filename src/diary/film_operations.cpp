#include "diary/film_operations.h"

#include <array>
#include <string_view>

#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/text.h"

namespace filmwick {

namespace {

// The members a change may set; any other member of the body is ignored.
constexpr std::array<std::string_view, 7> changeable = {"title", "year", "type", "note", "feeling", "image", "imdbRating"};

// The rating details describe one particular rating; they are dropped as soon
// as the rating itself changes, so a stale vote count never sits beside it.
constexpr std::array<std::string_view, 3> rating_details = {"imdbRatingCheckedAt", "imdbVotes", "imdbRatingSource"};

// The film check has passed, so title and note are texts.
void trim_title_and_note(Json& film) {
    for (std::string_view key : {std::string_view("title"), std::string_view("note")}) {
        Json& text = film[std::string(key)];
        text = std::string(trim_white_space(text.get_ref<const std::string&>()));
    }
}

}  // namespace

Result<Json> add_film(Json& archive, const Json& body, const BeforeChange& before_change) {
    if (auto checked = validate_film(body); !checked) return std::unexpected(checked.error());
    Json film = body;
    film["id"] = new_id();
    trim_title_and_note(film);
    if (auto sized = check_stored_size(film, "film"); !sized) return std::unexpected(sized.error());
    if (before_change) before_change();
    archive["films"].push_back(film);
    return film;
}

Result<Json> change_film(Json& film, const Json& body, const BeforeChange& before_change) {
    if (auto checked = validate_film(body); !checked) return std::unexpected(checked.error());
    if (before_change) before_change();
    if (const Json* rating = member(body, "imdbRating")) {
        const Json* current = member(film, "imdbRating");
        if (!same_json(*rating, current ? *current : Json(nullptr)))
            for (std::string_view key : rating_details) film.erase(std::string(key));
    }
    for (std::string_view key : changeable)
        if (const Json* value = member(body, key)) film[std::string(key)] = *value;
    trim_title_and_note(film);
    return film;
}

Json delete_film(Json& archive, std::size_t index, const std::string& id) {
    Json& films = archive["films"];
    films.erase(films.begin() + static_cast<std::ptrdiff_t>(index));
    return Json{{"deleted", id}};
}

}  // namespace filmwick
