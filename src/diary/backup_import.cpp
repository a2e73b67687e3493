#include "diary/backup_import.h"

namespace filmwick {

Result<Json> back_up_diary(const Diary&) { return std::unexpected("Unknown diary operation"); }

Result<Json> import_project(Diary&, const Json&) { return std::unexpected("Unknown diary operation"); }

}  // namespace filmwick
