// films.js as the store reads it: whatever it accepts, it writes back in a
// form that reads again to the same value and writes again to the same bytes.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "diary/film_check.h"
#include "diary/films_js.h"
#include "fuzz_support.h"

using namespace filmwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto films = parse_films_js(fuzz::as_text(data, size));
    // Read a piece at a time, however it is cut, the same text reads to the
    // same films or is left to the whole-text reader.
    std::string_view text = fuzz::as_text(data, size);
    for (std::size_t limit : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        auto file = platform::text_reader(std::string(text), limit);
        auto pieces = read_films_array(*file, std::min<std::size_t>(limit, 16));
        if (!pieces) continue;
        auto checked = check_films(*pieces);
        fuzz::expect(checked.has_value() == films.has_value(), "a text read in pieces is taken or refused alike");
        if (!films) fuzz::expect(checked.error() == films.error(), "a text read in pieces is refused with the same text");
        if (films) fuzz::expect(same_json(*pieces, *films), "a text read in pieces reads to the same films");
    }
    // Entries left where they are, each read over the one before, read as
    // the array does; one handed on with its own text is one whose text is
    // exactly the store's form of it: made the answer's form, it is the
    // entry written.
    auto file = platform::text_reader(std::string(text), 4096);
    Json copies = Json::array();
    bool read = read_films_items(
        *file,
        [&copies](Json& film, std::string_view entry) {
            copies.push_back(film);
            if (entry.empty()) return true;
            std::string expected(6, ' ');
            append_json_file_text(expected, film, false, 6);
            std::string made(6, ' ');
            append_films_js_entry_as_json(made, entry, 4);
            fuzz::expect(made == expected, "an entry handed on in the store's form is the entry written");
            return true;
        },
        4096);
    // Entries in the store's own form read straight from their text, as
    // their members: the same text, the same members as their values, and
    // only where the values' reading finds that form.
    auto members_text = [](const FilmMembers& film) {
        std::string out;
        FilmMembers copy = film;
        for (std::size_t place = 0; place < FilmMembers::count; ++place) {
            const MemberValue& value = copy.at(place);
            out += std::to_string(static_cast<int>(value.kind)) + "|" + std::string(value.text) + "|" +
                   (value.whole ? std::to_string(*value.whole) : "-") + "|" + std::to_string(value.number) + "\n";
        }
        return out;
    };
    std::vector<std::pair<std::string, std::string>> as_values;
    std::vector<std::pair<std::string, std::string>> as_read;
    std::vector<bool> straight;
    auto values_file = platform::text_reader(std::string(text), 4096);
    bool values_read = read_films_items(
        *values_file,
        [&](Json& film, std::string_view entry) {
            as_values.emplace_back(std::string(entry), members_text(film_members(film)));
            return true;
        },
        4096);
    auto members_file = platform::text_reader(std::string(text), 4096);
    bool members_read = read_films_items(
        *members_file,
        [&](Json& film, std::string_view entry) {
            as_read.emplace_back(std::string(entry), members_text(film_members(film)));
            straight.push_back(false);
            return true;
        },
        [&](const FilmMembers& film, std::string_view entry) {
            as_read.emplace_back(std::string(entry), members_text(film));
            straight.push_back(true);
            return true;
        },
        4096);
    fuzz::expect(values_read == members_read, "a text read with its entries' members is taken as it is without");
    if (values_read && members_read) {
        fuzz::expect(as_read == as_values, "an entry read straight from its text has its value's text and members");
        for (std::size_t index = 0; index < straight.size(); ++index)
            if (straight[index]) fuzz::expect(!as_values[index].first.empty(), "only an entry in the store's form is read straight");
    }
    // Read in runs on other threads, a text is either the store's own form
    // of films that pass their check, handing on what the entry by entry
    // reading hands on, or left to that reading.
    struct Run final : FilmRun {
        void clear() override { entries.clear(); }
        void take(const FilmMembers& film, std::string_view entry) override { entries.emplace_back(std::string(entry), text_of(film)); }
        std::function<std::string(const FilmMembers&)> text_of;
        std::vector<std::pair<std::string, std::string>> entries;
    };
    for (std::size_t pieces : {std::size_t{1}, std::size_t{64}}) {
        std::vector<std::pair<std::string, std::string>> as_runs;
        auto runs_file = platform::text_reader(std::string(text), 100);
        bool runs_read = read_checked_films_in_runs(
            *runs_file, 2,
            [&] {
                auto run = std::make_unique<Run>();
                run->text_of = members_text;
                return run;
            },
            [&](FilmRun& run) {
                auto& entries = static_cast<Run&>(run).entries;
                as_runs.insert(as_runs.end(), entries.begin(), entries.end());
            },
            pieces);
        if (!runs_read) continue;
        fuzz::expect(films.has_value() && members_read, "a text read in runs is one the store takes");
        fuzz::expect(as_runs == as_read, "a text read in runs hands on what the entry by entry reading hands on");
        fuzz::expect(std::ranges::all_of(straight, [](bool is) { return is; }), "a text read in runs has only entries in the store's form");
    }
    auto whole = platform::text_reader(std::string(text), 4096);
    auto array = read_films_array(*whole, 4096);
    fuzz::expect(read == array.has_value(), "entries read over each other are taken as the array is");
    if (read && array) fuzz::expect(same_json(copies, *array), "entries read over each other are the array's");
    if (!films) {
        fuzz::expect(!films.error().empty(), "a refused films.js says why");
        return 0;
    }
    fuzz::expect(films->is_array(), "an accepted films.js holds an array");
    std::string written = format_films_js(*films);
    std::string library = "window.FILMS = ";
    for (char c : films->dump(2, ' ', false, Json::error_handler_t::replace))
        library += c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : c == '&' ? "\\u0026" : std::string(1, c);
    library += ";\n";
    fuzz::expect(written == library, "films.js is the JSON library's text with <, > and & escaped");
    std::string pieces;
    write_films_js(*films, [&pieces](std::string_view piece) { pieces.append(piece); }, 64);
    fuzz::expect(pieces == written, "films.js written in pieces is the same bytes");
    Json archive{{"films", *films}, {"recommendations", Json::array()}, {"version", 1}};
    std::string archive_text = to_json_file_text(archive);
    std::string made;
    FilmsJsFromArchiveText turned([&made](std::string_view piece) { made.append(piece); });
    for (std::size_t at = 0; at < archive_text.size(); at += 61) turned.take(std::string_view(archive_text).substr(at, 61));
    fuzz::expect(turned.finished() && made == written, "films.js made from the Archive's text is the same bytes");
    auto again = parse_films_js(written);
    if (!again) fuzz::broken("the written films.js reads again", again.error());
    fuzz::expect(same_json(*films, *again), "the written films.js reads to the same value");
    fuzz::expect(format_films_js(*again) == written, "writing it again gives the same bytes");
    return 0;
}
