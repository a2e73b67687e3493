/*
 * Validates, counts, trims, repairs and writes UTF-8, keeping no state between calls. Validation,
 * white-space tests and repair all rest on one strict decoder that answers length 0 for a
 * malformed sequence, so they agree on what UTF-8 is. Counting looks only at continuation bits, so
 * its result means something just for valid text. Trimming and mark skipping return views into the
 * caller's bytes, which must outlive them.
 */
#include "diary/text.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace filmwick {

namespace {

// Decodes the scalar value at text[at]; 0 bytes when the sequence is not UTF-8.
std::size_t decode(std::string_view text, std::size_t at, char32_t& value) {
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    // Reads without a bounds check, so callers must pass at < text.size().
    std::uint8_t lead = byte(at);
    std::size_t length;
    char32_t minimum;
    if (lead < 0x80) {
        value = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        // 0xC0 and 0xC1 are refused as leads because they could only begin overlong forms of
        // ASCII.
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        std::uint8_t next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        value = (value << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates are no
    // scalar values.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    return length;
}

bool is_white_space(char32_t c) {
    // Most characters are ASCII: only five of those are white space.
    if (c < 0x80) return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    static constexpr std::array<char32_t, 25> white = {
        0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003,
        0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    for (char32_t w : white)
        if (w == c) return true;
    return false;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    char32_t value;
    for (std::size_t at = 0; at < text.size();) {
        // Whole diaries pass through here: eight ASCII bytes at a time.
        if (text.size() - at >= 8) {
            std::uint64_t block;
            // Copied rather than cast, since text.data() + at may be unaligned.
            std::memcpy(&block, text.data() + at, 8);
            // A set top bit anywhere sends the block to decode, which advances by one character
            // before the next block is tried.
            if ((block & 0x8080808080808080ULL) == 0) {
                at += 8;
                continue;
            }
        }
        std::size_t length = decode(text, at, value);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::size_t count_characters(std::string_view text) {
    // Every byte but a continuation byte (10xxxxxx) starts a character; the
    // continuation bytes are counted eight at a time.
    std::size_t continuations = 0;
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t block;
        std::memcpy(&block, text.data() + at, 8);
        // One bit per continuation byte, moved to the bottom of its byte and
        // summed into the top byte by the multiplication.
        std::uint64_t marks = (block & ~(block << 1) & 0x8080808080808080u) >> 7;
        // The shift puts each byte's bit 6 under its bit 7, so 0x80 is marked and 0xC3 is not. At
        // most eight ones are summed, so no byte overflows.
        continuations += static_cast<std::size_t>((marks * 0x0101010101010101u) >> 56);
    }
    for (; at < text.size(); ++at)
        if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++continuations;
    return text.size() - continuations;
}

bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length) {
    char32_t value;
    // A malformed sequence sets length to 0 and counts as no white space, which ends the trimming
    // loops.
    length = decode(text, at, value);
    return length != 0 && is_white_space(value);
}

std::string_view trim_white_space(std::string_view text) {
    std::size_t length;
    while (!text.empty() && is_white_space_at(text, 0, length)) text.remove_prefix(length);
    // Walk back to the start of the last character each time.
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
        // The length check stops at stray bytes: in 20 80 the walk reaches the space, but its
        // length 1 falls short of 2.
        if (!is_white_space_at(text, start, length) || start + length != text.size()) break;
        text.remove_suffix(length);
    }
    return text;
}

std::string to_valid_utf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    char32_t value;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t length = decode(bytes, at, value);
        if (length == 0) {
            text += "\xEF\xBF\xBD";
            // Only one byte is skipped, so decoding resumes at the next: E2 82 41 becomes two
            // U+FFFD and then "A".
            ++at;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string_view skip_byte_order_marks(std::string_view text) {
    constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
    while (text.starts_with(byte_order_mark)) text.remove_prefix(byte_order_mark.size());
    return text;
}

void append_utf8(std::string& out, char32_t c) {
    // The value is not checked: a surrogate would be written as three bytes that decode refuses.
    // For 0xE9 the bytes are C3 A9.
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace filmwick
