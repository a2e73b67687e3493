// The store's JSON values: objects keep their keys in byte order (nlohmann's
// default std::map), numbers keep their kind (non-negative integer, negative
// integer, floating). Every JSON file the store writes has one form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace filmwick {

using Json = nlohmann::json;

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// Reads exactly one JSON value with white space around it. A failure is the
// reader's description with line and column, without the library's prefix.
Result<Json> parse_json(std::string_view text);

// The JSON file form: two-space indentation, keys in byte order, texts with
// the short escapes, no line feed at the end.
std::string to_json_file_text(const Json& value);

// Equality that keeps number kinds apart: the integer 8 and the floating 8.0
// differ, although nlohmann's operator== calls them equal.
bool same_json(const Json& a, const Json& b);

// The member of an object, or nullptr when the value is no object or lacks it.
const Json* member(const Json& object, std::string_view key);

// A member's text, or nothing when it is absent or not a text.
std::optional<std::string> text_member(const Json& object, std::string_view key);

// The value as a whole number when it was read or made as an integer
// (never for a floating value such as 1999.0).
std::optional<std::int64_t> whole_number(const Json& value);

// Absent and null members are treated alike.
bool is_absent_or_null(const Json& object, std::string_view key);

}  // namespace filmwick
