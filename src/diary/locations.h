// Where the diary lives: the application home, the default website folder,
// the private folder of each website folder, and the checked settings.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick {

Result<std::string> application_home();
Result<std::string> default_website_folder();

// The folder rebuilt from its components: "." dropped, ".." removing the
// last name kept, repeated and trailing "/" gone. Relative text fails.
Result<std::string> absolute_folder(std::string_view text);

// The real path of a folder that may not exist yet: the real path of its
// nearest existing ancestor with the missing names appended.
Result<std::string> resolve_folder(std::string_view text);

// The text used for the folder key and every folder comparison. Linux file
// systems are case-sensitive, so no letter case is folded.
std::string normalize_folder_text(std::string_view path);

// Whether a is b or lies inside it, compared as text; "/" contains every path.
bool is_same_or_inside(std::string_view a, std::string_view b);

// The first 24 hexadecimal digits of the SHA-256 of the normalised folder text.
std::string folder_key(std::string_view website_folder);

std::string website_folder(const Diary& diary);
std::string private_folder(const Diary& diary);

// Whether a path, absolute or relative to the working folder, names a file
// of the diary: anything in its website folder, its private folder or the
// application home (settings.json, the lock, the other diaries). Real paths
// of the parent folders are compared; the file itself need not exist.
bool names_diary_file(const Diary& diary, const std::string& path);

Result<Json> validate_settings(const std::string& home, const Json& value);

// Opens the diary at start: reads and checks settings.json, makes the website
// folder usable, builds the website and rewrites settings.json.
Result<Diary> open_diary(const std::string& home, const std::string& default_folder);

// Checks the whole settings form, opens or creates the diary in its website
// folder and builds it; only then are the settings written and put in force.
Result<Json> change_settings(Diary& diary, const Json& body);

}  // namespace filmwick
