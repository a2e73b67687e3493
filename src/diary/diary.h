// The open diary: one per process, owned by the window behind its lock or by
// the one headless request.
#pragma once

#include <optional>
#include <string>

#include "diary/json.h"

namespace filmwick {

struct Diary {
    // The application home: settings.json, the private folders, the window's browsing data.
    std::string home;
    // The checked settings: exactly websiteFolder, editorSort, codePath and author.
    Json settings;
    // The failure of the most recent recorded website build; empty when it succeeded.
    std::optional<std::string> website_error;
};

// A request's outcome: one JSON value or one failure text.
using DiaryResponse = Result<Json>;

}  // namespace filmwick
