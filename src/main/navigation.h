// Where the editor's webview may go: it shows the editor page and nothing
// else; links that ask for a new window go to the user's browser or nowhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace filmwick {

// The scheme of an address, lower-cased, or empty when it has none.
std::string address_scheme(std::string_view address);
// The host of an address with an authority ("//host"), lower-cased, without
// user information and port; empty otherwise.
std::string address_host(std::string_view address);

// Allows only addresses of the page's own origin, filmwick://localhost.
bool allow_navigation(std::string_view address);

// A request for a new window never opens one. Answers the address to hand
// to the default browser: the full text when the scheme is exactly "https",
// nothing for every other scheme.
std::optional<std::string> new_window_browser_address(std::string_view address);

}  // namespace filmwick
