// The store's JSON values: objects keep their keys in byte order (in one
// sorted array each, see sorted_object.h), numbers keep their kind (non-negative integer, negative
// integer, floating). Every JSON file the store writes has one form.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diary/sorted_object.h"

namespace filmwick {

using Json = nlohmann::basic_json<SortedObject>;

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// Given to a change of a loaded Archive, which calls it once, right before it
// first alters the Archive, and never when it refuses the change first: the
// caller keeps the state before the change there.
using BeforeChange = std::function<void()>;

// How deep arrays and objects may nest in any JSON the program reads or
// stores. It bounds every walk over a value (reading, writing, comparing),
// so no hostile file can exhaust the stack.
inline constexpr int max_json_depth = 64;

inline constexpr std::string_view too_deep_suffix = " is nested too deeply";

// Reads exactly one JSON value with white space around it. A failure is the
// reader's description with line and column, without the library's prefix.
// A value nested deeper than max_json_depth is refused before it is built.
Result<Json> parse_json(std::string_view text);

class DirectReader;

// Reads the items of an outermost JSON array one at a time, as parse_json
// reads them in the whole array, so that a caller that has the text in
// pieces can read each item once it has the item whole.
class JsonItemReader {
public:
    JsonItemReader();
    ~JsonItemReader();
    JsonItemReader(const JsonItemReader&) = delete;
    JsonItemReader& operator=(const JsonItemReader&) = delete;

    // Reads the value that starts text into out: the bytes it took, or
    // nothing when text does not start with a whole value that parse_json's
    // own reader takes. Nothing may mean only that the value is cut short.
    // An object is read over the one out holds, reusing the room of its
    // keys and texts; out is then left half read on a failure.
    // With watch_form, the reader also watches whether the bytes it took
    // are exactly what append_json_file_text writes for the value with
    // markup escapes, at the indent of an item of the outermost array (as
    // an entry stands in films.js); in_file_form() tells, after a read.
    std::optional<std::size_t> read_item(std::string_view text, Json& out, bool watch_form = false);
    bool in_file_form() const;

private:
    std::unique_ptr<DirectReader> reader_;
};

// Reads a text that starts text (at its opening quote) when its bytes are
// exactly what append_json_file_text writes for it with markup escapes, as
// films.js has its texts: the bytes it took, with the text's characters in
// value (its own bytes, or room when escapes had to be undone). Nothing for
// any other bytes, or when the text is cut short.
std::optional<std::size_t> read_text_in_file_form(std::string_view text, std::string_view& value, std::string& room);

// Whether a decimal's text is the file form of its value, told without
// formatting the value, for the most common ones (an IMDb rating).
bool is_short_decimal_in_file_form(std::string_view text);

// Whether arrays and objects nest deeper than the given number of levels in
// the value; walks without recursion.
bool nested_deeper_than(const Json& value, int levels);

// Whether the value's JSON file form would take more than limit bytes; the
// form is measured, not kept, and the count stops at the limit.
bool file_text_exceeds(const Json& value, std::size_t limit);

// The JSON file form: two-space indentation, keys in byte order, texts with
// the short escapes, no line feed at the end.
std::string to_json_file_text(const Json& value);

// Hands the file form to put a piece at a time, each piece about
// piece_size bytes or a little more, so that the text of a large value is
// never held whole; the pieces joined are to_json_file_text's text.
void write_json_file_text(const Json& value, const std::function<void(std::string_view)>& put,
                          std::size_t piece_size = std::size_t{1} << 20);
// The same after the bytes of start, with films.js's markup escapes (see
// append_json_file_text) when escape_markup is set.
void write_json_file_text(std::string_view start, const Json& value, bool escape_markup,
                          const std::function<void(std::string_view)>& put,
                          std::size_t piece_size = std::size_t{1} << 20);

// Appends the file form to out. With escape_markup, every "<", ">" and "&"
// (they occur only inside texts) is written as its \u escape, as films.js
// needs, in the same pass.
void append_json_file_text(std::string& out, const Json& value, bool escape_markup);
// The same for a value that stands indent spaces deep inside a larger file
// form: its inner lines are indented as they are there.
void append_json_file_text(std::string& out, const Json& value, bool escape_markup, std::size_t indent);
// Appends the members of an object as its file form has them after a member
// before them, the object's members standing indent spaces deep: each one
// after ",", a line break and the spaces.
void append_json_members_after_first(std::string& out, const Json::object_t& members, std::size_t indent);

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
