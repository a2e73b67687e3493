/*
 * Answers page requests from the program's web assets: the host is checked, the root path becomes
 * that of the page, and the asset found goes out with a type chosen by its extension. A default
 * WebAnswer stands for each refusal.
 */
#include "main/page_assets.h"

#include <array>
#include <utility>

#include "diary/web_assets.h"

namespace filmwick {

namespace {

std::string_view content_type_of(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 8> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".svg", "image/svg+xml"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
    }};
    // Case counts but order does not: "/a.mjs" does not end with ".js".
    for (const auto& [extension, type] : types)
        if (path.ends_with(extension)) return type;
    return "application/octet-stream";
}

}  // namespace

WebAnswer answer_page_asset(std::string_view host, std::string_view path) {
    if (host != "localhost") return {};
    // Replaced before the lookup, so that the type is chosen from ".html" as well.
    if (path.empty() || path == "/") path = "/index.html";
    auto bytes = web_asset(path);
    if (!bytes) return {};
    std::string type(content_type_of(path));
    return WebAnswer{
        .status = 200,
        .content_type = type,
        .headers = {{"Content-Type", type}, {"Content-Security-Policy", std::string(content_security_policy)}},
        .body = std::string(*bytes),
    };
}

}  // namespace filmwick
