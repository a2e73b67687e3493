// Where the editor's webview may go, and what a new-window request does.
#include "main/navigation.h"

#include <gtest/gtest.h>

namespace filmwick {
namespace {

// Checks the decisions about addresses in the editor's window with tables of input and expected
// result. allow_navigation accepts the filmwick scheme with the host localhost and nothing added
// to that host, new_window_browser_address either returns the text to hand to the browser or
// nothing, and address_scheme and address_host split an address into its parts.
TEST(Navigation, AllowsOnlyThePagesOwnOrigin) {
    struct Case {
        const char* address;
        bool allowed;
    };
    // Path, query, fragment and letter case make no difference. A port, a user name, a longer host
    // that starts with localhost or an address without "//" each make it a different origin.
    for (const Case& c : {
             Case{"filmwick://localhost/index.html", true},
             Case{"filmwick://localhost/", true},
             Case{"filmwick://localhost", true},
             Case{"filmwick://localhost/index.html?x=1#top", true},
             Case{"FILMWICK://LOCALHOST/index.html", true},
             Case{"filmwick://other/index.html", false},
             Case{"filmwick://localhost:8080/index.html", false},
             Case{"filmwick://user@localhost/index.html", false},
             Case{"filmwick://localhost.evil.example/", false},
             Case{"filmwick:localhost/index.html", false},
             Case{"http://localhost/index.html", false},
             Case{"http://localhost:5173/", false},
             Case{"https://localhost/", false},
             Case{"https://example.org/", false},
             Case{"diary-image://localhost/a.jpg", false},
             Case{"file:///etc/passwd", false},
             Case{"about:blank", false},
             Case{"data:text/html,hi", false},
             Case{"javascript:alert(1)", false},
             Case{"", false},
         }) {
        EXPECT_EQ(allow_navigation(c.address), c.allowed) << c.address;
    }
}

TEST(Navigation, NewWindowHandsOnlyHttpsToTheBrowserAndItsFullText) {
    struct Case {
        const char* address;
        const char* browser;  // nullptr: dropped
    };
    for (const Case& c : {
             Case{"https://www.imdb.com/title/tt0111161/?ref=a#b", "https://www.imdb.com/title/tt0111161/?ref=a#b"},
             Case{"https:x", "https:x"},
             Case{"http://example.org/", nullptr},
             Case{"HTTPS://example.org/", nullptr},
             Case{"httpsx://example.org/", nullptr},
             Case{"filmwick://localhost/index.html", nullptr},
             Case{"file:///home/ann/Diary/index.html", nullptr},
             Case{"mailto:ann@example.org", nullptr},
             Case{"about:blank", nullptr},
             Case{"", nullptr},
         }) {
        auto browser = new_window_browser_address(c.address);
        if (c.browser) {
            // Comparing with a filled optional makes an empty result a failed check rather than an
            // invalid access.
            EXPECT_EQ(browser, std::optional<std::string>(c.browser)) << c.address;
        } else {
            EXPECT_FALSE(browser) << c.address;
        }
    }
}

TEST(Navigation, ReadsSchemeAndHost) {
    struct Case {
        const char* address;
        const char* scheme;
        const char* host;
    };
    for (const Case& c : {
             Case{"https://Ann:pw@Example.org:443/a", "https", "example.org"},
             Case{"http://[::1]:8080/", "http", "[::1]"},
             Case{"filmwick://localhost?x", "filmwick", "localhost"},
             Case{"about:blank", "about", ""},
             Case{"/relative/path", "", ""},
             Case{"1http://x/", "", ""},
         }) {
        EXPECT_EQ(address_scheme(c.address), c.scheme) << c.address;
        EXPECT_EQ(address_host(c.address), c.host) << c.address;
    }
}

}  // namespace
}  // namespace filmwick
