/*
 * Turns comma-separated text into records, and fields back into such text. Reading drops leading
 * byte-order marks and refuses text that is not UTF-8; then a Reader goes through the bytes once,
 * moving a position and a line count forward together, so that records and failures can name their
 * line. Writing goes field by field and adds quotes only where needs_quotes asks for them.
 */
#include "diary/csv.h"

#include "diary/text.h"

namespace filmwick {

namespace {

std::string where(std::string_view name, std::size_t line) {
    return std::string(name) + ", line " + std::to_string(line) + ": ";
}

// The line of the first byte that is not UTF-8, for the failure text.
std::size_t first_bad_line(std::string_view text) {
    std::size_t line = 1;
    std::size_t start = 0;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
        // A line feed is never part of a longer UTF-8 sequence, so cutting there breaks no valid
        // character. The last piece needs no finding of its own: the caller comes only with bad
        // text, so the fault is there if no earlier line had it.
        if (!is_valid_utf8(piece) || end == std::string_view::npos) return line;
        start = end + 1;
        ++line;
    }
}

// Keeps only views, so the text and the name must outlive it. records() uses up the text and is
// meant for one call.
class Reader {
public:
    Reader(std::string_view text, std::string_view name) : text_(text), name_(name) {}

    Result<std::vector<CsvRecord>> records() {
        std::vector<CsvRecord> all;
        while (at_ < text_.size()) {
            // The line is noted before the fields are read, because a quoted field may move line_
            // on.
            CsvRecord record{line_, {}};
            bool quoted_somewhere = false;
            while (true) {
                std::string field;
                if (peek() == '"') {
                    quoted_somewhere = true;
                    if (auto read = quoted(field); !read) return std::unexpected(read.error());
                }
                // Plain text, or what follows a closing quote.
                while (at_ < text_.size() && !is_break(peek()) && peek() != ',') field += text_[at_++];
                // A quote counts as an opening one only at the start of a field: a"b stays as it
                // is, while "ab"cd becomes abcd.
                record.fields.push_back(std::move(field));
                if (at_ < text_.size() && peek() == ',') {
                    ++at_;
                    continue;
                }
                // Does nothing at the end of the text, so the last record needs no line break.
                skip_break();
                break;
            }
            // A line that holds only "" is a record with one empty field, not a blank line; the
            // field alone could not tell them apart.
            bool blank = !quoted_somewhere && record.fields.size() == 1 && record.fields[0].empty();
            if (!blank) all.push_back(std::move(record));
        }
        return all;
    }

private:
    char peek() const { return text_[at_]; }
    static bool is_break(char c) { return c == '\n' || c == '\r'; }

    // Takes CRLF, LF or CR as one line break.
    bool skip_break() {
        if (at_ >= text_.size() || !is_break(peek())) return false;
        // Steps over the CR of a CRLF first, so that the pair counts as one line.
        if (peek() == '\r' && at_ + 1 < text_.size() && text_[at_ + 1] == '\n') ++at_;
        ++at_;
        ++line_;
        return true;
    }

    // A quoted field from its opening quote to its closing one. Line breaks
    // inside become line feeds, the diary's own line ends.
    Status quoted(std::string& field) {
        // Kept for the failure text: by the time the missing quote is noticed, line_ is at the end
        // of the text.
        std::size_t opened = line_;
        ++at_;
        while (true) {
            if (at_ >= text_.size())
                return std::unexpected(where(name_, opened) + "a quoted field that starts here is never closed.");
            char c = peek();
            if (c == '"') {
                // Two quotes stand for one, so "a""b" reads as a"b; a single one, or one that is
                // the last byte, closes the field.
                if (at_ + 1 < text_.size() && text_[at_ + 1] == '"') {
                    field += '"';
                    at_ += 2;
                    continue;
                }
                ++at_;
                return {};
            }
            if (skip_break()) {
                field += '\n';
                continue;
            }
            field += c;
            ++at_;
        }
    }

    std::string_view text_;
    std::string_view name_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
};

bool needs_quotes(std::string_view text) {
    // front() and back() need a character; an empty field is written as nothing at all.
    if (text.empty()) return false;
    if (text.front() == ' ' || text.back() == ' ') return true;
    return text.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

Result<std::vector<CsvRecord>> read_csv(std::string_view text, std::string_view name) {
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Checked before reading, so the Reader can go byte by byte: in valid UTF-8 a comma, quote or
    // line break byte is that character itself.
    if (!is_valid_utf8(text)) return std::unexpected(where(name, first_bad_line(text)) + "the text is not UTF-8.");
    return Reader(text, name).records();
}

std::string csv_field(std::string_view text) {
    if (!needs_quotes(text)) return std::string(text);
    std::string field = "\"";
    for (char c : text) {
        if (c == '"') field += '"';
        field += c;
    }
    field += '"';
    return field;
}

// No fields give a bare CRLF, which read_csv leaves out as a blank line.
std::string csv_record(std::span<const std::string> fields) {
    std::string record;
    for (std::size_t index = 0; index < fields.size(); ++index) {
        if (index > 0) record += ',';
        record += csv_field(fields[index]);
    }
    record += "\r\n";
    return record;
}

}  // namespace filmwick
