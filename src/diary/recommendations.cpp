#include "diary/recommendations.h"

namespace filmwick {

std::string title_key(const Json&) { return {}; }

Status validate_recommendation(const Json&, const Json&) { return std::unexpected("Unknown diary operation"); }

Result<Json> save_recommendation(Json&, const Json&) { return std::unexpected("Unknown diary operation"); }

Result<Json> resolve_recommendation(Json&, const std::string&, const Json&) {
    return std::unexpected("Unknown diary operation");
}

}  // namespace filmwick
