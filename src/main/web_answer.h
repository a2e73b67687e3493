// What a URI scheme handler of the window answers, apart from WebKit's types,
// so the answers can be checked without a window.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace filmwick {

struct WebAnswer {
    int status = 404;
    // Empty for an answer without a Content-Type.
    std::string content_type;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

}  // namespace filmwick
