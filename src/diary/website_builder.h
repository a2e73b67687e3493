// Builds the public website in the website folder: index.html with every
// card already in it, the stylesheet, the script, the icon and .nojekyll,
// with the local posters published from the private originals.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

// The files the builder writes beside films.js, in the order it writes them.
inline constexpr std::array<std::string_view, 5> website_page_names = {"index.html", "style.css", "site.js",
                                                                       "favicon.svg", ".nojekyll"};

// Reads the diary and builds its website.
Status build_website(const Diary& diary);

// Builds the website of an Archive the caller has just loaded or stored, so
// the diary is not read and parsed again.
Status build_website(const Diary& diary, const Json& archive);

// Builds and records the outcome as the diary's last website error.
void update_website(Diary& diary);
void update_website(Diary& diary, const Json& archive);

// The text with "&", "<", ">", '"' and "'" written as HTML references.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

}  // namespace filmwick
