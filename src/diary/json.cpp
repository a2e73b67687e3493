#include "diary/json.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <type_traits>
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

#if defined(__SSE2__)
// The bytes of a block that need an escape: control characters, the quote,
// the backslash and (with markup) < > &, one bit each.
[[gnu::always_inline]] inline unsigned special_bytes(__m128i block, bool markup) {
    // A byte no greater than 0x1F, compared without sign.
    __m128i special = _mm_cmpeq_epi8(_mm_min_epu8(block, _mm_set1_epi8(0x1F)), block);
    special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('"')));
    special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('\\')));
    if (markup) {
        special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('<')));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('>')));
        special = _mm_or_si128(special, _mm_cmpeq_epi8(block, _mm_set1_epi8('&')));
    }
    return static_cast<unsigned>(_mm_movemask_epi8(special));
}

// The last bytes of a text of at least sixteen, from at (fewer than sixteen
// before end), looked at as the one block that ends the text: where the
// first byte that needs an escape is, or end. As skip_plain_blocks, it
// marks seen when a byte it passes is beyond ASCII.
[[gnu::always_inline]] inline const char* skip_plain_last_block(const char* at, const char* end, bool markup,
                                                                unsigned char& seen) {
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - 16));
    // The bytes before at were looked at already.
    auto shift = static_cast<unsigned>(16 - (end - at));
    unsigned found = special_bytes(block, markup) >> shift;
    unsigned high = static_cast<unsigned>(_mm_movemask_epi8(block)) >> shift;
    unsigned passed = found == 0 ? high : high & ((1u << __builtin_ctz(found)) - 1);
    if (passed != 0) seen |= 0x80;
    return found == 0 ? end : at + __builtin_ctz(found);
}
#endif

// Skips the bytes of a text that need no escape, a block at a time: stops at
// the first control character, quote, backslash or (with markup) one of
// < > & that the blocks find, or before the last few bytes. When a skipped
// byte is beyond ASCII, seen gets its high bit. The caller looks at the
// remaining bytes one by one.
[[gnu::always_inline]] inline const char* skip_plain_blocks(const char* at, const char* end, bool markup,
                                                            unsigned char& seen) {
#if defined(__SSE2__)
    // Sixteen bytes at a time, and the stop is the special byte itself.
    int beyond_ascii = 0;
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        auto found = static_cast<int>(special_bytes(block, markup));
        int high = _mm_movemask_epi8(block);
        if (found != 0) {
            int before = __builtin_ctz(static_cast<unsigned>(found));
            beyond_ascii |= high & ((1 << before) - 1);
            at += before;
            break;
        }
        beyond_ascii |= high;
        at += 16;
    }
    if (beyond_ascii != 0) seen |= 0x80;
    return at;
#else
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t block) { return (block - ones) & ~block & highs; };
    auto has_byte = [&](std::uint64_t block, unsigned char c) { return has_zero(block ^ (ones * c)); };
    std::uint64_t all = 0;
    while (end - at >= 8) {
        std::uint64_t block;
        std::memcpy(&block, at, 8);
        // A byte below 0x20 (the high bit of each byte is masked first, so
        // bytes beyond ASCII never look like one).
        std::uint64_t low = ((block & ~highs) - ones * 0x20) & ~block & highs;
        std::uint64_t special = low | has_byte(block, '"') | has_byte(block, '\\');
        if (markup) special |= has_byte(block, '<') | has_byte(block, '>') | has_byte(block, '&');
        if (special) break;
        all |= block;
        at += 8;
    }
    if (all & highs) seen |= 0x80;
    return at;
#endif
}

// Whether \uXXXX, given its four digits, is an escape the file form
// writes: a control character that has no short escape, or (as films.js
// has them) one of < > &, in lower-case digits.
bool is_written_escape(const char* digits) {
    auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    if (digits[0] != '0' || digits[1] != '0' || digit(digits[2]) < 0 || digit(digits[3]) < 0) return false;
    int code = digit(digits[2]) * 16 + digit(digits[3]);
    if (code < 0x20) return code != '\b' && code != '\f' && code != '\n' && code != '\r' && code != '\t';
    return code == '<' || code == '>' || code == '&';
}

}  // namespace

// Whether a decimal's text is the file form of its value, told without
// formatting the value, for the most common ones (an IMDb rating): one or
// two digits before the point, none of them a leading zero, and one or
// two after it, the last of two not 0. Such a text is the shortest that
// reads back as its value, which the file form writes as it stands.
bool is_short_decimal_in_file_form(std::string_view text) {
    std::size_t point = text.find('.');
    if (point == std::string_view::npos || point == 0 || point > 2) return false;
    if (point == 2 && text[0] == '0') return false;
    std::size_t after = text.size() - point - 1;
    if (after == 0 || after > 2 || (after == 2 && text.back() == '0')) return false;
    auto digits = [](std::string_view part) { return std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }); };
    return digits(text.substr(0, point)) && digits(text.substr(point + 1));
}

std::optional<std::size_t> read_text_in_file_form(std::string_view text, std::string_view& value, std::string& room) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin == end || *begin != '"') return std::nullopt;
    const char* at = begin + 1;
    const char* run = at;
    unsigned char seen = 0;
    bool escaped = false;
    for (;;) {
        at = skip_plain_blocks(at, end, true, seen);
        while (at != end && static_cast<unsigned char>(*at) >= 0x20 && *at != '"' && *at != '\\' && *at != '<' &&
               *at != '>' && *at != '&')
            seen |= static_cast<unsigned char>(*at++);
        if (at == end) return std::nullopt;
        if (*at == '"') {
            if (escaped) {
                room.append(run, at);
                value = room;
            } else {
                value = std::string_view(run, static_cast<std::size_t>(at - run));
            }
            // Escapes are ASCII: the text is UTF-8 exactly when its bytes are.
            if ((seen & 0x80) && !is_valid_utf8(value)) return std::nullopt;
            return static_cast<std::size_t>(at + 1 - begin);
        }
        // A control character or bare markup is not the form.
        if (*at != '\\' || end - at < 2) return std::nullopt;
        if (!escaped) room.clear();
        escaped = true;
        room.append(run, at);
        char short_escape = '\0';
        switch (at[1]) {
            case '"': short_escape = '"'; break;
            case '\\': short_escape = '\\'; break;
            case 'b': short_escape = '\b'; break;
            case 'f': short_escape = '\f'; break;
            case 'n': short_escape = '\n'; break;
            case 'r': short_escape = '\r'; break;
            case 't': short_escape = '\t'; break;
            case 'u': break;
            default: return std::nullopt;  // "\/" among them: the form writes "/"
        }
        if (short_escape != '\0') {
            room += short_escape;
            at += 2;
        } else {
            if (end - at < 6 || !is_written_escape(at + 2)) return std::nullopt;
            auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
            room += static_cast<char>(digit(at[4]) * 16 + digit(at[5]));
            at += 6;
        }
        run = at;
    }
}

// Reads well-formed JSON straight into the store's values: a text is
// copied once from the input, and objects whose keys come in order (as in
// every file the store writes) are appended to. It gives up, and the
// library's reader is asked instead, at anything it does not take exactly
// as the library does: a syntax error, a byte-order mark, a number out of
// range, nesting beyond the limit. So the library's reader remains the one
// judge of what is refused and of the error's text.
class DirectReader {
public:
    DirectReader() : at_(nullptr), end_(nullptr) {}
    explicit DirectReader(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    bool read(Json& out) {
        skip_white_space();
        if (!value(out, 0)) return false;
        skip_white_space();
        return at_ == end_;
    }

    // Reads the value at the start of text as an item of the outermost
    // array: the bytes it took. With watch_form, also tells whether those
    // bytes are exactly the file form with markup escapes (as films.js has
    // it) of the value, standing as an item of the outermost array.
    std::optional<std::size_t> item(std::string_view text, Json& out, bool watch_form = false) {
        at_ = text.data();
        end_ = text.data() + text.size();
        watching_ = watch_form;
        in_file_form_ = true;
        if (!value(out, 1)) return std::nullopt;
        return static_cast<std::size_t>(at_ - text.data());
    }

    bool in_file_form() const { return watching_ && in_file_form_; }

private:
    bool value(Json& out, int depth) {
        if (at_ == end_) return false;
        switch (*at_) {
            case '{': return object(out, depth + 1);
            case '[': return array(out, depth + 1);
            case '"': {
                if (out.is_string()) {
                    // Read over the text the value holds, in its room.
                    auto& text = out.get_ref<std::string&>();
                    text.clear();
                    return string(text);
                }
                std::string text;
                if (!string(text)) return false;
                out = std::move(text);
                return true;
            }
            case 't': return literal("true", out, Json(true));
            case 'f': return literal("false", out, Json(false));
            case 'n': return literal("null", out, Json(nullptr));
            default: return number(out);
        }
    }

    bool object(Json& out, int depth) {
        if (depth > max_json_depth) return false;
        ++at_;
        opening_white_space('}', depth);
        if (out.is_object() && !out.get_ref<const Json::object_t&>().empty())
            return object_over(out.get_ref<Json::object_t&>(), depth);
        out = Json::object();
        if (next_is('}')) return true;
        // The members are gathered first, in a list kept for this depth, so
        // that the object gets exactly the room it needs: grown member by
        // member, an entry of nine members would hold room for sixteen.
        auto& read = members_at_depth_[static_cast<std::size_t>(depth)];
        read.clear();
        return gather_members(out.get_ref<Json::object_t&>(), read, true, depth);
    }

    // Reads an object over the members of the one the value holds already,
    // as a caller that reads entry after entry into one value has it: the
    // keys and texts keep their room, so an entry like the one before needs
    // no allocation. The keys are written in place only while they come in
    // order; the first that does not sends the object the general way.
    bool object_over(Json::object_t& members, int depth) {
        if (next_is('}')) {
            members.clear();
            return true;
        }
        // The keys the object holds are in order, each after the one before.
        const std::size_t held = members.size();
        std::size_t count = 0;
        bool previous_kept = false;
        for (;;) {
            skip_white_space();
            if (count == members.size()) members.emplace_back();
            // By place: the object's operator[] looks a key up.
            auto& [key, inner] = members.data()[count];
            // Most entries have the keys of the entry before, in the same
            // places: a key the text spells byte for byte is kept as it is.
            bool kept = count < held && spells_plain_key(key);
            if (kept) {
                at_ += key.size() + 2;
            } else {
                key.clear();
                if (at_ == end_ || *at_ != '"' || !string(key)) return false;
            }
            no_white_space();
            if (!next_is(':')) return false;
            one_space();
            if (!value(inner, depth)) return false;
            ++count;
            bool in_order = count == 1 || (kept && previous_kept) || members.data()[count - 2].first < key;
            previous_kept = kept;
            if (!in_order) {
                in_file_form_ = false;
                auto& read = members_at_depth_[static_cast<std::size_t>(depth)];
                read.clear();
                for (std::size_t i = 0; i < count; ++i) read.emplace_back(std::move(members.data()[i]));
                members.clear();
                skip_white_space();
                if (next_is(',')) return gather_members(members, read, false, depth);
                return next_is('}') && place_members(members, read, false);
            }
            if (next_is_separator(depth)) continue;
            if (!next_is('}')) return false;
            members.erase(members.begin() + static_cast<std::ptrdiff_t>(count), members.end());
            return true;
        }
    }

    // Whether the text at the cursor is the key in quotes, byte for byte,
    // and the key is plain: no control character, quote, backslash or
    // < > &, so that its bytes in quotes are the key, and in the file form.
    bool spells_plain_key(const std::string& key) const {
        std::size_t size = key.size();
        if (static_cast<std::size_t>(end_ - at_) < size + 2 || *at_ != '"' || at_[size + 1] != '"') return false;
#if defined(__SSE2__)
        // A key of a block or less, compared and looked at as one block: it
        // is read from the key's own room, which a string always has for
        // sixteen bytes, and from the text when sixteen bytes follow.
        if (size <= 16 && key.capacity() >= 15 && end_ - at_ >= 17) {
            __m128i own = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key.data()));
            __m128i text = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_ + 1));
            unsigned inside = (1u << size) - 1;
            auto same = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(own, text)));
            return (same & inside) == inside && (special_bytes(own, true) & inside) == 0;
        }
#endif
        if (std::memcmp(at_ + 1, key.data(), size) != 0) return false;
        for (char c : key)
            if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' || c == '&')
                return false;
        return true;
    }

    // Reads the members that are left into read, then into members.
    bool gather_members(Json::object_t& members, std::vector<std::pair<std::string, Json>>& read, bool in_order,
                        int depth) {
        for (;;) {
            skip_white_space();
            // Read in place: a nested object gathers its members in the list
            // of the next depth, so this member stays where it is.
            auto& [key, inner] = read.emplace_back();
            if (at_ == end_ || *at_ != '"' || !string(key)) return false;
            no_white_space();
            if (!next_is(':')) return false;
            one_space();
            if (!value(inner, depth)) return false;
            in_order = in_order && (read.size() == 1 || read[read.size() - 2].first < key);
            if (next_is_separator(depth)) continue;
            if (!next_is('}')) return false;
            if (!in_order) in_file_form_ = false;
            return place_members(members, read, in_order);
        }
    }

    static bool place_members(Json::object_t& members, std::vector<std::pair<std::string, Json>>& read,
                              bool in_order) {
        if (in_order) {
            members.reserve(read.size());
            for (auto& member : read) members.append_in_order(std::move(member.first), std::move(member.second));
        } else {
            // The last of duplicate keys wins, as in the library's reader.
            for (auto& member : read) members[std::move(member.first)] = std::move(member.second);
        }
        read.clear();
        return true;
    }

    bool array(Json& out, int depth) {
        if (depth > max_json_depth) return false;
        ++at_;
        out = Json::array();
        auto& items = out.get_ref<Json::array_t&>();
        opening_white_space(']', depth);
        if (next_is(']')) return true;
        for (;;) {
            skip_white_space();
            if (!value(items.emplace_back(), depth)) return false;
            if (next_is_separator(depth)) continue;
            return next_is(']');
        }
    }

    bool string(std::string& out) {
        ++at_;
        const char* run = at_;
        unsigned char seen = 0;
        for (;;) {
            // While watching the form, the blocks stop at < > & too: films.js
            // never has them bare.
            at_ = skip_plain_blocks(at_, end_, watching_, seen);
            while (at_ != end_ && static_cast<unsigned char>(*at_) >= 0x20 && *at_ != '"' && *at_ != '\\') {
                if (watching_ && (*at_ == '<' || *at_ == '>' || *at_ == '&')) in_file_form_ = false;
                seen |= static_cast<unsigned char>(*at_++);
            }
            if (at_ == end_ || static_cast<unsigned char>(*at_) < 0x20) return false;
            out.append(run, at_);
            // Escapes make valid UTF-8 themselves; only other bytes beyond
            // ASCII need the check.
            if (*at_++ == '"') return !(seen & 0x80) || is_valid_utf8(out);
            if (at_ == end_) return false;
            switch (*at_++) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/':
                    out += '/';
                    in_file_form_ = false;
                    break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    const char* digits = at_;
                    if (!escaped_character(out)) return false;
                    if (!is_written_escape(digits)) in_file_form_ = false;
                    break;
                }
                default: return false;
            }
            run = at_;
        }
    }

    // \uXXXX, or a pair of them for a character beyond the first plane.
    bool escaped_character(std::string& out) {
        auto code = hex4();
        if (!code) return false;
        char32_t character = *code;
        if (*code >= 0xDC00 && *code <= 0xDFFF) return false;
        if (*code >= 0xD800 && *code <= 0xDBFF) {
            if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') return false;
            at_ += 2;
            auto low = hex4();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) return false;
            character = 0x10000 + ((*code - 0xD800) << 10) + (*low - 0xDC00);
        }
        append_utf8(out, character);
        return true;
    }

    std::optional<char32_t> hex4() {
        if (end_ - at_ < 4) return std::nullopt;
        char32_t code = 0;
        for (int i = 0; i < 4; ++i) {
            char c = *at_++;
            int digit = c >= '0' && c <= '9'   ? c - '0'
                        : c >= 'a' && c <= 'f' ? c - 'a' + 10
                        : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                               : -1;
            if (digit < 0) return std::nullopt;
            code = code * 16 + static_cast<char32_t>(digit);
        }
        return code;
    }

    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?  A whole number
    // is kept as a non-negative or negative integer, any other as floating;
    // a whole number out of the integers' range is left to the library.
    bool number(Json& out) {
        const char* start = at_;
        bool negative = next_is('-');
        if (at_ == end_ || !is_digit(*at_)) return false;
        if (*at_ == '0')
            ++at_;
        else
            skip_digits();
        bool whole = true;
        if (next_is('.')) {
            whole = false;
            if (at_ == end_ || !is_digit(*at_)) return false;
            skip_digits();
        }
        if (at_ != end_ && (*at_ == 'e' || *at_ == 'E')) {
            whole = false;
            ++at_;
            if (at_ != end_ && (*at_ == '+' || *at_ == '-')) ++at_;
            if (at_ == end_ || !is_digit(*at_)) return false;
            skip_digits();
        }
        if (whole && negative) {
            if (!from_text<std::int64_t>(start, out)) return false;
            // -0 is written 0.
            if (out.get<std::int64_t>() == 0) in_file_form_ = false;
            return true;
        }
        if (whole) return from_text<std::uint64_t>(start, out);
        if (!from_text<double>(start, out)) return false;
        if (watching_ && !is_short_decimal_in_file_form(std::string_view(start, static_cast<std::size_t>(at_ - start)))) {
            std::array<char, 64> digits{};
            char* digits_end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), out.get<double>());
            if (std::string_view(digits.data(), static_cast<std::size_t>(digits_end - digits.data())) !=
                std::string_view(start, static_cast<std::size_t>(at_ - start)))
                in_file_form_ = false;
        }
        return true;
    }

    // The white space steps: each skips all white space, and notes whether
    // what it skipped is what the file form has there, watched or not.
    static bool is_white_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

    void no_white_space() {
        if (at_ == end_ || !is_white_space(*at_)) return;
        skip_white_space();
        in_file_form_ = false;
    }

    void one_space() {
        if (at_ != end_ && *at_ == ' ' && (at_ + 1 == end_ || !is_white_space(at_[1]))) {
            ++at_;
            return;
        }
        skip_white_space();
        in_file_form_ = false;
    }

    // A line break and indent spaces.
    void line_break(int indent) {
        const char* start = at_;
#if defined(__SSE2__)
        // The usual case, a line break and an indent of a few levels with
        // more text after them, looked at as one block.
        if (indent < 16 && end_ - at_ >= 17 && *at_ == '\n') {
            __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at_ + 1));
            auto spaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(' '))));
            unsigned wanted = (1u << indent) - 1;
            if ((spaces & (wanted | (1u << indent))) == wanted && !is_white_space(at_[indent + 1])) {
                at_ += indent + 1;
                return;
            }
        }
#endif
        if (at_ != end_ && *at_ == '\n') {
            ++at_;
            while (at_ != end_ && *at_ == ' ') ++at_;
            if (at_ - start == indent + 1 && (at_ == end_ || !is_white_space(*at_))) return;
        }
        skip_white_space();
        in_file_form_ = false;
    }

    // After an opening bracket at depth: nothing before the closing one of
    // an empty object or array, else a line break and the inner indent.
    void opening_white_space(char closing, int depth) {
        if (at_ != end_ && *at_ == closing) return;
        line_break(2 * depth);
        if (at_ != end_ && *at_ == closing) in_file_form_ = false;
    }

    // After a member's or an item's value at depth: whether a comma follows;
    // the white space after the comma is skipped too. In the form, the comma
    // follows the value at once, and the closing bracket stands on a line of
    // its own.
    bool next_is_separator(int depth) {
        if (next_is(',')) {
            line_break(2 * depth);
            return true;
        }
        line_break(2 * (depth - 1));
        if (!next_is(',')) return false;
        in_file_form_ = false;
        skip_white_space();
        return true;
    }

    template <class Number>
    bool from_text(const char* start, Json& out) {
        Number number{};
        auto [end, error] = std::from_chars(start, at_, number);
        if (error != std::errc() || end != at_) return false;
        if constexpr (std::is_floating_point_v<Number>) {
            if (!std::isfinite(number)) return false;
        }
        out = number;
        return true;
    }

    bool literal(std::string_view word, Json& out, Json value) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() || std::string_view(at_, word.size()) != word)
            return false;
        at_ += word.size();
        out = std::move(value);
        return true;
    }

    static bool is_digit(char c) { return c >= '0' && c <= '9'; }
    void skip_digits() {
        while (at_ != end_ && is_digit(*at_)) ++at_;
    }
    void skip_white_space() {
        while (at_ != end_ && is_white_space(*at_)) ++at_;
    }
    bool next_is(char c) {
        if (at_ == end_ || *at_ != c) return false;
        ++at_;
        return true;
    }

    const char* at_;
    const char* end_;
    // Whether the reading watches the form of what it reads, and whether
    // all that it read so far was in the form.
    bool watching_ = false;
    bool in_file_form_ = true;
    // One list of read members for each depth an object may stand at.
    std::array<std::vector<std::pair<std::string, Json>>, max_json_depth + 2> members_at_depth_;
};

JsonItemReader::JsonItemReader() : reader_(std::make_unique<DirectReader>()) {}

JsonItemReader::~JsonItemReader() = default;

std::optional<std::size_t> JsonItemReader::read_item(std::string_view text, Json& out, bool watch_form) {
    return reader_->item(text, out, watch_form);
}

bool JsonItemReader::in_file_form() const { return reader_->in_file_form(); }

Result<Json> parse_json(std::string_view text) {
    Json value;
    if (DirectReader(text).read(value)) return value;
    if (auto at = first_too_deep(text)) return std::unexpected(too_deep_text(text, *at));
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::exception& error) {
        return std::unexpected(without_library_prefix(error.what()));
    }
}

namespace {

// At least the length of a value's file form, less the escapes inside its
// texts; walks the values without reading the texts.
std::size_t least_file_text_size(const Json& value, std::size_t indent) {
    switch (value.type()) {
        case Json::value_t::object: {
            std::size_t size = 4 + indent;
            for (const auto& [key, inner] : value.get_ref<const Json::object_t&>())
                size += indent + 2 + key.size() + 6 + least_file_text_size(inner, indent + 2);
            return size;
        }
        case Json::value_t::array: {
            std::size_t size = 4 + indent;
            for (const Json& inner : value.get_ref<const Json::array_t&>())
                size += indent + 4 + least_file_text_size(inner, indent + 2);
            return size;
        }
        case Json::value_t::string: return value.get_ref<const std::string&>().size() + 2;
        default: return 1;
    }
}

// Writes the file form straight into one string: runs of bytes that need no
// escape are copied whole, and films.js's markup escapes are made in the
// same pass. The output is byte for byte what nlohmann's dump(2) gives (the
// tests and the fuzz targets hold it to that); only texts that are not valid
// UTF-8 are left to the library, which writes them with U+FFFD. Bytes go
// through a cursor into room made ahead, a run or a line at a time, rather
// than through the string's own checks at every piece.
class FileTextWriter {
public:
    FileTextWriter(std::string& out, bool escape_markup) : out_(out), escape_markup_(escape_markup) {
        std::size_t used = out_.size();
        out_.resize_and_overwrite(std::max(out_.capacity(), used + 64), [](char*, std::size_t size) { return size; });
        at_ = out_.data() + used;
        limit_ = out_.data() + out_.size();
    }
    // Hands the text to put whenever a piece of piece_size bytes is ready,
    // between values, and the rest when the writer ends.
    FileTextWriter(std::string& buffer, bool escape_markup, const std::function<void(std::string_view)>& put,
                   std::size_t piece_size)
        : FileTextWriter(buffer, escape_markup) {
        put_ = &put;
        piece_size_ = piece_size;
    }
    FileTextWriter(const FileTextWriter&) = delete;
    FileTextWriter& operator=(const FileTextWriter&) = delete;
    ~FileTextWriter() {
        if (put_) {
            if (at_ != out_.data()) hand_on();
            out_.clear();
        } else {
            out_.resize(static_cast<std::size_t>(at_ - out_.data()));
        }
    }

    void write(const Json& value, std::size_t indent) {
        switch (value.type()) {
            case Json::value_t::object: {
                const auto& object = value.get_ref<const Json::object_t&>();
                if (object.empty()) {
                    put("{}");
                    return;
                }
                put("{\n");
                bool first = true;
                for (const auto& [key, inner] : object) {
                    hand_on_full_piece();
                    if (!first) put(",\n");
                    first = false;
                    spaces(indent + 2);
                    write_text(key);
                    put(": ");
                    write(inner, indent + 2);
                }
                put('\n');
                spaces(indent);
                put('}');
                return;
            }
            case Json::value_t::array: {
                const auto& array = value.get_ref<const Json::array_t&>();
                if (array.empty()) {
                    put("[]");
                    return;
                }
                put("[\n");
                bool first = true;
                for (const Json& inner : array) {
                    hand_on_full_piece();
                    if (!first) put(",\n");
                    first = false;
                    spaces(indent + 2);
                    write(inner, indent + 2);
                }
                put('\n');
                spaces(indent);
                put(']');
                return;
            }
            case Json::value_t::string: write_text(value.get_ref<const std::string&>()); return;
            case Json::value_t::boolean: put(value.get<bool>() ? std::string_view("true") : "false"); return;
            case Json::value_t::null: put("null"); return;
            case Json::value_t::number_integer: write_number(value.get<std::int64_t>()); return;
            case Json::value_t::number_unsigned: write_number(value.get<std::uint64_t>()); return;
            case Json::value_t::number_float: {
                double number = value.get<double>();
                if (!std::isfinite(number)) {
                    put("null");
                    return;
                }
                std::array<char, 64> digits{};
                char* end = nlohmann::detail::to_chars(digits.data(), digits.data() + digits.size(), number);
                put(std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
                return;
            }
            default: library_form(value); return;
        }
    }

private:
    // Pieces leave only between values: a text is never split, so a text
    // written again by the library still finds its start in the buffer.
    void hand_on_full_piece() {
        if (put_ && static_cast<std::size_t>(at_ - out_.data()) >= piece_size_) hand_on();
    }
    void hand_on() {
        (*put_)(std::string_view(out_.data(), static_cast<std::size_t>(at_ - out_.data())));
        at_ = out_.data();
    }

    // Makes room for at least size more bytes after the cursor. The check
    // is made for every piece, so it is kept inline and the growing apart.
    [[gnu::always_inline]] void room(std::size_t size) {
        if (static_cast<std::size_t>(limit_ - at_) < size) grow(size);
    }
    [[gnu::noinline]] void grow(std::size_t size) {
        std::size_t used = static_cast<std::size_t>(at_ - out_.data());
        out_.resize_and_overwrite(std::max(used + size, 2 * out_.size()), [](char*, std::size_t grown) { return grown; });
        at_ = out_.data() + used;
        limit_ = out_.data() + out_.size();
    }
    [[gnu::always_inline]] void put(char c) {
        room(1);
        *at_++ = c;
    }
    [[gnu::always_inline]] void put(std::string_view text) {
        room(text.size());
        std::memcpy(at_, text.data(), text.size());
        at_ += text.size();
    }
    [[gnu::always_inline]] void spaces(std::size_t count) {
#if defined(__SSE2__)
        // An indent of a few levels is one store of sixteen spaces, of
        // which the cursor keeps count.
        if (count <= 16) {
            room(16);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(at_), _mm_set1_epi8(' '));
            at_ += count;
            return;
        }
#endif
        room(count);
        std::memset(at_, ' ', count);
        at_ += count;
    }

    template <class Number>
    void write_number(Number number) {
        room(24);
        at_ = std::to_chars(at_, at_ + 24, number).ptr;
    }

    bool needs_escape(unsigned char c) const {
        return c < 0x20 || c == '"' || c == '\\' || (escape_markup_ && (c == '<' || c == '>' || c == '&'));
    }

    void write_text(const std::string& text) {
        // One scan finds the escapes and whether the text holds any byte
        // beyond ASCII; only such a text is checked for UTF-8, and one that
        // fails is written again by the library.
#if defined(__SSE2__)
        if (write_short_plain_text(text)) return;
#endif
        std::size_t mark = static_cast<std::size_t>(at_ - out_.data());
        put('"');
        const char* run = text.data();
        const char* end = run + text.size();
        unsigned char seen = 0;
        for (const char* at = run;; ++at) {
            // The blocks stop at an escape or before the last few bytes; a
            // text of a block or more has those looked at as its last
            // block, any other one by one here.
            at = skip_plain_blocks(at, end, escape_markup_, seen);
#if defined(__SSE2__)
            if (at != end && end - at < 16 && text.size() >= 16)
                at = skip_plain_last_block(at, end, escape_markup_, seen);
#endif
            while (at != end && !needs_escape(static_cast<unsigned char>(*at))) seen |= static_cast<unsigned char>(*at++);
            if (at == end) break;
            auto c = static_cast<unsigned char>(*at);
            put(std::string_view(run, static_cast<std::size_t>(at - run)));
            run = at + 1;
            switch (c) {
                case '"': put("\\\""); break;
                case '\\': put("\\\\"); break;
                case '\n': put("\\n"); break;
                case '\r': put("\\r"); break;
                case '\t': put("\\t"); break;
                case '\b': put("\\b"); break;
                case '\f': put("\\f"); break;
                default: {
                    static constexpr char hex[] = "0123456789abcdef";
                    const char escape[] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                    put(std::string_view(escape, sizeof escape));
                }
            }
        }
        if ((seen & 0x80) && !is_valid_utf8(text)) {
            at_ = out_.data() + mark;
            library_form(Json(text));
            return;
        }
        room(static_cast<std::size_t>(end - run) + 1);
        std::memcpy(at_, run, static_cast<std::size_t>(end - run));
        at_ += end - run;
        *at_++ = '"';
    }

#if defined(__SSE2__)
    // A text of at most sixteen bytes, all of them ASCII that needs no
    // escape (most keys and many values), is looked at as one block and
    // copied as one. The block is read from the text's own room: a string
    // always has room for sixteen bytes (fifteen and the closing zero), and
    // whatever lies beyond the text is masked off.
    [[gnu::always_inline]] bool write_short_plain_text(const std::string& text) {
        std::size_t size = text.size();
        if (size > 16 || text.capacity() < 15) return false;
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data()));
        // Bytes beyond ASCII have the high bit.
        unsigned inside = (1u << size) - 1;
        if (((special_bytes(block, escape_markup_) | static_cast<unsigned>(_mm_movemask_epi8(block))) & inside) != 0)
            return false;
        room(18);
        *at_ = '"';
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at_ + 1), block);
        at_[size + 1] = '"';
        at_ += size + 2;
        return true;
    }
#endif

    // What the library writes, markup escapes added as films.js needs them.
    void library_form(const Json& value) {
        std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (!escape_markup_) {
            put(text);
            return;
        }
        for (char c : text) {
            switch (c) {
                case '<': put("\\u003c"); break;
                case '>': put("\\u003e"); break;
                case '&': put("\\u0026"); break;
                default: put(c);
            }
        }
    }

    std::string& out_;
    bool escape_markup_;
    char* at_ = nullptr;
    const char* limit_ = nullptr;
    const std::function<void(std::string_view)>* put_ = nullptr;
    std::size_t piece_size_ = 0;
};

}  // namespace

void append_json_file_text(std::string& out, const Json& value, bool escape_markup) {
    // Room for the whole text is made first, from a quick lower bound with
    // a margin for escapes and numbers: growing a text of many megabytes by
    // doubling would hold the old and the new one at once.
    if (value.is_structured()) {
        std::size_t least = least_file_text_size(value, 0);
        out.reserve(out.size() + least + least / 16 + 64);
    }
    FileTextWriter(out, escape_markup).write(value, 0);
}

void append_json_file_text(std::string& out, const Json& value, bool escape_markup, std::size_t indent) {
    FileTextWriter(out, escape_markup).write(value, indent);
}

void append_json_members_after_first(std::string& out, const Json::object_t& members, std::size_t indent) {
    for (const auto& [key, value] : members) {
        out += ",\n";
        out.append(indent, ' ');
        append_json_file_text(out, Json(key), false);
        out += ": ";
        append_json_file_text(out, value, false, indent);
    }
}

std::string to_json_file_text(const Json& value) {
    // Texts that came from the disk or the page are valid UTF-8; a path made
    // from bytes of the file system may not be, and is written with U+FFFD.
    std::string text;
    append_json_file_text(text, value, false);
    return text;
}

void write_json_file_text(const Json& value, const std::function<void(std::string_view)>& put,
                          std::size_t piece_size) {
    write_json_file_text("", value, false, put, piece_size);
}

void write_json_file_text(std::string_view start, const Json& value, bool escape_markup,
                          const std::function<void(std::string_view)>& put, std::size_t piece_size) {
    std::string buffer;
    buffer.reserve(start.size() + piece_size + piece_size / 4 + 64);
    buffer.append(start);
    FileTextWriter(buffer, escape_markup, put, piece_size).write(value, 0);
}

namespace {

// Whether a structured value stands below levels, value itself at depth.
// The descent stops one level below levels, however deep the value goes.
bool holds_structure_below(const Json& value, int depth, int levels) {
    if (value.is_object()) {
        if (depth > levels) return true;
        for (const auto& [key, inner] : value.get_ref<const Json::object_t&>())
            if (inner.is_structured() && holds_structure_below(inner, depth + 1, levels)) return true;
    } else if (value.is_array()) {
        if (depth > levels) return true;
        for (const Json& inner : value.get_ref<const Json::array_t&>())
            if (inner.is_structured() && holds_structure_below(inner, depth + 1, levels)) return true;
    }
    return false;
}

}  // namespace

bool nested_deeper_than(const Json& value, int levels) { return holds_structure_below(value, 1, levels); }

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
    const auto& members = object.get_ref<const Json::object_t&>();
    // An entry has a dozen members at most: comparing lengths first finds
    // one sooner than a binary search over its sorted keys.
    if (members.size() <= 16) {
        for (const auto& [name, value] : members)
            if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0) return &value;
        return nullptr;
    }
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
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
