/*
 * Takes an address apart to decide whether the webview may go there or the browser is handed it.
 * after_scheme makes the first cut, address_scheme works out the scheme from the length removed,
 * and address_host reads the authority in what is left. allow_navigation combines the three, while
 * new_window_browser_address makes its own, case-sensitive scheme test.
 */
#include "main/navigation.h"

#include <algorithm>
#include <cctype>

namespace filmwick {

namespace {

bool is_scheme_character(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

std::string lower(std::string_view text) {
    std::string result(text);
    std::ranges::transform(result, result.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

// The text after "scheme:", or the whole address when it has no scheme.
std::string_view after_scheme(std::string_view address) {
    auto colon = address.find(':');
    if (colon == std::string_view::npos || colon == 0) return address;
    if (!std::isalpha(static_cast<unsigned char>(address.front()))) return address;
    if (!std::all_of(address.begin(), address.begin() + colon, is_scheme_character)) return address;
    return address.substr(colon + 1);
}

}  // namespace

std::string address_scheme(std::string_view address) {
    std::string_view rest = after_scheme(address);
    if (rest.size() == address.size()) return {};
    return lower(address.substr(0, address.size() - rest.size() - 1));
}

std::string address_host(std::string_view address) {
    std::string_view rest = after_scheme(address);
    if (!rest.starts_with("//")) return {};
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#\\"));
    // The last "@" ends the user information, so "a@b@host" gives "host".
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    // An IPv6 address has colons of its own, so "[::1]:80" is cut after the bracket.
    if (authority.starts_with('[')) {
        auto close = authority.find(']');
        return lower(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
    }
    return lower(authority.substr(0, authority.find(':')));
}

bool allow_navigation(std::string_view address) {
    if (address_scheme(address) != "filmwick" || address_host(address) != "localhost") return false;
    // No port and no user information: the origin is exactly filmwick://localhost.
    std::string_view authority = after_scheme(address).substr(2);
    authority = authority.substr(0, authority.find_first_of("/?#\\"));
    // The host already matches, so a port or user information shows as extra length:
    // "localhost:80" has 12 characters, not 9.
    return authority.size() == std::string_view("localhost").size();
}

std::optional<std::string> new_window_browser_address(std::string_view address) {
    auto colon = address.find(':');
    if (colon == std::string_view::npos || address.substr(0, colon) != "https") return std::nullopt;
    return std::string(address);
}

}  // namespace filmwick
