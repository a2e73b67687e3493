/*
 * Looks up an asset by exact path, scanning until the first match.
 */
#include "diary/web_assets.h"

namespace filmwick {

std::optional<std::string_view> web_asset(std::string_view path) {
    for (const auto& asset : web_assets())
        if (asset.path == path) return asset.bytes;
    return std::nullopt;
}

}  // namespace filmwick
