// The filmwick scheme: the editor page and its scripts, styles and icon,
// served from the program's own web assets at filmwick://localhost/.
#pragma once

#include <string_view>

#include "main/web_answer.h"

namespace filmwick {

inline constexpr std::string_view page_origin = "filmwick://localhost";
inline constexpr std::string_view page_address = "filmwick://localhost/index.html";
inline constexpr std::string_view poster_origin = "diary-image://localhost";

// Scripts and styles only from the page's own origin; images also from any
// HTTPS address and from the poster scheme. The page's diary calls go
// through the script message channel, which is no network connection, so
// the page may connect nowhere.
inline constexpr std::string_view content_security_policy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' https: diary-image://localhost; connect-src 'none'; object-src 'none'; base-uri 'self'";

// The asset at the path of a filmwick://localhost address ("/" is the page),
// with its content type and the content security policy, or 404 with an
// empty body for another host or an unknown path.
WebAnswer answer_page_asset(std::string_view host, std::string_view path);

}  // namespace filmwick
