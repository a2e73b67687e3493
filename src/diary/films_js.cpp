#include "diary/films_js.h"

#include <unordered_set>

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
    std::unordered_set<std::string_view> seen;
    seen.reserve(films.size());
    for (const Json& film : films) {
        if (auto checked = validate_film(film); !checked) return std::unexpected(checked.error());
        const Json* id = member(film, "id");
        if (!is_valid_id(id) || !seen.insert(id->get_ref<const std::string&>()).second)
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

}  // namespace filmwick
