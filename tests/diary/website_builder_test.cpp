/*
 * Builds whole websites in temporary diaries and compares the written files with pages, orders and
 * posters worked out independently. Tests store an archive, build from it and read index.html
 * back, often cutting out just the cards. A second group drives PageCheck, which is given the
 * diary's films and then decides whether the page on disk is exactly the page of those films; its
 * answer lets an update leave the page alone. Hard links serve as the sign of a rewrite, since a
 * replaced page loses its second name.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "diary/archive.h"
#include "diary/journal.h"
#include "diary/web_assets.h"
#include "diary/website_builder.h"
#include "platform/system.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::TestDiary;

// Keys in extra overwrite the defaults, so passing a note replaces the empty one. Image and year
// are absent unless given, which is what the cards without poster or year rely on.
Json film(const std::string& id, const std::string& title, const std::string& feeling, Json extra = Json::object()) {
    Json entry = {{"id", id}, {"title", title}, {"type", "film"}, {"feeling", feeling}, {"note", ""}};
    entry.update(extra);
    return entry;
}

class Builder : public ::testing::Test {
protected:
    TestDiary test;

    // Replaces the whole archive rather than adding to it. The page on disk stays as it was until
    // a build runs.
    void store(std::initializer_list<Json> films) {
        Json archive = empty_archive();
        archive["films"] = Json(films);
        ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    }

    // The card text of the written index.html: everything of the template's
    // card placeholder.
    std::string cards() {
        // An EXPECT and not an ASSERT, because ASSERT returns without a value and cannot stand in
        // a function that returns a string.
        EXPECT_TRUE(build_website(test.diary).has_value());
        std::string page = testing::read_file(test.site + "/index.html");
        std::string_view page_template = *web_asset("/site.html");
        // The offset found in the template is used in the page as well. That holds only while the
        // text before the card placeholder reaches the page with its length unchanged, so a
        // placeholder of varying length ahead of it would shift the cut.
        auto start = page_template.find("{{CARDS}}");
        std::string after_template(page_template.substr(start + 9));
        // The fixed template text between the card placeholder and the next one marks where the
        // cards end in the page. The 9 skipped above is the length of "{{CARDS}}".
        auto tail = after_template.substr(0, after_template.find("{{"));
        return page.substr(start, page.find(tail, start) - start);
    }
};

TEST(EscapeHtml, EscapesTheFiveCharactersAmpersandFirst) {
    // Text that is already escaped is escaped again, so "&amp;" becomes "&amp;amp;". Handling the
    // ampersand after the others would damage their results, turning "&lt;" into "&amp;lt;".
    EXPECT_EQ(escape_html("Fish & Chips <1> \"q\" 'a' &amp;"),
              "Fish &amp; Chips &lt;1&gt; &quot;q&quot; &#39;a&#39; &amp;amp;");
    // Plain runs are skipped a block at a time: texts of every length with
    // the five characters anywhere, held to one byte at a time.
    std::mt19937 random(11);
    // The plain letter has to stay first, because index 0 is the piece chosen for the plain runs
    // below.
    const std::string_view pieces[] = {"a", "&", "<", ">", "\"", "'", "\xC3\xA9", " "};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        std::size_t length = random() % 48;
        // Mostly plain runs, with the other pieces now sparse, now dense.
        unsigned one_in = round % 2 ? 8 : 3;
        // An even round draws from all eight pieces one time in three and an odd round one time in
        // eight; otherwise it adds "a". Five of the eight pieces need escaping, so about 21 or 8
        // percent of the pieces do.
        for (std::size_t i = 0; i < length; ++i) text += pieces[random() % one_in == 0 ? random() % 8 : 0];
        std::string expected;
        // A plain byte-by-byte version serves as the reference. The bytes of a two-byte letter
        // match no case and pass through unchanged.
        for (char c : text) {
            switch (c) {
                case '&': expected += "&amp;"; break;
                case '<': expected += "&lt;"; break;
                case '>': expected += "&gt;"; break;
                case '"': expected += "&quot;"; break;
                case '\'': expected += "&#39;"; break;
                default: expected += c;
            }
        }
        EXPECT_EQ(escape_html(text), expected) << text;
    }
}

TEST_F(Builder, CardsAreExactAndInFeelingThenTitleOrder) {
    // Stored roughly back to front, so the diary's own order cannot pass for the sorted one. The
    // page order is loved, liked, not-for-me, unrated, with Alpha before beta inside liked.
    store({
        film("u", "Zulu", "unrated"),
        film("n", "Aardvark", "not-for-me"),
        film("b", "beta", "liked", {{"year", 1999}, {"note", "quiet\nnight"}}),
        film("a", "Alpha", "liked", {{"image", "/images/poster_12.jpg"}}),
        film("f", "Fish & Chips <1>", "loved", {{"image", "https://x.example/p.jpg?a=1&b=2"}}),
    });
    // A local "/images/" path becomes relative with a leading dot, while a web address keeps its
    // form apart from the escaped ampersand. Missing values leave their elements in place but
    // empty, and the line break in a note is written as it is.
    EXPECT_EQ(cards(),
              "<article class=\"diary-card\"><div class=\"poster\"><img src=\"https://x.example/p.jpg?a=1&amp;b=2\" "
              "alt=\"Fish &amp; Chips &lt;1&gt; poster\" loading=\"lazy\"></div><div class=\"card-content\">"
              "<h2 class=\"card-title\">Fish &amp; Chips &lt;1&gt;</h2><p></p><p class=\"full-note\"></p></div></article>"
              "<article class=\"diary-card\"><div class=\"poster\"><img src=\"./images/poster_12.jpg\" "
              "alt=\"Alpha poster\" loading=\"lazy\"></div><div class=\"card-content\"><h2 class=\"card-title\">Alpha"
              "</h2><p></p><p class=\"full-note\"></p></div></article>"
              "<article class=\"diary-card\"><div class=\"poster\"></div><div class=\"card-content\">"
              "<h2 class=\"card-title\">beta</h2><p>1999</p><p class=\"full-note\">quiet\nnight</p></div></article>"
              "<article class=\"diary-card\"><div class=\"poster\"></div><div class=\"card-content\">"
              "<h2 class=\"card-title\">Aardvark</h2><p></p><p class=\"full-note\"></p></div></article>"
              "<article class=\"diary-card\"><div class=\"poster\"></div><div class=\"card-content\">"
              "<h2 class=\"card-title\">Zulu</h2><p></p><p class=\"full-note\"></p></div></article>");
}

TEST_F(Builder, EqualTitlesKeepTheDiaryOrder) {
    store({film("a", "Same title", "liked"), film("b", "same title", "liked"), film("c", "Same", "liked")});
    std::string text = cards();
    // Equal keys keep the diary's order; a prefix comes first.
    EXPECT_LT(text.find(">Same<"), text.find(">Same title<"));
    // Both titles have the key "same title", so only their place in the diary separates them.
    // Their differing capitals let the test tell the two cards apart.
    EXPECT_LT(text.find(">Same title<"), text.find(">same title<"));
}

TEST_F(Builder, TitlesSharingTheirFirstBytesAreOrderedByTheWholeTitle) {
    using namespace std::string_literals;
    // Keys that agree in their first eight or sixteen bytes, end inside
    // them, or hold a zero byte or bytes above 127 there.
    store({
        film("1", "abcdefghij", "liked"),
        film("2", "abcdefgé", "liked"),
        film("3", "ABCDEFGHI", "liked"),
        film("4", "abcdefgh\0"s, "liked"),
        film("5", "abc", "liked"),
        film("6", "abcdefgh ", "liked"),
        film("7", "Abcdefghij", "liked"),
        film("8", "abcdefgh", "liked"),
        film("9", "zz", "loved"),
        film("10", "abcdefghijklmnopqr", "liked"),
        film("11", "ABCDEFGHIJKLMNOPQ", "liked"),
        film("12", "abcdefghijklmnop", "liked"),
    });
    // The titles are read back from the page in card order. Searching on from the end of the
    // opening tag moves past each heading, and a zero byte inside a title does no harm because the
    // strings carry their length.
    std::vector<std::string> titles;
    std::string text = cards();
    constexpr std::string_view open = "<h2 class=\"card-title\">";
    for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
        at += open.size();
        titles.push_back(text.substr(at, text.find("</h2>", at) - at));
    }
    // The title ending in a zero byte is stored before plain "abcdefgh" yet must follow it: a
    // comparison that pads short keys with zeros would see a tie and keep them the other way
    // round. "abcdefgé" comes last because its eighth byte is 0xC3, above "h"; comparing bytes as
    // signed values would put it earlier.
    EXPECT_EQ(titles, (std::vector<std::string>{"zz", "abc", "abcdefgh", "abcdefgh\0"s, "abcdefgh ", "ABCDEFGHI",
                                                "abcdefghij", "Abcdefghij", "abcdefghijklmnop", "ABCDEFGHIJKLMNOPQ",
                                                "abcdefghijklmnopqr", "abcdefgé"}));
}

TEST_F(Builder, WritesTheFiveFilesFromTheEmbeddedAssets) {
    // The author has to be set before the build, which writes it into the page in escaped form.
    test.diary.settings.author = "Ann & Bo";
    store({});
    ASSERT_TRUE(build_website(test.diary).has_value());
    EXPECT_EQ(testing::read_file(test.site + "/style.css"), *web_asset("/css/site.css"));
    EXPECT_EQ(testing::read_file(test.site + "/site.js"), *web_asset("/js/site.js"));
    EXPECT_EQ(testing::read_file(test.site + "/favicon.svg"), *web_asset("/favicon.svg"));
    EXPECT_EQ(testing::read_file(test.site + "/.nojekyll"), "");
    std::string page = testing::read_file(test.site + "/index.html");
    EXPECT_NE(page.find("<span>by Ann &amp; Bo</span>"), std::string::npos);
    // The diary is empty and the author holds no braces, so a "{{" found here can only be a
    // template placeholder left unfilled.
    EXPECT_EQ(page.find("{{"), std::string::npos);
}

TEST_F(Builder, PlaceholderTextInAnEntryStaysLiteral) {
    test.diary.settings.author = "Ann";
    // Filling placeholders one after another over the finished page would also hit this title and
    // put "Ann" into it. Text from an entry must not be searched for placeholders.
    store({film("a", "{{AUTHOR}} and {{CARDS}}", "liked")});
    EXPECT_NE(cards().find("<h2 class=\"card-title\">{{AUTHOR}} and {{CARDS}}</h2>"), std::string::npos);
}

// Many cards whose titles share their first bytes, or all of them, with
// upper and lower case and letters beyond ASCII: the page holds the order of
// one stable sort by feeling and lower-cased title.
TEST_F(Builder, ManyCardsComeInTheOrderOfOneStableSort) {
    // Listed in page order, because the index of a feeling serves as its rank in the expected
    // keys.
    const std::array<std::string, 5> feelings = {"loved", "liked", "mixed", "not-for-me", "unrated"};
    // The six words have four lower-cased forms. About a fifth of the titles are a single word, so
    // some 2000 cards share 20 combinations of feeling and title, which gives the stable order
    // plenty of ties to keep.
    const std::array<std::string, 6> words = {"a", "B", "night", "Night", "\u00c9t\u00e9", "\u00e9T\u00c9"};
    std::mt19937 random(7);
    Json archive = empty_archive();
    // Titles from few words collide often, in their first sixteen bytes and whole.
    std::vector<std::pair<std::string, std::string>> expected;  // (feeling rank and lower title, note)
    for (int index = 0; index < 10000; ++index) {
        std::string title;
        for (int word = 0, count = 1 + static_cast<int>(random() % 5); word < count; ++word)
            title += (word ? " " : "") + words[random() % words.size()];
        // The title can be put between quotes and parsed as JSON because none of the words holds a
        // quote or a backslash.
        title = parse_json("\"" + title + "\"")->get<std::string>();
        std::size_t feeling = random() % feelings.size();
        archive["films"].push_back(film("f" + std::to_string(index), title, feelings[feeling],
                                        {{"note", std::to_string(index)}}));
        // The rank goes in front of the title as one digit, so comparing text compares the
        // feelings first. That works for up to ten feelings; with more, "10" would sort before
        // "2". The index in the note identifies the card even when titles are equal.
        expected.emplace_back(std::to_string(feeling) + platform::utf8_lower(title), std::to_string(index));
    }
    // Only the key is compared. Cards 2 and 10 with equal keys stay in that order, whereas sorting
    // the whole pairs would put note "10" before "2".
    std::ranges::stable_sort(expected, {}, &std::pair<std::string, std::string>::first);
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());

    auto notes_in_page = [](const std::string& text) {
        std::vector<std::string> notes;
        constexpr std::string_view open = "<p class=\"full-note\">";
        for (auto at = text.find(open); at != std::string::npos; at = text.find(open, at)) {
            at += open.size();
            notes.push_back(text.substr(at, text.find("</p>", at) - at));
        }
        return notes;
    };
    std::vector<std::string> expected_notes;
    for (const auto& [key, note] : expected) expected_notes.push_back(note);
    // Notes are unique, so equal lists mean the same cards in the same order, ties included.
    EXPECT_EQ(notes_in_page(cards()), expected_notes);
}

TEST_F(Builder, APageOfManyPiecesHoldsEveryCardInOrderAndIsLeftAloneWhenUnchanged) {
    Json archive = empty_archive();
    // Titles count down from T01499 to T00000, so the sort has to reverse the whole diary.
    for (int index = 0; index < 1500; ++index) {
        char title[16];
        std::snprintf(title, sizeof title, "T%05d", 1499 - index);
        archive["films"].push_back(film("f" + std::to_string(index), title, "liked", {{"note", std::string(1000, 'n')}}));
    }
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    std::string text = cards();
    // The bound is 1,572,864 bytes. The notes alone give 1,500,000, and the markup of 1500 cards
    // supplies the rest.
    ASSERT_GT(text.size(), std::size_t{3} << 20 >> 1);
    std::size_t at = 0;
    for (int index = 0; index < 1500; ++index) {
        char title[40];
        std::snprintf(title, sizeof title, "<h2 class=\"card-title\">T%05d</h2>", index);
        // Searching on from the previous card makes a card that is out of order count as missing.
        auto found = text.find(title, at);
        ASSERT_NE(found, std::string::npos) << title;
        at = found;
    }
    std::string page = test.site + "/index.html";
    // A second name for the same file shows whether the page was replaced: a new file put in its
    // place has a link count of 1, while an untouched page keeps 2.
    std::filesystem::create_hard_link(page, test.site + "/alias.html");
    ASSERT_TRUE(build_website(test.diary).has_value());
    EXPECT_EQ(std::filesystem::hard_link_count(page), 2u);
    // A change late in the page is written; the head of the page is the same.
    archive["films"][0]["title"] = "T99999";
    // The first film in the diary holds the highest title, so its card is the last one on the
    // page, before and after the change.
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    ASSERT_TRUE(build_website(test.diary).has_value());
    // The changed page is a new file under the old name; alias.html still holds the former one.
    EXPECT_EQ(std::filesystem::hard_link_count(page), 1u);
    std::string changed = cards();
    EXPECT_EQ(changed.find("T01499"), std::string::npos);
    EXPECT_GT(changed.find("T99999"), changed.find("T01498"));
}

// A diary whose page has every kind of card: posters local, on the web and
// none, years and none, the five characters and letters beyond ASCII, equal
// titles kept in diary order, and cards alike under one feeling and two.
class PageCheckTest : public Builder {
protected:
    // The cards come out as a, b, c, d, f, g, h, e, and tests below pick them by that position.
    // Cards d, e and f are identical byte for byte, because a card does not show its feeling.
    void SetUp() override {
        test.diary.settings.author = "Ann & Bo";
        store({
            film("a", "Fish & <Chips> 'q' \"d\"", "loved",
                 {{"image", "https://x.example/p.jpg?a=1&b=2"}, {"year", 1999}, {"note", "quiet\nnight & day > dusk"}}),
            film("b", "Alpha", "liked", {{"image", "/images/p1.jpg"}}),
            film("c", "alpha", "liked", {{"image", "/images/p2.jpg"}, {"year", 2001}}),
            film("d", "Twin", "mixed", {{"note", "same"}}),
            film("e", "Twin", "unrated", {{"note", "same"}}),
            film("f", "Twin", "mixed", {{"note", "same"}}),
            film("g", "Twin", "mixed", {{"note", "other"}}),
            film("h", "\u00c9clair", "not-for-me", {{"note", "\u2615"}}),
        });
        ASSERT_TRUE(build_website(test.diary).has_value());
        page = testing::read_file(page_path());
        // The films are loaded back from the diary, so the checks see them as they are stored and
        // not as they are spelled above.
        films = load_archive(test.diary)->at("films");
    }

    std::string page_path() const { return test.site + "/index.html"; }

    // Adds the films in diary order and leaves reading the page to the later call, so a test must
    // have its page written before it asks for the answer.
    PageCheck check_of(const Json& diary_films) {
        PageCheck check;
        for (const Json& one : diary_films) check.add(one);
        return check;
    }

    // The cards of the page, and the text before and after them.
    std::vector<std::string> cards_of(const std::string& text, std::string& before, std::string& after) {
        // Expects at least one card, and cards that follow each other directly. The loop stops at
        // the first text after a closing tag that is not another card, so joining before, the
        // cards and after gives the input back unchanged.
        std::vector<std::string> cards;
        constexpr std::string_view end = "</article>";
        auto at = text.find("<article");
        before = text.substr(0, at);
        for (; text.compare(at, 8, "<article") == 0; at = text.find(end, at) + end.size())
            cards.push_back(text.substr(at, text.find(end, at) + end.size() - at));
        after = text.substr(at);
        return cards;
    }

    // The page as first built. Tests edit copies of it and write them out, so this one remains the
    // reference.
    std::string page;
    Json films;
};

TEST_F(PageCheckTest, ABuiltPageHoldsItsFilmsAndNamesItsLocalPostersInPageOrder) {
    PageCheck check = check_of(films);
    auto posters = check.local_posters_if_page_holds(test.diary);
    ASSERT_TRUE(posters.has_value());
    // Film a has a poster on the web, which is not listed; the two local ones appear in the order
    // of their cards.
    EXPECT_EQ(*posters, (std::vector<std::string>{"/images/p1.jpg", "/images/p2.jpg"}));
}

// The check is about exact bytes and not about what a browser would show: "&#38;" for "&amp;" or a
// bare quote in a heading looks the same to a reader and is still refused.
TEST_F(PageCheckTest, AnyOtherPageOrOtherFilmsAreToldApart) {
    struct Case {
        std::string name;
        std::function<void(std::string& page)> edit_page;
        std::function<void(Json& films)> edit_films = [](Json&) {};
    };
    // Turns an edit of the card list into an edit of the page text. The edit is captured by value
    // because the returned function outlives the parameter it came from.
    auto cards = [this](const std::function<void(std::vector<std::string>&)>& edit) {
        return [this, edit](std::string& text) {
            std::string before;
            std::string after;
            auto list = cards_of(text, before, after);
            edit(list);
            text = before;
            for (const std::string& card : list) text += card;
            text += after;
        };
    };
    auto replace = [](std::string from, std::string to) {
        return [from, to](std::string& text) {
            // Changes the first occurrence only. The assertion reports a pattern that no longer
            // occurs, which would otherwise leave the page as built.
            auto at = text.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            text.replace(at, from.size(), to);
        };
    };
    // Leaves the page as built, so a refusal in these cases has to come from the changed films.
    auto same = [](std::string&) {};
    const std::vector<Case> cases = {
        {"a byte of a note", replace("quiet", "quieT")},
        {"two cards of equal titles swapped", cards([](auto& list) { std::swap(list[1], list[2]); })},
        {"a card left out", cards([](auto& list) { list.erase(list.begin()); })},
        {"a card twice", cards([](auto& list) { list.insert(list.begin(), list[0]); })},
        {"alike cards of two feelings each in the other's place",
         cards([](auto& list) { std::swap(list[5], list[7]); })},
        {"an ampersand written another way", replace("night &amp; day", "night &#38; day")},
        {"a quote left bare", replace("&quot;d&quot;</h2>", "\"d\"</h2>")},
        {"a character of a note left bare", replace("&gt; dusk", "> dusk")},
        {"a year with a zero before it", replace("<p>1999</p>", "<p>01999</p>")},
        {"a poster named another way", replace("./images/p1.jpg", "/images/p1.jpg")},
        {"a byte after the page", [](std::string& text) { text += "\n"; }},
        {"the page cut short", [](std::string& text) { text.pop_back(); }},
        {"another author", replace("by Ann &amp; Bo", "by Ann")},
        {"a film changed since", same, [](Json& list) { list[0]["note"] = "quiet\nnight & dawn"; }},
        {"a film's feeling changed since", same, [](Json& list) { list[7]["feeling"] = "loved"; }},
        {"a film added since", same, [this](Json& list) { list.push_back(films[3]); }},
        {"a film gone since", same, [](Json& list) { list.erase(list.size() - 1); }},
    };
    // Page and films start fresh in every round, so the cases do not add up. Moving film h to
    // "loved" changes no byte of its card, only its place, and adding film d again asks for one
    // more copy of a card the page already has.
    for (const Case& c : cases) {
        std::string edited = page;
        c.edit_page(edited);
        testing::write_file(page_path(), edited);
        Json diary_films = films;
        c.edit_films(diary_films);
        PageCheck check = check_of(diary_films);
        EXPECT_FALSE(check.local_posters_if_page_holds(test.diary).has_value()) << c.name;
    }
    // The page itself again, through a link.
    testing::write_file(test.site + "/real.html", page);
    // The name has to be free before a link can be created there. The link's relative target is
    // looked up beside the link itself, where real.html holds the correct bytes, so the refusal is
    // due to the link and not to the content.
    std::filesystem::remove(page_path());
    std::filesystem::create_symlink("real.html", page_path());
    PageCheck check = check_of(films);
    EXPECT_FALSE(check.local_posters_if_page_holds(test.diary).has_value()) << "a link to the page";
}

TEST_F(PageCheckTest, AWebsiteUpdatedAfterTheCheckLeavesAHeldPageAloneAndRebuildsAnyOther) {
    std::string originals = test.private_path() + "/original-images";
    // The original is added after the first build, so its poster is still to be published although
    // the page already names it. That film b has no original must not count as an error.
    testing::write_file(originals + "/p2.jpg", "original two");
    std::filesystem::create_hard_link(page_path(), test.site + "/alias.html");
    PageCheck held = check_of(films);
    update_website(test.diary, held);
    EXPECT_FALSE(test.diary.website_error.has_value());
    // A count of 2 means the page was not replaced, yet the poster below was still published:
    // leaving the page alone does not skip the images.
    EXPECT_EQ(std::filesystem::hard_link_count(page_path()), 2u);
    EXPECT_EQ(testing::read_file(test.site + "/images/p2.jpg"), "original two");

    // Half a page cannot be the films' page, so the update has to build it anew, and the result
    // must match the first build byte for byte.
    testing::write_file(page_path(), page.substr(0, page.size() / 2));
    PageCheck differing = check_of(films);
    update_website(test.diary, differing);
    EXPECT_FALSE(test.diary.website_error.has_value());
    EXPECT_EQ(testing::read_file(page_path()), page);
}

// A page read beside the films' adding gives the page with one film more
// that a page read afterwards gives, and only while it is the page checked:
// a page changed meanwhile, before or after its reading, gives none.
TEST_F(PageCheckTest, APageReadBesideTheFilmsIsCopiedWithTheNewFilmOnlyWhileItIsThePageChecked) {
    Json newcomer = film("n", "Twin", "mixed", {{"note", "new"}, {"image", "/images/p9.jpg"}});
    // Runs the same steps with or without the early reading, which has to be requested before the
    // films are added. The page arrives in pieces, and they are joined so that two runs can be
    // compared whole.
    auto with_film = [&](bool beside, std::string& copied) {
        PageCheck check;
        if (beside) check.read_page_beside(test.diary, true);
        for (const Json& one : films) check.add(one);
        copied.clear();
        return check.page_with_film(test.diary, newcomer, [&copied](std::string_view piece) { copied.append(piece); });
    };
    std::string expected;
    // The run that reads the page afterwards sets the expected text and posters, so the test needs
    // no hand-written page.
    auto expected_posters = with_film(false, expected);
    ASSERT_TRUE(expected_posters.has_value());
    std::string copied;
    auto posters = with_film(true, copied);
    ASSERT_TRUE(posters.has_value());
    EXPECT_EQ(*posters, *expected_posters);
    EXPECT_EQ(copied, expected);

    std::string changed = page;
    // The replacement has the same length, so the page's size gives no hint of the change.
    changed.replace(changed.find("quiet"), 5, "Quiet");
    PageCheck check;
    check.read_page_beside(test.diary, true);
    for (const Json& one : films) check.add(one);
    // Written after the reading was requested and before the result is asked for. The early
    // reading may have seen the old page or the new one, and both outcomes must be refused.
    testing::write_file(page_path(), changed);
    EXPECT_FALSE(check.page_with_film(test.diary, newcomer, [](std::string_view) {}).has_value());
}

// A large page read beside the films in two halves at once is checked as a
// page read whole is: the cards of both halves must be the films' page, in
// page order across the halves.
TEST_F(Builder, APageWhosePiecesEndWithinItsReferencesHoldsAndToldApartWhenOneIsSpoilt) {
    // Notes of nothing but the five characters HTML writes as references:
    // wherever a piece of the page ends, it ends within or beside one.
    Json archive = empty_archive();
    for (int index = 0; index < 400; ++index) {
        // One round of the five characters takes 24 bytes once escaped, so a note is 1440 to 1584
        // bytes long. The changing count shifts the references from card to card, so that piece
        // ends fall at different places within them.
        std::string note;
        for (int count = 0; count < 60 + index % 7; ++count) note += "&<>\"'";
        archive["films"].push_back(film("f" + std::to_string(index), "T&" + std::to_string(index), "liked",
                                        {{"note", note}, {"image", "https://x.example/?a=1&b=" + std::to_string(index)}}));
    }
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    ASSERT_TRUE(build_website(test.diary).has_value());
    std::string path = test.site + "/index.html";
    const std::string page = testing::read_file(path);
    // The two bounds keep the page between 524,288 and 1,048,576 bytes; the notes alone come to
    // about 600,000.
    ASSERT_GT(page.size(), std::size_t{8} << 16);
    ASSERT_LT(page.size(), std::size_t{1} << 20);

    // Makes a new check for each call and judges whatever page is on disk at that moment.
    auto holds = [&] {
        PageCheck check;
        for (const Json& one : archive["films"]) check.add(one);
        return check.local_posters_if_page_holds(test.diary).has_value();
    };
    EXPECT_TRUE(holds());
    // One reference spoilt in each place a card holds text, near the page's end.
    for (std::string_view from : {"&amp;b=", "&amp;39", "&quot;&#39;</p>"}) {
        std::string spoilt = page;
        auto at = spoilt.rfind(from);
        ASSERT_NE(at, std::string::npos) << from;
        // Five bytes replace five, so the length stays the same and only the content can give the
        // change away. The three patterns hit an image address, a title and the end of a note; in
        // the last, "&quot;" becomes "&amq;;".
        spoilt.replace(at, 5, "&amq;");
        testing::write_file(path, spoilt);
        EXPECT_FALSE(holds()) << from;
    }
}

TEST_F(Builder, ALargePageReadInTwoHalvesIsCheckedAsAPageReadWhole) {
    Json films = Json::array();
    // Each title occurs four times, at indexes 3000 apart. As 3000 is even, those four films share
    // a feeling too, so their order rests on the diary alone. One film in five has a local poster,
    // 2400 in all.
    for (int index = 0; index < 12000; ++index)
        films.push_back(film("f" + std::to_string(index), "Title " + std::to_string(index % 3000),
                             index % 2 == 0 ? "liked" : "loved",
                             {{"note", std::string(300, static_cast<char>('a' + index % 26))},
                              {"image", index % 5 == 0 ? "/images/p" + std::to_string(index) + ".jpg" : ""}}));
    Json archive = empty_archive();
    archive["films"] = films;
    ASSERT_TRUE(store_archive(test.diary, archive).has_value());
    ASSERT_TRUE(build_website(test.diary).has_value());
    std::string path = test.site + "/index.html";
    const std::string page = testing::read_file(path);
    // The notes give 3,600,000 bytes and the bound is 4,194,304, so the markup must add about 50
    // bytes a card.
    ASSERT_GT(page.size(), std::size_t{4} << 20);

    // The page read after the films, read beside them, and read beside them
    // and matched with them beside.
    enum class How { after, beside, matched_beside };
    // The order of the calls matters: reading beside is requested before the first film is added,
    // matching beside after the last one, and the answer is fetched at the end.
    auto posters = [&](How how) {
        PageCheck check;
        if (how != How::after) check.read_page_beside(test.diary);
        for (const Json& one : films) check.add(one);
        if (how == How::matched_beside) check.match_beside(test.diary);
        return check.local_posters_if_page_holds(test.diary);
    };
    auto whole = posters(How::after);
    // Checked before the comparisons, because otherwise three refusals would count as equal. Equal
    // lists also show that posters from both halves come joined in page order.
    ASSERT_TRUE(whole.has_value());
    EXPECT_EQ(posters(How::beside), whole);
    EXPECT_EQ(posters(How::matched_beside), whole);

    // The card at the middle of the page, and the cards on each side of it.
    std::size_t middle = page.find("<article", page.size() / 2);
    // The neighbours are found by searching away from the middle card, one byte before and one
    // byte after its start, so that it does not find itself. The offsets belong to the unchanged
    // page.
    std::size_t before_middle = page.rfind("<article", middle - 1);
    std::size_t after_middle = page.find("<article", middle + 1);
    struct Change {
        std::string name;
        std::function<void(std::string&)> edit;
    };
    // The edits may use these offsets because each starts from a fresh copy of the page. Both note
    // edits, the swap and the changed last byte keep the length, so a comparison of sizes would
    // miss them.
    for (const Change& change : std::vector<Change>{
             {"a note changed early", [](std::string& text) { text.replace(text.find("aaaa"), 4, "aaab"); }},
             {"a note changed late", [](std::string& text) { text.replace(text.rfind("zzzz"), 4, "zzzy"); }},
             {"the cards about the middle swapped",
              [&](std::string& text) {
                  // The two cards lie next to each other, so writing the second before the first
                  // swaps them without moving anything else.
                  std::string first = text.substr(before_middle, middle - before_middle);
                  std::string second = text.substr(middle, after_middle - middle);
                  text.replace(before_middle, after_middle - before_middle, second + first);
              }},
             {"the middle card dropped", [&](std::string& text) { text.erase(middle, after_middle - middle); }},
             {"the middle card twice",
              [&](std::string& text) { text.insert(middle, text.substr(middle, after_middle - middle)); }},
             {"a stray byte before the middle card", [&](std::string& text) { text.insert(middle, " "); }},
             {"the end of the page changed", [](std::string& text) { text.back() = text.back() == '\n' ? ' ' : '\n'; }},
         }) {
        std::string changed = page;
        change.edit(changed);
        testing::write_file(path, changed);
        // The three ways must agree in refusing too, so that reading early or in halves does not
        // let a change slip through.
        for (How how : {How::after, How::beside, How::matched_beside})
            EXPECT_FALSE(posters(how).has_value()) << change.name << " " << static_cast<int>(how);
    }
}

TEST_F(Builder, PublishesMissingPostersOnceAndNeverOverwrites) {
    std::string originals = test.private_path() + "/original-images";
    testing::write_file(originals + "/p1.jpg", "original one");
    store({film("a", "A", "liked", {{"image", "/images/p1.jpg"}}),
           film("b", "B", "liked", {{"image", "/images/missing.jpg"}})});
    // The build succeeds although missing.jpg has no original; that poster is simply left out of
    // the website.
    ASSERT_TRUE(build_website(test.diary).has_value());
    EXPECT_EQ(testing::read_file(test.site + "/images/p1.jpg"), "original one");
    EXPECT_FALSE(testing::exists(test.site + "/images/missing.jpg"));

    // A poster already on the website is kept even when its original changes, so the second build
    // must leave the first copy in place.
    testing::write_file(originals + "/p1.jpg", "changed original");
    ASSERT_TRUE(build_website(test.diary).has_value());
    EXPECT_EQ(testing::read_file(test.site + "/images/p1.jpg"), "original one");
}

TEST_F(Builder, FailedLoadWritesNothing) {
    // Removed first, so that finding no page afterwards proves the failed build wrote none. The
    // diary is loaded before anything is written, and the load's own error text is passed on.
    std::filesystem::remove(test.site + "/index.html");
    testing::write_file(test.site + "/films.js", "nonsense");
    EXPECT_EQ(build_website(test.diary).error(), "films.js must contain window.FILMS = [ ... ];");
    EXPECT_FALSE(testing::exists(test.site + "/index.html"));
}

}  // namespace
}  // namespace filmwick
