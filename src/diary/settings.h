// The checked settings and the opening of the diary they name: settings.json
// read and checked at start, and changed from the editor's settings dialog.
#pragma once

#include <optional>
#include <string>

#include "diary/diary.h"

namespace filmwick {

// Reads and checks the settings' JSON form: the one way from it to Settings.
Result<Settings> validate_settings(const std::string& home, const Json& value);

// The settings' JSON form, as settings.json and the settings answer hold it.
Json settings_json(const Settings& settings);

// Opens the diary at start: reads and checks settings.json, makes the website
// folder usable, builds the website and rewrites settings.json. When opened
// is given, it receives the Archive found on disk, for a caller that runs
// one request right after and need not read the diary again; the website is
// then left to that request (website_pending), so that a change builds it
// once, not before and after.
Result<Diary> open_diary(const std::string& home, const std::string& default_folder,
                         std::optional<Json>* opened = nullptr);

class FilmSink;

// The same for a caller that needs each film once: the films go to films as
// they are read, and opened receives the Archive without its "films" member
// (see load_archive). The website is left to the caller.
Result<Diary> open_diary(const std::string& home, const std::string& default_folder, FilmSink& films,
                         std::optional<Json>& opened);

// The same for a read that keeps settings.json itself, with keep_settings,
// before its answer is in place: the flush of the settings' folder then
// waits on the disk beside the answer's own.
Result<Diary> open_diary_for_read(const std::string& home, const std::string& default_folder, FilmSink& films,
                                  std::optional<Json>& opened);

// Writes settings.json as the opening does: where it differs from the
// settings, and its folder flushed either way.
Status keep_settings(const Diary& diary);

// The same as open_diary with opened, for one request that changes the
// diary: the backup of the diary as opened is written while its films are
// read (Diary::read_backup), and the change keeps it.
Result<Diary> open_diary_for_change(const std::string& home, const std::string& default_folder,
                                    std::optional<Json>& opened);

// Checks the whole settings form, opens or creates the diary in its website
// folder and builds it; only then are the settings written and put in force.
Result<Json> change_settings(Diary& diary, const Json& body);

}  // namespace filmwick
