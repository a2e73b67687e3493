#include "diary/archive_read.h"

namespace filmwick {

namespace {

// Where the films stand in the answer's file form: "data" and "films" come
// first in byte order, before "ok", "recommendations" and "version".
constexpr std::string_view films_start = "{\n  \"data\": {\n    \"films\": ";
constexpr std::size_t film_indent = 6;
constexpr std::size_t piece_size = std::size_t{1} << 20;

}  // namespace

bool is_archive_read(std::string_view route, std::string_view method) {
    return route == "/api/archive" && method == "GET";
}

void ArchiveReadAnswer::restart() {
    cards_.clear();
    pieces_.clear();
    count_ = 0;
}

void ArchiveReadAnswer::take(const Json& film) {
    cards_.add(film);
    if (pieces_.empty() || pieces_.back().size() >= piece_size) {
        pieces_.emplace_back().reserve(piece_size + piece_size / 8);
    }
    std::string& piece = pieces_.back();
    piece += count_ == 0 ? "[\n" : ",\n";
    piece.append(film_indent, ' ');
    append_json_file_text(piece, film, false, film_indent);
    ++count_;
}

void ArchiveReadAnswer::write(const Json& rest, const std::function<void(std::string_view)>& put) const {
    // The answer without films is made whole (the recommendations are few);
    // the films' text goes in place of its empty list.
    Json data = rest;
    data["films"] = Json::array();
    std::string text = to_json_file_text(Json{{"data", std::move(data)}, {"ok", true}});
    put(films_start);
    if (count_ == 0) {
        put("[]");
    } else {
        for (const std::string& piece : pieces_) put(piece);
        put("\n    ]");
    }
    put(std::string_view(text).substr(films_start.size() + 2));
}

}  // namespace filmwick
