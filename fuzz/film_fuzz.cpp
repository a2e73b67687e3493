// The film check and the film operations on any request body: an entry that
// passes the check and is added or changed stays an entry that passes it,
// and the films.js it ends up in reads back unchanged.
#include "diary/film_check.h"
#include "diary/film_operations.h"
#include "diary/films_js.h"
#include "fuzz_support.h"

using namespace filmwick;

namespace {

// Two entries of different shape: one with a year, image and rating members, one without them and
// with an empty note. Every call builds the same value, so a fresh copy also serves as the
// "before" state in the comparisons below.
Json stored_diary() {
    Json archive{{"version", 1}, {"films", Json::array()}, {"recommendations", Json::array()}};
    archive["films"].push_back(Json{{"id", "f1"},
                                    {"title", "Heat"},
                                    {"year", 1995},
                                    {"type", "film"},
                                    {"feeling", "loved"},
                                    {"note", "Late night."},
                                    {"image", "/images/heat.jpg"},
                                    {"imdbRating", 8.3},
                                    {"imdbVotes", 700000},
                                    {"imdbRatingSource", "imdb"},
                                    {"imdbRatingCheckedAt", "2026-01-01"}});
    archive["films"].push_back(
        Json{{"id", "f2"}, {"title", "Ran"}, {"type", "film"}, {"feeling", "liked"}, {"note", ""}});
    return archive;
}

// Checks the entries one by one, then the round trip through the films.js text. The text in after
// only names the operation in the message. Using *read relies on fuzz::broken not returning.
void expect_readable(const Json& archive, std::string_view after) {
    const Json& films = archive.at("films");
    for (const Json& film : films) {
        auto checked = validate_film(film);
        if (!checked)
            fuzz::broken(std::string("every stored entry passes the film check after ") + std::string(after),
                         checked.error());
    }
    std::string written = format_films_js(films);
    auto read = parse_films_js(written);
    if (!read) fuzz::broken(std::string("films.js reads back after ") + std::string(after), read.error());
    fuzz::expect(same_json(*read, films), "films.js reads back to the same entries", after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto body = fuzz::read_request_data(fuzz::as_text(data, size));
    // Input that does not read as request data never reaches the store's functions, so there is
    // nothing to check.
    if (!body) return 0;

    auto checked = validate_film(*body);
    // The order matters: error() may be read only when there is no value, and the short circuit
    // sees to that.
    fuzz::expect(checked || !checked.error().empty(), "a refused entry says why");
    // The check reads the same body the same way every time.
    fuzz::expect(validate_film(*body).has_value() == checked.has_value(), "the film check is repeatable");

    Json archive = stored_diary();
    // Changes the archive in place and returns the stored entry, so both the answer and the
    // archive can be compared.
    auto added = add_film(archive, *body);
    // The store may refuse more than the check does (an entry too large to
    // keep), never less.
    fuzz::expect(!added || checked, "only an entry that passes the check is added");
    if (added) {
        // The two stored entries and the new one make 3, and the new one has to be the last.
        fuzz::expect(archive["films"].size() == 3, "adding appends one entry");
        fuzz::expect(same_json(archive["films"].back(), *added), "the answer is the stored entry");
        expect_readable(archive, "an addition");
    } else {
        fuzz::expect(!added.error().empty(), "a refused entry says why");
        fuzz::expect(same_json(archive, stored_diary()), "a refused addition changes nothing");
    }

    // Each entry gets its own fresh diary, so a change or deletion at index 0 cannot influence the
    // run at index 1.
    for (std::size_t index : {std::size_t{0}, std::size_t{1}}) {
        Json changed_archive = stored_diary();
        // A reference into the archive, so change_film works on the stored entry itself. It is not
        // used after delete_film, which removes that element from the array.
        Json& film = changed_archive["films"][index];
        // Copied before the change, so it still holds the old id for the comparison afterwards and
        // for the deletion.
        std::string id = film["id"];
        auto changed = change_film(film, *body);
        // One direction only: change_film may refuse a body that the check accepts, but not accept
        // one that the check refuses.
        fuzz::expect(!changed || checked, "only a body that passes the check changes an entry");
        if (!changed) {
            fuzz::expect(same_json(changed_archive, stored_diary()), "a refused change changes nothing");
            continue;
        }
        fuzz::expect(text_member(film, "id") == id, "a change keeps the entry's id");
        fuzz::expect(same_json(film, *changed), "the answer is the stored entry");
        expect_readable(changed_archive, "a change");

        // Deletes the entry just changed, by its place and its unchanged id. One of the two
        // entries is left, and it must still pass the check and read back.
        Json deleted = delete_film(changed_archive, index, id);
        fuzz::expect(changed_archive["films"].size() == 1, "deleting removes one entry");
        fuzz::expect(text_member(deleted, "deleted") == id, "deleting answers the id");
        expect_readable(changed_archive, "a deletion");
    }
    return 0;
}
