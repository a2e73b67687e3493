// New local posters: names made from titles, never overwriting, written into
// both folders or neither.
#include "diary/poster_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "diary/film_check.h"
#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Accented Latin letters are folded to plain ones, each run of other characters becomes one
// hyphen, and hyphens at the ends are dropped. A title that leaves nothing gets "poster". The long
// title stops after "that" at 58 characters, because "-goes" would make 63 and words are not cut
// in half.
TEST(PosterFiles, StemsAreAsciiLettersDigitsAndHyphensFromTheTitle) {
    struct Case {
        const char* title;
        const char* stem;
    };
    for (const Case& c : {
             Case{"Dune", "dune"},
             Case{"2001: A Space Odyssey", "2001-a-space-odyssey"},
             Case{"Amélie", "amelie"},
             Case{"  --The  Thing!! ", "the-thing"},
             Case{"東京物語", "poster"},
             Case{"", "poster"},
             Case{"../../etc/passwd", "etc-passwd"},
             Case{"Le Fabuleux Destin d'Amélie Poulain, a very long title that goes on and on",
                  "le-fabuleux-destin-d-amelie-poulain-a-very-long-title-that"},
         }) {
        std::string stem = poster_stem(c.title);
        EXPECT_EQ(stem, c.stem) << c.title;
        EXPECT_LE(stem.size(), 60u);
        // Whatever the title holds, the result has to pass the file name check, so the path-like
        // title must lose its dots and slashes.
        EXPECT_TRUE(is_poster_file_name(stem + ".jpg")) << stem;
    }
}

TEST(PosterFiles, WritesBothFoldersUnderANameNeitherFolderHolds) {
    TestDiary world;
    std::string originals = world.private_path() + "/original-images";
    std::string images = world.site + "/images";
    // Only the originals folder holds this name. The second "Dune" must therefore skip dune-2,
    // though it is free among the website images, and take dune-3 in both folders.
    write_file(originals + "/dune-2.jpg", "an old original of a deleted entry");

    auto first = store_new_poster(world.diary, "Dune", "first jpeg");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(*first, "/images/dune.jpg");
    auto second = store_new_poster(world.diary, "Dune", "second jpeg");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, "/images/dune-3.jpg");

    EXPECT_EQ(read_file(originals + "/dune.jpg"), "first jpeg");
    EXPECT_EQ(read_file(images + "/dune.jpg"), "first jpeg");
    EXPECT_EQ(read_file(originals + "/dune-2.jpg"), "an old original of a deleted entry");
    EXPECT_EQ(read_file(images + "/dune-3.jpg"), "second jpeg");
    // The temporary name may not outlast the write.
    EXPECT_FALSE(exists(images + "/dune.jpg.tmp"));
}

TEST(PosterFiles, AFailedWebsiteCopyLeavesNoOriginalBehind) {
    TestDiary world;
    std::filesystem::remove_all(world.site + "/images");
    // A plain file where the folder belongs makes the website copy fail, while the originals
    // folder stays usable.
    write_file(world.site + "/images", "a file where the images folder should be");

    auto stored = store_new_poster(world.diary, "Dune", "jpeg");
    EXPECT_FALSE(stored);
    EXPECT_FALSE(exists(world.private_path() + "/original-images/dune.jpg"));
}

}  // namespace
}  // namespace filmwick::testing
