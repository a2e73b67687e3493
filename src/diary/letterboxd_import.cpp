/*
 * Reads a ZIP or a folder of CSV files, merges their rows into films and appends those the diary
 * lacks. The rows of the files go into one vector in the order of export_files; Films groups them,
 * and add_row keeps the earliest day, the latest feeling and the latest review of each film.
 * import_letterboxd then sorts the films by day and builds and checks the entries, appending only
 * after the last one has passed. ImportedFilm points into the row vector, so that vector must be
 * complete before grouping starts and must outlive the films.
 */
#include "diary/letterboxd_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diary/csv.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "diary/markup_text.h"
#include "diary/recommendations.h"
#include "diary/text.h"
#include "platform/file_system.h"
#include "platform/system.h"
#include "platform/zip_reader.h"

namespace filmwick {

namespace {

using Files = std::map<std::string, std::string, std::less<>>;

// The files that list one row per film come first, so that their URIs (which
// name the film) are known when the rows of the diary and the reviews (whose
// URIs name one viewing) are matched by name and year.
constexpr std::array<std::string_view, 4> export_files = {"watched.csv", "ratings.csv", "diary.csv", "reviews.csv"};

// Only a URI from these files may become a film's listed_uri.
bool lists_films(std::string_view file) { return file == "watched.csv" || file == "ratings.csv"; }

std::string in_quotes(std::string_view path) { return "“" + to_valid_utf8(path) + "”"; }

std::string not_an_export(std::string_view path) {
    return in_quotes(path) +
           " holds none of diary.csv, ratings.csv, reviews.csv or watched.csv. Choose the ZIP of Letterboxd’s "
           "“Export your data”, or the folder it was unpacked to.";
}

std::string too_large_text() {
    return "This export would unpack to more than " + std::to_string(letterboxd_unpacked_limit / (1024 * 1024)) +
           " MB, far more than any Letterboxd export; it was not read.";
}

// Asks the reader for the names in export_files only, passes it the size limit and turns its kinds
// of error into messages for the user.
Result<Files> read_zip(const std::string& path) {
    auto read = platform::read_zip_entries(path, export_files, letterboxd_unpacked_limit);
    if (read) return std::move(*read);
    using Kind = platform::ZipError::Kind;
    switch (read.error().kind) {
        case Kind::io:
            return std::unexpected(read.error().text);
        case Kind::not_a_zip:
            return std::unexpected(in_quotes(path) +
                                   " is not a ZIP file. Choose the ZIP of Letterboxd’s “Export your data”, or the "
                                   "folder it was unpacked to.");
        case Kind::too_large:
            return std::unexpected(too_large_text());
        // Leaves the switch for the general message below, which adds the reader's own text.
        case Kind::damaged:
            break;
    }
    return std::unexpected("The ZIP file could not be read: " + read.error().text + ".");
}

Result<Files> read_folder(const std::string& path) {
    Files found;
    // The limit holds for the sum of the files: with 150 MB in watched.csv and 60 MB in
    // ratings.csv the second one ends the import, though each alone would pass.
    std::uint64_t total = 0;
    for (std::string_view name : export_files) {
        auto bytes = platform::files().read_file(join_path(path, name));
        if (!bytes) {
            // One absent file is normal and is skipped. Any other failure ends the import, because
            // going on would bring in only part of the history without a word.
            if (bytes.error().is_not_found()) continue;
            return std::unexpected(bytes.error().text);
        }
        total += bytes->size();
        if (total > letterboxd_unpacked_limit) return std::unexpected(too_large_text());
        found.emplace(name, std::move(*bytes));
    }
    return found;
}

Result<Files> read_export(const Json& body) {
    auto path = absolute_folder(text_member(body, "file").value_or(""));
    if (!path)
        return std::unexpected("Enter the full path of the Letterboxd export: its ZIP file, or the folder it was unpacked to.");
    // Holds a placeholder error until the switch replaces it; the cases that do not replace it
    // return.
    Result<Files> files = std::unexpected(std::string());
    switch (platform::files().kind_of(*path)) {
        case platform::EntryKind::missing:
            return std::unexpected("There is no file or folder at " + in_quotes(*path) + ".");
        case platform::EntryKind::folder:
            files = read_folder(*path);
            break;
        case platform::EntryKind::file:
            files = read_zip(*path);
            break;
        case platform::EntryKind::other:
            return std::unexpected(not_an_export(*path));
    }
    // An empty map means that none of the wanted names was found, which gets the same message as a
    // path that is neither file nor folder.
    if (files && files->empty()) return std::unexpected(not_an_export(*path));
    return files;
}

// ---------------------------------------------------------------------------
// Rows

struct Row {
    // Views a name in export_files, not a key of the Files map, so it stays valid after that map
    // is cleared.
    std::string_view file;
    std::size_t line = 0;
    std::size_t order = 0;  // place in the whole export: later rows win ties
    std::string name, year, uri, date, watched_date, rating, review;
};

std::string at_row(std::string_view file, std::size_t line) {
    return std::string(file) + ", line " + std::to_string(line) + ": ";
}

// A day as Letterboxd writes it, YYYY-MM-DD; anything else counts as no day,
// which is older than every day.
std::string day_or_nothing(std::string_view text) {
    text = trim_white_space(text);
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return {};
    // Only the shape is checked, not the calendar. The fixed width is what lets later code compare
    // days as plain strings, with the empty string before all of them.
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return {};
    return std::string(text);
}

// Appends one Row for each record after the header. Calls must follow the order of export_files,
// because the position in the shared vector becomes Row::order.
Status read_rows(std::string_view file, std::string_view text, std::vector<Row>& rows) {
    auto records = read_csv(text, file);
    if (!records) return std::unexpected(records.error());
    if (records->empty()) return std::unexpected(at_row(file, 1) + "there is no Name column.");
    const CsvRecord& header = records->front();
    // Columns are found by their header text, so their order and any extra columns do not matter.
    // Letter case counts, and the first of two equal headers wins.
    auto column = [&](std::string_view wanted) -> std::optional<std::size_t> {
        for (std::size_t index = 0; index < header.fields.size(); ++index)
            if (trim_white_space(header.fields[index]) == wanted) return index;
        return std::nullopt;
    };
    auto name = column("Name");
    // Name is the one column a file must have; without any of the others the fields are simply
    // empty.
    if (!name) return std::unexpected(at_row(file, header.line) + "there is no Name column.");
    auto year = column("Year"), uri = column("Letterboxd URI"), date = column("Date"),
         watched = column("Watched Date"), rating = column("Rating"), review = column("Review");

    for (std::size_t index = 1; index < records->size(); ++index) {
        const CsvRecord& record = (*records)[index];
        auto field = [&](std::optional<std::size_t> at) -> std::string {
            // Covers both an absent column and a record with fewer fields than the header.
            return at && *at < record.fields.size() ? record.fields[*at] : std::string();
        };
        Row row;
        row.file = file;
        row.line = record.line;
        // Taken before the push, this is the row's index over all files: after 10 rows from
        // watched.csv, the first row of ratings.csv gets 10.
        row.order = rows.size();
        row.name = trim_white_space(field(name));
        row.year = trim_white_space(field(year));
        row.uri = trim_white_space(field(uri));
        row.date = day_or_nothing(field(date));
        row.watched_date = day_or_nothing(field(watched));
        row.rating = trim_white_space(field(rating));
        // A Review column in another file is ignored. The text stays untrimmed here, since its
        // markup is removed only when the note is made.
        if (file == "reviews.csv") row.review = field(review);
        rows.push_back(std::move(row));
    }
    return {};
}

// ---------------------------------------------------------------------------
// Films

// Star ratings as feelings: 4.5–5 loved, 3.5–4 liked, 2.5–3 mixed, 0.5–2
// not for me. Nothing when the text is empty; a failure when it is no rating.
Result<std::optional<std::string>> feeling_of(const Row& row) {
    // No rating is a success without a value, so that add_row can tell it from a bad rating, which
    // ends the import.
    if (row.rating.empty()) return std::nullopt;
    double stars = 0;
    auto [end, error] = std::from_chars(row.rating.data(), row.rating.data() + row.rating.size(), stars);
    // The number must use up the whole text, so "4 stars" fails. The range is tested in negated
    // form so that "nan", which from_chars accepts, fails as well.
    if (error != std::errc() || end != row.rating.data() + row.rating.size() || !(stars >= 0.5 && stars <= 5.0))
        return std::unexpected(at_row(row.file, row.line) + "the rating “" + row.rating + "” is not 0.5 to 5 stars.");
    // Tested from the top down, so a value between two bands falls to the lower one: 4.2 misses
    // 4.5, reaches 3.5 and becomes "liked".
    if (stars >= 4.5) return "loved";
    if (stars >= 3.5) return "liked";
    if (stars >= 2.5) return "mixed";
    return "not-for-me";
}

// Says how recent a rating or review is. The default comparison goes through the members in the
// order they are declared, so moving one changes which row wins. On 2024-03-01 a ratings.csv row
// (weight 1) beats a diary.csv row (weight 0) despite its lower order, but a diary.csv row of
// 2024-03-02 beats both. Since order differs for each row, two rows never tie.
struct Moment {
    std::string date;
    int weight = 0;  // on the same day, the file that holds the film's current rating wins
    std::string watched_date;
    std::size_t order = 0;

    auto operator<=>(const Moment&) const = default;
};

// What the rows of one film add up to. rated and feeling change together, as do reviewed and
// review; without any rating the feeling stays "unrated".
struct ImportedFilm {
    const Row* first = nullptr;  // the row that gives title and year, named in failures
    std::string listed_uri;      // the URI of the film itself, from watched.csv or ratings.csv
    // Empty as long as no row of the film has given a day.
    std::string earliest_day;
    std::optional<Moment> rated;
    std::string feeling = "unrated";
    std::optional<Moment> reviewed;
    std::string review;
};

std::optional<Json> year_of(std::string_view text) {
    int year = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), year);
    // The whole text must be a number from 1888 to 2200. "1999" passes; "1999a" or an empty text
    // gives nothing, which the import stores as a null year instead of failing.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || year < 1888 || year > 2200)
        return std::nullopt;
    return Json(static_cast<std::uint64_t>(year));
}

// One film per Letterboxd film: rows join by a URI already seen, else by name
// and year. A film-listing row whose URI differs from the one its name and
// year found is another film of the same name and year.
class Films {
public:
    // Finds the film a row belongs to, or creates it. The reference points into films_, and a
    // later call may grow that vector, so use it before calling again.
    ImportedFilm& film_of(const Row& row) {
        if (!row.uri.empty())
            if (auto found = by_uri_.find(row.uri); found != by_uri_.end()) return films_[found->second];
        // The line break keeps the two parts apart: "Area 5" with "1999" and "Area 51" with "999"
        // would otherwise give the same key.
        std::string name_year = row.name + '\n' + row.year;
        std::size_t index;
        auto found = by_name_year_.find(name_year);
        // Past the lookup above, a URI is known to be new. If the film found by name already has a
        // listed URI, a new one from a listing file must mean another film. Two rows "Alone", 2020
        // in watched.csv with different URIs thus give two films, and a ratings.csv row with the
        // second URI finds the second film directly.
        bool other_film = found != by_name_year_.end() && lists_films(row.file) && !row.uri.empty() &&
                          !films_[found->second].listed_uri.empty();
        if (found != by_name_year_.end() && !other_film) {
            index = found->second;
        } else {
            index = films_.size();
            // Keeps the address of the caller's row, not a copy.
            films_.emplace_back().first = &row;
            // For a second film of the same name and year the key stays with the first.
            by_name_year_.try_emplace(name_year, index);
        }
        if (!row.uri.empty()) {
            // The URI of a viewing is remembered too, so a later row with the same URI skips the
            // match by name.
            by_uri_.try_emplace(row.uri, index);
            // The URI of a viewing must not be stored here, or the next listing row would look
            // like another film.
            if (lists_films(row.file) && films_[index].listed_uri.empty()) films_[index].listed_uri = row.uri;
        }
        return films_[index];
    }

    std::vector<ImportedFilm>& all() { return films_; }

private:
    std::vector<ImportedFilm> films_;
    std::unordered_map<std::string, std::size_t> by_uri_;
    std::unordered_map<std::string, std::size_t> by_name_year_;
};

Status add_row(Films& films, const Row& row) {
    ImportedFilm& film = films.film_of(row);
    // The day of watching counts for the film's place in the diary; the row's own date is used
    // only when there is none.
    std::string day = row.watched_date.empty() ? row.date : row.watched_date;
    if (!day.empty() && (film.earliest_day.empty() || day < film.earliest_day)) film.earliest_day = day;

    auto feeling = feeling_of(row);
    if (!feeling) return std::unexpected(feeling.error());
    if (*feeling) {
        // Recency goes by the row's date first, not by the day of watching. A row dated 2024-05-02
        // for a film watched on 2020-01-01 sets the feeling over one dated 2024-05-01, while
        // earliest_day becomes 2020-01-01.
        Moment moment{row.date, row.file == "ratings.csv" ? 1 : 0, row.watched_date, row.order};
        if (!film.rated || *film.rated < moment) film.rated = moment, film.feeling = **feeling;
    }
    // A blank review never replaces one found before.
    if (!trim_white_space(row.review).empty()) {
        Moment moment{row.date, 0, row.watched_date, row.order};
        if (!film.reviewed || *film.reviewed < moment) film.reviewed = moment, film.review = row.review;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Notes and the diary

// Cut at the last whole word that leaves room for the "…", so the note keeps
// within the limit; a single word longer than that is cut where it must be.
std::string shortened(std::string_view text) {
    // Leaves one character for the "…". The caller passes only text over note_limit, so something
    // is always cut off.
    constexpr std::size_t keep = note_limit - 1;
    std::size_t characters = 0, at = 0, last_space = std::string_view::npos;
    while (at < text.size() && characters < keep) {
        std::size_t length;
        if (is_white_space_at(text, at, length)) last_space = at;
        // Moves by the length reported for the character, and by at least one byte so that the
        // loop ends.
        at += std::max<std::size_t>(length, 1);
        ++characters;
    }
    std::size_t next_length;
    // When white space follows the cut, the last word is complete and stays. If keep were 7, "one
    // two three" would be cut right after "two" and kept up to there; if it were 9, the cut would
    // fall inside "three" and go back to the space before it. Both give "one two…".
    bool ends_at_word = at < text.size() && is_white_space_at(text, at, next_length);
    std::string_view kept = text.substr(0, ends_at_word || last_space == std::string_view::npos ? at : last_space);
    return std::string(trim_white_space(kept)) + "…";
}

// The diary's films by title key; an empty key (a title without Latin letters
// or digits) would make every such title the same film, so those compare by
// their whole lower-cased title instead.
class DiaryIndex {
public:
    // Stores pointers to the elements of films, so that array must not grow or be replaced while
    // the index is in use.
    explicit DiaryIndex(const Json& films) {
        for (const Json& film : films) add(film);
    }

    bool holds(const Json& film) const {
        auto found = by_key_.find(key_of(film));
        if (found == by_key_.end()) return false;
        const Json* year = member(film, "year");
        // A year that is missing or null on either side matches any year. An entry for 1995 is
        // held by a diary film of the same key with 1995 or with no year, but not by one with
        // 1972, and the search then goes on to the next film.
        bool has_year = year && !year->is_null();
        for (const Json* other : found->second) {
            const Json* other_year = member(*other, "year");
            if (has_year && other_year && !other_year->is_null() && !same_json(*year, *other_year)) continue;
            return true;
        }
        return false;
    }

    void add(const Json& film) { by_key_[key_of(film)].push_back(&film); }

private:
    static std::string key_of(const Json& film) {
        static const Json no_title;
        const Json* title = member(film, "title");
        std::string key = title_key(title ? *title : no_title);
        // The empty key is left for films whose title is missing or not a string.
        if (!key.empty() || !title || !title->is_string()) return key;
        return "\n" + platform::utf8_lower(trim_white_space(title->get_ref<const std::string&>()));
    }

    std::unordered_map<std::string, std::vector<const Json*>> by_key_;
};

}  // namespace

Result<Json> import_letterboxd(Json& archive, const Json& body, const BeforeChange& before_change) {
    auto files = read_export(body);
    if (!files) return std::unexpected(files.error());

    std::vector<Row> rows;
    for (std::string_view name : export_files)
        if (auto file = files->find(name); file != files->end())
            if (auto read = read_rows(name, file->second, rows); !read) return std::unexpected(read.error());
    // The rows own copies of their fields, so the raw file contents can be freed before the films
    // are built.
    files->clear();

    // Starts only once rows is complete, because another push_back could move the rows that
    // ImportedFilm::first points to.
    Films films;
    for (const Row& row : rows)
        if (auto added = add_row(films, row); !added) return std::unexpected(added.error());
    // By the earliest day, the films of one day in the order they came. The
    // places break the ties, so that a plain sort keeps that order (a stable
    // sort would ask for the library's temporary buffer, deprecated).
    const std::vector<ImportedFilm>& imported = films.all();
    std::vector<std::size_t> order(imported.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&imported](std::size_t a, std::size_t b) {
        // An empty day compares lowest, so films without any date come first.
        if (int by_day = imported[a].earliest_day.compare(imported[b].earliest_day); by_day != 0) return by_day < 0;
        return a < b;
    });

    Json& diary_films = archive["films"];
    const DiaryIndex diary(diary_films);
    // Entries are collected here and not appended at once: a failure on the last film must leave
    // the diary's films as they were, and growing diary_films would invalidate the pointers in the
    // index.
    std::vector<Json> new_films;
    std::size_t already_there = 0, shortened_notes = 0;
    for (std::size_t index : order) {
        const ImportedFilm& film = imported[index];
        // Markup goes before the count, so tags do not use up the note's limit.
        std::string note(trim_white_space(plain_text_from_markup(film.review)));
        bool cut = count_characters(note) > note_limit;
        if (cut) note = shortened(note);
        Json entry{{"id", new_id()},
                   {"title", film.first->name},
                   {"year", year_of(film.first->year).value_or(Json(nullptr))},
                   {"type", "film"},
                   {"feeling", film.feeling},
                   {"note", std::move(note)},
                   {"image", ""}};
        // Checked before the search for duplicates, so an invalid entry ends the import even if
        // the diary holds that film. The message names the row that created the film.
        if (auto checked = validate_film(entry); !checked)
            return std::unexpected(at_row(film.first->file, film.first->line) + checked.error());
        // The index knows only the films present at the start, so two imported films that Films
        // kept apart are both added.
        if (diary.holds(entry)) {
            ++already_there;
            continue;
        }
        // Counts only notes that are really added, not those of films skipped above.
        shortened_notes += cut ? 1 : 0;
        new_films.push_back(std::move(entry));
    }
    // Called after the last check that can return an error and before the first append, and not at
    // all when there is nothing to add.
    if (!new_films.empty() && before_change) before_change();
    for (Json& film : new_films) diary_films.push_back(std::move(film));
    // The loop moved the elements out but left the vector its length, so size() is still the
    // number added.
    return Json{{"added", new_films.size()}, {"alreadyThere", already_there}, {"shortenedNotes", shortened_notes}};
}

}  // namespace filmwick
