#include "diary/website_builder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "diary/text.h"
#include "diary/web_assets.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

namespace {

// The first character from at on that HTML writes as a reference, or end.
const char* find_html_special(const char* at, const char* end) {
    return find_any_byte<'&', '<', '>', '"', '\''>(at, end);
}

// A text without copying it; empty when it is no text.
std::string_view text_of(const Json& value) {
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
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

// Copies a local poster from the private originals when the website lacks
// it. A published poster is never overwritten, and a missing original is no
// failure: the card still names the poster.
Status publish_poster(const std::string& website, const std::string& originals, const std::string& image) {
    std::string name = image.substr(std::string_view("/images/").size());
    std::string target = join_path(join_path(website, "images"), name);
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

// Fills both placeholders of the template in one pass, the cards written
// straight into the page, so that neither an entry's text nor the author can
// ever be taken for a placeholder. The page goes to put about a megabyte at
// a time, never whole, and stops where put wants no more.
void fill_template(std::string_view page, const std::vector<Card>& cards, const std::vector<std::uint32_t>& order,
                   const std::string& author, const std::function<bool(std::string_view)>& put) {
    constexpr std::size_t piece_size = std::size_t{1} << 20;
    std::string piece;
    piece.reserve(piece_size + (std::size_t{64} << 10));
    while (!page.empty()) {
        auto cards_at = page.find("{{CARDS}}");
        auto author_at = page.find("{{AUTHOR}}");
        auto next = std::min(cards_at, author_at);
        if (next == std::string_view::npos) break;
        piece.append(page.substr(0, next));
        if (next == cards_at) {
            for (std::size_t place = 0; place < order.size(); ++place) {
                // The cards come in page order, not in the order their texts
                // were kept: a card further on is fetched while this one is
                // written, and its texts a little later.
                if (place + 2 * prefetch_distance < order.size())
                    __builtin_prefetch(&cards[order[place + 2 * prefetch_distance]]);
                if (place + prefetch_distance < order.size()) prefetch_texts(cards[order[place + prefetch_distance]]);
                append_card(piece, cards[order[place]]);
                if (piece.size() < piece_size) continue;
                if (!put(piece)) return;
                piece.clear();
            }
        } else {
            piece += author;
        }
        page.remove_prefix(next + (next == cards_at ? 9 : 10));
    }
    piece.append(page);
    put(piece);
}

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

void WebsiteCards::add(const Json& film) {
    Card& card = cards_.emplace_back();
    card.rank = feeling_rank("");
    // The members found in one walk over them.
    if (film.is_object()) {
        for (const auto& [key, value] : film.get_ref<const Json::object_t&>()) {
            std::string_view name = key;
            if (name == "feeling") card.rank = feeling_rank(text_of(value));
            else if (name == "title") card.title = keep(text_of(value));
            else if (name == "image") card.image = keep(text_of(value));
            else if (name == "note") card.note = keep(text_of(value));
            else if (name == "year") card.year = whole_number(value);
        }
    }
    // Told while the image and the title are at hand: the page visits the
    // cards out of order.
    card.local_poster = is_local_poster_path(card.image);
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

// Everything that builds the website, in its order; write_page writes the
// page at its place.
Status build_website_around(const Diary& diary, const WebsiteCards& gathered, const std::vector<std::uint32_t>& order,
                            const std::function<Status()>& write_page) {
    std::string website = website_folder(diary);
    auto& files = platform::files();
    if (auto made = files.create_folders(join_path(website, "images")); !made)
        return std::unexpected(made.error().text);

    const std::vector<Card>& cards = gathered.cards();
    std::string originals = join_path(private_folder(diary), "original-images");
    // Looked for only when some card names one: the cards are visited in
    // page order, far from the order they were kept in.
    if (gathered.local_posters() > 0) {
        for (std::uint32_t index : order) {
            const Card& card = cards[index];
            if (!card.local_poster) continue;
            if (auto published = publish_poster(website, originals, std::string(card.image)); !published)
                return published;
        }
    }

    // The page, then the program's own assets.
    if (auto written = write_page(); !written) return written;
    const std::array<std::string_view, website_page_names.size() - 1> assets = {
        web_asset("/css/site.css").value_or(""),
        web_asset("/js/site.js").value_or(""),
        web_asset("/favicon.svg").value_or(""),
        "",
    };
    for (std::size_t index = 0; index < assets.size(); ++index)
        if (auto written = write_file_if_changed(join_path(website, website_page_names[index + 1]), assets[index]);
            !written)
            return written;
    return {};
}

std::string page_path(const Diary& diary) { return join_path(website_folder(diary), website_page_names[0]); }

}  // namespace

Status build_website(const Diary& diary, const WebsiteCards& gathered) {
    auto order = gathered.page_order();
    std::string author_markup = author_markup_of(diary);
    return build_website_around(diary, gathered, order, [&] {
        return write_file_if_changed(page_path(diary), [&](const std::function<bool(std::string_view)>& put) {
            make_page(gathered, order, author_markup, put);
        });
    });
}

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
    return build_website_around(diary_, cards_, order_, [this]() -> Status {
        if (page_ == Page::same) {
            // As write_file_if_changed does for a file that holds its bytes.
            if (auto synced = platform::files().sync_folder(parent_folder(page_path_)); !synced)
                return std::unexpected(synced.error().text);
            return {};
        }
        if (page_ == Page::written) {
            auto flushed = file_->end_finish();
            file_.reset();
            if (!flushed) {
                remove_temporary_file(page_path_);
                return std::unexpected(flushed.error().text);
            }
            return move_temporary_file_in(page_path_);
        }
        return write_file_if_changed(page_path_, [this](const auto& put) { make(put); });
    });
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

}  // namespace filmwick
