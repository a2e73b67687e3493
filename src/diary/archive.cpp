#include "diary/archive.h"

#include "diary/disk.h"
#include "diary/films_js.h"
#include "diary/locations.h"
#include "diary/page_record.h"
#include "platform/file_system.h"
#include "platform/system.h"

#include <optional>

namespace filmwick {

Json empty_archive() {
    return Json{{"version", 1}, {"films", Json::array()}, {"recommendations", Json::array()}};
}

namespace {

// films.js read a piece at a time, so that a large diary's text is never
// held whole beside its entries; a text that must be refused, or that the
// piecewise reader leaves to the whole-text one, is read again whole, and
// the whole-text reader says why.
Result<Json> read_films_js(const std::string& path) {
    if (auto file = platform::files().open_to_read(path)) {
        // Each entry is checked as it is read, while it is at hand, rather
        // than in a walk over the whole diary afterwards. The first failure is
        // kept, and answered only once the whole text has read: a text that
        // does not read is the whole-text reader's to answer, as before.
        Json films = Json::array();
        auto& items = films.get_ref<Json::array_t&>();
        FilmsCheck check(0, &items);
        Status checked;
        auto take = [&](Json& film) {
            if (checked) checked = check.add(film);
            items.push_back(std::move(film));
            return true;
        };
        if (read_films_items(**file, take)) {
            if (checked) checked = check.finish();
            if (!checked) return std::unexpected(checked.error());
            return films;
        }
    }
    auto text = read_text_file(path);
    if (!text) return std::unexpected(text.error());
    return parse_films_js(*text);
}

// The threads beside the caller's that read a diary in runs: enough to keep
// the caller, who reads and hands on the runs and scans any run no thread
// has taken yet, busy. On two processors one thread scans beside the caller.
std::size_t run_threads() {
    std::size_t processors = platform::processor_count();
    return processors > 1 ? std::min<std::size_t>(processors - 1, 4) : 0;
}

// From this size of films.js on, work beside the reading pays for its
// threads; a smaller diary is read faster than they start.
constexpr std::uint64_t large_diary_bytes = std::uint64_t{1} << 20;

// Fewer films than films.js's size over this are rare: the set of their ids
// is made that large at once rather than grown through every size below.
constexpr std::uint64_t bytes_per_film_at_most = 512;

// The same, each entry checked and handed on as soon as it is read. The
// first entry that fails stops the reading, and the whole-text reader says
// why. A sink that takes runs of films has a films.js in the store's own
// form read on several threads; any other text is read again as below.
Status read_films_js(const std::string& path, FilmSink& films, std::uint64_t size) {
    bool large = size >= large_diary_bytes;
    // The file as the sink wants it read: its bytes hashed too, or not.
    BytesHash* hash = films.films_js_hash();
    std::optional<HashingReader> hashing;
    auto reader_of = [&](platform::FileReader& file) -> platform::FileReader& {
        if (!hash) return file;
        return hashing.emplace(file, *hash);
    };
    if (std::size_t threads = run_threads(); large && threads > 0 && films.new_run()) {
        // Films the sink may know are read unchecked first; bytes that are
        // not the ones it knows are read again, checked.
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto file = platform::files().open_to_read(path);
            if (!file) break;
            films.restart();
            bool known = films.may_know_films();
            bool read = read_checked_films_in_runs(
                reader_of(**file), threads, [&films] { return films.new_run(); },
                [&films](FilmRun& run) { films.take(run); }, film_run_bytes,
                known ? 0 : static_cast<std::size_t>(size / bytes_per_film_at_most), known);
            if (read && (!known || films.known_films_held())) {
                films.films_came_in_runs();
                return {};
            }
            if (!known) break;
            films.forget_known_films();
        }
    }
    if (auto file = platform::files().open_to_read(path)) {
        FilmsCheck check;
        films.restart();
        auto take = [&](Json& film, std::string_view written) {
            if (!check.add(film)) return false;
            films.take(film, written);
            return true;
        };
        auto take_members = [&](const FilmMembers& film, std::string_view written) {
            if (!check.add(film)) return false;
            films.take(film, written);
            return true;
        };
        // A small diary is read in small pieces: each piece's room is fresh
        // memory the system must fault in, for a few bytes each.
        std::size_t pieces = large ? std::size_t{1} << 20 : std::size_t{1} << 16;
        platform::FileReader& reader = reader_of(**file);
        bool read = films.takes_members() ? read_films_items(reader, take, take_members, pieces)
                                          : read_films_items(reader, take, pieces);
        if (read && check.finish()) return {};
    }
    auto read = read_films_js(path);
    if (!read) return std::unexpected(read.error());
    if (hash) hash->spoil();
    films.restart();
    for (Json& film : *read) films.take(film, {});
    return {};
}

std::string history_path(const Diary& diary) { return join_path(private_folder(diary), "history.json"); }

// The recommendations of history.json's bytes as read.
Result<Json> history_of_bytes(const platform::IoResult<std::string>& bytes) {
    Json empty_history{{"recommendations", Json::array()}};
    auto history = json_of_file_bytes(bytes, empty_history);
    if (!history) return history;
    Json* recommendations = history->is_object() ? &(*history)["recommendations"] : nullptr;
    if (!recommendations || !recommendations->is_array()) return std::unexpected("Invalid private history.");
    return std::move(*recommendations);
}

Result<Json> read_history(const Diary& diary) {
    return history_of_bytes(platform::files().read_file(history_path(diary)));
}

}  // namespace

Result<Json> load_archive(const Diary& diary) {
    auto films = read_films_js(join_path(website_folder(diary), "films.js"));
    if (!films) return films;
    auto recommendations = read_history(diary);
    if (!recommendations) return recommendations;
    return Json{{"version", 1}, {"films", std::move(*films)}, {"recommendations", std::move(*recommendations)}};
}

Result<Json> load_archive(const Diary& diary, FilmSink& films) {
    // The history is read beside the films where the machine has the
    // threads and the file system takes calls from several at once; a
    // failure of the films is still the one answered.
    std::string path = join_path(website_folder(diary), "films.js");
    std::uint64_t size = platform::files().file_size(path).value_or(0);
    bool large = size >= large_diary_bytes;
    if (large) films.expect_large_diary();
    auto read_rest = [&diary, &films]() -> Result<Json> {
        auto bytes = platform::files().read_file(history_path(diary));
        Json rest{{"version", 1}};
        if (!bytes || !films.take_history_text(*bytes)) {
            auto recommendations = history_of_bytes(bytes);
            if (!recommendations) return recommendations;
            rest["recommendations"] = std::move(*recommendations);
        }
        films.take_rest(rest, bytes ? std::string_view(*bytes) : std::string_view());
        return rest;
    };
    std::optional<Result<Json>> rest;
    {
        std::optional<platform::OwnThread> beside;
        if (large && work_beside_pays()) beside.emplace([&rest, &read_rest] { rest = read_rest(); });
        auto read = read_films_js(path, films, size);
        beside.reset();
        if (!read) return std::unexpected(read.error());
    }
    return rest ? std::move(*rest) : read_rest();
}

Status save_archive(const Diary& diary, const Json& archive) { return save_archive(diary, archive, false); }

Status save_archive(const Diary& diary, const Json& archive, bool films_js_written) {
    std::string private_path = private_folder(diary);
    Json history{{"recommendations", archive.at("recommendations")}};
    if (auto written = write_file_atomic(join_path(private_path, "history.json"), to_json_file_text(history)); !written)
        return written;
    // films.js is made a piece at a time as it is written, never whole.
    std::string films_js = join_path(website_folder(diary), "films.js");
    if (auto written = films_js_written ? move_temporary_file_in(films_js)
                                        : write_file_atomic(films_js, [&archive](const std::function<void(std::string_view)>& put) {
                                              write_films_js(archive.at("films"), put);
                                          });
        !written)
        return written;
    std::string pending = join_path(private_path, "pending.json");
    auto& files = platform::files();
    if (files.entry_exists(pending)) {
        if (auto removed = files.remove_file(pending); !removed) return std::unexpected(removed.error().text);
        if (auto synced = files.sync_folder(private_path); !synced) return std::unexpected(synced.error().text);
    }
    return {};
}

}  // namespace filmwick
