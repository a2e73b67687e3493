// Taking the diary out again, in the CSV form that Letterboxd's importer
// reads, so that nobody is locked in.
#pragma once

#include "diary/diary.h"

namespace filmwick {

// The films as "Title,Year,imdbID,Review,Tags" records: the IMDb id when the
// rating's source page names one, the note as the review, the feeling as the
// tag (none for "unrated"). UTF-8 without a byte-order mark, CRLF line ends.
std::string letterboxd_csv(const Json& films);

// Writes letterboxd_csv of the Archive's films atomically to the body's
// "file", an absolute path ending in ".csv" outside the website folder (which
// is published) and outside the application home (which holds the private
// diary files). Answers {"path", "entries"}.
Result<Json> export_letterboxd(const Diary& diary, const Json& archive, const Json& body);

}  // namespace filmwick
