/*
 * Takes a proposed film from check to outcome. save_recommendation runs validate_recommendation
 * and appends a copy of the body as the active suggestion; resolve_recommendation later settles
 * that record, and a watched one also becomes a film entry that later duplicate checks see. Both
 * change the caller's archive in memory and leave storing it to the caller. Both call
 * before_change only after the last check that can refuse, so the caller can still keep the state
 * before the change.
 */
#include "diary/recommendations.h"

#include <cstddef>
#include <limits>
#include <string_view>

#include "diary/disk.h"
#include "diary/film_check.h"
#include "platform/system.h"

namespace filmwick {

namespace {

constexpr std::string_view duplicate_text = "Already watched or previously suggested";

bool is_key_character(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// A year that is there at all: absent and null count alike.
const Json* present_year(const Json& record) {
    const Json* year = member(record, "year");
    return year && !year->is_null() ? year : nullptr;
}

bool is_verified_source(const Json& source) {
    auto url = text_member(source, "url");
    return is_filled_text(member(source, "title"), std::numeric_limits<std::size_t>::max()) && url &&
           url->starts_with("https://");
}

}  // namespace

// Case, spaces and punctuation do not count when titles are compared: "Spider-Man 2" and "SPIDER
// MAN 2" both give "spiderman2". Accented letters are dropped, not spelled out, so "Amélie" gives
// "amlie". A value that is no string gives an empty key.
std::string title_key(const Json& title) {
    if (!title.is_string()) return {};
    std::string key;
    for (char c : platform::utf8_lower(title.get_ref<const std::string&>()))
        if (is_key_character(c)) key += c;
    return key;
}

// The first failed check is the answer, so a duplicate is reported even while another suggestion
// is still open.
Status validate_recommendation(const Json& body, const Json& archive) {
    if (!is_filled_text(member(body, "title"), 200)) return std::unexpected("Missing or invalid title");
    if (!is_filled_text(member(body, "reason"), 1500)) return std::unexpected("Missing or invalid reason");
    if (!is_filled_text(member(body, "synopsis"), 800)) return std::unexpected("Missing or invalid synopsis");
    const Json* year = member(body, "year");
    if (!year || !is_valid_year(*year)) return std::unexpected("Invalid release year");

    std::string key = title_key(body.at("title"));
    static const Json no_title;
    auto same_key = [&](const Json& record) {
        const Json* title = member(record, "title");
        return title_key(title ? *title : no_title) == key;
    };
    // An entry without a year matches every year of the same title.
    static const Json none = Json::array();
    const Json* films = member(archive, "films");
    for (const Json& film : films ? *films : none) {
        const Json* film_year = present_year(film);
        if (same_key(film) && (!film_year || same_json(*film_year, *year))) return std::unexpected(std::string(duplicate_text));
    }
    const Json* history = member(archive, "recommendations");
    const Json& recommendations = history ? *history : none;
    // Stricter than for films: an earlier recommendation blocks only with both the same key and
    // the same year, and one without a year blocks nothing. Its status is not looked at, so
    // skipped films count too.
    for (const Json& earlier : recommendations) {
        const Json* earlier_year = present_year(earlier);
        if (earlier_year && same_json(*earlier_year, *year) && same_key(earlier))
            return std::unexpected(std::string(duplicate_text));
    }
    for (const Json& earlier : recommendations)
        if (text_member(earlier, "status") == "suggested") return std::unexpected("Resolve the current suggestion first");

    const Json* sources = member(body, "sources");
    if (!sources || !sources->is_array()) return std::unexpected("Include verified sources");
    if (sources->empty() || sources->size() > 5) return std::unexpected("Include one to five verified HTTPS source links");
    for (const Json& source : *sources)
        if (!is_verified_source(source)) return std::unexpected("Include one to five verified HTTPS source links");
    return {};
}

Result<Json> save_recommendation(Json& archive, const Json& body, const BeforeChange& before_change) {
    if (auto checked = validate_recommendation(body, archive); !checked) return std::unexpected(checked.error());
    Json recommendation = body;
    // Set after the copy, so an id or status sent in the body is replaced.
    recommendation["id"] = new_id();
    recommendation["status"] = "suggested";
    // Measured with id and status already in, and before the archive is touched.
    if (auto sized = check_stored_size(recommendation, "recommendation"); !sized) return std::unexpected(sized.error());
    if (before_change) before_change();
    archive["recommendations"].push_back(recommendation);
    return recommendation;
}

Result<Json> resolve_recommendation(Json& archive, const std::string& id, const Json& body,
                                    const BeforeChange& before_change) {
    auto status = text_member(body, "status");
    // A missing status equals neither word and is refused here, so status holds a value from here
    // on.
    if (status != "watched" && status != "skipped") return std::unexpected("Invalid recommendation status");
    for (Json& recommendation : archive["recommendations"]) {
        // A settled recommendation no longer matches, so resolving the same id twice ends in
        // "Active suggestion not found".
        if (text_member(recommendation, "id") != id || text_member(recommendation, "status") != "suggested") continue;
        if (before_change) before_change();
        recommendation["status"] = *status;
        if (*status == "watched") {
            const Json* title = member(recommendation, "title");
            const Json* year = member(recommendation, "year");
            // The film gets its own id and takes over only title and year; reason, synopsis and
            // sources stay with the recommendation.
            archive["films"].push_back(Json{{"id", new_id()},
                                            {"title", title ? *title : Json(nullptr)},
                                            {"year", year ? *year : Json(nullptr)},
                                            {"type", "film"},
                                            {"feeling", "unrated"},
                                            {"note", ""},
                                            {"image", ""}});
        }
        return recommendation;
    }
    return std::unexpected("Active suggestion not found");
}

}  // namespace filmwick
