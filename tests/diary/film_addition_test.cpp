#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "diary/film_addition.h"
#include "diary/films_js.h"
#include "diary/locations.h"
#include "diary/router.h"
#include "diary/settings.h"
#include "diary/website_builder.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::film_entry;

// A world of its own for each way of adding, made the same by prepare.
using World = testing::DiaryFolders;

// What an addition answered and left on disk: the answer (or "failed: "
// and its text), and every file of the website and the private folder,
// the new film's id written ID, so that two additions can be compared.
struct Added {
    std::string answer;
    std::map<std::string, std::string> files;
    bool while_reading = false;
};

std::map<std::string, std::string> files_of(const World& world, const std::string& id) {
    std::map<std::string, std::string> files;
    for (const auto& [name, folder] : {std::pair{"site", world.site}, std::pair{"private", world.private_path()}}) {
        if (!std::filesystem::exists(folder)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
            if (!entry.is_regular_file()) continue;
            std::string text = testing::read_file(entry.path().string());
            for (std::size_t at = id.empty() ? std::string::npos : text.find(id); at != std::string::npos;
                 at = text.find(id, at))
                text.replace(at, id.size(), "ID");
            files[std::string(name) + "/" + std::filesystem::relative(entry.path(), folder).string()] = text;
        }
    }
    return files;
}

Added outcome_of(const World& world, const Result<Json>& added, bool while_reading) {
    if (!added) return {"failed: " + added.error(), files_of(world, ""), while_reading};
    std::string id = added->at("id").get<std::string>();
    Json answer = *added;
    answer["id"] = "ID";
    return {answer.dump(), files_of(world, id), while_reading};
}

// The general way, as any diary command that changes the diary takes it.
Added add_generally(const World& world, const Json& body) {
    std::optional<Json> opened;
    auto diary = open_diary_for_change(world.home, world.site, opened);
    if (!diary) return outcome_of(world, std::unexpected(diary.error()), false);
    return outcome_of(world, handle_request(*diary, "/api/films", "POST", body, opened), false);
}

// As a diary command adds a film: while it reads the diary, or the general
// way when that way gives up.
Added add_while_reading(const World& world, const Json& body) {
    std::optional<Result<Json>> stored;
    {
        FilmAddition addition(body);
        std::optional<Json> rest;
        auto diary = open_diary(world.home, world.site, addition, rest);
        if (diary) stored = addition.store(*diary, *rest);
    }
    if (!stored) return add_generally(world, body);
    return outcome_of(world, *stored, true);
}

TEST(FilmAddition, AddsExactlyWhatTheGeneralWayAdds) {
    Json films = Json::array({
        film_entry("a", "Fish & <Chips>", {{"note", "quiet \"night\"\nline\ttab é ☕ 𝄞"}, {"year", 1999},
                                     {"image", "/images/p1.jpg"}, {"imdbRating", 7.5}, {"imdbVotes", 1200}}),
        film_entry("b", "Zulu", {{"feeling", "loved"}, {"image", "https://x.example/p.jpg?a=1&b=2"}, {"extra", {1, {2, 3}}}}),
        film_entry("c", "alpha", {{"feeling", "mixed"}, {"note", std::string(1500, 'n')}, {"image", "/images/p3.jpg"}}),
        film_entry("d", "Middle", {{"feeling", "liked"}}),
    });
    Json history = {{"recommendations", Json::array({{{"id", "r1"}, {"title", "Later"}, {"status", "pending"}}})}};
    // Over a megabyte of films, so that the texts are written before the
    // reading ends.
    std::string many;
    for (int index = 0; index < 3000; ++index)
        many += film_entry("m" + std::to_string(index), "Many " + std::to_string(index), {{"note", std::string(400, 'x')}})
                    .dump() +
                ", ";
    // The same in the store's own form, which is read in runs on other
    // threads, with local posters and cards alike among its films, all of
    // them texts and numbers; the one with a list inside comes last, or not.
    Json large = Json::array({films[0], films[2], films[3]});
    for (int index = 0; index < 3000; ++index)
        large.push_back(film_entry("m" + std::to_string(index), index % 11 == 0 ? "Middle" : "Many " + std::to_string(index),
                                   {{"note", std::string(400, static_cast<char>('a' + index % 26))},
                                    {"image", index % 7 == 0 ? "/images/p1.jpg" : ""}}));
    std::string deep = "1";
    for (int level = 0; level < 62; ++level) deep = "[" + deep + "]";

    auto films_js = [](const World& world, const std::string& text) {
        testing::write_file(world.site + "/films.js", text);
    };
    auto diary_with_posters = [&](const World& w) {
        films_js(w, format_films_js(films));
        testing::write_file(w.private_path() + "/history.json", to_json_file_text(history));
        testing::write_file(w.private_path() + "/original-images/p1.jpg", "poster one");
        testing::write_file(w.private_path() + "/original-images/p3.jpg", "poster three");
        testing::write_file(w.private_path() + "/original-images/new.jpg", "the new poster");
    };
    // The website built as any opening builds it.
    auto built = [](const World& w) {
        auto opened = open_diary(w.home, w.site);
        ASSERT_TRUE(opened.has_value()) << opened.error();
    };

    struct Case {
        std::string name;
        bool while_reading;  // whether the addition is made while reading
        std::function<void(const World&)> prepare;
        Json body = {{"title", " Middle "}, {"type", "film"}, {"feeling", "liked"}, {"note", "New <note> & more"},
                     {"year", 2024}};
    };
    for (const Case& c : {
             Case{"a new diary", true, [](const World&) {}},
             Case{"no films", true, [&](const World& w) { films_js(w, "window.FILMS = [];\n"); }},
             Case{"films, recommendations and posters, no website yet", true, diary_with_posters},
             // The new card goes among the others; its place in page order is
             // after a card of the same feeling and title.
             Case{"a website built already", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      built(w);
                  }},
             Case{"a website built already, the new card first", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      built(w);
                  },
                  {{"title", "aardvark"}, {"type", "film"}, {"feeling", "loved"}, {"note", ""}, {"image", "/images/new.jpg"}}},
             Case{"a website built already, the new card last", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      built(w);
                  },
                  {{"title", "Zzz"}, {"type", "series"}, {"feeling", "unrated"}, {"note", ""}, {"image", "/images/new.jpg"}}},
             Case{"a page edited by hand", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      built(w);
                      std::string page = testing::read_file(w.site + "/index.html");
                      page.replace(page.find("Zulu"), 4, "Zulo");
                      testing::write_file(w.site + "/index.html", page);
                  }},
             Case{"a large diary with its website", true,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + many + films[3].dump() + "];\n");
                      built(w);
                  }},
             Case{"a large diary in the store's own form with its website", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      films_js(w, format_films_js(large));
                      built(w);
                  }},
             Case{"a large diary in the store's own form, no website yet", true,
                  [&](const World& w) {
                      diary_with_posters(w);
                      films_js(w, format_films_js(large));
                  }},
             Case{"a large diary in the store's own form with a film in another form at its end", true,
                  [&](const World& w) {
                      Json with_list = large;
                      with_list.push_back(films[1]);
                      films_js(w, format_films_js(with_list));
                      built(w);
                  }},
             Case{"a hand-written films.js", true,
                  [&](const World& w) {
                      films_js(w, "\xEF\xBB\xBFwindow.FILMS=[{\"title\":\"B\\u00e9\",\"id\":\"x\",\"type\":\"film\","
                                  "\"feeling\":\"liked\",\"note\":\"\\/\",\"year\":2001},\r\n"
                                  "{\"note\":\"\",\"feeling\":\"loved\",\"type\":\"series\",\"title\":\"A\",\"id\":\"y\"}]  ;");
                  }},
             // The piecewise reader leaves it to the whole-text one, which
             // hands every film again.
             Case{"a number beyond the integers after other films", true,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + many + "{\"id\": \"big\", \"title\": \"Big\", "
                                  "\"type\": \"film\", \"feeling\": \"liked\", \"note\": \"\", "
                                  "\"imdbVotes\": 123456789012345678901234567890}];\n");
                  }},
             Case{"a journal to finish first", true,
                  [&](const World& w) {
                      films_js(w, format_films_js(films));
                      Json journal = {{"version", 1}, {"films", Json::array({film_entry("j", "From the journal")})},
                                      {"recommendations", Json::array()}};
                      testing::write_file(w.private_path() + "/pending.json", to_json_file_text(journal));
                  }},
             // films.js may nest one level deeper than the Archive can hold.
             Case{"a film as deep as films.js allows", false,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [{\"id\": \"deep\", \"title\": \"Deep\", \"type\": \"film\", "
                                  "\"feeling\": \"liked\", \"note\": \"\", \"extra\": " + deep + "}];\n");
                  }},
             Case{"a film that fails its check", false,
                  [&](const World& w) { films_js(w, "window.FILMS = [" + film_entry("z", "   ").dump() + "];\n"); }},
             Case{"a refused body", false, [&](const World& w) { films_js(w, format_films_js(films)); },
                  {{"title", ""}, {"type", "film"}, {"feeling", "liked"}, {"note", ""}}},
             Case{"a body nested too deeply for the diary", false,
                  [&](const World& w) { films_js(w, format_films_js(films)); },
                  {{"title", "Deep"}, {"type", "film"}, {"feeling", "liked"}, {"note", ""},
                   {"extra", *parse_json("[" + deep + "]")}}},
         }) {
        World general;
        World reading;
        c.prepare(general);
        c.prepare(reading);
        Added expected = add_generally(general, c.body);
        Added added = add_while_reading(reading, c.body);
        EXPECT_EQ(added.while_reading, c.while_reading) << c.name;
        EXPECT_EQ(added.answer, expected.answer) << c.name;
        EXPECT_EQ(added.files.size(), expected.files.size()) << c.name;
        for (const auto& [name, text] : expected.files) {
            auto found = added.files.find(name);
            ASSERT_NE(found, added.files.end()) << c.name << ": " << name;
            EXPECT_TRUE(found->second == text) << c.name << ": " << name;
        }
    }
}

// A way of adding that gives up leaves nothing of its own behind: the
// general way then starts from the diary as it was.
TEST(FilmAddition, GivingUpLeavesNoFileBehind) {
    World world;
    testing::write_file(world.site + "/films.js", "window.FILMS = [" + film_entry("a", "A").dump() + "];\n");
    ASSERT_TRUE(open_diary(world.home, world.site).has_value());
    auto before = files_of(world, "");
    {
        FilmAddition addition(Json{{"title", "B"}, {"type", "film"}, {"feeling", "liked"}, {"note", ""}});
        ASSERT_TRUE(addition.has_film());
        std::optional<Json> rest;
        auto diary = open_diary(world.home, world.site, addition, rest);
        ASSERT_TRUE(diary.has_value());
        // An Archive whose first member comes before "films" is one whose
        // text this way cannot continue.
        Json other = *rest;
        other["aardvark"] = 1;
        EXPECT_FALSE(addition.store(*diary, other).has_value());
    }
    EXPECT_EQ(files_of(world, ""), before);
}

}  // namespace
}  // namespace filmwick
