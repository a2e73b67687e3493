#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "diary/archive_read.h"
#include "diary/films_js.h"
#include "diary/journal.h"
#include "diary/locations.h"
#include "diary/page_record.h"
#include "diary/settings.h"
#include "diary/website_builder.h"
#include "support/temp_folder.h"

namespace filmwick {
namespace {

using testing::film_entry;

// A world of its own for each way of reading, made the same by prepare.
using World = testing::DiaryFolders;

// What a read of the diary answered and left in the website: the answer's
// file text, or the failure text; and index.html.
struct Read {
    std::string answer;
    std::string page;
};

// The read as any request makes it: the whole Archive opened, the website
// built from it, the answer formed from it.
Read read_whole(const World& world) {
    std::optional<Json> opened;
    auto diary = open_diary(world.home, world.site, &opened);
    if (!diary) return {diary.error(), testing::read_file(world.site + "/index.html")};
    update_website(*diary, *opened);
    return {to_json_file_text(Json{{"data", std::move(*opened)}, {"ok", true}}),
            testing::read_file(world.site + "/index.html")};
}

// The read a film at a time, the answer kept whole.
Read read_as_it_comes(const World& world) {
    ArchiveReadAnswer answer;
    std::optional<Json> rest;
    auto diary = open_diary(world.home, world.site, answer, rest);
    if (!diary) return {diary.error(), testing::read_file(world.site + "/index.html")};
    update_website(*diary, answer.page());
    std::string text;
    answer.write(*rest, [&text](std::string_view piece) { text += piece; });
    return {text, testing::read_file(world.site + "/index.html")};
}

// The same, the answer written to a file in a folder still to be made as
// the films come: the file's bytes, or the failure text when nothing may be
// left behind.
Read read_into_file(const World& world) {
    std::string output = world.root / "answers/answer.json";
    ArchiveReadAnswer answer(output);
    std::optional<Json> rest;
    auto diary = open_diary(world.home, world.site, answer, rest);
    if (!diary) {
        answer.abandon();
        if (testing::exists(output) || testing::exists(output + ".tmp")) return {"a file left behind", ""};
        return {diary.error(), testing::read_file(world.site + "/index.html")};
    }
    // The website is built while the answer goes to the disk, and the answer
    // is in place only after it.
    int built = 0;
    bool answer_in_place_first = false;
    auto build = [&]() -> Status {
        ++built;
        answer_in_place_first = testing::exists(output);
        update_website(*diary, answer.page());
        return {};
    };
    if (auto stored = answer.store(*rest, build); !stored) return {stored.error(), ""};
    if (built != 1 || answer_in_place_first) return {"the website not built once before the answer was in place", ""};
    if (testing::exists(output + ".tmp")) return {"the temporary file left behind", ""};
    return {testing::read_file(output), testing::read_file(world.site + "/index.html")};
}

// The read of a diary opened for a change: the answer the whole Archive
// would give, made from the Archive opened, where the backup written while
// reading must hold the store's own file form of it. The backup is still
// under its temporary name, which goes with the diary.
Read read_for_a_change(const World& world) {
    const std::string backup = world.private_path() + "/archive.backup.json.tmp";
    std::string answer;
    {
        std::optional<Json> opened;
        auto diary = open_diary_for_change(world.home, world.site, opened);
        if (!diary) {
            if (testing::exists(backup)) return {"a backup left behind", ""};
            return {diary.error(), testing::read_file(world.site + "/index.html")};
        }
        update_website(*diary, *opened);
        if (!diary->read_backup) return {"no backup written while reading", ""};
        if (testing::read_file(backup) != to_json_file_text(*opened)) return {"another backup: " + testing::read_file(backup), ""};
        answer = to_json_file_text(Json{{"data", std::move(*opened)}, {"ok", true}});
    }
    if (testing::exists(backup)) return {"a backup left behind", ""};
    return {answer, testing::read_file(world.site + "/index.html")};
}

TEST(ArchiveRead, AFilmAtATimeAnswersAndBuildsExactlyWhatTheWholeArchiveDoes) {
    Json films = Json::array({
        film_entry("a", "Fish & <Chips>", {{"note", "quiet \"night\"\nline\ttab é ☕ 𝄞"}, {"year", 1999},
                                     {"image", "/images/p1.jpg"}, {"imdbRating", 7.5}, {"imdbVotes", 1200}}),
        film_entry("b", "Zulu", {{"feeling", "loved"}, {"image", "https://x.example/p.jpg?a=1&b=2"}, {"extra", {1, {2, 3}}}}),
        film_entry("c", "alpha", {{"feeling", "mixed"}, {"note", std::string(1500, 'n')}}),
    });
    Json history = {{"recommendations", Json::array({{{"id", "r1"}, {"title", "Later"}, {"status", "pending"}}})}};
    // Over a megabyte of films, so that the answer's file is written before
    // the reading ends.
    std::string many;
    for (int index = 0; index < 3000; ++index)
        many += film_entry("m" + std::to_string(index), "Many " + std::to_string(index), {{"note", std::string(400, 'x')}})
                    .dump() +
                ", ";
    Json journal = {{"version", 1}, {"films", Json::array({film_entry("j", "From the journal")})},
                    {"recommendations", Json::array()}};
    // The same in the store's own form, which is read in runs on other
    // threads, with markup, local posters and cards alike among its films.
    Json large = Json::array();
    for (int index = 0; index < 3000; ++index)
        large.push_back(film_entry("m" + std::to_string(index), index % 11 == 0 ? "Alike & <same>" : "Many " + std::to_string(index),
                                   {{"note", std::string(400, static_cast<char>('a' + index % 26))},
                                    {"image", index % 7 == 0 ? "/images/p1.jpg" : ""}}));
    auto large_with = [&large](const Json& last) {
        Json films = large;
        films.push_back(last);
        return format_films_js(films);
    };
    struct Case {
        std::string name;
        bool reads;  // whether the diary reads, or is refused
        std::function<void(const World&)> prepare;
    };
    auto films_js = [](const World& world, const std::string& text) {
        testing::write_file(world.site + "/films.js", text);
    };
    for (const Case& c : {
             Case{"a new diary", true, [](const World&) {}},
             Case{"no films", true, [&](const World& w) { films_js(w, "window.FILMS = [];\n"); }},
             Case{"films and recommendations", true,
                  [&](const World& w) {
                      films_js(w, format_films_js(films));
                      testing::write_file(w.private_path() + "/history.json", to_json_file_text(history));
                  }},
             Case{"a hand-written films.js", true,
                  [&](const World& w) {
                      films_js(w, "\xEF\xBB\xBFwindow.FILMS=[{\"title\":\"B\\u00e9\",\"id\":\"x\",\"type\":\"film\","
                                  "\"feeling\":\"liked\",\"note\":\"\\/\",\"year\":2001},\r\n"
                                  "{\"note\":\"\",\"feeling\":\"loved\",\"type\":\"series\",\"title\":\"A\",\"id\":\"y\"}]  ;");
                  }},
             // The piecewise reader leaves a number beyond the integers to the
             // whole-text reader, after it has handed on the films before it.
             Case{"a number beyond the integers after other films", true,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + films[0].dump() + ", " + films[1].dump() +
                                      ", {\"id\": \"big\", \"title\": \"Big\", \"type\": \"film\", \"feeling\": \"liked\", "
                                      "\"note\": \"\", \"imdbVotes\": 123456789012345678901234567890}];\n");
                  }},
             Case{"a large diary with a number beyond the integers at its end", true,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + many + "{\"id\": \"big\", \"title\": \"Big\", "
                                  "\"type\": \"film\", \"feeling\": \"liked\", \"note\": \"\", "
                                  "\"imdbVotes\": 123456789012345678901234567890}];\n");
                  }},
             Case{"a large diary with a repeated id at its end", false,
                  [&](const World& w) { films_js(w, "window.FILMS = [" + many + film_entry("m1", "Again").dump() + "];\n"); }},
             Case{"a repeated id late in the diary", false,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + films[0].dump() + ", " + films[1].dump() + ", " +
                                      films[0].dump() + "];\n");
                  }},
             Case{"a film that fails its check", false,
                  [&](const World& w) {
                      films_js(w, "window.FILMS = [" + films[0].dump() + ", " + film_entry("z", "   ").dump() + "];\n");
                  }},
             // Read against the page the diary has already.
             Case{"a website built already", true,
                  [&](const World& w) {
                      films_js(w, format_films_js(films));
                      testing::write_file(w.private_path() + "/history.json", to_json_file_text(history));
                      read_whole(w);
                  }},
             Case{"a journal to finish first", true,
                  [&](const World& w) {
                      films_js(w, format_films_js(films));
                      testing::write_file(w.private_path() + "/pending.json", to_json_file_text(journal));
                  }},
             Case{"a large diary in the store's own form", true,
                  [&](const World& w) {
                      films_js(w, large_with(films[2]));
                      testing::write_file(w.private_path() + "/history.json", to_json_file_text(history));
                      testing::write_file(w.private_path() + "/original-images/p1.jpg", "poster one");
                  }},
             Case{"a large diary in the store's own form with its website", true,
                  [&](const World& w) {
                      films_js(w, large_with(films[2]));
                      testing::write_file(w.private_path() + "/original-images/p1.jpg", "poster one");
                      read_whole(w);
                  }},
             Case{"a large diary in the store's own form, its page edited by hand", true,
                  [&](const World& w) {
                      films_js(w, large_with(films[2]));
                      read_whole(w);
                      std::string page = testing::read_file(w.site + "/index.html");
                      page.replace(page.rfind("Many 2"), 6, "Many 3");
                      testing::write_file(w.site + "/index.html", page);
                  }},
             Case{"a large diary in the store's own form with a film in another form at its end", true,
                  [&](const World& w) { films_js(w, large_with(films[1])); }},
             Case{"a large diary in the store's own form with a repeated id at its end", false,
                  [&](const World& w) { films_js(w, large_with(film_entry("m1", "Again"))); }},
         }) {
        World whole;
        World as_it_comes;
        World into_file;
        World for_a_change;
        c.prepare(whole);
        c.prepare(as_it_comes);
        c.prepare(into_file);
        c.prepare(for_a_change);
        Read expected = read_whole(whole);
        Read read = read_as_it_comes(as_it_comes);
        Read filed = read_into_file(into_file);
        Read changing = read_for_a_change(for_a_change);
        EXPECT_EQ(filed.answer, expected.answer) << c.name;
        EXPECT_EQ(filed.page, expected.page) << c.name;
        EXPECT_EQ(changing.answer, expected.answer) << c.name;
        EXPECT_EQ(changing.page, expected.page) << c.name;
        EXPECT_EQ(expected.answer.starts_with("{\n  \"data\""), c.reads) << c.name << ": " << expected.answer;
        EXPECT_EQ(read.answer, expected.answer) << c.name;
        EXPECT_EQ(read.page, expected.page) << c.name;
        EXPECT_EQ(testing::read_file(as_it_comes.site + "/films.js"), testing::read_file(whole.site + "/films.js"))
            << c.name;
    }
}

// A read records the page it finds or builds as the films' page, and a read
// after it trusts that record instead of reading the page into cards only
// while films.js, index.html and what made the page still meet it: whatever
// else was changed is built as any read builds it.
TEST(ArchiveRead, TrustsThePageRecordOnlyWhileBothFilesMeetIt) {
    auto diary_of = [](std::size_t count) {
        Json films = Json::array();
        for (std::size_t index = 0; index < count; ++index)
            films.push_back(film_entry("m" + std::to_string(index), "Many " + std::to_string(index),
                                       {{"note", std::string(400, static_cast<char>('a' + index % 26))},
                                        {"image", index % 7 == 0 ? "/images/p" + std::to_string(index % 3) + ".jpg"
                                                                 : ""}}));
        // Texts with escapes in both forms, and markup that films.js escapes.
        films.push_back(
            film_entry("marked", "Fish & <Chips> \"q\" \\", {{"note", "a\nb\tc \u0001 é ☕ 𝄞 </script>"}}));
        return format_films_js(films);
    };
    auto record_path = [](const World& w) { return w.private_path() + "/page-record.json"; };
    auto replace_last = [](const std::string& path, std::string_view from, std::string_view to) {
        std::string text = testing::read_file(path);
        text.replace(text.rfind(from), from.size(), to);
        testing::write_file(path, text);
    };
    struct Case {
        std::string name;
        std::function<void(const World&)> change;
        // Whether the page the change leaves stays: only a record made to
        // meet it keeps a page that is not the films' own.
        bool kept = false;
        // Whether films.js fails its check after the change.
        bool fails = false;
        // Whether a diary read in runs answers films.js's edited bytes as
        // they stand: only a record made to meet them does that.
        bool trusted = false;
    };
    auto forge_films = [&](const World& w) {
        if (!testing::exists(record_path(w))) return;
        Json record = *parse_json(testing::read_file(record_path(w)));
        BytesHash films;
        films.use_key(*bytes_of_hex(record["filmsKey"].get<std::string>()));
        films.add(testing::read_file(w.site + "/films.js"));
        record["films"] = films.hex();
        testing::write_file(record_path(w), to_json_file_text(record));
    };
    // A page of 9,000 films is read in two halves on two threads.
    for (std::size_t count : {3, 3000, 9000}) {
        for (const Case& c : {
                 Case{"nothing changed", [](const World&) {}},
                 Case{"the page edited, its size kept",
                      [&](const World& w) { replace_last(w.site + "/index.html", "Many 2", "Many 9"); }},
                 Case{"films.js edited, its size kept",
                      [&](const World& w) { replace_last(w.site + "/films.js", "Many 2", "Many 9"); }},
                 Case{"another author",
                      [&](const World& w) {
                          replace_last(w.home + "/settings.json", "\"author\": \"\"", "\"author\": \"Ann\"");
                      }},
                 Case{"a published poster gone",
                      [](const World& w) { std::filesystem::remove(w.site + "/images/p0.jpg"); }},
                 Case{"a record that is no record",
                      [&](const World& w) { testing::write_file(record_path(w), "{\"films\": 1}"); }},
                 Case{"the page a link to a copy of itself",
                      [](const World& w) {
                          std::filesystem::rename(w.site + "/index.html", w.root / "copy.html");
                          std::filesystem::create_symlink(w.root / "copy.html", w.site + "/index.html");
                      }},
                 Case{"the page edited and the record made to meet it",
                      [&](const World& w) {
                          replace_last(w.site + "/index.html", "Many 2", "Many 9");
                          if (!testing::exists(record_path(w))) return;
                          PageHash page = hash_of_page(w.site + "/index.html");
                          Json record = *parse_json(testing::read_file(record_path(w)));
                          record["page"] = page.hex;
                          testing::write_file(record_path(w), to_json_file_text(record));
                      },
                      true},
                 // Films read unchecked from bytes the record has as checked
                 // are checked after all where the bytes are others.
                 Case{"a film's feeling made one that fails, its size kept",
                      [&](const World& w) { replace_last(w.site + "/films.js", "\"liked\"", "\"lik3d\""); }, false,
                      true},
                 Case{"an id made one of another film, its size kept",
                      [&](const World& w) { replace_last(w.site + "/films.js", "\"id\": \"m1\"", "\"id\": \"m0\""); },
                      false, true},
                 Case{"a film's feeling made one that fails and the record's hash made without its key",
                      [&](const World& w) {
                          replace_last(w.site + "/films.js", "\"liked\"", "\"lik3d\"");
                          if (!testing::exists(record_path(w))) return;
                          BytesHash films;
                          films.add(testing::read_file(w.site + "/films.js"));
                          Json record = *parse_json(testing::read_file(record_path(w)));
                          record["films"] = films.hex();
                          testing::write_file(record_path(w), to_json_file_text(record));
                      },
                      false, true},
                 Case{"a film's feeling made one that fails and the record made to meet it",
                      [&](const World& w) {
                          replace_last(w.site + "/films.js", "\"liked\"", "\"lik3d\"");
                          forge_films(w);
                      },
                      false, true, true},
             }) {
            std::string name = c.name + ", " + std::to_string(count) + " films";
            World read;
            World whole;
            for (const World* w : {&read, &whole}) {
                testing::write_file(w->site + "/films.js", diary_of(count));
                for (int poster = 0; poster < 3; ++poster)
                    testing::write_file(w->private_path() + "/original-images/p" + std::to_string(poster) + ".jpg",
                                        "poster " + std::to_string(poster));
            }
            ASSERT_EQ(read_into_file(read).page, read_whole(whole).page) << name;
            ASSERT_TRUE(testing::exists(record_path(read))) << name;
            std::filesystem::remove(read.root / "answers/answer.json");
            c.change(read);
            c.change(whole);
            std::string changed_page = testing::read_file(read.site + "/index.html");
            Read expected = read_whole(whole);
            Read got = read_into_file(read);
            // A diary of 3 films is read entry by entry, never in runs.
            if (c.trusted && count > 3) {
                EXPECT_NE(got.answer.find("\"lik3d\""), std::string::npos) << name;
                continue;
            }
            EXPECT_EQ(got.answer, expected.answer) << name;
            if (c.fails) {
                EXPECT_FALSE(expected.answer.starts_with("{\n  \"data\"")) << name;
                continue;
            }
            EXPECT_EQ(got.page, c.kept ? changed_page : expected.page) << name;
            EXPECT_EQ(testing::exists(read.site + "/images/p0.jpg"), testing::exists(whole.site + "/images/p0.jpg"))
                << name;
            EXPECT_EQ(std::filesystem::is_symlink(read.site + "/index.html"),
                      std::filesystem::is_symlink(whole.site + "/index.html"))
                << name;
            // What is recorded now meets what the read left.
            auto record = parse_json(testing::read_file(record_path(read)));
            ASSERT_TRUE(record) << name;
            EXPECT_EQ((*record)["page"], hash_of_page(read.site + "/index.html").hex) << name;
            BytesHash films;
            films.use_key(bytes_of_hex(record->value("filmsKey", "")).value_or(""));
            films.add(testing::read_file(read.site + "/films.js"));
            EXPECT_EQ((*record)["films"], films.hex()) << name;
            // A diary read in runs is recorded as such.
            EXPECT_EQ(record->value("filmsCheckedInRuns", false), count > 3) << name;
        }
    }
}

// A read records history.json when it finds it in the store's own form, and
// a read after it makes the answer from its bytes, without their values,
// only while the bytes still meet that record.
TEST(ArchiveRead, TrustsTheHistoryRecordOnlyWhileTheHistoryMeetsIt) {
    Json recommendations = Json::array();
    for (int index = 0; index < 40; ++index)
        recommendations.push_back({{"id", "r" + std::to_string(index)},
                                   {"title", index % 3 == 0 ? "Caf\u00e9 & <Bar> \"quoted\"" : "Later"},
                                   {"status", "pending"},
                                   {"sources", index % 4 == 0 ? Json::array() : Json::array({{{"title", "IMDb"}}})},
                                   {"year", 1990 + index},
                                   {"score", 7.25},
                                   {"extra", Json::object()}});
    std::string history = to_json_file_text(Json{{"recommendations", recommendations}});
    auto history_path = [](const World& w) { return w.private_path() + "/history.json"; };
    auto record_path = [](const World& w) { return w.private_path() + "/history-record.json"; };
    auto replace_last = [](const std::string& path, std::string_view from, std::string_view to) {
        std::string text = testing::read_file(path);
        text.replace(text.rfind(from), from.size(), to);
        testing::write_file(path, text);
    };
    // The whole-Archive read keeps no record: a change to the record is
    // made where there is one.
    auto forge_record = [&](const World& w) {
        if (!testing::exists(record_path(w))) return;
        std::string bytes = testing::read_file(history_path(w));
        Json record = *parse_json(testing::read_file(record_path(w)));
        record["history"] = hash_of_bytes(bytes);
        record["historySize"] = bytes.size();
        testing::write_file(record_path(w), to_json_file_text(record));
    };
    struct Case {
        std::string name;
        std::function<void(const World&)> change;
        // Whether the history is in the store's own form after the change,
        // so that the read records it.
        bool recorded = true;
        // Whether the answer takes the history's bytes as the record has
        // them rather than their values: only a record made to meet a
        // history of another form does that.
        bool forged = false;
    };
    // 3,000 films make a large diary, whose history is read on a thread.
    for (std::size_t count : {1, 3000}) {
        for (const Case& c : {
                 Case{"nothing changed", [](const World&) {}},
                 Case{"the history edited, its size kept",
                      [&](const World& w) { replace_last(history_path(w), "Later", "Lat3r"); }},
                 Case{"a history in another form",
                      [&](const World& w) {
                          testing::write_file(history_path(w), Json{{"recommendations", recommendations}}.dump());
                      },
                      false},
                 Case{"no history", [&](const World& w) { std::filesystem::remove(history_path(w)); }, false},
                 Case{"a record that is no record",
                      [&](const World& w) {
                          if (testing::exists(record_path(w))) testing::write_file(record_path(w), "{\"history\": 1}");
                      }},
                 Case{"a record of another version",
                      [&](const World& w) {
                          if (testing::exists(record_path(w)))
                              replace_last(record_path(w), "\"version\": \"", "\"version\": \"0.");
                      }},
                 Case{"a history in another form and the record made to meet it",
                      [&](const World& w) {
                          replace_last(history_path(w), "\"title\": \"Later\"", "\"title\":  \"Later\"");
                          forge_record(w);
                      },
                      false, true},
             }) {
            std::string name = c.name + ", " + std::to_string(count) + " films";
            Json films = Json::array();
            for (std::size_t index = 0; index < count; ++index)
                films.push_back(film_entry("m" + std::to_string(index), "Many " + std::to_string(index),
                                           {{"note", std::string(400, 'n')}}));
            World read;
            World whole;
            for (const World* w : {&read, &whole}) {
                testing::write_file(w->site + "/films.js", format_films_js(films));
                testing::write_file(history_path(*w), history);
            }
            ASSERT_EQ(read_as_it_comes(read).answer, read_whole(whole).answer) << name;
            ASSERT_TRUE(testing::exists(record_path(read))) << name;
            Json version = parse_json(testing::read_file(record_path(read)))->value("version", Json());
            c.change(read);
            c.change(whole);
            Read expected = read_whole(whole);
            Read got = read_as_it_comes(read);
            if (c.forged) {
                EXPECT_NE(got.answer, expected.answer) << name;
                EXPECT_NE(got.answer.find("\"title\":  \"Later\""), std::string::npos) << name;
                continue;
            }
            EXPECT_EQ(got.answer, expected.answer) << name;
            // What is recorded now meets the history exactly when it is of
            // the store's own form.
            std::string bytes = testing::exists(history_path(read)) ? testing::read_file(history_path(read)) : "";
            auto record = parse_json(testing::read_file(record_path(read)));
            bool meets = record && record->is_object() && record->value("history", "") == hash_of_bytes(bytes) &&
                         record->value("historySize", std::uint64_t{0}) == bytes.size() &&
                         record->value("version", Json()) == version;
            EXPECT_EQ(meets, c.recorded) << name;
        }
    }
}

// The answer's text after the films is made as soon as the rest is read,
// and stands only for that rest: another one given is answered as it is.
TEST(ArchiveRead, AnswersTheRestItIsGiven) {
    World world;
    testing::write_file(world.site + "/films.js", format_films_js(Json::array({film_entry("a", "A")})));
    Json history = {{"recommendations", Json::array({{{"id", "r1"}, {"title", "Later"}, {"status", "pending"}}})}};
    testing::write_file(world.private_path() + "/history.json", to_json_file_text(history));
    ArchiveReadAnswer answer;
    std::optional<Json> rest;
    ASSERT_TRUE(open_diary(world.home, world.site, answer, rest));
    auto text_of = [&answer](const Json& given) {
        std::string text;
        answer.write(given, [&text](std::string_view piece) { text += piece; });
        return text;
    };
    EXPECT_NE(text_of(*rest).find("\"Later\""), std::string::npos);
    Json other = *rest;
    other["recommendations"][0]["title"] = "Sooner";
    std::string changed = text_of(other);
    EXPECT_NE(changed.find("\"Sooner\""), std::string::npos);
    EXPECT_EQ(changed.find("\"Later\""), std::string::npos);
}

}  // namespace
}  // namespace filmwick
