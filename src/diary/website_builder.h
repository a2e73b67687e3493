// Builds the public website in the website folder: index.html with every
// card already in it, the stylesheet, the script, the icon and .nojekyll,
// with the local posters published from the private originals.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

// Reads the diary and builds its website.
Status build_website(const Diary& diary);

// Builds the website of an Archive the caller has just loaded or stored, so
// the diary is not read and parsed again.
Status build_website(const Diary& diary, const Json& archive);

// Builds and records the outcome as the diary's last website error.
void update_website(Diary& diary);
void update_website(Diary& diary, const Json& archive);

std::string escape_html(std::string_view text);

}  // namespace filmwick
