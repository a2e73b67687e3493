// The diary-image scheme: the page loads the diary's local posters from the
// images folder of the website folder, and from nowhere else.
#pragma once

#include <optional>
#include <string_view>

#include "main/shared_diary.h"
#include "main/web_answer.h"

namespace filmwick {

// The poster file name of a request path: the path without its leading "/"
// characters, when that is letters, digits, "-" and "_" followed by ".jpg".
// Not percent-decoded: an encoded name is no poster name.
std::optional<std::string_view> poster_file_name(std::string_view request_path);

// 200 with the file's bytes as "image/jpeg", never cached, or 404 with an
// empty body. Holds the diary's lock from reading the website folder until
// the file has been read, so a folder switch never serves a half-switched
// poster.
WebAnswer serve_poster(SharedDiary& shared, std::string_view request_path);

}  // namespace filmwick
