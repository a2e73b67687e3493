#include "diary/films_js.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "diary/film_check.h"
#include "diary/text.h"

namespace filmwick {

namespace {

bool is_valid_id(const Json* id) {
    if (!id || !id->is_string()) return false;
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty()) return false;
    for (char c : text) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!allowed) return false;
    }
    return true;
}

// The ids seen so far, in one open-addressed table for the whole diary
// rather than a node allocated for each entry.
class IdSet {
public:
    explicit IdSet(std::size_t count) {
        std::size_t capacity = 16;
        while (capacity < 2 * count) capacity *= 2;
        slots_.resize(capacity);
    }

    // Whether the id was new.
    bool insert(std::string_view id) {
        std::size_t hash = std::hash<std::string_view>{}(id);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (!slot.used) {
                slot = {hash, id, true};
                return true;
            }
            if (slot.hash == hash && slot.id == id) return false;
        }
    }

private:
    struct Slot {
        std::size_t hash = 0;
        std::string_view id;
        bool used = false;
    };
    std::vector<Slot> slots_;
};

std::string type_name(const Json& value) {
    std::string name = value.type_name();
    return (name == "object" || name == "array") ? "an " + name : (name == "null" ? name : "a " + name);
}

}  // namespace

Result<Json> parse_films_js(std::string_view text) {
    text = trim_white_space(skip_byte_order_marks(text));
    constexpr std::string_view name = "window.FILMS";
    if (!text.starts_with(name)) return std::unexpected("films.js must contain window.FILMS = [ ... ];");
    text = trim_white_space(text.substr(name.size()));
    if (!text.starts_with('=')) return std::unexpected("Invalid films.js assignment");
    text = trim_white_space(text.substr(1));
    if (!text.ends_with(';')) return std::unexpected("Invalid films.js terminator");
    text = trim_white_space(text.substr(0, text.size() - 1));

    auto films = parse_json(text);
    if (!films) return films;
    if (auto checked = check_films(*films); !checked) return std::unexpected(checked.error());
    return films;
}

Status check_films(const Json& films) {
    // The JSON text of films.js starts right after the trimmed "=", so its
    // value begins at line 1, column 1.
    if (!films.is_array())
        return std::unexpected("invalid type at line 1, column 1: expected an array of films, found " +
                               type_name(films));
    IdSet seen(films.size());
    for (const Json& film : films) {
        if (auto checked = validate_film(film); !checked) return std::unexpected(checked.error());
        const Json* id = member(film, "id");
        if (!is_valid_id(id) || !seen.insert(id->get_ref<const std::string&>()))
            return std::unexpected("Each film must have a unique valid ID.");
    }
    return {};
}

std::string format_films_js(const Json& films) {
    std::string text = "window.FILMS = ";
    append_json_file_text(text, films, true);
    text += ";\n";
    return text;
}

namespace {

// Whether any of the eight bytes is a line break or a markup character.
bool holds_break_or_markup(std::uint64_t block) {
    constexpr std::uint64_t ones = 0x0101010101010101u;
    constexpr std::uint64_t highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return has_zero(block ^ (ones * '\n')) | has_zero(block ^ (ones * '<')) | has_zero(block ^ (ones * '>')) |
           has_zero(block ^ (ones * '&'));
}

}  // namespace

std::optional<std::string> films_js_from_archive_text(std::string_view archive_text) {
    // Inside the Archive the films stand two columns deeper than in films.js,
    // and every line but the first starts with those two spaces: no text
    // holds a raw line break. "<", ">" and "&" occur only inside texts, where
    // films.js has their \u escapes instead.
    constexpr std::string_view start = "{\n  \"films\": ";
    if (!archive_text.starts_with(start)) return std::nullopt;
    std::string_view rest = archive_text.substr(start.size());
    std::string text = "window.FILMS = ";
    if (rest.starts_with("[]")) return text + "[];\n";
    if (!rest.starts_with("[\n")) return std::nullopt;

    text.reserve(text.size() + rest.size() + rest.size() / 64);
    const char* at = rest.data();
    const char* end = at + rest.size();
    const char* run = at;
    while (true) {
        while (end - at >= 8) {
            std::uint64_t block;
            std::memcpy(&block, at, 8);
            if (holds_break_or_markup(block)) break;
            at += 8;
        }
        while (at != end && *at != '\n' && *at != '<' && *at != '>' && *at != '&') ++at;
        if (at == end) return std::nullopt;
        text.append(run, at);
        char c = *at++;
        run = at;
        if (c == '<') {
            text += "\\u003c";
        } else if (c == '>') {
            text += "\\u003e";
        } else if (c == '&') {
            text += "\\u0026";
        } else {
            if (end - at < 3 || at[0] != ' ' || at[1] != ' ') return std::nullopt;
            text += '\n';
            at += 2;
            run = at;
            // The line that closes the films closes the array.
            if (*at == ']') {
                text += "];\n";
                return text;
            }
        }
    }
}

}  // namespace filmwick
