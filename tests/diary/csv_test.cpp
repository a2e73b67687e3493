// The CSV reader and writer on the hard cases of the format.
#include <gtest/gtest.h>

#include "diary/csv.h"

namespace filmwick {
namespace {

using Fields = std::vector<std::string>;

// Uses EXPECT because ASSERT needs a function that returns void. After a failed read it therefore
// goes on, and the check on records keeps it from using a result that is not there.
std::vector<Fields> fields_of(std::string_view text) {
    auto records = read_csv(text, "test.csv");
    EXPECT_TRUE(records.has_value()) << records.error();
    std::vector<Fields> all;
    if (records)
        for (const auto& record : *records) all.push_back(record.fields);
    return all;
}

TEST(CsvReading, TakesQuotedFieldsLineEndsAndTheByteOrderMark) {
    struct Case {
        std::string_view text;
        std::vector<Fields> expected;
    };
    // Line ends inside quotes all become a plain newline, whichever form they had. A blank line
    // gives no record, but a line holding just an empty pair of quotes gives one with a single
    // empty field.
    const Case cases[] = {
        {"a,b\n1,2\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r\n1,2\r\n", {{"a", "b"}, {"1", "2"}}},
        {"a,b\r1,2", {{"a", "b"}, {"1", "2"}}},
        {"\xEF\xBB\xBFName,Year\nHeat,1995", {{"Name", "Year"}, {"Heat", "1995"}}},
        {"\"Paris, Texas\",1984\n", {{"Paris, Texas", "1984"}}},
        {"\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}},
        {"\"one\r\ntwo\nthree\rfour\",x\n", {{"one\ntwo\nthree\nfour", "x"}}},
        {"a,,\n", {{"a", "", ""}}},
        {"\"\"\n", {{""}}},
        {"a\n\n\r\nb\n", {{"a"}, {"b"}}},
        {"", {}},
        // What sloppy writers produce is read as Python's csv module reads it.
        {"\"abc\"def,x\n", {{"abcdef", "x"}}},
        {"ab\"c,x\n", {{"ab\"c", "x"}}},
        {"caf\xC3\xA9,\xF0\x9F\x8E\xAC\n", {{"caf\xC3\xA9", "\xF0\x9F\x8E\xAC"}}},
    };
    // PrintToString shows line ends and other control characters as escapes, so a failing case can
    // be recognised.
    for (const auto& [text, expected] : cases) EXPECT_EQ(fields_of(text), expected) << testing::PrintToString(text);
}

TEST(CsvReading, NamesTheLineOnWhichEachRecordStarts) {
    auto records = read_csv("h\r\n\"two\nlines\"\r\n\r\nlast\r\n", "x.csv");
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 3u);
    EXPECT_EQ((*records)[0].line, 1u);
    EXPECT_EQ((*records)[1].line, 2u);
    EXPECT_EQ((*records)[2].line, 5u);
}

TEST(CsvReading, RefusesAnUnclosedQuoteAndTextThatIsNotUtf8) {
    auto unclosed = read_csv("Name\nHeat\n\"Paris, Texas\n1984\n", "diary.csv");
    ASSERT_FALSE(unclosed.has_value());
    EXPECT_EQ(unclosed.error(), "diary.csv, line 3: a quoted field that starts here is never closed.");

    // In UTF-8 the byte E9 begins a sequence of three, and the newline after it cannot continue
    // one.
    auto latin1 = read_csv("Name\nHeat\nCaf\xE9\n", "watched.csv");
    ASSERT_FALSE(latin1.has_value());
    EXPECT_EQ(latin1.error(), "watched.csv, line 3: the text is not UTF-8.");
}

TEST(CsvWriting, QuotesOnlyWhatNeedsItAndReadsBackTheSame) {
    EXPECT_EQ(csv_field("Heat"), "Heat");
    EXPECT_EQ(csv_field(""), "");
    EXPECT_EQ(csv_field("Paris, Texas"), "\"Paris, Texas\"");
    EXPECT_EQ(csv_field("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csv_field("two\nlines"), "\"two\nlines\"");
    // A leading space gets quotes as well, though no comma, quote or line end is present.
    EXPECT_EQ(csv_field(" padded"), "\" padded\"");

    const Fields fields = {"Paris, Texas", "", "say \"hi\"", "two\nlines", "caf\xC3\xA9", " x "};
    std::string text = csv_record(fields);
    EXPECT_TRUE(text.ends_with("\r\n"));
    // The record is written twice to show that its line end separates it from the next, while the
    // newline inside a field does not.
    EXPECT_EQ(fields_of(text + csv_record(fields)), (std::vector<Fields>{fields, fields}));
}

}  // namespace
}  // namespace filmwick
