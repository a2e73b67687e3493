// Builds the public website in the website folder: index.html with every
// card already in it, the stylesheet, the script, the icon and .nojekyll,
// with the local posters published from the private originals.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diary/diary.h"
#include "diary/film_check.h"
#include "diary/page_record.h"
#include "platform/file_system.h"

namespace filmwick {

// The files the builder writes beside films.js, in the order it writes them.
inline constexpr std::array<std::string_view, 5> website_page_names = {"index.html", "style.css", "site.js",
                                                                       "favicon.svg", ".nojekyll"};

// The cards of the page, gathered from the films one at a time.
class WebsiteCards {
public:
    // What a card shows, read from its entry once.
    struct Card {
        int rank = 0;  // of the feeling: loved, liked, mixed, not-for-me, anything else
        bool local_poster = false;  // whether the image names a poster of the website's own
        std::string_view title;
        std::string_view image;
        std::string_view note;
        std::optional<std::int64_t> year;
    };

    // With keep_texts, each card keeps copies of the texts it shows, for
    // films that are not kept; without, it points into its film, which must
    // then outlive the cards.
    explicit WebsiteCards(bool keep_texts = false) : keep_texts_(keep_texts) {}

    void reserve(std::size_t count) {
        cards_.reserve(count);
        places_.reserve(count);
    }
    void add(const Json& film);
    // The same from the film's members. Members read straight from
    // films.js's text need keep_texts: that text goes.
    void add(const FilmMembers& film);
    void clear();
    const std::vector<Card>& cards() const { return cards_; }
    // How many cards name a poster of the website's own.
    std::size_t local_posters() const { return local_posters_; }

    // The cards' places on the page, as indexes into cards(): by feeling,
    // then by lower-cased title byte by byte, equal ones in the diary's order.
    std::vector<std::uint32_t> page_order() const;

private:
    // Where a card stands, told when it is added, while its title is at
    // hand. Most titles differ in their first twenty-four bytes, which are
    // compared as three numbers; only titles that share them are compared
    // whole.
    struct Place {
        std::uint64_t head;
        std::uint64_t next;
        std::uint64_t third;  // the lower-cased title's first twenty-four bytes
        std::uint32_t rank;
        std::uint32_t index;
        std::string_view key;  // the whole lower-cased title
    };

    std::string_view keep(std::string_view text);
    std::string_view keep_always(std::string_view text);

    bool keep_texts_;
    std::vector<Card> cards_;
    // Put in order by page_order(), which never changes what it answers.
    mutable std::vector<Place> places_;
    std::string lowered_;
    std::size_t local_posters_ = 0;
    // The copies, in blocks that never move once made.
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* free_ = nullptr;
    std::size_t free_size_ = 0;
};

// Tells whether index.html holds exactly the page that the diary's films
// make, without keeping their cards, so that a diary read whole for another
// reason can see its website is built already. What each film's card shows
// is hashed as the film comes, and only the 128-bit hash is kept, beside the
// feeling's rank. The page's cards are read back into what they show (any
// byte the builder would not have written there makes the page differ) and
// must match the films one for one, in page order. The hash takes a seed
// drawn for each run, which the page's writer never sees, so two different
// cards pass for one only by a chance far below that of a disk error.
class PageCheck {
public:
    PageCheck();
    ~PageCheck();
    PageCheck(PageCheck&&) noexcept;
    PageCheck& operator=(PageCheck&&) noexcept;

    // Starts reading the diary's index.html back into its cards on a thread
    // of its own, where the file system takes calls from several threads,
    // while the films are added: local_posters_if_page_holds then only
    // matches those cards with the films, and page_with_film, given
    // to_copy, copies the page read again when it is the page read. For a
    // page that nothing writes until then.
    void read_page_beside(const Diary& diary, bool to_copy = false);
    // Starts seeing to the program's own files beside the page (style.css,
    // site.js and the rest) on a thread of its own, where the file system
    // takes calls from several threads, while the films are read: each that
    // holds its bytes already has its folder flushed, as a write leaves it.
    // Nothing is written: the first that differs, and those after it, are
    // left for the website's build. For files that nothing writes until then.
    void see_to_assets_beside(const Diary& diary);
    // How many of those files, from the first, were seen to; none when
    // nothing was started. Waits for the thread.
    std::size_t assets_seen_to();

    // Once every film is added: matches the page read beside with the films
    // on a thread of its own, where the page of the diary was read beside,
    // while the caller does other work; local_posters_if_page_holds then
    // only waits for it.
    void match_beside(const Diary& diary);

    // Before the films come: reads the diary's record of the last page
    // known to be its films' page. When films.js and index.html still have
    // the sizes it records, the films are kept only for their local
    // posters, and index.html is hashed (beside, given beside and where that
    // pays) instead of read into cards: local_posters_if_page_holds then
    // compares the hashes of both files with the record. Asked once.
    void look_for_record(const Diary& diary, bool beside);
    bool looks_for_record() const { return looked_for_record_; }
    // Whether the films are kept only for their local posters.
    bool keeps_posters_only() const { return recorded_ != nullptr; }
    // Whether films.js may be the one the record has as checked whole in
    // runs, as far as its size tells: its films may then come unchecked,
    // for films_meet_record to tell once they are read.
    bool may_know_films() const;
    bool films_meet_record() const;
    // Gives up the record: the films and the page are checked in full.
    void forget_record();
    // Told when the films came whole from runs read with every check, or
    // from the bytes the record has as such.
    void films_checked_in_runs() { films_checked_in_runs_ = true; }
    // films.js's hash when its films came so.
    const BytesHash* films_hash_if_checked_in_runs() const { return films_checked_in_runs_ ? &films_js_ : nullptr; }
    // The hash of films.js's bytes, for the record: the reader of the films
    // fills it (FilmSink::films_js_hash).
    BytesHash& films_js_hash() { return films_js_; }
    const BytesHash& films_js_hash() const { return films_js_; }
    // Once the website's build is done with a page that held: records it,
    // where the record read before the films did not.
    void record_if_new(const Diary& diary);

    // The next film, in diary order.
    void add(const Json& film);
    void add(const FilmMembers& film);
    void clear();

    // What add() keeps of a film, made apart from the adding on any thread,
    // then added in diary order. image is the film's local poster, pointing
    // into the film; empty when it has none.
    struct Kept {
        std::uint64_t low;
        std::uint64_t high;
        std::uint8_t rank;
        bool local_poster;
        std::string_view image;
    };
    // room: for the card's text, used again from one film to the next.
    Kept keep(const FilmMembers& film, std::string& room) const;
    void add(const Kept& film);

    // What the check keeps of a run of films, made on the run's thread and
    // added to the check in diary order on the reading thread.
    class KeptFilms {
    public:
        void keep(const PageCheck& check, const FilmMembers& film);
        // A film known to pass every check, kept for its local poster only
        // (may_know_films): image is its "image" text, empty without one.
        void keep_poster(std::string_view image);
        void add_to(PageCheck& check);
        void clear();
        std::size_t size() const { return kept_.size() + posters_only_; }

    private:
        std::vector<Kept> kept_;
        // The local posters' images, in the order of their films.
        std::vector<std::string> images_;
        std::string room_;
        // The films kept for their local posters only.
        std::size_t posters_only_ = 0;
    };

    // When the diary's index.html holds exactly the page of the films added:
    // the images of its local posters, in page order. Nothing when it holds
    // anything else or cannot be read. Asked once: it sorts what it keeps.
    std::optional<std::vector<std::string>> local_posters_if_page_holds(const Diary& diary);

    // The same for a diary that gets one film more, added after them: when
    // index.html holds exactly the page of the films added, hands to put, a
    // piece at a time, that page with the card of film in its place, and
    // answers the images of the new page's local posters in page order.
    // Nothing when index.html holds anything else or cannot be read: what
    // put was given then stands for nothing.
    std::optional<std::vector<std::string>> page_with_film(const Diary& diary, const Json& film,
                                                           const std::function<void(std::string_view)>& put);

private:
    struct Film {
        std::uint64_t low;
        std::uint64_t high;  // the card's hash
        std::uint32_t index;  // in diary order
        std::uint8_t rank;
        bool local_poster;
        bool matched;
    };
    struct Matching;
    struct PageReading;
    struct EarlyReading;
    struct MatchingBeside;
    struct AssetsBeside;
    struct Recorded;

    // page_with_film for a page read beside the films' adding: its cards
    // matched, it is read again and copied with the film's card in its
    // place, and must be the very bytes that were checked.
    std::optional<std::vector<std::string>> copied_with_film(EarlyReading& early, const WebsiteCards::Card& card,
                                                             const std::function<void(std::string_view)>& put);
    // The images of the films given by index, in their order.
    std::vector<std::string> images_of(const std::vector<std::uint32_t>& indexes) const;

    std::uint64_t seed_;
    // The page read beside the films' adding.
    std::unique_ptr<EarlyReading> early_;
    // The films matched with it beside, which then hold them; after it, so
    // that it ends first.
    std::unique_ptr<MatchingBeside> matching_;
    // The website's own files seen to beside the films' reading.
    std::unique_ptr<AssetsBeside> assets_;
    // In blocks rather than one array that grows by copies: a large diary's
    // films then take their own room only, never fresh memory twice over.
    std::deque<Film> films_;
    // The images of the films with a local poster, by film index.
    std::vector<std::pair<std::uint32_t, std::string>> local_posters_;
    std::string shown_;
    // The record read before the films, while its sizes hold.
    std::unique_ptr<Recorded> recorded_;
    bool looked_for_record_ = false;
    // Whether the page held, by the films' cards or by a record to be made
    // again, so that it is recorded.
    bool record_due_ = false;
    // The hash of the page as the check read it, when it had it hashed.
    PageHash page_read_;
    BytesHash films_js_;
    bool films_checked_in_runs_ = false;
};

// Reads the diary and builds its website.
Status build_website(const Diary& diary);

// Builds the website of an Archive the caller has just loaded or stored, so
// the diary is not read and parsed again.
Status build_website(const Diary& diary, const Json& archive);

// Builds the website of the films whose cards are given, in diary order.
Status build_website(const Diary& diary, const WebsiteCards& cards);

// The website of an Archive being stored, built in two steps so that its
// page goes to the disk while the save does. prepare() makes the page and,
// when index.html holds other bytes, writes it under its temporary name and
// lets the disk take it; finish(), once the save stood, does everything
// else build_website does, in its order, the page moved in at its place.
// Dropped without finish(), it removes the page it wrote.
class StagedWebsite {
public:
    // The cards point into the archive, which must outlive this object
    // unchanged.
    StagedWebsite(const Diary& diary, const Json& archive);
    StagedWebsite(const StagedWebsite&) = delete;
    StagedWebsite& operator=(const StagedWebsite&) = delete;
    ~StagedWebsite();

    void prepare();
    // What build_website would answer.
    Status finish();

private:
    // The cards and their order, the first time.
    void gather();
    // Hands the page to put a piece at a time, as often as it is asked.
    void make(const std::function<bool(std::string_view)>& put) const;

    const Diary& diary_;
    const Json& archive_;
    std::string page_path_;
    bool gathered_ = false;
    WebsiteCards cards_;
    std::vector<std::uint32_t> order_;
    std::string author_markup_;
    enum class Page { not_prepared, same, written } page_ = Page::not_prepared;
    // The page's temporary file while the disk takes it.
    std::unique_ptr<platform::FileWriter> file_;
};

// The website of a diary that gets one film more, for a caller that read
// the films before it into a PageCheck instead of keeping them, staged as
// StagedWebsite stages its own: prepare() writes the new page under its
// temporary name while the save goes to the disk, when index.html holds
// exactly the page of the films before (the new page is that page with the
// film's card in its place); finish() does everything else build_website
// does, or builds the website from the diary read again when the page did
// not hold. Dropped without finish(), it removes the page it wrote.
class StagedPageWithFilm {
public:
    // check and film must outlive this object.
    StagedPageWithFilm(const Diary& diary, PageCheck& check, const Json& film);
    StagedPageWithFilm(const StagedPageWithFilm&) = delete;
    StagedPageWithFilm& operator=(const StagedPageWithFilm&) = delete;
    ~StagedPageWithFilm();

    void prepare();
    // What build_website would answer for the diary with the film.
    Status finish();

private:
    const Diary& diary_;
    PageCheck& check_;
    const Json& film_;
    std::string page_path_;
    // The new page's local posters, once it is written.
    std::vector<std::string> local_posters_;
    std::unique_ptr<platform::FileWriter> file_;
};

// Builds and records the outcome as the diary's last website error.
void update_website(Diary& diary);
void update_website(Diary& diary, const Json& archive);
void update_website(Diary& diary, const WebsiteCards& cards);
// Leaves the page as it is when the check finds it built already, and
// otherwise reads the diary again to build it.
void update_website(Diary& diary, PageCheck& check);
void update_website(Diary& diary, StagedWebsite& website);
void update_website(Diary& diary, StagedPageWithFilm& website);

// The text with "&", "<", ">", '"' and "'" written as HTML references.
std::string escape_html(std::string_view text);
void append_escaped_html(std::string& out, std::string_view text);

}  // namespace filmwick
