// The open diary: one per process, owned by the window behind its lock or by
// the one headless request.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "diary/json.h"

namespace filmwick {

// The checked settings; settings.json and the settings answer hold them as
// one JSON object (websiteFolder, editorSort, codePath, author).
struct Settings {
    std::string website_folder;
    // One of "title", "needs-note" and "best-liked".
    std::string editor_sort;
    // The code program's full path, or empty to look for it.
    std::string code_path;
    std::string author;

    bool operator==(const Settings&) const = default;
};

struct ReadBackup;

struct Diary {
    // The application home: settings.json, the private folders, the window's browsing data.
    std::string home;
    Settings settings;
    // The failure of the most recent recorded website build; empty when it succeeded.
    std::optional<std::string> website_error;
    // Opened for one request without building its website: the request
    // builds it, once, from the diary as it leaves it.
    bool website_pending = false;
    // Opened for a change (open_diary_for_change): the backup of the diary
    // as opened, written while it was read, for the change to keep.
    std::shared_ptr<ReadBackup> read_backup = nullptr;
};

// A request's outcome: one JSON value or one failure text.
using DiaryResponse = Result<Json>;

}  // namespace filmwick
