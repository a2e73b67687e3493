// The website page check on a real diary in a temporary folder: any bytes
// at index.html get an answer, never a crash, and the check finds the page
// built only when the bytes are exactly the page the builder writes for the
// diary's films. Posters named then are those of the films, in page order.
// The page with one film more is made only from that page, and is then the
// builder's own page of the films with the new one.
//
// The input is the page itself. The diary, made once per process, has every
// kind of card: posters local, on the web and none, years and none, the five
// characters HTML escapes, letters beyond ASCII, equal titles and cards alike
// under two feelings.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "diary/archive.h"
#include "diary/journal.h"
#include "diary/settings.h"
#include "diary/website_builder.h"
#include "fuzz_support.h"

using namespace filmwick;
namespace fs = std::filesystem;

namespace {

Json film(const std::string& id, const std::string& title, const std::string& feeling, Json extra) {
    Json entry = {{"id", id}, {"title", title}, {"type", "film"}, {"feeling", feeling}, {"note", ""}};
    entry.update(extra);
    return entry;
}

Json stored_diary() {
    Json archive = empty_archive();
    archive["films"] = Json::array({
        film("a", "Fish & <Chips> 'q' \"d\"", "loved",
             {{"image", "https://x.example/p.jpg?a=1&b=2"}, {"year", 1999}, {"note", "quiet\nnight & day"}}),
        film("b", "Alpha", "liked", {{"image", "/images/p1.jpg"}}),
        film("c", "alpha", "liked", {{"image", "/images/p2.jpg"}, {"year", 2001}}),
        film("d", "Twin", "mixed", {{"note", "same"}}),
        film("e", "Twin", "unrated", {{"note", "same"}}),
        film("f", "Twin", "mixed", {{"note", "other"}}),
        film("g", "\u00c9clair", "not-for-me", {{"note", "\u2615"}}),
    });
    return archive;
}

// The film added: its card goes among cards alike in all but the note.
Json new_film() { return film("h", "Twin", "mixed", {{"note", "new"}, {"image", "/images/p9.jpg"}}); }

std::string read_plain_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_plain_file(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) fuzz::broken("the sandbox can be written", path.string());
}

class Sandbox {
public:
    Sandbox() {
        std::string pattern = (fs::temp_directory_path() / "filmwick-fuzz-page-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) fuzz::broken("a temporary folder can be made", pattern);
        root_ = pattern;
        auto opened = open_diary((root_ / "home").string(), (root_ / "site").string());
        if (!opened) fuzz::broken("the sandbox diary opens", opened.error());
        diary_ = std::move(*opened);
        diary_.settings.author = "Ann & Bo";
        if (auto stored = store_archive(diary_, stored_diary()); !stored)
            fuzz::broken("the sandbox diary stores", stored.error());
        Json more = stored_diary();
        more["films"].push_back(new_film());
        if (auto built = build_website(diary_, more); !built) fuzz::broken("the sandbox website builds", built.error());
        page_with_film_ = read_plain_file(page_path());
        if (auto built = build_website(diary_); !built) fuzz::broken("the sandbox website builds", built.error());
        page_ = read_plain_file(page_path());
        auto archive = load_archive(diary_);
        if (!archive) fuzz::broken("the sandbox diary reads", archive.error());
        films_ = archive->at("films");
    }
    ~Sandbox() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    fs::path page_path() const { return root_ / "site" / "index.html"; }
    const Diary& diary() const { return diary_; }
    const std::string& page() const { return page_; }
    const std::string& page_with_film() const { return page_with_film_; }
    const Json& films() const { return films_; }

private:
    fs::path root_;
    Diary diary_;
    std::string page_;
    std::string page_with_film_;
    Json films_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Sandbox sandbox;
    // FILMWICK_FUZZ_PAGE=path writes the diary's own page there, the seed.
    static const bool seeded = [] {
        if (const char* path = std::getenv("FILMWICK_FUZZ_PAGE")) write_plain_file(path, sandbox.page());
        return true;
    }();
    (void)seeded;
    std::string_view bytes = fuzz::as_text(data, size);
    write_plain_file(sandbox.page_path(), bytes);
    PageCheck check;
    for (const Json& one : sandbox.films()) check.add(one);
    auto posters = check.local_posters_if_page_holds(sandbox.diary());
    if (posters) {
        fuzz::expect(bytes == sandbox.page(), "only the builder's own page is found built");
        fuzz::expect(*posters == std::vector<std::string>{"/images/p1.jpg", "/images/p2.jpg"},
                     "the posters named are the films' own, in page order");
    }
    PageCheck more;
    for (const Json& one : sandbox.films()) more.add(one);
    std::string made;
    auto with = more.page_with_film(sandbox.diary(), new_film(), [&made](std::string_view piece) { made += piece; });
    if (!with) return 0;
    fuzz::expect(bytes == sandbox.page(), "the page with a film more is made only from the builder's own page");
    fuzz::expect(made == sandbox.page_with_film(), "the page with a film more is the builder's own page of them all");
    fuzz::expect(*with == std::vector<std::string>{"/images/p1.jpg", "/images/p2.jpg", "/images/p9.jpg"},
                 "the posters named are those of the films and the new one, in page order");
    return 0;
}
