// Plain text from the light markup that web services keep reviews in:
// tags removed, character references decoded.
#pragma once

#include <string>
#include <string_view>

namespace filmwick {

// Removes every tag ("<" with a letter, "/", "!" or "?" up to the next ">");
// a line break tag and the end of a paragraph become line breaks. Then decodes
// numeric references and the common named ones; a reference that names
// nothing stays as written, and one that names no character becomes U+FFFD.
// A "<" that opens no tag ("3 < 4") stays text. The result is not trimmed.
std::string plain_text_from_markup(std::string_view markup);

}  // namespace filmwick
