/*
 * Pins how folder paths and settings are checked, and what opening a diary leaves on disk. The
 * first tests hand plain strings to the path helpers and the hash; the settings tests start from a
 * form that passes and spoil one key at a time inside a temporary folder. Error texts are compared
 * in full, so rewording a message breaks a test here. The last tests go through open_diary and
 * read the files back, which holds the stored settings.json to the same rules as a submitted form.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "diary/locations.h"
#include "diary/settings.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::TempFolder;

const std::string separate_text = "Choose a separate website folder outside the application and private data.";

// A ".." at the root has nothing to remove, so "/../a/.." stays at the root, enters a, leaves it
// again and gives "/".
TEST(AbsoluteFolder, RebuildsComponentByComponent) {
    struct Case {
        const char* text;
        const char* folder;  // nullptr: refused
    };
    for (const Case& c : {
             Case{"/home/ann/Docs/../Diary/", "/home/ann/Diary"},
             Case{"//home///ann/./Diary", "/home/ann/Diary"},
             Case{"/..", "/"},
             Case{"/../a/..", "/"},
             Case{"/", "/"},
             Case{"/Home/Ann", "/Home/Ann"},
             Case{"", nullptr},
             Case{"home/ann", nullptr},
             Case{"./ann", nullptr},
             Case{"~/Diary", nullptr},
             Case{"C:\\Diary", nullptr},
         }) {
        auto folder = absolute_folder(c.text);
        // With value_or, a path refused by mistake shows up as "<refused>" in the failure message.
        if (c.folder)
            EXPECT_EQ(folder.value_or("<refused>"), c.folder) << c.text;
        else
            EXPECT_EQ(folder.error(), "Enter a full absolute folder path.") << c.text;
    }
}

// A plain prefix match is not enough: "/home/annie" starts with "/home/ann" but its second name
// differs. The root needs its own care because it already ends in the separator.
TEST(IsSameOrInside, ComparesWholeNamesCaseSensitively) {
    struct Case {
        const char *a, *b;
        bool inside;
    };
    for (const Case& c : {
             Case{"/home/ann", "/home/ann", true},
             Case{"/home/ann/site", "/home/ann", true},
             Case{"/home/annie", "/home/ann", false},
             Case{"/home/ann", "/home/ann/site", false},
             Case{"/home/Ann/site", "/home/ann", false},
             Case{"/anything/at/all", "/", true},
             Case{"/", "/", true},
         })
        EXPECT_EQ(is_same_or_inside(c.a, c.b), c.inside) << c.a << " in " << c.b;
}

TEST(FolderKey, IsTheStartOfTheSha256OfTheFolderText) {
    // The key is 24 of the digest's 64 hex digits, taken over the exact text, so a folder
    // differing only in case gets another key.
    EXPECT_EQ(folder_key("/home/ann/Diary"), platform::sha256_hex("/home/ann/Diary").substr(0, 24));
    EXPECT_NE(folder_key("/home/ann/Diary"), folder_key("/home/ann/diary"));
    EXPECT_EQ(platform::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Empty and longer than one block: a folder path of any length names the
    // same folder it named before.
    EXPECT_EQ(platform::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(platform::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

class Settings : public ::testing::Test {
protected:
    TempFolder root;
    // Built from root, so it must stay declared after it: members are initialised in the order of
    // their declaration.
    std::string home = root / "home";

    // The other three values pass the checks, so an error comes from the folder or from the key a
    // test changes afterwards.
    Json form(const std::string& folder) const {
        return {{"websiteFolder", folder}, {"editorSort", "title"}, {"codePath", ""}, {"author", ""}};
    }
    std::string check(const Json& value) const {
        auto checked = validate_settings(home, value);
        return checked ? "ok" : checked.error();
    }
};

TEST_F(Settings, CheckedFormHasExactlyFourTrimmedKeys) {
    // Once the outer blanks are trimmed, the doubled slash and "x/.." fall away and leave root /
    // "site".
    Json value = form(" " + root.path() + "//site/x/../ ");
    value["codePath"] = "  /usr/bin/code ";
    value["author"] = " Ann ";
    value["extra"] = 1;
    auto checked = validate_settings(home, value);
    ASSERT_TRUE(checked.has_value()) << checked.error();
    // Comparing the whole object also proves that "extra" is gone.
    EXPECT_EQ(settings_json(*checked), (Json{{"author", "Ann"},
                              {"codePath", "/usr/bin/code"},
                              {"editorSort", "title"},
                              {"websiteFolder", root / "site"}}));
}

TEST_F(Settings, EachRuleWithItsText) {
    struct Case {
        const char* key;
        Json value;
        std::string error;
    };
    std::string author_text = "Keep the author name under 80 characters.";
    std::string code_text = "Choose the full path to the code program or leave it blank.";
    // A website folder is refused inside the private home and also as a parent of it, which is why
    // root and "/" fail. The author is counted in characters before trimming: 79 letters and two
    // spaces make 81 and fail, as do 80 letters and one two-byte letter, while 80 pass.
    for (const Case& c : {
             Case{"websiteFolder", "relative/site", "Enter a full absolute folder path."},
             Case{"websiteFolder", "", "Enter a full absolute folder path."},
             Case{"websiteFolder", nullptr, "Enter a full absolute folder path."},
             Case{"websiteFolder", home, separate_text},
             Case{"websiteFolder", home + "/diaries/x", separate_text},
             Case{"websiteFolder", root.path(), separate_text},
             Case{"websiteFolder", "/", separate_text},
             Case{"websiteFolder", FILMWICK_PROJECT_FOLDER "/site", separate_text},
             Case{"editorSort", "Title", "Choose a valid editor sort."},
             Case{"editorSort", nullptr, "Choose a valid editor sort."},
             Case{"editorSort", "best-liked", "ok"},
             Case{"codePath", "code", code_text},
             Case{"codePath", "/usr/bin/Code", code_text},
             Case{"codePath", "/usr/bin/code/", code_text},
             Case{"codePath", "/opt/vscode/bin/code", "ok"},
             Case{"codePath", nullptr, "ok"},
             Case{"author", std::string(80, 'a'), "ok"},
             Case{"author", std::string(79, 'a') + "  ", author_text},
             Case{"author", std::string(80, 'a') + "\xC3\xA9", author_text},
             Case{"author", nullptr, author_text},
             Case{"author", 5, author_text},
         }) {
        Json value = form(root / "site");
        // A null in the table means the key is left out, not sent as null. A missing codePath
        // passes; the other three keys are required.
        if (c.value.is_null())
            value.erase(c.key);
        else
            value[c.key] = c.value;
        EXPECT_EQ(check(value), c.error) << c.key << "=" << c.value.dump();
    }
}

TEST_F(Settings, ResolvesLinksBeforeComparing) {
    std::filesystem::create_directories(home);
    // The text of alias/site lies outside home, so a comparison of unresolved paths would accept
    // it.
    std::filesystem::create_symlink(home, root / "alias");
    EXPECT_EQ(check(form(root / "alias/site")), separate_text);
}

TEST(OpenDiary, FirstStartCreatesEverythingAndRewritesSettings) {
    TempFolder root;
    auto diary = open_diary(root / "home", root / "site");
    ASSERT_TRUE(diary.has_value()) << diary.error();
    // The file is compared byte for byte: keys in alphabetical order, two blanks of indent and no
    // newline at the end.
    EXPECT_EQ(testing::read_file(root / "home/settings.json"),
              "{\n  \"author\": \"\",\n  \"codePath\": \"\",\n  \"editorSort\": \"needs-note\",\n  \"websiteFolder\": \"" +
                  root / "site" + "\"\n}");
    EXPECT_EQ(testing::read_file(root / "site/films.js"), "window.FILMS = [];\n");
    std::string history = private_folder(*diary) + "/history.json";
    EXPECT_EQ(testing::read_file(history), "{\n  \"recommendations\": []\n}");
    EXPECT_TRUE(std::filesystem::is_directory(root / "site/images"));
    EXPECT_TRUE(history.starts_with(root / "home/diaries/"));
    EXPECT_FALSE(diary->website_error.has_value());
}

TEST(OpenDiary, SettingsFileIsCheckedNotMerged) {
    TempFolder root;
    std::string settings = root / "home/settings.json";
    testing::write_file(settings, "{\"websiteFolder\": \"" + root / "site" +
                                      "\", \"editorSort\": \"title\", \"codePath\": \"\", \"author\": \"\", \"old\": 1}");
    // The folder stored in the file wins over the second argument, so "elsewhere" is not even
    // created.
    ASSERT_TRUE(open_diary(root / "home", root / "elsewhere").has_value());
    EXPECT_EQ(testing::read_file(settings).find("\"old\""), std::string::npos) << testing::read_file(settings);
    EXPECT_FALSE(testing::exists(root / "elsewhere"));

    // codePath is missing here too, but it may be, so the complaint is about the author. A default
    // is not filled in for it.
    testing::write_file(settings, "{\"websiteFolder\": \"" + root / "site" + "\", \"editorSort\": \"title\"}");
    EXPECT_EQ(open_diary(root / "home", root / "site").error(), "Keep the author name under 80 characters.");
    testing::write_file(settings, "{");
    EXPECT_TRUE(open_diary(root / "home", root / "site").error().starts_with("parse error at line 1, column 2"));
}

}  // namespace
}  // namespace filmwick
