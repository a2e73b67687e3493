// Comma-separated text in the common form (RFC 4180): fields quoted when they
// hold a comma, a quote or a line break, quotes inside doubled. Read leniently
// enough for what spreadsheets and web services write, written strictly.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "diary/json.h"

namespace filmwick {

// One record and the line of the text on which it starts (from 1), so that
// a failure further on can name it.
struct CsvRecord {
    std::size_t line = 0;
    std::vector<std::string> fields;
};

// The records of UTF-8 text: a leading byte-order mark is skipped, records
// end with CRLF, LF or CR, blank lines are left out. Text after a closing
// quote is kept as it stands. The name is the file the text came from: every
// failure text begins with it and the line.
Result<std::vector<CsvRecord>> read_csv(std::string_view text, std::string_view name);

// One field as written: in quotes, with quotes doubled, when it holds a
// comma, a quote or a line break, or begins or ends with a space.
std::string csv_field(std::string_view text);

// The fields joined with "," and ended with CRLF.
std::string csv_record(std::span<const std::string> fields);

}  // namespace filmwick
