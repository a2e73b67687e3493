#include "diary/films_js.h"

#include <cstring>
#include <functional>
#include <optional>
#include <span>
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

// The JSON text of the films array inside a films.js text.
Result<std::string_view> films_array_text(std::string_view text) {
    text = trim_white_space(skip_byte_order_marks(text));
    constexpr std::string_view name = "window.FILMS";
    if (!text.starts_with(name)) return std::unexpected("films.js must contain window.FILMS = [ ... ];");
    text = trim_white_space(text.substr(name.size()));
    if (!text.starts_with('=')) return std::unexpected("Invalid films.js assignment");
    text = trim_white_space(text.substr(1));
    if (!text.ends_with(';')) return std::unexpected("Invalid films.js terminator");
    return trim_white_space(text.substr(0, text.size() - 1));
}

}  // namespace

Result<Json> parse_films_js(std::string_view text) {
    auto array_text = films_array_text(text);
    if (!array_text) return std::unexpected(array_text.error());
    auto films = parse_json(*array_text);
    if (!films) return films;
    if (auto checked = check_films(*films); !checked) return std::unexpected(checked.error());
    return films;
}

Result<Json> parse_films_js_releasing(std::string text, const std::function<Result<std::string>()>& read_again) {
    auto array_text = films_array_text(text);
    if (!array_text) return std::unexpected(array_text.error());
    auto offset = static_cast<std::size_t>(array_text->data() - text.data());
    auto films = read_json_releasing(std::span<char>(text.data() + offset, array_text->size()));
    if (!films) {
        // Only the library describes what is wrong, and it needs the whole
        // text, which may have lost pages by now.
        std::string().swap(text);
        auto again = read_again();
        if (!again) return std::unexpected(again.error());
        return parse_films_js(*again);
    }
    std::string().swap(text);
    if (auto checked = check_films(*films); !checked) return std::unexpected(checked.error());
    return std::move(*films);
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

bool make_films_js_in_place(std::string& text) {
    // Inside the Archive the films stand two columns deeper than in films.js,
    // and every line but the first starts with those two spaces: no text
    // holds a raw line break. "<", ">" and "&" occur only inside texts, where
    // films.js has their \u escapes instead. The bytes are moved forward in
    // the same string, each written no further on than the bytes still to
    // be read: the two spaces dropped from each line make the room that an
    // escape needs. Where escapes come faster than that room, the rest is
    // written to a new string instead.
    constexpr std::string_view archive_start = "{\n  \"films\": ";
    constexpr std::string_view films_start = "window.FILMS = [\n";
    if (!std::string_view(text).starts_with(archive_start)) return false;
    std::string_view rest = std::string_view(text).substr(archive_start.size());
    if (rest.starts_with("[]")) {
        text = "window.FILMS = [];\n";
        return true;
    }
    if (!rest.starts_with("[\n  ")) return false;

    char* base = text.data();
    const char* end = base + text.size();
    const char* read = base + archive_start.size() + 4;
    char* written = base + films_start.size();
    static_assert(archive_start.size() + 4 == films_start.size());
    std::memcpy(base, films_start.data(), films_start.size());
    std::optional<std::string> moved_out;
    // Writes bytes taken from before read, in place while they fit.
    auto put = [&](const char* bytes, std::size_t size) {
        if (!moved_out && static_cast<std::size_t>(read - written) < size) {
            moved_out.emplace();
            moved_out->reserve(static_cast<std::size_t>(end - base) + static_cast<std::size_t>(end - read) / 8);
            moved_out->append(base, written);
        }
        if (moved_out) {
            moved_out->append(bytes, size);
        } else {
            std::memmove(written, bytes, size);
            written += size;
        }
    };
    for (;;) {
        const char* at = find_any_byte<'\n', '<', '>', '&'>(read, end);
        if (at == end) return false;
        const char* run = read;
        char c = *at;
        read = at + 1;
        put(run, static_cast<std::size_t>(at - run));
        if (c != '\n') {
            std::string_view escape = c == '<' ? "\\u003c" : c == '>' ? "\\u003e" : "\\u0026";
            put(escape.data(), escape.size());
            continue;
        }
        if (end - read < 3 || read[0] != ' ' || read[1] != ' ') return false;
        read += 2;
        put("\n", 1);
        // The line that closes the films closes the array.
        if (*read == ']') {
            ++read;
            put("];\n", 3);
            if (moved_out)
                text = std::move(*moved_out);
            else
                text.resize(static_cast<std::size_t>(written - base));
            return true;
        }
    }
}

}  // namespace filmwick
