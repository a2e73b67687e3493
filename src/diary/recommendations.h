// The film agent's recommendations: one active suggestion at a time, never a
// film already in the diary or suggested before.
#pragma once

#include <string>

#include "diary/json.h"

namespace filmwick {

// The title lower-cased with the full Unicode mapping, keeping only a-z and 0-9.
std::string title_key(const Json& title);

Status validate_recommendation(const Json& body, const Json& archive);

// Appends the checked pick as the active suggestion; answers it.
Result<Json> save_recommendation(Json& archive, const Json& body, const BeforeChange& before_change = {});

// Marks the active suggestion "watched" (adding an entry) or "skipped".
Result<Json> resolve_recommendation(Json& archive, const std::string& id, const Json& body,
                                    const BeforeChange& before_change = {});

}  // namespace filmwick
