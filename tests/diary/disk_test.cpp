/*
 * Checks the diary's disk functions mostly against real files in a temporary folder made for each
 * test: reading with a fallback, replacing files whole, skipping writes that change nothing,
 * writing from a second thread and clearing leftovers. Failures come back as values, and many
 * tests compare their exact text, so a changed wording breaks them. Links serve as probes: a hard
 * link count tells a file left alone from one replaced, and an untouched link target shows that
 * nothing was written through the link. Where a ScopedFileSystem is in force, the same functions
 * work on a FaultDisk instead of the real disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <vector>

#include "diary/disk.h"
#include "platform/file_system.h"
#include "support/fault_disk.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::TempFolder;

// The fallback stands in for a file that is not there, also when the folder above it is missing. A
// file that exists but cannot be used gives an error, so a damaged diary is not taken for an empty
// one.
TEST(ReadJsonFile, MissingFileGivesTheDefaultOtherFailuresTheirText) {
    TempFolder folder;
    Json fallback = {{"default", true}};
    EXPECT_EQ(*read_json_file(folder / "none.json", fallback), fallback);
    EXPECT_EQ(*read_json_file(folder / "no/such/folder.json", fallback), fallback);

    // Both byte order marks are skipped, as are the blank before the object and the line end after
    // it.
    testing::write_file(folder / "bom.json", "\xEF\xBB\xBF\xEF\xBB\xBF {\"a\": 1} \n");
    EXPECT_EQ(read_json_file(folder / "bom.json", nullptr)->at("a"), 1);

    // A lone E9 byte begins a three-byte sequence in UTF-8, but a quote follows it. The answer is
    // the encoding's own text, not a parse error.
    testing::write_file(folder / "latin1.json", "{\"a\": \"caf\xE9\"}");
    EXPECT_EQ(read_json_file(folder / "latin1.json", nullptr).error(), not_utf8_text);

    testing::write_file(folder / "bad.json", "{\"a\": 1,\n}");
    EXPECT_TRUE(read_json_file(folder / "bad.json", nullptr).error().starts_with("parse error at line 2, column 1"));

    // A folder does exist, so this is a failure and not a case for the fallback.
    EXPECT_EQ(read_json_file(folder.path(), nullptr).error(), "Is a directory (os error 21)");
}

// A pipe, or a link to a device that never ends, at a diary file's name is
// refused at once: reading it would wait for a writer forever or fill the
// memory.
TEST(ReadDiaryFiles, OnlyARegularFileIsRead) {
    TempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder / "zero");
    for (const char* name : {"pipe", "zero"}) {
        SCOPED_TRACE(name);
        std::string path = folder / name;
        EXPECT_EQ(read_text_file(path).error(), "Invalid argument (os error 22)");
        EXPECT_EQ(read_json_file(path, nullptr).error(), "Invalid argument (os error 22)");
        // The refusal is already made when the platform layer opens the file. EINVAL is the 22 in
        // the texts above.
        auto reader = platform::files().open_to_read(path);
        ASSERT_FALSE(reader.has_value());
        EXPECT_EQ(reader.error().code, EINVAL);
    }
}

TEST(WriteFileAtomic, ReplacesWholeFilesAndCreatesFolders) {
    TempFolder folder;
    // Neither a nor b exists yet: the first write makes both folders, and the second finds a file
    // to replace.
    std::string target = folder / "a/b/films.js";
    ASSERT_TRUE(write_file_atomic(target, "old").has_value());
    ASSERT_TRUE(write_file_atomic(target, "new").has_value());
    EXPECT_EQ(testing::read_file(target), "new");
    EXPECT_FALSE(testing::exists(target + ".tmp"));

    // A leftover temporary file of an earlier failure is truncated and reused.
    testing::write_file(target + ".tmp", "a much longer leftover");
    // The leftover has 22 bytes and the new text one, so any byte kept from the old file would
    // show in the comparison.
    ASSERT_TRUE(write_file_atomic(target, "x").has_value());
    EXPECT_EQ(testing::read_file(target), "x");

    // Bytes made a piece at a time land whole and in order.
    ASSERT_TRUE(write_file_atomic(target, [](const std::function<void(std::string_view)>& put) {
                    // The empty piece in the middle adds nothing and must not be taken for the
                    // end.
                    for (std::string_view piece : {"one ", "", "two ", "three"}) put(piece);
                }).has_value());
    EXPECT_EQ(testing::read_file(target), "one two three");
    EXPECT_FALSE(testing::exists(target + ".tmp"));

    // A file system that writes only whole texts gets the pieces joined.
    testing::FaultDisk disk;
    // Declared after disk and so destroyed before it: the disk outlives its use as the current
    // file system. The paths below are on that disk, not on the real one.
    platform::ScopedFileSystem scope(disk);
    ASSERT_TRUE(write_file_atomic("/out/r.json", [](const std::function<void(std::string_view)>& put) {
                    put("{");
                    put("}");
                }).has_value());
    EXPECT_EQ(disk.read_file("/out/r.json"), "{}");
}

TEST(WriteFileAtomic, RefusesPathsWithoutAFileName) {
    // "/tmp/" names a folder that exists, but nothing follows the last slash, so there is no file
    // to write.
    for (const char* path : {"", "/", "/tmp/"}) EXPECT_EQ(write_file_atomic(path, "x").error(), "Invalid file path");
    TempFolder folder;
    testing::write_file(folder / "file", "");
    // A regular file stands where a folder is needed, and the error of making that folder is
    // passed on.
    EXPECT_EQ(write_file_atomic(folder / "file/inside", "x").error(), "File exists (os error 17)");
}

TEST(WriteFileAtomic, LinksAtTheTemporaryOrTheTargetNameAreReplacedNotFollowed) {
    // Four rounds, each in a fresh folder: the link sits at the temporary or at the target name,
    // with or without a file behind it.
    for (bool at_temporary : {true, false}) {
        for (bool dangling : {false, true}) {
            std::string label = std::string(at_temporary ? "temporary" : "target") + (dangling ? ", dangling" : "");
            TempFolder folder;
            std::string victim = folder / "victim";
            if (!dangling) testing::write_file(victim, "untouched");
            std::string target = folder / "site/films.js";
            std::filesystem::create_directories(folder / "site");
            std::filesystem::create_symlink(victim, at_temporary ? target + ".tmp" : target);
            ASSERT_TRUE(write_file_atomic(target, "new").has_value()) << label;
            // Writing through a dangling link would create the victim, so "<missing>" proves as
            // much here as "untouched" does in the other rounds.
            EXPECT_EQ(testing::read_file(victim), dangling ? "<missing>" : "untouched") << label;
            // Reading the target would also give "new" if the bytes had gone through the link, so
            // the link itself must be seen to be gone.
            EXPECT_FALSE(std::filesystem::is_symlink(target)) << label;
            EXPECT_EQ(testing::read_file(target), "new") << label;
            EXPECT_FALSE(testing::exists(target + ".tmp")) << label;
        }
    }
}

TEST(WriteFileIfChanged, LeavesAFileWithTheSameBytesAndReplacesAnythingElse) {
    TempFolder folder;
    std::string same = folder / "same.txt", other = folder / "other.txt", link = folder / "link.txt";
    std::string victim = folder / "victim.txt";
    testing::write_file(same, "content");
    testing::write_file(other, "old");
    // The victim already holds the bytes to be written. A comparison that followed the link would
    // find them equal and leave the link in place.
    testing::write_file(victim, "content");
    std::filesystem::create_symlink(victim, link);
    auto names = [](const std::string& path) { return std::filesystem::hard_link_count(path); };
    // A replacement puts a new file with a single name at the path, while the alias keeps the old
    // one. A count of 2 afterwards therefore means that the file was not replaced.
    std::filesystem::create_hard_link(same, folder / "same-alias.txt");

    for (const std::string& path : {same, other, link}) ASSERT_TRUE(write_file_if_changed(path, "content").has_value());
    // Left as it was: still the one file that has a second name.
    EXPECT_EQ(names(same), 2u);
    EXPECT_EQ(testing::read_file(other), "content");
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testing::read_file(link), "content");
    EXPECT_EQ(testing::read_file(victim), "content");
    EXPECT_TRUE(write_file_if_changed(folder / "new/made.txt", "x").has_value());
    EXPECT_EQ(testing::read_file(folder / "new/made.txt"), "x");
    // A pipe planted at the name is replaced without waiting for a writer.
    std::string pipe = folder / "pipe.txt";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_TRUE(write_file_if_changed(pipe, "content").has_value());
    EXPECT_TRUE(std::filesystem::is_regular_file(pipe));
    EXPECT_EQ(testing::read_file(pipe), "content");
    EXPECT_EQ(write_file_if_changed(folder / "dir/", "x").error(), "Invalid file path");
}

// Pieces made for a file, as the maker would hand them out; counts the
// pieces taken and stops where put wants no more.
struct Maker {
    std::vector<std::string> pieces;
    // Runs on over repeated calls, so a comparison and the writing after it add up here.
    int made = 0;
    void operator()(const std::function<bool(std::string_view)>& put) {
        for (const std::string& piece : pieces) {
            // Counted before put answers, so the piece at which put stops is included.
            ++made;
            if (!put(piece)) return;
        }
    }
};

TEST(WriteFileIfChanged, PiecesAreComparedAsTheyComeAndWrittenOnlyWhenTheyDiffer) {
    TempFolder folder;
    struct Case {
        std::string held;
        std::vector<std::string> pieces;
        bool left;   // the file stays as it was
        int compared;  // pieces made before the comparison ended
    };
    const std::string big(300000, 'x');
    // The file "one two" matches "one " but is too short for "two ", so the comparison ends at
    // piece 2 and all three are then made again: 5 in total. With "one two three four" all three
    // pieces match and only the file's remaining " four" tells the difference, giving 3 + 3 = 6.
    for (const Case& c : {
             Case{"one two three", {"one ", "", "two ", "three"}, true, 4},
             Case{big + "end", {big, "end"}, true, 2},
             Case{"ONE two three", {"one ", "two ", "three"}, false, 1},
             Case{"one two", {"one ", "two ", "three"}, false, 2},
             Case{"one two three four", {"one ", "two ", "three"}, false, 3},
             Case{"", {}, true, 0},
             Case{"", {"x"}, false, 1},
         }) {
        std::string path = folder / "page.html";
        testing::write_file(path, c.held);
        // The alias of the round before may still belong to a file since replaced, and a hard link
        // cannot be made at a name that is taken. In the first round there is nothing to remove,
        // which is no error.
        std::filesystem::remove(folder / "alias.html");
        std::filesystem::create_hard_link(path, folder / "alias.html");
        Maker maker{c.pieces};
        // Passed by reference, because a copy would do the counting and leave this maker at 0.
        ASSERT_TRUE(write_file_if_changed(path, std::ref(maker)).has_value());
        std::string joined;
        for (const std::string& piece : c.pieces) joined += piece;
        EXPECT_EQ(testing::read_file(path), joined);
        EXPECT_EQ(std::filesystem::hard_link_count(path), c.left ? 2u : 1u) << c.held;
        // Compared until the first difference, then made once more whole.
        EXPECT_EQ(maker.made, c.compared + (c.left ? 0 : static_cast<int>(c.pieces.size()))) << c.held;
    }
    // A link at the name is replaced, never written through.
    std::string victim = folder / "victim.html", link = folder / "link.html";
    testing::write_file(victim, "same");
    std::filesystem::create_symlink(victim, link);
    ASSERT_TRUE(write_file_if_changed(link, Maker{{"sa", "me"}}).has_value());
    EXPECT_FALSE(std::filesystem::is_symlink(link));
    EXPECT_EQ(testing::read_file(link), "same");

    // A file system without a comparison of its own compares the whole file.
    testing::FaultDisk disk;
    platform::ScopedFileSystem scope(disk);
    ASSERT_TRUE(write_file_atomic("/site/page.html", "ab").has_value());
    // Taken after the first write, so that the difference below belongs to the unchanged write
    // alone.
    int before = disk.operations();
    ASSERT_TRUE(write_file_if_changed("/site/page.html", Maker{{"a", "b"}}).has_value());
    EXPECT_EQ(disk.operations(), before + 1);  // only the folder's flush
    ASSERT_TRUE(write_file_if_changed("/site/page.html", Maker{{"a", "c"}}).has_value());
    EXPECT_EQ(disk.read_file("/site/page.html"), "ac");
}

// Bytes written on a thread of their own reach the file in the order they
// came, whether copied or handed over, and a failure of the file is the
// finish's answer.
TEST(WritingBeside, WritesEveryPieceInOrderAndAnswersTheFilesFailure) {
    testing::TempFolder folder;
    std::string path = folder / "answer.json";
    auto opened = platform::files().open_to_write(path);
    ASSERT_TRUE(opened.has_value());
    // The open file now belongs to beside, and opened is not used again.
    platform::WritingBeside beside(std::move(*opened));
    std::string expected;
    for (int piece = 0; piece < 200; ++piece) {
        // Lengths run from 1 byte (piece 0 is just "|") to nearly 5000, and the letter changes
        // with each piece, so lost or swapped pieces show in the joined text.
        std::string text = std::string(static_cast<std::size_t>(piece * 97 % 5000), static_cast<char>('a' + piece % 26)) + "|";
        expected += text;
        // Every third piece goes as a view of text, which is gone at the end of this round, so its
        // bytes must have been copied by then. The others are handed over by move.
        if (piece % 3 == 0) {
            beside.write(std::string_view(text));
            continue;
        }
        std::string room = beside.room();
        // A string with bytes left over from an earlier piece would put them into the file twice.
        EXPECT_TRUE(room.empty());
        room += text;
        beside.write(std::move(room));
    }
    // The finish in two steps; the file is read only after the second has answered.
    beside.begin_finish();
    EXPECT_TRUE(beside.end_finish().has_value());
    EXPECT_EQ(testing::read_file(path), expected);

    // A file that cannot take the bytes: the finish says so.
    struct RefusingWriter final : platform::FileWriter {
        // A write has no result to return, so the refusal is remembered until finish can report
        // it.
        void write(std::string_view bytes) override { refused = refused || !bytes.empty(); }
        platform::IoResult<void> finish() override {
            if (refused) return std::unexpected(platform::io_error(ENOSPC));
            return {};
        }
        bool refused = false;
    };
    platform::WritingBeside failing(std::make_unique<RefusingWriter>());
    failing.write(std::string(1 << 16, 'x'));
    auto finished = failing.finish();
    ASSERT_FALSE(finished.has_value());
    EXPECT_EQ(finished.error().code, ENOSPC);
}

// Dropping a file's cached pages is only advice to the system: the file
// keeps its bytes, and a link, a folder or nothing at the name is let be.
TEST(DropCachedPages, LeavesEveryFileAsItIs) {
    TempFolder folder;
    std::string bytes(3 << 20, 'x');
    testing::write_file(folder / "answer.json", bytes);
    testing::write_file(folder / "target.json", "target");
    std::filesystem::create_symlink(folder / "target.json", folder / "link.json");
    std::filesystem::create_directory(folder / "folder");
    // A regular file, a link, a folder and a missing name: the call gives no answer to check, so
    // the test looks at what is on the disk afterwards.
    for (const char* name : {"answer.json", "link.json", "folder", "none.json"})
        platform::files().drop_cached_pages(folder / name);
    EXPECT_EQ(testing::read_file(folder / "answer.json"), bytes);
    EXPECT_EQ(testing::read_file(folder / "target.json"), "target");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.json"));
}

TEST(ReadRequestFile, RefusesMoreThanTheLimitBeforeReading) {
    TempFolder folder;
    std::string limit_text = "The request file is larger than 16 MB.";
    // Exactly the limit is still accepted, and one byte more is refused. Blanks will do as
    // content, since the request is returned as text and not parsed here.
    testing::write_file(folder / "at.json", std::string(max_request_bytes, ' '));
    testing::write_file(folder / "over.json", std::string(max_request_bytes + 1, ' '));
    EXPECT_EQ(read_request_file(folder / "at.json")->size(), max_request_bytes);
    EXPECT_EQ(read_request_file(folder / "over.json").error(), limit_text);
}

TEST(LeftoverTemporaryFiles, OnlyTheWrittenNamesAreRemovedAndLinksAreNotFollowed) {
    TempFolder folder;
    std::string victim = folder / "victim";
    testing::write_file(victim, "untouched");
    std::string site = folder / "site";
    // Two of these go: films.js.tmp and index.html.tmp. The function below refuses "notes.txt",
    // "draft" and the empty name, and films.js lacks the ending.
    for (const char* name : {"films.js.tmp", "index.html.tmp", "notes.txt.tmp", "films.js", "draft.tmp", ".tmp"})
        testing::write_file(site + "/" + name, "x");
    std::filesystem::create_symlink(victim, site + "/style.css.tmp");
    // Its name is accepted, but it is a folder, so it stays.
    std::filesystem::create_directories(site + "/site.js.tmp");
    // Asked about the name without its ".tmp".
    remove_leftover_temporary_files(site, [](std::string_view name) {
        return name == "films.js" || name == "index.html" || name == "style.css" || name == "site.js";
    });
    // A set, because a folder lists its entries in no fixed order.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(site)) left.insert(entry.path().filename());
    EXPECT_EQ(left, (std::set<std::string>{"notes.txt.tmp", "films.js", "draft.tmp", ".tmp", "site.js.tmp"}));
    EXPECT_EQ(testing::read_file(victim), "untouched");
    // A missing folder is nothing to clean.
    remove_leftover_temporary_files(folder / "none", [](std::string_view) { return true; });
}

TEST(NewId, IdentifiersOfOneProcessNeverCollide) {
    std::set<std::string> ids;
    for (int i = 0; i < 1000; ++i) ids.insert(new_id());
    // The set drops repeated ids, so a single collision would leave 999.
    EXPECT_EQ(ids.size(), 1000u);
    std::string id = new_id();
    EXPECT_TRUE(id.starts_with("film-")) << id;
    // One dash belongs to "film-", so two more divide the rest into three parts.
    EXPECT_EQ(std::count(id.begin(), id.end(), '-'), 3) << id;
}

TEST(Paths, JoinWithExactlyOneSlash) {
    EXPECT_EQ(join_path("/a", "b"), "/a/b");
    EXPECT_EQ(join_path("/a/", "b"), "/a/b");
    EXPECT_EQ(join_path("/", "b"), "/b");
    EXPECT_EQ(parent_folder("/a/b"), "/a");
    // The root is its own slash and not an empty text, and a bare name lies in ".", so both
    // results still name a folder.
    EXPECT_EQ(parent_folder("/a"), "/");
    EXPECT_EQ(parent_folder("a"), ".");
}

}  // namespace
}  // namespace filmwick
