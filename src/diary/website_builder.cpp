#include "diary/website_builder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "diary/web_assets.h"
#include "platform/file_system.h"
#include "platform/system.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace filmwick {

namespace {

// The first character from at on that HTML writes as a reference, or end.
const char* find_html_special(const char* at, const char* end) {
    return find_any_byte<'&', '<', '>', '"', '\''>(at, end);
}

int feeling_rank(std::string_view feeling) {
    static constexpr std::array<std::string_view, 4> ranked = {"loved", "liked", "mixed", "not-for-me"};
    return static_cast<int>(std::ranges::find(ranked, feeling) - ranked.begin());
}

using Card = WebsiteCards::Card;

void append_poster(std::string& out, const Card& card) {
    std::string_view image = card.image;
    std::string_view prefix;
    if (card.local_poster)
        prefix = ".";
    else if (!image.starts_with("https://"))
        return;
    out += "<img src=\"";
    out += prefix;
    append_escaped_html(out, image);
    out += "\" alt=\"";
    append_escaped_html(out, card.title);
    out += " poster\" loading=\"lazy\">";
}

void append_card(std::string& out, const Card& card) {
    out += "<article class=\"diary-card\"><div class=\"poster\">";
    append_poster(out, card);
    out += "</div><div class=\"card-content\"><h2 class=\"card-title\">";
    append_escaped_html(out, card.title);
    out += "</h2><p>";
    if (card.year) {
        std::array<char, 24> digits{};
        auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *card.year);
        out.append(digits.data(), written.ptr);
    }
    out += "</p><p class=\"full-note\">";
    append_escaped_html(out, card.note);
    out += "</p></div></article>";
}


// Eight bytes of a key from at on, big-endian, zeros after its end.
std::uint64_t eight_bytes(std::string_view key, std::size_t at) {
    std::uint64_t bytes = 0;
    for (std::size_t end = at + 8; at < end; ++at)
        bytes = (bytes << 8) | (at < key.size() ? static_cast<unsigned char>(key[at]) : 0u);
    return bytes;
}

std::string_view poster_file_name(std::string_view image) { return image.substr(std::string_view("/images/").size()); }

// Where a local poster is published in the website.
std::string published_poster(const std::string& website, std::string_view image) {
    return join_path(join_path(website, "images"), poster_file_name(image));
}

// Copies a local poster from the private originals when the website lacks
// it. A published poster is never overwritten, and a missing original is no
// failure: the card still names the poster.
Status publish_poster(const std::string& website, const std::string& originals, const std::string& image) {
    std::string name(poster_file_name(image));
    std::string target = published_poster(website, image);
    auto& files = platform::files();
    if (files.entry_exists(target)) return {};
    std::string source = join_path(originals, name);
    if (files.kind_of(source) == platform::EntryKind::missing) return {};
    if (auto copied = files.copy_file(source, target); !copied) return std::unexpected(copied.error().text);
    return {};
}

constexpr std::size_t prefetch_distance = 8;

// Asks for the first bytes of a card's texts, and more of its note.
void prefetch_texts(const Card& card) {
    __builtin_prefetch(card.title.data());
    __builtin_prefetch(card.image.data());
    for (std::size_t at = 0; at < card.note.size() && at < 256; at += 64) __builtin_prefetch(card.note.data() + at);
}

// Walks the template, placeholders and all, in one pass, so that neither an
// entry's text nor the author can ever be taken for a placeholder: its text
// and the author go to text in their order, and each place of the cards is
// told to cards.
void walk_template(std::string_view page, const std::string& author,
                   const std::function<void(std::string_view)>& text, const std::function<void()>& cards) {
    while (!page.empty()) {
        auto cards_at = page.find("{{CARDS}}");
        auto author_at = page.find("{{AUTHOR}}");
        auto next = std::min(cards_at, author_at);
        if (next == std::string_view::npos) break;
        text(page.substr(0, next));
        if (next == cards_at)
            cards();
        else
            text(author);
        page.remove_prefix(next + (next == cards_at ? 9 : 10));
    }
    text(page);
}

// Fills the template with the cards written straight into the page. The
// page goes to put about a megabyte at a time, never whole, and stops where
// put wants no more.
void fill_template(std::string_view page, const std::vector<Card>& cards, const std::vector<std::uint32_t>& order,
                   const std::string& author, const std::function<bool(std::string_view)>& put) {
    constexpr std::size_t piece_size = std::size_t{1} << 20;
    std::string piece;
    piece.reserve(piece_size + (std::size_t{64} << 10));
    bool wanted = true;
    auto add_cards = [&] {
        for (std::size_t place = 0; wanted && place < order.size(); ++place) {
            // The cards come in page order, not in the order their texts
            // were kept: a card further on is fetched while this one is
            // written, and its texts a little later.
            if (place + 2 * prefetch_distance < order.size())
                __builtin_prefetch(&cards[order[place + 2 * prefetch_distance]]);
            if (place + prefetch_distance < order.size()) prefetch_texts(cards[order[place + prefetch_distance]]);
            append_card(piece, cards[order[place]]);
            if (piece.size() < piece_size) continue;
            wanted = put(piece);
            piece.clear();
        }
    };
    walk_template(page, author, [&](std::string_view text) { piece.append(text); }, add_cards);
    if (wanted) put(piece);
}

// What a card shows, pointing into its film.
Card card_of(const FilmMembers& film) {
    auto text = [](const MemberValue& value) {
        return value.kind == MemberValue::Kind::text ? value.text : std::string_view();
    };
    Card card;
    card.rank = feeling_rank(text(film.feeling));
    card.title = text(film.title);
    card.image = text(film.image);
    card.note = text(film.note);
    if (film.year.kind == MemberValue::Kind::integer) card.year = film.year.whole;
    card.local_poster = is_local_poster_path(card.image);
    return card;
}

Card card_of(const Json& film) { return card_of(film_members(film)); }

}  // namespace

void append_escaped_html(std::string& out, std::string_view text) {
    const char* run = text.data();
    const char* end = run + text.size();
    for (const char* at = find_html_special(run, end); at != end; ++at) {
        std::string_view reference;
        switch (*at) {
            case '&': reference = "&amp;"; break;
            case '<': reference = "&lt;"; break;
            case '>': reference = "&gt;"; break;
            case '"': reference = "&quot;"; break;
            case '\'': reference = "&#39;"; break;
            default: continue;
        }
        out.append(run, at);
        out += reference;
        run = at + 1;
        at = find_html_special(run, end) - 1;
    }
    out.append(run, end);
}

void WebsiteCards::add(const Json& film) { add(film_members(film)); }

void WebsiteCards::add(const FilmMembers& film) {
    Card& card = cards_.emplace_back(card_of(film));
    // Kept in the order of the film's members.
    card.image = keep(card.image);
    card.note = keep(card.note);
    card.title = keep(card.title);
    // Told while the title is at hand: the page visits the cards out of order.
    if (card.local_poster) ++local_posters_;
    lowered_.clear();
    platform::append_utf8_lower(lowered_, card.title);
    std::string_view key = keep_always(lowered_);
    places_.push_back({eight_bytes(key, 0), eight_bytes(key, 8), eight_bytes(key, 16),
                       static_cast<std::uint32_t>(card.rank), static_cast<std::uint32_t>(cards_.size() - 1), key});
}

std::vector<std::uint32_t> WebsiteCards::page_order() const {
    // The index ends every tie, so the order is the stable one.
    std::ranges::sort(places_, [](const Place& a, const Place& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.head != b.head) return a.head < b.head;
        if (a.next != b.next) return a.next < b.next;
        if (a.third != b.third) return a.third < b.third;
        if (int by_key = a.key.compare(b.key); by_key != 0) return by_key < 0;
        return a.index < b.index;
    });
    std::vector<std::uint32_t> order;
    order.reserve(places_.size());
    for (const Place& place : places_) order.push_back(place.index);
    return order;
}

void WebsiteCards::clear() {
    cards_.clear();
    places_.clear();
    local_posters_ = 0;
    blocks_.clear();
    free_ = nullptr;
    free_size_ = 0;
}

std::string_view WebsiteCards::keep(std::string_view text) {
    if (!keep_texts_) return text;
    return keep_always(text);
}

std::string_view WebsiteCards::keep_always(std::string_view text) {
    if (text.empty()) return text;
    if (text.size() > free_size_) {
        constexpr std::size_t block_size = std::size_t{1} << 20;
        std::size_t size = std::max(block_size, text.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        free_ = blocks_.back().get();
        free_size_ = size;
    }
    std::string_view kept(free_, text.size());
    std::memcpy(free_, text.data(), text.size());
    free_ += text.size();
    free_size_ -= text.size();
    return kept;
}

namespace {

std::string author_markup_of(const Diary& diary);
std::string page_path(const Diary& diary);

// The program's own files beside the page, as website_page_names names
// them after index.html.
const std::array<std::string_view, website_page_names.size() - 1>& website_assets() {
    static const std::array<std::string_view, website_page_names.size() - 1> assets = {
        web_asset("/css/site.css").value_or(""),
        web_asset("/js/site.js").value_or(""),
        web_asset("/favicon.svg").value_or(""),
        "",
    };
    return assets;
}

constexpr std::string_view card_start = "<article class=\"diary-card\"><div class=\"poster\">";
// From this size on, a page read beside the films is read in two halves.
constexpr std::uint64_t split_page_bytes = std::uint64_t{4} << 20;
// No card of a film is longer: an entry takes at most max_stored_entry_bytes
// in films.js, and its texts grow at most fivefold as markup.
constexpr std::size_t longest_card = 16 * max_stored_entry_bytes;

// What a card shows, as a text that two cards share only when they look
// alike: the kind of poster (none, local or on the web), and each text with
// its length before it.
struct ShownCard {
    char poster = 'n';
    std::string_view title;
    std::string_view image;  // empty without a poster
    std::optional<std::int64_t> year;
    std::string_view note;
};

void append_shown(std::string& out, const ShownCard& card) {
    auto put_number = [&out](std::uint64_t number) { out.append(reinterpret_cast<const char*>(&number), sizeof number); };
    auto put_text = [&](std::string_view text) {
        put_number(text.size());
        out.append(text);
    };
    out += card.poster;
    put_text(card.title);
    put_text(card.image);
    put_text(card.note);
    out += card.year ? 'y' : 'n';
    put_number(static_cast<std::uint64_t>(card.year.value_or(0)));
}

ShownCard shown_of(const Card& card) {
    ShownCard shown;
    shown.title = card.title;
    shown.year = card.year;
    shown.note = card.note;
    if (card.local_poster)
        shown.poster = 'l';
    else if (card.image.starts_with("https://"))
        shown.poster = 'h';
    if (shown.poster != 'n') shown.image = card.image;
    return shown;
}

// The text that append_escaped_html wrote as the markup at the start of
// markup, up to the first stop byte (itself one that HTML writes as a
// reference): that markup's size, the text going to text. It points into
// markup unless a reference was undone, when it is kept in room. Nothing
// when the markup holds a byte or a reference append_escaped_html would not
// have written, or when no stop byte comes; foreign tells which.
std::optional<std::size_t> unescape_markup_until(char stop, std::string_view markup, std::string_view& text,
                                                 std::string& room, bool& foreign) {
    static constexpr std::array<std::pair<std::string_view, char>, 5> references = {
        {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}}};
    const char* begin = markup.data();
    const char* end = begin + markup.size();
    const char* at = begin;
    bool kept = false;
    for (;;) {
        const char* special = find_html_special(at, end);
        if (special == end) return std::nullopt;
        if (*special == stop) {
            if (kept) {
                room.append(at, special);
                text = room;
            } else {
                text = std::string_view(begin, static_cast<std::size_t>(special - begin));
            }
            return static_cast<std::size_t>(special - begin);
        }
        std::string_view rest(special, static_cast<std::size_t>(end - special));
        auto found = *special != '&' ? references.end() : std::ranges::find_if(references, [&](const auto& entry) {
            return rest.starts_with(entry.first);
        });
        if (found == references.end()) {
            // A reference the markup ends within may still come whole.
            foreign = !(*special == '&' && rest.size() < 6);
            return std::nullopt;
        }
        if (!kept) room.clear();
        kept = true;
        room.append(at, special);
        room += found->second;
        at = special + found->first.size();
    }
}

// Reads a card of the page back into what it shows, as append_card wrote
// it: the markup is taken piece by piece, and anything append_card would not
// have written makes the card foreign. A card that the text ends within is
// cut.
class CardReading {
public:
    enum class Outcome { whole, cut, foreign };

    // The texts of a card, read over from one card to the next.
    struct Texts {
        std::string image;
        std::string title;
        std::string note;
    };

    CardReading(std::string_view text, Texts& texts) : text_(text), rest_(text), texts_(texts) {}

    Outcome read(ShownCard& card) {
        literal(card_start);
        std::string_view alt;
        if (rest_.size() < 4 && ok()) cut();
        if (ok() && rest_.starts_with("<img")) {
            literal("<img src=\"");
            std::string_view image = text('"', texts_.image);
            literal("\" alt=\"");
            alt = markup('"');
            literal("\" loading=\"lazy\">");
            if (image.starts_with('.')) {
                card.poster = 'l';
                image.remove_prefix(1);
                if (!is_local_poster_path(image)) foreign();
            } else {
                card.poster = 'h';
                if (!image.starts_with("https://")) foreign();
            }
            card.image = image;
        }
        literal("</div><div class=\"card-content\"><h2 class=\"card-title\">");
        const char* title_start = rest_.data();
        title_ = text('<', texts_.title);
        std::string_view title_markup(title_start, static_cast<std::size_t>(rest_.data() - title_start));
        literal("</h2><p>");
        std::string_view year = markup('<');
        literal("</p><p class=\"full-note\">");
        std::string_view note = text('<', texts_.note);
        literal("</p></div></article>");
        if (!ok()) return outcome_;
        // The poster's text is the title's, with " poster" after it.
        constexpr std::string_view after_title = " poster";
        if (card.poster != 'n' && (alt.size() != title_markup.size() + after_title.size() ||
                                   !alt.starts_with(title_markup) || !alt.ends_with(after_title)))
            return Outcome::foreign;
        if (!year.empty()) {
            std::int64_t number = 0;
            auto [end, error] = std::from_chars(year.data(), year.data() + year.size(), number);
            std::array<char, 24> digits{};
            auto written = std::to_chars(digits.data(), digits.data() + digits.size(), number);
            if (error != std::errc() || end != year.data() + year.size() ||
                std::string_view(digits.data(), written.ptr) != year)
                return Outcome::foreign;
            card.year = number;
        }
        card.title = title_;
        card.note = note;
        return Outcome::whole;
    }

    std::size_t size() const { return text_.size() - rest_.size(); }
    // The card's title; like the card's texts, it points into the text read
    // or into the texts given, and lasts as long as both.
    std::string_view title() const { return title_; }

private:
    bool ok() const { return outcome_ == Outcome::whole; }
    void cut() { outcome_ = Outcome::cut; }
    void foreign() {
        if (ok()) outcome_ = Outcome::foreign;
    }

    // Inlined where it is called: each literal's size is then known there,
    // and the short ones are compared without a call (a page check 5%
    // faster, measured).
    [[gnu::always_inline]] void literal(std::string_view expected) {
        if (!ok()) return;
        if (rest_.size() < expected.size()) {
            if (expected.starts_with(rest_))
                cut();
            else
                foreign();
            return;
        }
        if (std::memcmp(rest_.data(), expected.data(), expected.size()) != 0) return foreign();
        rest_.remove_prefix(expected.size());
    }

    // The markup up to the stop byte, which stays.
    std::string_view markup(char stop) {
        if (!ok()) return {};
        auto at = rest_.find(stop);
        if (at == std::string_view::npos) {
            cut();
            return {};
        }
        std::string_view taken = rest_.substr(0, at);
        rest_.remove_prefix(at);
        return taken;
    }

    // The text of the escaped markup up to the stop byte, which stays.
    std::string_view text(char stop, std::string& room) {
        if (!ok()) return {};
        std::string_view taken;
        bool is_foreign = false;
        auto size = unescape_markup_until(stop, rest_, taken, room, is_foreign);
        if (!size) {
            if (is_foreign)
                foreign();
            else
                cut();
            return {};
        }
        rest_.remove_prefix(*size);
        return taken;
    }

    std::string_view text_;
    std::string_view rest_;
    Texts& texts_;
    Outcome outcome_ = Outcome::whole;
    std::string_view title_;
};

}  // namespace

// The films by hash, for the page's cards to find theirs: those whose hashes
// start with the same bits stand together, and films with one hash (cards
// alike) by rank, then in diary order, as the page places them.
struct PageCheck::Matching {
    std::vector<Film> by_hash;
    std::vector<std::uint32_t> starts;
    int shift = 0;

    Matching() = default;
    explicit Matching(std::deque<Film>& films) {
        int bits = 1;
        while ((std::size_t{1} << bits) < films.size()) ++bits;
        shift = 64 - bits;
        starts.assign((std::size_t{1} << bits) + 1, 0);
        for (const Film& film : films) ++starts[(film.high >> shift) + 1];
        for (std::size_t bucket = 1; bucket < starts.size(); ++bucket) starts[bucket] += starts[bucket - 1];
        by_hash.resize(films.size());
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (const Film& film : films) by_hash[next[film.high >> shift]++] = film;
        std::deque<Film>().swap(films);
        for (std::size_t bucket = 0; bucket + 1 < starts.size(); ++bucket)
            if (starts[bucket + 1] - starts[bucket] > 1)
                std::sort(by_hash.begin() + starts[bucket], by_hash.begin() + starts[bucket + 1],
                          [](const Film& a, const Film& b) {
                              return std::tie(a.high, a.low, a.rank, a.index) < std::tie(b.high, b.low, b.rank, b.index);
                          });
    }

    std::size_t bucket(const XXH128_hash_t& hash) const { return hash.high64 >> shift; }

    // Takes the first film not yet matched whose card has the hash.
    Film* match(const XXH128_hash_t& hash) {
        std::size_t at = bucket(hash);
        for (std::uint32_t place = starts[at]; place < starts[at + 1]; ++place) {
            Film& film = by_hash[place];
            if (film.high == hash.high64 && film.low == hash.low64 && !film.matched) {
                film.matched = true;
                return &film;
            }
        }
        return nullptr;
    }
};

// The page read a piece at a time against the films: the text around its
// cards must be the template's, and each card must match a film of its own,
// the cards coming in page order.
struct PageCheck::PageReading {
    explicit PageReading(std::deque<Film>& films) : matching(films) {}
    // Reads the page's cards before the films are known: holds() then only
    // reads them, and match_later() matches them.
    PageReading() : later(true) {}

    // Whether the page holds exactly the films' page with this author.
    bool holds(const std::string& path, const std::string& author_markup, std::uint64_t seed);
    // For a page read before the films were known, whether its cards are
    // the films' page: its own cards, then those of the part after it.
    bool match_later(std::deque<Film>& films, PageReading* later_part = nullptr) {
        matching = Matching(films);
        if (!match_batch()) return false;
        if (later_part) {
            batch.swap(later_part->batch);
            keys.swap(later_part->keys);
            if (!match_batch()) return false;
        }
        return matched == matching.by_hash.size();
    }
    // Takes the next card, once its piece of the page is read whole.
    void add(const ShownCard& card, std::string_view title, std::uint64_t seed, std::uint64_t offset);
    // Matches the cards added since the last time, in their order: their
    // films' memory is asked for all at once, since the page's order is not
    // theirs.
    bool match_batch();

    // With a copy, the page read goes to it as it holds, with the card of a
    // film more (the newcomer, after every film matched) in its place: before
    // the first card that the page order puts after it.
    std::function<void(std::string_view)> copy;
    int newcomer_rank = 0;
    std::string newcomer_key;
    std::string newcomer_card;
    // Where the newcomer's card goes in the page, once known, and how many
    // local posters come before it.
    std::optional<std::uint64_t> newcomer_at;
    std::size_t posters_before_newcomer = 0;
    bool newcomer_copied = false;
    // Hands on the bytes of the page from offset on, the newcomer's card
    // among them if it goes there.
    void copy_read(std::uint64_t offset, std::string_view bytes);

    bool later = false;
    // With hash_halves, the bytes read before and after half the page's
    // size are hashed as they are read (see page_hash).
    bool hash_halves = false;
    BytesHash first_half;
    BytesHash second_half;
    // For a page read in two parts on two threads. The later part passes
    // over the page up to start, begins at the first card after it and
    // tells split where; the part before it stops at that card, and looks
    // for it once it has read up to start.
    std::uint64_t start = 0;
    bool later_part = false;
    std::atomic<std::uint64_t>* split = nullptr;
    static constexpr std::uint64_t split_unknown = 0;
    static constexpr std::uint64_t no_split = std::numeric_limits<std::uint64_t>::max();
    bool ended_at_split = false;
    // For a page read before the films were known: where its cards end, and
    // the hash and size of all its bytes, which a later copy must meet.
    std::uint64_t cards_end_at = 0;
    XXH3_state_t* whole = nullptr;
    std::uint64_t whole_hash = 0;
    std::uint64_t whole_size = 0;
    Matching matching;
    std::size_t matched = 0;
    // What orders the card matched last: its film and its lower-cased title.
    const Film* last = nullptr;
    std::string last_key;
    // The films of the page's local posters, in page order.
    std::vector<std::uint32_t> local_posters;

    struct Read {
        XXH128_hash_t hash;
        std::uint32_t key_start;
        std::uint32_t key_size;
        std::uint64_t offset;  // of the card in the page
    };
    std::vector<Read> batch;
    // The batch's titles, lower-cased, one after another.
    std::string keys;
    std::string shown;
    CardReading::Texts texts;
};

void PageCheck::PageReading::add(const ShownCard& card, std::string_view title, std::uint64_t seed,
                                 std::uint64_t offset) {
    shown.clear();
    append_shown(shown, card);
    XXH128_hash_t hash = XXH3_128bits_withSeed(shown.data(), shown.size(), seed);
    if (!later) __builtin_prefetch(&matching.starts[matching.bucket(hash)]);
    auto key_start = static_cast<std::uint32_t>(keys.size());
    platform::append_utf8_lower(keys, title);
    batch.push_back({hash, key_start, static_cast<std::uint32_t>(keys.size() - key_start), offset});
}

bool PageCheck::PageReading::match_batch() {
    for (const Read& read : batch) __builtin_prefetch(matching.by_hash.data() + matching.starts[matching.bucket(read.hash)]);
    for (const Read& read : batch) {
        const Film* film = matching.match(read.hash);
        if (!film) return false;
        // As page_order places them: by feeling, then by lower-cased title,
        // then in diary order.
        std::string_view key = std::string_view(keys).substr(read.key_start, read.key_size);
        if (last) {
            int by_key = key.compare(last_key);
            if (film->rank < last->rank ||
                (film->rank == last->rank && (by_key < 0 || (by_key == 0 && film->index < last->index))))
                return false;
        }
        if (copy && !newcomer_at &&
            (film->rank > newcomer_rank || (film->rank == newcomer_rank && key.compare(newcomer_key) > 0))) {
            newcomer_at = read.offset;
            posters_before_newcomer = local_posters.size();
        }
        last = film;
        last_key = key;
        ++matched;
        if (film->local_poster) local_posters.push_back(film->index);
    }
    batch.clear();
    keys.clear();
    return true;
}

void PageCheck::PageReading::copy_read(std::uint64_t offset, std::string_view bytes) {
    if (!newcomer_copied && newcomer_at && *newcomer_at - offset <= bytes.size()) {
        auto before = static_cast<std::size_t>(*newcomer_at - offset);
        copy(bytes.substr(0, before));
        copy(newcomer_card);
        bytes.remove_prefix(before);
        newcomer_copied = true;
    }
    copy(bytes);
}

bool PageCheck::PageReading::holds(const std::string& path, const std::string& author_markup, std::uint64_t seed) {
    // The page without its cards, cut where they go: only a template with
    // one place for them is checked.
    std::string before;
    std::string after;
    std::string* text = &before;
    int places = 0;
    walk_template(web_asset("/site.html").value_or(""), author_markup,
                  [&](std::string_view part) { text->append(part); },
                  [&] {
                      ++places;
                      text = &after;
                  });
    if (places != 1 || after.starts_with(card_start) || path.empty() || path.ends_with('/')) return false;
    auto file = platform::files().open_to_read(path);
    if (!file) return false;
    std::uint64_t size = platform::files().file_size(path).value_or(0);
    platform::FileReader* reader = file->get();
    std::optional<HashingReader> hashing;
    if (hash_halves) reader = &hashing.emplace(**file, first_half, second_half, page_half(size));

    PieceRoom room(*reader, page_piece_size(size));
    enum class Step { before, cards, after } step = Step::before;
    std::size_t compared = 0;
    std::uint64_t cards_end = 0;
    // Where in the page the bytes of rest begin.
    std::uint64_t offset = 0;
    // The later of two parts begins at the first card after start.
    std::size_t to_first_card = 0;
    if (split && later_part) {
        auto first_card = [&]() -> std::optional<std::size_t> {
            if (!reader->skip(start) || !room.read_more({})) return std::nullopt;
            auto at = room.rest().find(card_start);
            if (at == std::string_view::npos) return std::nullopt;
            return at;
        }();
        split->store(first_card ? start + *first_card : no_split);
        split->notify_all();
        if (!first_card) return false;
        to_first_card = *first_card;
        offset = start;
        step = Step::cards;
    }
    // The part before another stops at the other's first card.
    bool split_known = !split || later_part;
    for (;;) {
        const std::string_view piece = room.rest();
        const std::uint64_t piece_offset = offset;
        std::string_view rest = piece;
        rest.remove_prefix(to_first_card);
        offset += to_first_card;
        to_first_card = 0;
        bool at_end = room.at_end();
        bool wants_more = false;
        while (!wants_more) {
            if (step == Step::cards && !split_known && offset >= start) {
                split->wait(split_unknown);
                std::uint64_t at = split->load();
                split_known = true;
                if (at != no_split && offset >= at) return ended_at_split = offset == at;
            }
            if (step != Step::cards) {
                std::string_view expected = std::string_view(step == Step::before ? before : after).substr(compared);
                std::size_t size = std::min(expected.size(), rest.size());
                if (rest.substr(0, size) != expected.substr(0, size)) return false;
                rest.remove_prefix(size);
                offset += size;
                compared += size;
                if (size < expected.size()) {
                    wants_more = true;
                } else if (step == Step::before) {
                    step = Step::cards;
                } else {
                    // The page ends with the template.
                    if (!rest.empty()) return false;
                    wants_more = true;
                }
                continue;
            }
            if (rest.size() < card_start.size() && !at_end) {
                wants_more = true;
                continue;
            }
            if (!rest.starts_with(card_start)) {
                step = Step::after;
                compared = 0;
                cards_end = offset;
                continue;
            }
            CardReading reading(rest, texts);
            ShownCard card;
            auto outcome = reading.read(card);
            if (outcome == CardReading::Outcome::foreign) return false;
            if (outcome == CardReading::Outcome::cut) {
                if (rest.size() > longest_card || at_end) return false;
                wants_more = true;
                continue;
            }
            add(card, reading.title(), seed, offset);
            rest.remove_prefix(reading.size());
            offset += reading.size();
        }
        if (later && whole) {
            std::string_view read = piece.substr(0, piece.size() - rest.size());
            XXH3_64bits_update(whole, read.data(), read.size());
            whole_size += read.size();
        }
        if (!later && !match_batch()) return false;
        if (copy) {
            // After every card, when no card came after it.
            if (step == Step::after && !newcomer_at) {
                newcomer_at = cards_end;
                posters_before_newcomer = local_posters.size();
            }
            copy_read(piece_offset, piece.substr(0, piece.size() - rest.size()));
        }
        if (at_end) break;
        if (!room.read_more(rest)) return false;
    }
    cards_end_at = cards_end;
    if (later) {
        if (whole) whole_hash = XXH3_64bits_digest(whole);
        return step == Step::after && compared == after.size();
    }
    return step == Step::after && compared == after.size() && matched == matching.by_hash.size() &&
           (!copy || newcomer_copied);
}

// The page read on a thread of its own, and whether its text around the
// cards was the template's.
struct PageCheck::EarlyReading {
    // The page after split, read on a thread of its own, for a large page
    // that is not to be copied.
    struct LaterPart {
        PageReading reading;
        bool read = false;
        std::unique_ptr<platform::OwnThread> thread;
    };

    // to_copy: the page is to be copied with a film more (page_with_film),
    // so the hash of all its bytes is kept too.
    explicit EarlyReading(bool to_copy) {
        if (to_copy) reading.whole = &whole;
    }

    std::string path;
    std::string author_markup;
    XXH3_state_t whole{};
    PageReading reading;
    bool read = false;
    std::atomic<std::uint64_t> split{PageReading::split_unknown};
    std::unique_ptr<LaterPart> later_part;
    // Last, so that it ends before what it uses goes.
    std::unique_ptr<platform::OwnThread> thread;

    // Waits for the reading; whether the page outside its cards is the
    // template's.
    bool finish() {
        thread.reset();
        if (!later_part) return read;
        later_part->thread.reset();
        if (split.load() == PageReading::no_split) {
            later_part.reset();
            return read;
        }
        return read && reading.ended_at_split && later_part->read;
    }
    // Whether the cards read are the films' page.
    bool match(std::deque<Film>& films) {
        return reading.match_later(films, later_part ? &later_part->reading : nullptr);
    }
};

struct PageCheck::MatchingBeside {
    std::deque<Film> films;
    // Whether the page was read and its cards are the films' page: written
    // by the thread, read once it has ended.
    bool held = false;
    // Last, so that it ends before what it uses goes.
    std::unique_ptr<platform::OwnThread> thread;
};

// The record read before the films, and the hash of index.html made to
// meet it.
struct PageCheck::Recorded {
    PageRecord record;
    std::string path;
    PageHash page;
    bool hashed = false;
    // The films' local posters, in diary order.
    std::vector<std::string> posters;
    // Last, so that it ends before what it uses goes.
    std::unique_ptr<platform::OwnThread> thread;

    // Waits for the hash of the page where a thread makes it, or makes it.
    const PageHash& page_hash() {
        thread.reset();
        if (!hashed) page = hash_of_page(path);
        hashed = true;
        return page;
    }
};

struct PageCheck::AssetsBeside {
    // How many assets, from the first, hold their bytes and had their
    // folder flushed: written by the thread, read once it has ended.
    std::size_t seen_to = 0;
    std::unique_ptr<platform::OwnThread> thread;
};

PageCheck::PageCheck() : seed_(platform::unforeseeable_number()) {}
PageCheck::~PageCheck() = default;
PageCheck::PageCheck(PageCheck&&) noexcept = default;
PageCheck& PageCheck::operator=(PageCheck&&) noexcept = default;

void PageCheck::see_to_assets_beside(const Diary& diary) {
    if (assets_ || !work_beside_pays()) return;
    auto assets = std::make_unique<AssetsBeside>();
    AssetsBeside* seeing = assets.get();
    // As write_file_if_changed leaves a file that holds its bytes.
    assets->thread = std::make_unique<platform::OwnThread>([seeing, website = website_folder(diary)] {
        for (std::size_t index = 0; index < website_assets().size(); ++index) {
            std::string path = join_path(website, website_page_names[index + 1]);
            if (!file_holds_exactly(path, website_assets()[index]) || !platform::files().sync_folder(website))
                return;
            seeing->seen_to = index + 1;
        }
    });
    assets_ = std::move(assets);
}

std::size_t PageCheck::assets_seen_to() {
    if (!assets_) return 0;
    assets_->thread.reset();
    return assets_->seen_to;
}

void PageCheck::read_page_beside(const Diary& diary, bool to_copy) {
    if (early_ || !work_beside_pays()) return;
    auto early = std::make_unique<EarlyReading>(to_copy);
    // A page read for a record's sake is hashed as it is read.
    early->reading.hash_halves = looked_for_record_ && !to_copy;
    early->path = page_path(diary);
    early->author_markup = author_markup_of(diary);
    if (XXH3_64bits_reset_withSeed(&early->whole, seed_) != XXH_OK) return;
    EarlyReading* reading = early.get();
    // A large page that is only checked is read in two halves at once.
    std::uint64_t size = to_copy ? 0 : platform::files().file_size(early->path).value_or(0);
    if (size >= split_page_bytes) {
        early->reading.split = &early->split;
        early->reading.start = page_half(size);
        auto part = std::make_unique<EarlyReading::LaterPart>();
        part->reading.split = &early->split;
        part->reading.start = page_half(size);
        part->reading.later_part = true;
        part->reading.hash_halves = looked_for_record_;
        EarlyReading::LaterPart* later = part.get();
        part->thread = std::make_unique<platform::OwnThread>([reading, later, seed = seed_] {
            later->read = later->reading.holds(reading->path, reading->author_markup, seed);
            // Where the part could not begin, the part before reads on.
            std::uint64_t unknown = PageReading::split_unknown;
            if (reading->split.compare_exchange_strong(unknown, PageReading::no_split)) reading->split.notify_all();
        });
        if (!part->thread->started()) return;
        early->later_part = std::move(part);
    }
    early->thread = std::make_unique<platform::OwnThread>(
        [reading, seed = seed_] { reading->read = reading->reading.holds(reading->path, reading->author_markup, seed); });
    if (early->thread->started()) {
        early_ = std::move(early);
        return;
    }
    // Without a thread for the first part nothing is read beside: the later
    // part's thread ends before what it uses goes.
    if (early->later_part) early->later_part->thread.reset();
}

void PageCheck::match_beside(const Diary& diary) {
    if (!early_ || matching_ || early_->path != page_path(diary) || early_->author_markup != author_markup_of(diary))
        return;
    auto matching = std::make_unique<MatchingBeside>();
    matching->films = std::move(films_);
    MatchingBeside* beside = matching.get();
    EarlyReading* early = early_.get();
    matching->thread = std::make_unique<platform::OwnThread>(
        [beside, early] { beside->held = early->finish() && early->match(beside->films); });
    if (!matching->thread->started()) {
        films_ = std::move(matching->films);
        return;
    }
    matching_ = std::move(matching);
}

void PageCheck::look_for_record(const Diary& diary, bool beside) {
    if (looked_for_record_) return;
    looked_for_record_ = true;
    auto record = read_page_record(diary);
    // films.js is hashed with the record's key, or a new one for the record
    // this read may make.
    films_js_.use_key(record ? record->films_key : new_hash_key());
    if (!record) return;
    std::string path = page_path(diary);
    auto& files = platform::files();
    if (record->made != page_made_hash(path, author_markup_of(diary)) ||
        files.file_size(join_path(website_folder(diary), "films.js")) != record->films_size ||
        files.file_size(path) != record->page_size)
        return;
    auto recorded = std::make_unique<Recorded>();
    recorded->record = std::move(*record);
    recorded->path = std::move(path);
    if (beside && work_beside_pays()) {
        Recorded* hashing = recorded.get();
        recorded->thread = std::make_unique<platform::OwnThread>([hashing] {
            hashing->page = hash_of_page(hashing->path);
            hashing->hashed = true;
        });
    }
    recorded_ = std::move(recorded);
}

void PageCheck::record_if_new(const Diary& diary) {
    if (!looked_for_record_ || !record_due_) return;
    record_due_ = false;
    record_page(diary, page_path(diary), films_js_, author_markup_of(diary), std::move(page_read_),
                films_checked_in_runs_);
}

bool PageCheck::may_know_films() const { return recorded_ && recorded_->record.films_checked_in_runs; }

bool PageCheck::films_meet_record() const {
    return recorded_ && !films_js_.spoilt() && films_js_.size() == recorded_->record.films_size &&
           films_js_.hex() == recorded_->record.films;
}

void PageCheck::forget_record() {
    recorded_.reset();
    films_checked_in_runs_ = false;
}

void PageCheck::add(const Json& film) { add(film_members(film)); }

namespace {

// A film's local poster, for a check that keeps nothing else of it.
std::optional<std::string_view> local_poster_of(const FilmMembers& film) {
    if (film.image.kind != MemberValue::Kind::text || !is_local_poster_path(film.image.text)) return std::nullopt;
    return film.image.text;
}

}  // namespace

void PageCheck::add(const FilmMembers& film) {
    if (recorded_) {
        if (auto image = local_poster_of(film)) recorded_->posters.emplace_back(*image);
        return;
    }
    add(keep(film, shown_));
}

PageCheck::Kept PageCheck::keep(const FilmMembers& film, std::string& room) const {
    Card card = card_of(film);
    room.clear();
    append_shown(room, shown_of(card));
    XXH128_hash_t hash = XXH3_128bits_withSeed(room.data(), room.size(), seed_);
    return {hash.low64, hash.high64, static_cast<std::uint8_t>(card.rank), card.local_poster,
            card.local_poster ? card.image : std::string_view()};
}

void PageCheck::KeptFilms::keep(const PageCheck& check, const FilmMembers& film) {
    if (check.keeps_posters_only()) {
        ++posters_only_;
        if (auto image = local_poster_of(film)) images_.emplace_back(*image);
        return;
    }
    Kept& shown = kept_.emplace_back(check.keep(film, room_));
    // The image points into the film, which goes with the next one.
    if (shown.local_poster) images_.emplace_back(shown.image);
    shown.image = {};
}

void PageCheck::KeptFilms::keep_poster(std::string_view image) {
    ++posters_only_;
    if (is_local_poster_path(image)) images_.emplace_back(image);
}

void PageCheck::KeptFilms::add_to(PageCheck& check) {
    if (check.recorded_) {
        for (std::string& poster : images_) check.recorded_->posters.push_back(std::move(poster));
        return;
    }
    std::size_t image = 0;
    for (Kept& shown : kept_) {
        if (shown.local_poster) shown.image = images_[image++];
        check.add(shown);
    }
}

void PageCheck::KeptFilms::clear() {
    kept_.clear();
    images_.clear();
    posters_only_ = 0;
}

void PageCheck::add(const Kept& film) {
    auto index = static_cast<std::uint32_t>(films_.size());
    films_.push_back({film.low, film.high, index, film.rank, film.local_poster, false});
    if (film.local_poster) local_posters_.emplace_back(index, std::string(film.image));
}

void PageCheck::clear() {
    films_.clear();
    local_posters_.clear();
    if (recorded_) recorded_->posters.clear();
    films_checked_in_runs_ = false;
}

std::vector<std::string> PageCheck::images_of(const std::vector<std::uint32_t>& indexes) const {
    std::vector<std::string> images;
    images.reserve(indexes.size() + 1);
    for (std::uint32_t index : indexes) {
        auto found = std::ranges::lower_bound(local_posters_, index, {}, &std::pair<std::uint32_t, std::string>::first);
        images.push_back(found->second);
    }
    return images;
}

std::optional<std::vector<std::string>> PageCheck::local_posters_if_page_holds(const Diary& diary) {
    std::string path = page_path(diary);
    if (auto recorded = std::move(recorded_)) {
        // The films were kept for their local posters only, and the page
        // is known to hold only when both files still meet the record.
        const PageRecord& record = recorded->record;
        const PageHash& page = recorded->page_hash();
        if (recorded->path != path || record.made != page_made_hash(path, author_markup_of(diary)) ||
            films_js_.size() != record.films_size || films_js_.hex() != record.films ||
            page.size != record.page_size || page.hex != record.page || !is_own_file(path))
            return std::nullopt;
        // Their page order is not known: where every one is published
        // already, the build has none to publish; where one is not, the
        // build is made from the films.
        std::string website = website_folder(diary);
        for (const std::string& poster : recorded->posters)
            if (!platform::files().entry_exists(published_poster(website, poster))) return std::nullopt;
        // A record that does not have films.js as checked in runs, which
        // this read found it to be, is made again with that.
        if (films_checked_in_runs_ && !record.films_checked_in_runs) {
            record_due_ = true;
            page_read_ = page;
        }
        return std::vector<std::string>{};
    }
    // The page's hash, from the halves its reading hashed, is kept for the
    // record.
    auto held = [&](const PageReading& reading, const PageReading* later) {
        record_due_ = true;
        const BytesHash& second = later ? later->second_half : reading.second_half;
        std::uint64_t size = reading.first_half.size() + second.size();
        if (reading.hash_halves && reading.first_half.size() == page_half(size))
            page_read_ = {page_hash(reading.first_half, second), size};
        return images_of(reading.local_posters);
    };
    auto later_of = [](EarlyReading& early) { return early.later_part ? &early.later_part->reading : nullptr; };
    if (auto early = std::move(early_)) {
        if (auto matching = std::move(matching_)) {
            // The films went to the matching: a page read for another
            // place or author than the diary's is not known to hold.
            matching->thread.reset();
            if (!matching->held || early->path != path || early->author_markup != author_markup_of(diary) ||
                !is_own_file(path))
                return std::nullopt;
            return held(early->reading, later_of(*early));
        }
        bool read = early->finish();
        if (early->path == path && early->author_markup == author_markup_of(diary)) {
            if (!read || !early->match(films_) || !is_own_file(path)) return std::nullopt;
            return held(early->reading, later_of(*early));
        }
    }
    PageReading reading(films_);
    reading.hash_halves = looked_for_record_;
    if (!reading.holds(path, author_markup_of(diary), seed_) || !is_own_file(path)) return std::nullopt;
    return held(reading, nullptr);
}

std::optional<std::vector<std::string>> PageCheck::page_with_film(const Diary& diary, const Json& film,
                                                                  const std::function<void(std::string_view)>& put) {
    std::string path = page_path(diary);
    Card card = card_of(film);
    // The films went to a matching beside: the page is then written as any
    // page that does not hold.
    if (auto matching = std::move(matching_)) return std::nullopt;
    if (auto early = std::move(early_)) {
        bool read = early->finish();
        if (early->path == path && early->author_markup == author_markup_of(diary) && early->reading.whole) {
            if (!read) return std::nullopt;
            return copied_with_film(*early, card, put);
        }
    }
    PageReading reading(films_);
    reading.copy = put;
    reading.newcomer_rank = card.rank;
    platform::append_utf8_lower(reading.newcomer_key, card.title);
    append_card(reading.newcomer_card, card);
    if (!reading.holds(path, author_markup_of(diary), seed_) || !is_own_file(path)) return std::nullopt;
    auto images = images_of(reading.local_posters);
    if (card.local_poster)
        images.insert(images.begin() + static_cast<std::ptrdiff_t>(reading.posters_before_newcomer),
                      std::string(card.image));
    return images;
}

std::optional<std::vector<std::string>> PageCheck::copied_with_film(EarlyReading& early, const Card& card,
                                                                    const std::function<void(std::string_view)>& put) {
    PageReading& reading = early.reading;
    reading.copy = put;
    reading.newcomer_rank = card.rank;
    platform::append_utf8_lower(reading.newcomer_key, card.title);
    append_card(reading.newcomer_card, card);
    if (!reading.match_later(films_)) return std::nullopt;
    // After every card, when no card comes after it.
    if (!reading.newcomer_at) {
        reading.newcomer_at = reading.cards_end_at;
        reading.posters_before_newcomer = reading.local_posters.size();
    }
    // The page is read again as it is copied, and must be the bytes checked.
    auto file = platform::files().open_to_read(early.path);
    if (!file || XXH3_64bits_reset_withSeed(&early.whole, seed_) != XXH_OK) return std::nullopt;
    PieceRoom room(**file, std::size_t{1} << 20);
    std::uint64_t offset = 0;
    for (;;) {
        std::string_view piece = room.rest();
        XXH3_64bits_update(&early.whole, piece.data(), piece.size());
        reading.copy_read(offset, piece);
        offset += piece.size();
        if (room.at_end()) break;
        if (!room.read_more({})) return std::nullopt;
    }
    if (offset != reading.whole_size || XXH3_64bits_digest(&early.whole) != reading.whole_hash ||
        !reading.newcomer_copied || !is_own_file(early.path))
        return std::nullopt;
    auto images = images_of(reading.local_posters);
    if (card.local_poster)
        images.insert(images.begin() + static_cast<std::ptrdiff_t>(reading.posters_before_newcomer),
                      std::string(card.image));
    return images;
}

std::string escape_html(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    append_escaped_html(escaped, text);
    return escaped;
}

Status build_website(const Diary& diary) {
    auto archive = load_archive(diary);
    if (!archive) return std::unexpected(archive.error());
    return build_website(diary, *archive);
}

Status build_website(const Diary& diary, const Json& archive) {
    const Json& films = archive.at("films");
    WebsiteCards cards;
    cards.reserve(films.size());
    for (const Json& film : films) cards.add(film);
    return build_website(diary, cards);
}

namespace {

std::string author_markup_of(const Diary& diary) {
    const std::string& author = diary.settings.author;
    return author.empty() ? "" : "<span>by " + escape_html(author) + "</span>";
}

// The page with the cards, made a piece at a time, as often as it is
// compared and written.
void make_page(const WebsiteCards& gathered, const std::vector<std::uint32_t>& order, const std::string& author_markup,
               const std::function<bool(std::string_view)>& put) {
    fill_template(web_asset("/site.html").value_or(""), gathered.cards(), order, author_markup, put);
}

// The images of the cards' local posters, in page order.
std::vector<std::string_view> local_posters_of(const WebsiteCards& gathered, const std::vector<std::uint32_t>& order) {
    std::vector<std::string_view> images;
    // Looked for only when some card names one: the cards are visited in
    // page order, far from the order they were kept in.
    if (gathered.local_posters() == 0) return images;
    const std::vector<Card>& cards = gathered.cards();
    for (std::uint32_t index : order)
        if (cards[index].local_poster) images.push_back(cards[index].image);
    return images;
}

// Writes the program's own assets where they differ, from the one at first
// on.
Status write_assets(const std::string& website, std::size_t first = 0) {
    for (std::size_t index = first; index < website_assets().size(); ++index)
        if (auto written = write_file_if_changed(join_path(website, website_page_names[index + 1]),
                                                 website_assets()[index]);
            !written)
            return written;
    return {};
}

// Everything that builds the website, in its order, given the images of the
// page's local posters in page order; write_page writes the page at its
// place. The first assets_done assets are seen to already.
Status build_website_around(const Diary& diary, const std::vector<std::string_view>& local_posters,
                            const std::function<Status()>& write_page, std::size_t assets_done = 0) {
    std::string website = website_folder(diary);
    auto& files = platform::files();
    if (auto made = files.create_folders(join_path(website, "images")); !made)
        return std::unexpected(made.error().text);

    std::string originals = join_path(private_folder(diary), "original-images");
    for (std::string_view image : local_posters)
        if (auto published = publish_poster(website, originals, std::string(image)); !published) return published;

    // The page, then the program's own assets, those not seen to already.
    if (auto written = write_page(); !written) return written;
    return write_assets(website, assets_done);
}

std::string page_path(const Diary& diary) { return join_path(website_folder(diary), website_page_names[0]); }

// Moves in a page written under its temporary name, once the disk has it;
// a page the disk did not take goes.
Status move_staged_page_in(std::unique_ptr<platform::FileWriter>& file, const std::string& path) {
    auto flushed = file->end_finish();
    file.reset();
    if (!flushed) {
        remove_temporary_file(path);
        return std::unexpected(flushed.error().text);
    }
    return move_temporary_file_in(path);
}

// Leaves a page that holds its bytes as write_file_if_changed leaves one.
Status keep_page(const std::string& path) {
    if (auto synced = platform::files().sync_folder(parent_folder(path)); !synced)
        return std::unexpected(synced.error().text);
    return {};
}

// Takes the films of a diary read again for its website.
class CardsOfFilms final : public FilmSink {
public:
    void restart() override { cards.clear(); }
    BytesHash* films_js_hash() override { return &films_js; }
    void take(Json& film, std::string_view) override { cards.add(film); }
    // The cards keep copies of their texts, so the members may go.
    bool takes_members() const override { return true; }
    void take(const FilmMembers& film, std::string_view) override { cards.add(film); }

    WebsiteCards cards{true};
    BytesHash films_js;
};

// The website of a diary whose page differs from its films: made from the
// films, read again into cards of their own rather than as values. With a
// check that looked for the record, the page is recorded as the films'
// page once it is built, with the check's key; as of films checked in runs
// where the check's films came so and the bytes read again are theirs.
Status build_website_from_films_read_again(const Diary& diary, const PageCheck* recording = nullptr) {
    CardsOfFilms films;
    if (recording) films.films_js.use_key(recording->films_js_hash().key());
    if (auto loaded = load_archive(diary, films); !loaded) return std::unexpected(loaded.error());
    auto built = build_website(diary, films.cards);
    const BytesHash* checked = recording ? recording->films_hash_if_checked_in_runs() : nullptr;
    bool in_runs = checked && !checked->spoilt() && !films.films_js.spoilt() &&
                   checked->size() == films.films_js.size() && checked->hex() == films.films_js.hex();
    if (built && recording) record_page(diary, page_path(diary), films.films_js, author_markup_of(diary), {}, in_runs);
    return built;
}

}  // namespace

Status build_website(const Diary& diary, const WebsiteCards& gathered) {
    auto order = gathered.page_order();
    std::string author_markup = author_markup_of(diary);
    return build_website_around(diary, local_posters_of(gathered, order), [&] {
        return write_file_if_changed(page_path(diary), [&](const std::function<bool(std::string_view)>& put) {
            make_page(gathered, order, author_markup, put);
        });
    });
}

namespace {

Status build_website(const Diary& diary, PageCheck& check) {
    auto local_posters = check.local_posters_if_page_holds(diary);
    std::size_t assets_done = check.assets_seen_to();
    if (!local_posters) return build_website_from_films_read_again(diary, check.looks_for_record() ? &check : nullptr);
    auto built = build_website_around(
        diary, std::vector<std::string_view>(local_posters->begin(), local_posters->end()),
        [&] { return keep_page(page_path(diary)); }, assets_done);
    if (built) check.record_if_new(diary);
    return built;
}

}  // namespace

StagedWebsite::StagedWebsite(const Diary& diary, const Json& archive)
    : diary_(diary), archive_(archive), page_path_(page_path(diary)) {}

StagedWebsite::~StagedWebsite() {
    if (!file_) return;
    (void)file_->end_finish();
    remove_temporary_file(page_path_);
}

void StagedWebsite::gather() {
    if (gathered_) return;
    gathered_ = true;
    if (const Json* films = member(archive_, "films"); films && films->is_array()) {
        cards_.reserve(films->size());
        for (const Json& film : *films) cards_.add(film);
    }
    order_ = cards_.page_order();
    author_markup_ = author_markup_of(diary_);
}

void StagedWebsite::make(const std::function<bool(std::string_view)>& put) const {
    make_page(cards_, order_, author_markup_, put);
}

void StagedWebsite::prepare() {
    gather();
    if (file_holds_exactly(page_path_, [this](const auto& put) { make(put); })) {
        page_ = Page::same;
        return;
    }
    // A page that cannot be begun here is left to finish(), which writes it
    // the usual way and answers why it could not.
    auto file = open_temporary_file(page_path_);
    if (!file) return;
    file_ = std::move(*file);
    make([this](std::string_view piece) {
        file_->write(piece);
        return true;
    });
    file_->begin_finish();
    page_ = Page::written;
}

Status StagedWebsite::finish() {
    gather();
    return build_website_around(diary_, local_posters_of(cards_, order_), [this]() -> Status {
        if (page_ == Page::same) return keep_page(page_path_);
        if (page_ == Page::written) return move_staged_page_in(file_, page_path_);
        return write_file_if_changed(page_path_, [this](const auto& put) { make(put); });
    });
}

StagedPageWithFilm::StagedPageWithFilm(const Diary& diary, PageCheck& check, const Json& film)
    : diary_(diary), check_(check), film_(film), page_path_(page_path(diary)) {}

StagedPageWithFilm::~StagedPageWithFilm() {
    if (!file_) return;
    (void)file_->end_finish();
    remove_temporary_file(page_path_);
}

void StagedPageWithFilm::prepare() {
    // A page that cannot be begun here, or that held anything else, is left
    // to finish(), which builds the website from the diary.
    auto file = open_temporary_file(page_path_);
    if (!file) return;
    file_ = std::move(*file);
    auto posters = check_.page_with_film(diary_, film_, [this](std::string_view piece) { file_->write(piece); });
    if (!posters) {
        (void)file_->end_finish();
        file_.reset();
        remove_temporary_file(page_path_);
        return;
    }
    local_posters_ = std::move(*posters);
    file_->begin_finish();
}

Status StagedPageWithFilm::finish() {
    if (!file_) return build_website_from_films_read_again(diary_);
    std::vector<std::string_view> posters(local_posters_.begin(), local_posters_.end());
    return build_website_around(diary_, posters, [this] { return move_staged_page_in(file_, page_path_); });
}

void update_website(Diary& diary) {
    diary.website_pending = false;
    auto built = build_website(diary);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, const Json& archive) {
    diary.website_pending = false;
    auto built = build_website(diary, archive);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, StagedWebsite& website) {
    diary.website_pending = false;
    auto built = website.finish();
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, const WebsiteCards& cards) {
    diary.website_pending = false;
    auto built = build_website(diary, cards);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, StagedPageWithFilm& website) {
    diary.website_pending = false;
    auto built = website.finish();
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, PageCheck& check) {
    diary.website_pending = false;
    auto built = build_website(diary, check);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

}  // namespace filmwick
