// Temporary folders outside the repository, and small file helpers for tests.
#pragma once

#include <string>
#include <string_view>

#include "diary/diary.h"

namespace filmwick::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

private:
    std::string path_;
};

// Writes the file on the real disk, creating its folders.
void write_file(const std::string& path, std::string_view bytes);
// The file's bytes on the real disk; "<missing>" when it does not exist.
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// A temporary application home and website folder for a diary that is not
// opened yet.
struct DiaryFolders {
    TempFolder root;
    std::string home = root / "home";
    std::string site = root / "site";

    std::string private_path() const;
};

// A film entry that passes the film check: liked, a film, with an empty
// note, and the extra members over those.
Json film_entry(const std::string& id, const std::string& title, Json extra = Json::object());

// A diary opened on a temporary application home and website folder.
struct TestDiary {
    TempFolder root;
    std::string home = root / "home";
    std::string site = root / "site";
    Diary diary;

    TestDiary();
    std::string private_path() const;
};

}  // namespace filmwick::testing
