#include "diary/website_builder.h"

#include <algorithm>
#include <array>
#include <vector>

#include "diary/archive.h"
#include "diary/disk.h"
#include "diary/film_check.h"
#include "diary/locations.h"
#include "diary/web_assets.h"
#include "platform/file_system.h"
#include "platform/system.h"

namespace filmwick {

namespace {

int feeling_rank(const Json& film) {
    static constexpr std::array<std::string_view, 4> ranked = {"loved", "liked", "mixed", "not-for-me"};
    auto feeling = text_member(film, "feeling");
    if (!feeling) return 4;
    auto found = std::ranges::find(ranked, *feeling);
    return static_cast<int>(found - ranked.begin());
}

struct CardOrder {
    int rank;
    std::string title_key;  // lower-cased title, compared byte by byte
    const Json* film;
};

std::string poster_element(const Json& film, const std::string& title) {
    auto image = text_member(film, "image");
    if (!image) return {};
    std::string source;
    if (is_local_poster_path(*image))
        source = "." + escape_html(*image);
    else if (image->starts_with("https://"))
        source = escape_html(*image);
    else
        return {};
    return "<img src=\"" + source + "\" alt=\"" + escape_html(title) + " poster\" loading=\"lazy\">";
}

void append_card(std::string& cards, const Json& film) {
    std::string title = text_member(film, "title").value_or("");
    std::string year;
    if (const Json* number = member(film, "year"); number && whole_number(*number))
        year = std::to_string(*whole_number(*number));
    cards += "<article class=\"diary-card\"><div class=\"poster\">";
    cards += poster_element(film, title);
    cards += "</div><div class=\"card-content\"><h2 class=\"card-title\">";
    cards += escape_html(title);
    cards += "</h2><p>";
    cards += year;
    cards += "</p><p class=\"full-note\">";
    cards += escape_html(text_member(film, "note").value_or(""));
    cards += "</p></div></article>";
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

// Fills both placeholders of the template in one pass, so that neither an
// entry's text nor the author can ever be taken for a placeholder.
std::string fill_template(std::string_view page, const std::string& cards, const std::string& author) {
    std::string filled;
    filled.reserve(page.size() + cards.size() + author.size());
    while (!page.empty()) {
        auto cards_at = page.find("{{CARDS}}");
        auto author_at = page.find("{{AUTHOR}}");
        auto next = std::min(cards_at, author_at);
        if (next == std::string_view::npos) break;
        filled.append(page.substr(0, next));
        filled += next == cards_at ? cards : author;
        page.remove_prefix(next + (next == cards_at ? 9 : 10));
    }
    filled.append(page);
    return filled;
}

}  // namespace

std::string escape_html(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': escaped += "&amp;"; break;
            case '<': escaped += "&lt;"; break;
            case '>': escaped += "&gt;"; break;
            case '"': escaped += "&quot;"; break;
            case '\'': escaped += "&#39;"; break;
            default: escaped += c;
        }
    }
    return escaped;
}

Status build_website(const Diary& diary) {
    auto archive = load_archive(diary);
    if (!archive) return std::unexpected(archive.error());
    return build_website(diary, *archive);
}

Status build_website(const Diary& diary, const Json& archive) {
    std::string website = website_folder(diary);
    auto& files = platform::files();
    if (auto made = files.create_folders(join_path(website, "images")); !made)
        return std::unexpected(made.error().text);

    const Json& films = archive.at("films");
    std::vector<CardOrder> order;
    order.reserve(films.size());
    for (const Json& film : films)
        order.push_back({feeling_rank(film), platform::utf8_lower(text_member(film, "title").value_or("")), &film});
    std::ranges::stable_sort(order, [](const CardOrder& a, const CardOrder& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        return a.title_key < b.title_key;
    });

    std::string originals = join_path(private_folder(diary), "original-images");
    std::string cards;
    for (const CardOrder& card : order) {
        if (auto image = text_member(*card.film, "image"); image && is_local_poster_path(*image)) {
            if (auto published = publish_poster(website, originals, *image); !published) return published;
        }
        append_card(cards, *card.film);
    }

    const std::string& author = diary.settings.author;
    std::string author_markup = author.empty() ? "" : "<span>by " + escape_html(author) + "</span>";

    const std::array<std::string, website_page_names.size()> contents = {
        fill_template(web_asset("/site.html").value_or(""), cards, author_markup),
        std::string(web_asset("/css/site.css").value_or("")),
        std::string(web_asset("/js/site.js").value_or("")),
        std::string(web_asset("/favicon.svg").value_or("")),
        "",
    };
    for (std::size_t index = 0; index < contents.size(); ++index)
        if (auto written = write_file_if_changed(join_path(website, website_page_names[index]), contents[index]);
            !written)
            return written;
    return {};
}

void update_website(Diary& diary) {
    auto built = build_website(diary);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

void update_website(Diary& diary, const Json& archive) {
    auto built = build_website(diary, archive);
    diary.website_error = built ? std::nullopt : std::optional<std::string>(built.error());
}

}  // namespace filmwick
