#include "diary/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "diary/text.h"

namespace filmwick {

namespace {

// nlohmann's messages begin with "[json.exception.parse_error.101] "; the
// user sees only the description that follows.
std::string without_library_prefix(std::string message) {
    if (message.starts_with("[json.exception.")) {
        auto end = message.find("] ");
        if (end != std::string::npos) message.erase(0, end + 2);
    }
    return message;
}

// The offset of the bracket that opens one level more than allowed. Strings
// are skipped as the reader skips them, so the count agrees with the reader
// up to the first error it would report.
std::optional<std::size_t> first_too_deep(std::string_view text) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        char c = text[at];
        if (in_string) {
            if (c == '\\')
                ++at;
            else if (c == '"')
                in_string = false;
            continue;
        }
        if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_json_depth) return at;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return std::nullopt;
}

std::string too_deep_text(std::string_view text, std::size_t at) {
    std::string_view before = text.substr(0, at);
    auto line = std::ranges::count(before, '\n') + 1;
    auto line_start = before.find_last_of('\n');
    auto column = line_start == std::string_view::npos ? at + 1 : at - line_start;
    return "value at line " + std::to_string(line) + ", column " + std::to_string(column) +
           std::string(too_deep_suffix);
}

// Counts the bytes of the serialised form and stops the writer once they
// pass the limit, so a value is measured without being kept.
class CountingOutput final : public nlohmann::detail::output_adapter_protocol<char> {
public:
    struct Full {};
    explicit CountingOutput(std::size_t limit) : limit_(limit) {}
    void write_character(char) override { add(1); }
    void write_characters(const char*, std::size_t length) override { add(length); }

private:
    void add(std::size_t length) {
        count_ += length;
        if (count_ > limit_) throw Full{};
    }
    std::size_t limit_;
    std::size_t count_ = 0;
};

}  // namespace

Result<Json> parse_json(std::string_view text) {
    if (auto at = first_too_deep(text)) return std::unexpected(too_deep_text(text, *at));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return std::unexpected(without_library_prefix(error.what()));
    }
}

namespace {

// Writes the file form straight into one string: runs of bytes that need no
// escape are copied whole, and films.js's markup escapes are made in the
// same pass. The output is byte for byte what nlohmann's dump(2) gives (the
// tests and the fuzz targets hold it to that); only texts that are not valid
// UTF-8 are left to the library, which writes them with U+FFFD.
// Out is a std::string, or a ByteCount that only counts what would be
// written.
template <class Out>
class FileTextWriter {
public:
    FileTextWriter(Out& out, bool escape_markup) : out_(out), escape_markup_(escape_markup) {}

    void write(const Json& value, std::size_t indent) {
        switch (value.type()) {
            case Json::value_t::object: {
                const auto& object = value.get_ref<const Json::object_t&>();
                if (object.empty()) {
                    out_ += "{}";
                    return;
                }
                out_ += "{\n";
                bool first = true;
                for (const auto& [key, inner] : object) {
                    if (!first) out_ += ",\n";
                    first = false;
                    out_.append(indent + 2, ' ');
                    write_text(key);
                    out_ += ": ";
                    write(inner, indent + 2);
                }
                out_ += '\n';
                out_.append(indent, ' ');
                out_ += '}';
                return;
            }
            case Json::value_t::array: {
                const auto& array = value.get_ref<const Json::array_t&>();
                if (array.empty()) {
                    out_ += "[]";
                    return;
                }
                out_ += "[\n";
                bool first = true;
                for (const Json& inner : array) {
                    if (!first) out_ += ",\n";
                    first = false;
                    out_.append(indent + 2, ' ');
                    write(inner, indent + 2);
                }
                out_ += '\n';
                out_.append(indent, ' ');
                out_ += ']';
                return;
            }
            case Json::value_t::string: write_text(value.get_ref<const std::string&>()); return;
            case Json::value_t::boolean: out_ += value.get<bool>() ? "true" : "false"; return;
            case Json::value_t::null: out_ += "null"; return;
            case Json::value_t::number_integer: write_number(value.get<std::int64_t>()); return;
            case Json::value_t::number_unsigned: write_number(value.get<std::uint64_t>()); return;
            case Json::value_t::number_float: {
                double number = value.get<double>();
                if (!std::isfinite(number)) {
                    out_ += "null";
                    return;
                }
                std::array<char, 64> digits{};
                char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
                out_.append(digits.data(), end);
                return;
            }
            default: library_form(value); return;
        }
    }

private:
    template <class Number>
    void write_number(Number number) {
        std::array<char, 24> digits{};
        auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
        out_.append(digits.data(), written.ptr);
    }

    bool needs_escape(unsigned char c) const {
        return c < 0x20 || c == '"' || c == '\\' || (escape_markup_ && (c == '<' || c == '>' || c == '&'));
    }

    void write_text(const std::string& text) {
        if (!is_valid_utf8(text)) {
            library_form(Json(text));
            return;
        }
        out_ += '"';
        const char* run = text.data();
        const char* end = run + text.size();
        for (const char* at = run; at != end; ++at) {
            auto c = static_cast<unsigned char>(*at);
            if (!needs_escape(c)) continue;
            out_.append(run, at);
            run = at + 1;
            switch (c) {
                case '"': out_ += "\\\""; break;
                case '\\': out_ += "\\\\"; break;
                case '\n': out_ += "\\n"; break;
                case '\r': out_ += "\\r"; break;
                case '\t': out_ += "\\t"; break;
                case '\b': out_ += "\\b"; break;
                case '\f': out_ += "\\f"; break;
                default: {
                    static constexpr char hex[] = "0123456789abcdef";
                    out_ += "\\u00";
                    out_ += hex[c >> 4];
                    out_ += hex[c & 0xF];
                }
            }
        }
        out_.append(run, end);
        out_ += '"';
    }

    // What the library writes, markup escapes added as films.js needs them.
    void library_form(const Json& value) {
        std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (!escape_markup_) {
            out_ += text;
            return;
        }
        for (char c : text) {
            switch (c) {
                case '<': out_ += "\\u003c"; break;
                case '>': out_ += "\\u003e"; break;
                case '&': out_ += "\\u0026"; break;
                default: out_ += c;
            }
        }
    }

    Out& out_;
    bool escape_markup_;
};

// The length of what a writer would append, for making room beforehand.
struct ByteCount {
    std::size_t bytes = 0;
    void operator+=(char) { ++bytes; }
    void operator+=(std::string_view text) { bytes += text.size(); }
    void append(std::size_t count, char) { bytes += count; }
    void append(const char* from, const char* to) { bytes += static_cast<std::size_t>(to - from); }
};

}  // namespace

void append_json_file_text(std::string& out, const Json& value, bool escape_markup) {
    // An array or object is measured first, so that its text is made in
    // one allocation (with a little room for what callers add after it):
    // growing a text of many megabytes by doubling holds the old and the
    // new one at once.
    if (value.is_structured()) {
        ByteCount count;
        FileTextWriter<ByteCount>(count, escape_markup).write(value, 0);
        out.reserve(out.size() + count.bytes + 64);
    }
    FileTextWriter<std::string>(out, escape_markup).write(value, 0);
}

std::string to_json_file_text(const Json& value) {
    // Texts that came from the disk or the page are valid UTF-8; a path made
    // from bytes of the file system may not be, and is written with U+FFFD.
    std::string text;
    append_json_file_text(text, value, false);
    return text;
}

bool nested_deeper_than(const Json& value, int levels) {
    std::vector<std::pair<const Json*, int>> pending{{&value, 1}};
    while (!pending.empty()) {
        auto [next, depth] = pending.back();
        pending.pop_back();
        if (!next->is_structured()) continue;
        if (depth > levels) return true;
        for (const Json& inner : *next) pending.emplace_back(&inner, depth + 1);
    }
    return false;
}

bool file_text_exceeds(const Json& value, std::size_t limit) {
    // The same call as to_json_file_text, so the count is of the same bytes.
    auto output = std::make_shared<CountingOutput>(limit);
    nlohmann::detail::serializer<Json> writer(output, ' ', Json::error_handler_t::replace);
    try {
        writer.dump(value, true, false, 2);
    } catch (const CountingOutput::Full&) {
        return true;
    }
    return false;
}

bool same_json(const Json& a, const Json& b) {
    if (a.is_number_float() || b.is_number_float()) return a.is_number_float() && b.is_number_float() && a == b;
    if (a.is_number() && b.is_number()) return a == b;
    if (a.type() != b.type()) return false;
    if (a.is_array()) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!same_json(a[i], b[i])) return false;
        return true;
    }
    if (a.is_object()) {
        if (a.size() != b.size()) return false;
        for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
            if (ia.key() != ib.key() || !same_json(ia.value(), ib.value())) return false;
        return true;
    }
    return a == b;
}

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> whole_number(const Json& value) {
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

bool is_absent_or_null(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    return !value || value->is_null();
}

}  // namespace filmwick
