// Chosen files read out of a ZIP into memory, and the limit that a listed
// size cannot talk its way around.
#include <gtest/gtest.h>

#include <array>

#include "platform/zip_reader.h"
#include "support/temp_folder.h"
#include "support/zip_file.h"

namespace filmwick::testing {
namespace {

using platform::ZipError;

// Every read below passes this list, so an entry such as other.bin is one the reader passes over,
// though its listed size still counts toward the limit.
constexpr std::array<std::string_view, 2> wanted = {"diary.csv", "watched.csv"};

TEST(ZipReader, ReadsOnlyTheNamedFilesAtTheRoot) {
    TempFolder place;
    std::string zip = place / "export.zip";
    // The entries under deleted/ and likes/ end in a wanted name but must not match, so the whole
    // path has to be compared. Matching on the last part alone could put "old" or "liked" in the
    // result.
    write_zip(zip, {{"profile.csv", "p"},
                    {"deleted/diary.csv", "old"},
                    {"watched.csv", "Date,Name\n"},
                    {"likes/watched.csv", "liked"},
                    {"diary.csv", std::string(100000, 'd')}});
    auto read = platform::read_zip_entries(zip, wanted, 1024 * 1024);
    ASSERT_TRUE(read.has_value()) << read.error().text;
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ(read->at("watched.csv"), "Date,Name\n");
    EXPECT_EQ(read->at("diary.csv"), std::string(100000, 'd'));
}

TEST(ZipReader, RefusesWhatWouldUnpackToMoreThanTheLimit) {
    TempFolder place;
    const std::string big(5000, 'x');
    // More than libarchive unpacks at once, so that it arrives in pieces
    // before libarchive itself could notice the wrong size at the end.
    const std::string long_text(300000, 'y');
    struct Case {
        const char* what;
        std::string zip;
        std::uint64_t limit;
        bool refused;
    };
    // With a limit of 12000, two files of 5000 bytes come to 10000 and pass, while three come to
    // 15000 and are refused, although only one of them is wanted. The third case really holds 5001
    // bytes but lists 20001. The last lists 10 bytes for 300000, so its listed size fits under
    // 100000 and only a count of the bytes as they unpack can refuse it.
    const Case cases[] = {
        {"within the limit", zip_bytes({{"watched.csv", big}, {"other.bin", big}}), 12000, false},
        {"listed sizes add up over it", zip_bytes({{"watched.csv", big}, {"other.bin", big}, {"more.bin", big}}), 12000,
         true},
        {"a skipped file listed larger than it is",
         with_listed_size(zip_bytes({{"watched.csv", "a"}, {"other.bin", big}}), 5000, 20000), 12000, true},
        {"a read file listed smaller than it is", with_listed_size(zip_bytes({{"diary.csv", long_text}}), 300000, 10),
         100000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(place / "test.zip", c.zip);
        auto read = platform::read_zip_entries(place / "test.zip", wanted, c.limit);
        if (!c.refused) {
            EXPECT_TRUE(read.has_value()) << read.error().text;
        } else {
            // Calling error() on a result that holds a value is undefined, so the test has to stop
            // here if the read succeeded.
            ASSERT_FALSE(read.has_value());
            EXPECT_EQ(read.error().kind, ZipError::Kind::too_large) << read.error().text;
        }
    }
}

TEST(ZipReader, TellsWhatIsWrongWithTheFile) {
    TempFolder place;
    std::string whole = zip_bytes({{"watched.csv", std::string(20000, 'w')}});
    write_file(place / "text.zip", "Date,Name\n");
    write_file(place / "empty.zip", "");
    // The first half keeps the signature a ZIP starts with but loses the end of its directory,
    // which comes last. That is why damaged is expected here and not not_a_zip.
    write_file(place / "cut.zip", whole.substr(0, whole.size() / 2));
    write_file(place / "twice.zip", zip_bytes({{"watched.csv", "a"}, {"watched.csv", "b"}}));
    struct Case {
        std::string file;
        ZipError::Kind kind;
        std::string text;
    };
    // Nothing writes gone.zip, which gives the io case. An empty text means the wording is not
    // compared.
    const Case cases[] = {
        {"gone.zip", ZipError::Kind::io, "No such file or directory (os error 2)"},
        {"text.zip", ZipError::Kind::not_a_zip, ""},
        {"empty.zip", ZipError::Kind::not_a_zip, ""},
        {"cut.zip", ZipError::Kind::damaged, ""},
        {"twice.zip", ZipError::Kind::damaged, "watched.csv is in it twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto read = platform::read_zip_entries(place / c.file, wanted, 1024 * 1024);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().kind, c.kind) << read.error().text;
        if (!c.text.empty()) {
            EXPECT_EQ(read.error().text, c.text);
        }
        // Even where the wording is left open, as for cut.zip, a damaged file has to come with
        // some explanation.
        if (c.kind == ZipError::Kind::damaged) {
            EXPECT_FALSE(read.error().text.empty());
        }
    }
}

}  // namespace
}  // namespace filmwick::testing
