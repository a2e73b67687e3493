// Bringing a Letterboxd history in: the CSV files of its "Export your data"
// ZIP (or of the folder it was unpacked to) become diary entries, one per
// film, next to the entries already there.
#pragma once

#include <cstdint>

#include "diary/json.h"

namespace filmwick {

// A Letterboxd export of even many thousands of films is a few megabytes;
// anything that unpacks to more is refused before it can fill the memory.
inline constexpr std::uint64_t letterboxd_unpacked_limit = 200ull * 1024 * 1024;

// Reads the export named by the body's "file" and appends every film of it
// that the diary does not hold yet (same title key and year) to the films of
// the Archive; the films already there are left exactly as they are. The
// Archive changes only on success, and before_change is called only when
// films are added. Answers {"added", "alreadyThere",
// "shortenedNotes"}; storing is the caller's.
Result<Json> import_letterboxd(Json& archive, const Json& body, const BeforeChange& before_change = {});

}  // namespace filmwick
