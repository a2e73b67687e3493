/*
 * Writes the diary's Archive into a single JSON file, and fills an empty diary from an old
 * project's folder. The import is a chain in which each step returns its failure at once: the
 * diary is loaded and found empty, the old archive is read and checked, the posters are copied,
 * and only then is the Archive stored and the website updated. A failure before the store leaves
 * the diary's films as they were, though posters copied by then stay.
 */
#include "diary/backup_import.h"

#include <set>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "diary/website_builder.h"
#include "platform/file_system.h"

namespace filmwick {

namespace {

Status copy_poster(const std::string& from, const std::string& to) {
    if (auto copied = platform::files().copy_file(from, to); !copied) return std::unexpected(copied.error().text);
    return {};
}

// Every poster of the old project goes to the private originals; only the
// ones an imported entry shows are published as well. The names are checked
// poster file names, so no name can reach outside the two folders.
Status copy_posters(const Diary& diary, const std::string& old_images, const Json& films) {
    auto& files = platform::files();
    std::string originals = join_path(private_folder(diary), "original-images");
    // Made before the old images are looked for, so the folder is there even when nothing is
    // copied.
    if (auto made = files.create_folders(originals); !made) return std::unexpected(made.error().text);
    // An old project without an images folder is no failure: its films come in without posters.
    if (files.kind_of(old_images) == platform::EntryKind::missing) return {};

    // Holds the images as the films write them, such as "/images/a.jpg"; films that share a poster
    // add it once.
    std::set<std::string, std::less<>> used;
    for (const Json& film : films)
        if (auto image = text_member(film, "image")) used.insert(*image);

    auto names = files.list_folder(old_images);
    if (!names) return std::unexpected(names.error().text);
    std::string published = join_path(website_folder(diary), "images");
    for (const std::string& name : *names) {
        if (!is_poster_file_name(name)) continue;
        std::string source = join_path(old_images, name);
        if (auto copied = copy_poster(source, join_path(originals, name)); !copied) return copied;
        // The file a.jpg is published only if some film's image is exactly "/images/a.jpg".
        if (used.contains("/images/" + name))
            if (auto copied = copy_poster(source, join_path(published, name)); !copied) return copied;
    }
    return {};
}

}  // namespace

// The name comes from new_id, so a backup does not replace an earlier one; write_file_atomic makes
// the backups folder when it is missing.
Result<Json> back_up_diary(const Diary& diary) {
    std::string target = join_path(join_path(private_folder(diary), "backups"), new_id() + ".json");
    auto archive = load_archive(diary);
    if (!archive) return std::unexpected(archive.error());
    if (auto written = write_file_atomic(target, to_json_file_text(*archive)); !written)
        return std::unexpected(written.error());
    // The answer is JSON, whose text must be UTF-8, while a folder's name may hold other bytes;
    // the file itself is written under the unchanged path.
    return Json{{"path", to_valid_utf8(target)}};
}

Result<Json> import_project(Diary& diary, const Json& body) {
    auto current = load_archive(diary);
    if (!current) return std::unexpected(current.error());
    // The import stores an Archive of its own and merges nothing, so both lists must be empty.
    if (!current->at("films").empty() || !current->at("recommendations").empty())
        return std::unexpected("Import into an empty diary.");

    auto project = absolute_folder(text_member(body, "folder").value_or(""));
    if (!project) return std::unexpected(project.error());
    // A missing archive.json becomes null here, and check_archive judges it like other values.
    auto old_archive = read_json_file(join_path(*project, "data/archive.json"), Json(nullptr));
    if (!old_archive) return std::unexpected(old_archive.error());
    if (auto checked = check_archive(*old_archive); !checked) return std::unexpected(checked.error());
    // A reference into old_archive, taken only after the check, since at() throws when the member
    // is missing.
    const Json& films = old_archive->at("films");

    // Comes before the store, so that no film is stored when a poster could not be copied.
    if (auto copied = copy_posters(diary, join_path(*project, "public/images"), films); !copied)
        return std::unexpected(copied.error());

    // Only what the diary is made of is stored; other members of the old
    // archive stay behind in the old project.
    Json imported{{"version", 1}, {"films", films}, {"recommendations", old_archive->at("recommendations")}};
    if (auto stored = store_archive(diary, imported); !stored) return std::unexpected(stored.error());
    update_website(diary);
    return Json{{"imported", films.size()}};
}

}  // namespace filmwick
