// UTF-8 text as the store's checks see it: characters are Unicode scalar
// values, white space is the Unicode White_Space set.
#pragma once

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cstddef>
#include <string>
#include <string_view>

namespace filmwick {

bool is_valid_utf8(std::string_view text);

// Appends the character (a Unicode scalar value) in UTF-8.
void append_utf8(std::string& out, char32_t c);

// The first byte from at on that is one of Bytes, or end: sixteen bytes at
// a time where the processor has SSE2.
template <char... Bytes>
const char* find_any_byte(const char* at, const char* end) {
#if defined(__SSE2__)
    while (end - at >= 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i found = _mm_setzero_si128();
        ((found = _mm_or_si128(found, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
        if (int mask = _mm_movemask_epi8(found); mask != 0) return at + __builtin_ctz(static_cast<unsigned>(mask));
        at += 16;
    }
#endif
    while (at != end && ((*at != Bytes) && ...)) ++at;
    return at;
}

// The number of Unicode scalar values in valid UTF-8 text.
std::size_t count_characters(std::string_view text);

// Whether the character that starts at text[at] is white space; its length
// in bytes goes to length.
bool is_white_space_at(std::string_view text, std::size_t at, std::size_t& length);

// The text without leading and trailing Unicode white space.
std::string_view trim_white_space(std::string_view text);

// The text with every byte sequence that is not UTF-8 replaced by U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// The text after any number of leading byte-order marks (U+FEFF), which
// editors on some systems put before a file's first character.
std::string_view skip_byte_order_marks(std::string_view text);

}  // namespace filmwick
