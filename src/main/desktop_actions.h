// The two requests that need the desktop rather than the diary files, in
// front of the router for the window and the headless mode alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diary/diary.h"

namespace filmwick {

// Answers "POST" "/api/website/open-code", "POST" "/api/website/preview" and
// "POST" "/api/website/open-folder" itself, refuses the requests only the
// editor window can answer (choosing a path, importing a poster) and hands
// every other request to the router unchanged. A caller that has just opened
// the diary hands on the Archive it found (opened), used as the router uses it.
DiaryResponse dispatch_request(Diary& diary, const std::string& route, const std::string& method, Json data,
                               std::optional<Json>& opened);
DiaryResponse dispatch_request(Diary& diary, const std::string& route, const std::string& method, Json data);

// The routes the editor window answers itself, before the diary is locked.
inline constexpr std::string_view choose_path_route = "/api/desktop/choose-path";
inline constexpr std::string_view import_poster_route = "/api/desktop/poster";
inline constexpr std::string_view needs_desktop_text = "This needs the desktop editor.";

// Opens a file or an address with the default program.
Status open_with_shell(const std::string& path_or_address);

// The VS Code programs to try, in order: the code path alone when it is set,
// else each folder of PATH joined with "code", then the usual install places.
std::vector<std::string> code_candidates(const Settings& settings);

}  // namespace filmwick
