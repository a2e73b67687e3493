// The diary-image scheme: which request paths serve which files.
#include "diary/locations.h"
#include "main/poster.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "support/temp_folder.h"

namespace filmwick::testing {
namespace {

// Asks serve_poster for paths on real folders and checks which files it hands out. Each request
// goes through a SharedDiary, takes the website folder from the settings held there and looks for
// the name in its images folder; what it will not serve gets a bare 404. The tests cover names,
// links, changed settings, a broken lock and a file swapped during reading. The check that a path
// lies inside a folder is also tested alone.
TEST(Poster, ServesOnlyPosterNamesThatResolveInsideTheImagesFolder) {
    TestDiary world;
    std::string images = world.site + "/images";
    // The names that must be refused exist as files too, so a 404 for them comes from the name and
    // not from an absent file.
    for (const char* name : {"a.jpg", "a.JPG", "a.jpeg", "a b.jpg", "a%20b.jpg", ".jpg", "sub/a.jpg"})
        write_file(images + "/" + name, std::string("bytes of ") + name);
    write_file(world.root / "outside.jpg", "secret");
    std::filesystem::create_symlink(world.root / "outside.jpg", images + "/out.jpg");
    // A relative target is resolved from the link's own folder, so this one points to the a.jpg
    // beside it.
    std::filesystem::create_symlink("a.jpg", images + "/alias.jpg");
    std::filesystem::create_symlink(".", images + "/here.jpg");
    ::mkfifo((images + "/pipe.jpg").c_str(), 0600);
    SharedDiary shared(world.diary);

    struct Case {
        const char* path;
        const char* body;  // nullptr: 404
    };
    // Leading slashes do not count, so the first three paths name the same file. Then only a plain
    // name ending in lower-case .jpg with something before the ending is served. "/pipe.jpg" has a
    // good name but is a FIFO, where an ordinary open for reading would wait for a writer, so the
    // request must answer without hanging.
    for (const Case& c : {
             Case{"/a.jpg", "bytes of a.jpg"},
             Case{"//a.jpg", "bytes of a.jpg"},
             Case{"a.jpg", "bytes of a.jpg"},
             // A link is never followed, even to a poster beside it.
             Case{"/alias.jpg", nullptr},
             Case{"/sub/a.jpg", nullptr},
             Case{"/a.JPG", nullptr},
             Case{"/.jpg", nullptr},
             Case{"/a.jpeg", nullptr},
             Case{"/a b.jpg", nullptr},
             Case{"/a%20b.jpg", nullptr},
             Case{"/out.jpg", nullptr},
             Case{"/here.jpg", nullptr},
             Case{"/pipe.jpg", nullptr},
             Case{"/missing.jpg", nullptr},
             Case{"/../outside.jpg", nullptr},
             Case{"/", nullptr},
             Case{"", nullptr},
         }) {
        WebAnswer answer = serve_poster(shared, c.path);
        if (c.body) {
            EXPECT_EQ(answer.status, 200) << c.path;
            EXPECT_EQ(answer.body, c.body) << c.path;
            EXPECT_EQ(answer.content_type, "image/jpeg") << c.path;
            // no-store keeps the webview from caching a poster, so a replaced file is read afresh
            // at the next request.
            EXPECT_EQ(answer.headers, (std::vector<std::pair<std::string, std::string>>{
                                          {"Content-Type", "image/jpeg"}, {"Cache-Control", "no-store"}}))
                << c.path;
        } else {
            // Refused names and absent files get the same empty answer, without headers or type.
            EXPECT_EQ(answer.status, 404) << c.path;
            EXPECT_EQ(answer.body, "") << c.path;
            EXPECT_TRUE(answer.headers.empty()) << c.path;
            EXPECT_TRUE(answer.content_type.empty()) << c.path;
        }
    }
}

TEST(Poster, AnswersNotFoundWithoutAnImagesFolderOrWhenItIsALinkToElsewhereThatVanished) {
    TestDiary world;
    std::filesystem::remove_all(world.site + "/images");
    SharedDiary shared(world.diary);
    EXPECT_EQ(serve_poster(shared, "/a.jpg").status, 404);

    // A linked images folder is followed as a whole; its files are inside it.
    write_file(world.root / "elsewhere/a.jpg", "linked");
    // Unlike a link in place of a poster, a link in place of the whole images folder is accepted.
    std::filesystem::create_directory_symlink(world.root / "elsewhere", world.site + "/images");
    EXPECT_EQ(serve_poster(shared, "/a.jpg").body, "linked");
    // The link is still there but now leads nowhere, which must end in a 404 as well.
    std::filesystem::remove_all(world.root / "elsewhere");
    EXPECT_EQ(serve_poster(shared, "/a.jpg").status, 404);
}

TEST(Poster, ServesFromTheWebsiteFolderOfTheSettingsAsTheyAreAtEachRequest) {
    TestDiary world;
    write_file(world.site + "/images/a.jpg", "first");
    write_file(world.root / "other/images/a.jpg", "second");
    SharedDiary shared(world.diary);
    EXPECT_EQ(serve_poster(shared, "/a.jpg").body, "first");
    // The settings are changed through the same SharedDiary that serves the posters, so the next
    // request must see the new folder without anything being created again.
    shared.with_diary([&](Diary& diary) { return diary.settings.website_folder = world.root / "other"; });
    EXPECT_EQ(serve_poster(shared, "/a.jpg").body, "second");
}

TEST(Poster, ABrokenLockServesNothingFromThenOn) {
    TestDiary world;
    write_file(world.site + "/images/a.jpg", "bytes");
    SharedDiary shared(world.diary);
    // The return type is written out because a body that only throws would be taken as returning
    // void.
    EXPECT_FALSE(shared.with_diary([](Diary&) -> int { throw std::runtime_error("fault while holding the lock"); }));
    // The poster exists and its name is good, so this 404 comes from the broken lock alone.
    EXPECT_EQ(serve_poster(shared, "/a.jpg").status, 404);
    EXPECT_FALSE(shared.with_diary([](Diary&) { return 1; }));
}

TEST(Poster, LiesInsideComparesWholeNames) {
    struct Case {
        const char* path;
        const char* folder;
        bool inside;
    };
    // "/site/images-old" begins with the same letters as the folder but is another name, so the
    // match must end at a slash. A folder is not inside itself, and "/" already ends in the slash
    // that other folders need added.
    for (const Case& c : {
             Case{"/site/images/a.jpg", "/site/images", true},
             Case{"/site/images/a.jpg", "/site/images/", true},
             Case{"/site/images", "/site/images", false},
             Case{"/site/images-old/a.jpg", "/site/images", false},
             Case{"/site/imagesa.jpg", "/site/images", false},
             Case{"/site/a.jpg", "/site/images", false},
             Case{"/a.jpg", "/", true},
             Case{"/", "/", false},
         }) {
        EXPECT_EQ(lies_inside(c.path, c.folder), c.inside) << c.path << " in " << c.folder;
    }
}

// A local process swaps a poster for a link to a file outside while the
// editor reads it again and again: no read may ever serve the outside file.
TEST(Poster, SwappingAPosterForALinkNeverServesTheFileOutside) {
    TestDiary world;
    std::string images = world.site + "/images";
    write_file(world.root / "secret", "secret");
    write_file(images + "/poster.jpg", "poster");
    // Both temporary names lie in the images folder, so each rename stays on one file system and
    // replaces poster.jpg in a single step.
    std::string link = images + "/link.tmp";
    std::string file = images + "/file.tmp";
    SharedDiary shared(world.diary);
    std::atomic<bool> done{false};
    std::thread swapper([&] {
        // Takes the errors of the file calls, since an exception leaving the thread would end the
        // whole test program.
        std::error_code ignored;
        while (!done) {
            std::filesystem::create_symlink(world.root / "secret", link, ignored);
            std::filesystem::rename(link, images + "/poster.jpg", ignored);
            write_file(file, "poster");
            std::filesystem::rename(file, images + "/poster.jpg", ignored);
        }
    });
    int served = 0;
    int outside = 0;
    // The many rounds give the swap a chance to fall between any two steps of a read. A 404 is a
    // fair answer while the link is in place.
    for (int read = 0; read < 20000; ++read) {
        WebAnswer answer = serve_poster(shared, "/poster.jpg");
        if (answer.status == 200) ++served;
        if (answer.body == "secret") ++outside;
    }
    // Must be set before join, or the swapper would loop on and join would never return.
    done = true;
    swapper.join();
    EXPECT_EQ(outside, 0);
    // Without this, a run in which every read gave 404 would pass and prove nothing.
    EXPECT_GT(served, 0);
}

}  // namespace
}  // namespace filmwick::testing
