/*
 * Turns markup into plain text in two passes: without_tags drops tags and leaves line breaks for
 * some of them, then decode_references replaces character references. The order matters, because
 * "&lt;b&gt;" should come out as the text "<b>", and decoding first would turn it into a tag that
 * is then dropped. Neither pass reports failure; whatever is not recognised as a tag or reference
 * is copied as it stands.
 */
#include "diary/markup_text.h"

#include <array>
#include <charconv>
#include <cstdint>
#include <utility>

#include "diary/text.h"

namespace filmwick {

namespace {

// The references that reviews actually hold: the five of XML, the spaces and
// the typographic punctuation that editors put in. Letters with accents come
// as UTF-8 text, not as references.
constexpr std::array<std::pair<std::string_view, char32_t>, 31> named_references = {{
    {"amp", U'&'},      {"lt", U'<'},       {"gt", U'>'},       {"quot", U'"'},     {"apos", U'\''},
    {"nbsp", 0xA0},     {"ensp", 0x2002},   {"emsp", 0x2003},   {"thinsp", 0x2009}, {"shy", 0xAD},
    {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},  {"lsquo", 0x2018},  {"rsquo", 0x2019},
    {"ldquo", 0x201C},  {"rdquo", 0x201D},  {"sbquo", 0x201A},  {"bdquo", 0x201E},  {"laquo", 0xAB},
    {"raquo", 0xBB},    {"middot", 0xB7},   {"bull", 0x2022},   {"copy", 0xA9},     {"reg", 0xAE},
    {"trade", 0x2122},  {"deg", 0xB0},      {"frac12", 0xBD},   {"times", 0xD7},    {"star", 0x2606},
    {"hearts", 0x2665},
}};

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

// The tag's name in lower case: "br" for "<br/>", "/p" for "</p>".
std::string tag_name(std::string_view tag) {
    // Starts after the "<". The name ends at the first character that is not a letter, so "<br /"
    // gives "br", and "<h1" gives just "h", which matches none of the names looked for.
    std::size_t end = 1;
    if (end < tag.size() && tag[end] == '/') ++end;
    while (end < tag.size() && is_ascii_letter(tag[end])) ++end;
    return lower_ascii(tag.substr(1, end - 1));
}

std::string without_tags(std::string_view markup) {
    std::string text;
    text.reserve(markup.size());
    for (std::size_t at = 0; at < markup.size();) {
        char c = markup[at];
        if (c == '<' && at + 1 < markup.size()) {
            char next = markup[at + 1];
            std::size_t close = markup.find('>', at + 1);
            // A "<" opens a tag only before a letter, "/", "!" or "?" and with a ">" somewhere
            // after it, so "a < b" and "<3" stay in the text.
            if ((is_ascii_letter(next) || next == '/' || next == '!' || next == '?') && close != std::string_view::npos) {
                std::string name = tag_name(markup.substr(at, close - at));
                if (name == "br") text += '\n';
                // Only closing tags add a break: "<p>One</p><p>Two</p>" gives "One", an empty
                // line, "Two" and two line breaks at the end, which the importer trims.
                if (name == "/p" || name == "/blockquote") text += "\n\n";
                at = close + 1;
                continue;
            }
        }
        text += c;
        ++at;
    }
    return text;
}

// The character of "&...;" starting at text[at]; 0 bytes when it is no reference.
std::size_t decode_reference(std::string_view text, std::size_t at, std::string& out) {
    std::size_t semicolon = text.find(';', at);
    // Without a semicolon within 32 bytes the "&" is ordinary text. The caller then copies it and
    // goes on with the next byte.
    if (semicolon == std::string_view::npos || semicolon - at > 32) return 0;
    std::string_view body = text.substr(at + 1, semicolon - at - 1);
    if (body.size() >= 2 && body[0] == '#') {
        bool hex = body[1] == 'x' || body[1] == 'X';
        // Skips "#" or "#x". "&#x2026;" leaves "2026" in base 16 and "&#8230;" leaves "8230" in
        // base 10; both are the character "…".
        std::string_view digits = body.substr(hex ? 2 : 1);
        if (digits.empty()) return 0;
        std::uint32_t value = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, hex ? 16 : 10);
        // Refuses leftovers such as the "a" in "&#12a;". A number that is too large still gets
        // past this test, because from_chars then reads all its digits, and the next line deals
        // with it.
        if (end != digits.data() + digits.size()) return 0;
        if (error == std::errc::result_out_of_range) value = 0;  // too large for any character
        // Zero, surrogates and values above 0x10FFFF name no character. They become U+FFFD, and
        // the reference still counts as used.
        bool is_character = value != 0 && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF);
        append_utf8(out, is_character ? static_cast<char32_t>(value) : 0xFFFD);
        return semicolon - at + 1;
    }
    for (const auto& [name, character] : named_references) {
        // Letter case counts, so "&AMP;" stays as it is.
        if (body == name) {
            append_utf8(out, character);
            return semicolon - at + 1;
        }
    }
    return 0;
}

std::string decode_references(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] == '&') {
            // What has been decoded is not read again: "&amp;lt;" becomes "&lt;" and not "<".
            if (std::size_t used = decode_reference(text, at, out)) {
                at += used;
                continue;
            }
        }
        out += text[at++];
    }
    return out;
}

}  // namespace

std::string plain_text_from_markup(std::string_view markup) { return decode_references(without_tags(markup)); }

}  // namespace filmwick
