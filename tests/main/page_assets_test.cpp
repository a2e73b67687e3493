// The filmwick scheme: the page's assets, their types and the policy header.
#include "main/page_assets.h"

#include <gtest/gtest.h>

#include "diary/web_assets.h"

namespace filmwick {
namespace {

std::string header(const WebAnswer& answer, std::string_view name) {
    for (const auto& [key, value] : answer.headers)
        if (key == name) return value;
    return "<none>";
}

TEST(PageAssets, ServesEveryAssetWithItsTypeAndThePolicy) {
    // An empty asset list would let the loop below pass without checking anything.
    ASSERT_FALSE(web_assets().empty());
    for (const WebAsset& asset : web_assets()) {
        WebAnswer answer = answer_page_asset("localhost", asset.path);
        EXPECT_EQ(answer.status, 200) << asset.path;
        EXPECT_EQ(answer.body, asset.bytes) << asset.path;
        EXPECT_EQ(header(answer, "Content-Security-Policy"), content_security_policy) << asset.path;
        // The type is given both as a field and as a header, and the two must agree.
        EXPECT_EQ(header(answer, "Content-Type"), answer.content_type) << asset.path;
    }
    struct Case {
        const char* path;
        const char* type;
    };
    for (const Case& c : {
             Case{"/index.html", "text/html; charset=utf-8"},
             Case{"/", "text/html; charset=utf-8"},
             Case{"/js/api.js", "text/javascript; charset=utf-8"},
             Case{"/css/style.css", "text/css; charset=utf-8"},
             Case{"/favicon.svg", "image/svg+xml"},
         }) {
        // Leaves out paths that are not among the built-in assets. "/" is exempt because it is no
        // asset itself but stands for /index.html.
        if (!web_asset(c.path) && std::string_view(c.path) != "/") continue;
        EXPECT_EQ(answer_page_asset("localhost", c.path).content_type, c.type) << c.path;
    }
    EXPECT_EQ(answer_page_asset("localhost", "/").body, *web_asset("/index.html"));
}

TEST(PageAssets, AnswersNotFoundForOtherHostsAndUnknownPaths) {
    // "/js" is a folder rather than an asset, and "/../index.html" is not tidied up into a path
    // that would match.
    for (auto [host, path] : {std::pair{"localhost", "/missing.js"}, std::pair{"localhost", "/js"},
                              std::pair{"localhost", "/../index.html"}, std::pair{"other", "/index.html"},
                              std::pair{"", "/index.html"}}) {
        WebAnswer answer = answer_page_asset(host, path);
        EXPECT_EQ(answer.status, 404) << host << path;
        EXPECT_EQ(answer.body, "") << host << path;
    }
}

TEST(PageAssets, PolicyLetsThePageReachNothingButItselfHttpsImagesAndPosters) {
    std::string_view policy = content_security_policy;
    // Each directive is looked up as a piece of the policy text, so their order does not matter.
    for (const char* directive : {"default-src 'self'", "script-src 'self'", "style-src 'self' 'unsafe-inline'",
                                  "img-src 'self' https: diary-image://localhost", "connect-src 'none'",
                                  "object-src 'none'", "base-uri 'self'"})
        EXPECT_NE(policy.find(directive), std::string_view::npos) << directive;
    EXPECT_EQ(policy.find("unsafe-eval"), std::string_view::npos);
}

}  // namespace
}  // namespace filmwick
