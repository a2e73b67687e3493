// Adding, changing and deleting diary entries in a loaded Archive. The
// router stores the changed Archive and rebuilds the website afterwards.
#pragma once

#include <cstddef>
#include <string>

#include "diary/json.h"

namespace filmwick {

// Appends the checked body as a new entry with a new id; answers the entry.
Result<Json> add_film(Json& archive, const Json& body, const BeforeChange& before_change = {});

// Changes the entry in place from the checked body; answers a copy of it.
Result<Json> change_film(Json& film, const Json& body, const BeforeChange& before_change = {});

// Removes the entry at the index; answers {"deleted": id}.
Json delete_film(Json& archive, std::size_t index, const std::string& id);

}  // namespace filmwick
