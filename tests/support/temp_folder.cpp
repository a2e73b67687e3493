/*
 * Gives tests real folders that vanish with the object, plus the file helpers and diary setups
 * built on them. The setups derive their paths from a TempFolder member declared first, so the
 * folder exists before the paths are formed and is removed after the other members are gone.
 */
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "diary/locations.h"
#include "diary/settings.h"

namespace filmwick::testing {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "filmwick-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    std::error_code ignored;
    // The link itself is examined, so a symbolic link with a missing target still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

TestDiary::TestDiary() {
    auto opened = open_diary(home, site);
    if (!opened) throw std::runtime_error("open_diary failed: " + opened.error());
    diary = std::move(*opened);
}

std::string TestDiary::private_path() const { return private_folder(diary); }

std::string DiaryFolders::private_path() const { return home + "/diaries/" + folder_key(site); }

Json film_entry(const std::string& id, const std::string& title, Json extra) {
    Json entry = {{"id", id}, {"title", title}, {"type", "film"}, {"feeling", "liked"}, {"note", ""}};
    // Members of extra win over the defaults: {"note": "again"} replaces the empty note.
    entry.update(extra);
    return entry;
}

}  // namespace filmwick::testing
