#include "diary/film_operations.h"

namespace filmwick {

Result<Json> add_film(Json&, const Json&) { return std::unexpected("Unknown diary operation"); }

Result<Json> change_film(Json&, const Json&) { return std::unexpected("Unknown diary operation"); }

Json delete_film(Json&, std::size_t, const std::string&) { return nullptr; }

}  // namespace filmwick
