#include "diary/json.h"

#include <limits>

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

}  // namespace

Result<Json> parse_json(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return std::unexpected(without_library_prefix(error.what()));
    }
}

std::string to_json_file_text(const Json& value) {
    // Texts that came from the disk or the page are valid UTF-8; a path made
    // from bytes of the file system may not be, and is written with U+FFFD.
    return value.dump(2, ' ', false, Json::error_handler_t::replace);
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
