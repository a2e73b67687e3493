// The web assets of public/, held inside the program: served to the editor
// window and copied by the website builder, so both use the same bytes.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace filmwick {

struct WebAsset {
    std::string_view path;  // "/css/site.css"
    std::string_view bytes;
};

const std::vector<WebAsset>& web_assets();

// The asset at a path that begins with "/", or nothing.
std::optional<std::string_view> web_asset(std::string_view path);

}  // namespace filmwick
