// New local posters: a name made from the entry's title, and the poster
// written into the private originals and the website's images.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

// The stem a title gives a poster file: its ASCII spelling in lower case,
// every run of other characters one "-", at most 60 characters, "poster"
// when nothing is left.
std::string poster_stem(std::string_view title);

// Writes the JPEG bytes under a poster file name made from the title that
// neither folder holds yet, first into the private original-images folder,
// then into the website's images folder, each atomically. Answers the local
// poster path ("/images/<name>.jpg"). The diary itself is not changed: the
// entry names the poster only once the user saves it.
Result<std::string> store_new_poster(const Diary& diary, std::string_view title, std::string_view jpeg);

}  // namespace filmwick
