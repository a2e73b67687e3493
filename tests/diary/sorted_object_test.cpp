/*
 * Applies the same random inserts, overwrites, erasures and lookups to a Json object and a
 * reference object, comparing their written text after each step. A second test pins which of two
 * duplicate keys wins, which differs between parsing and building.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "diary/json.h"

namespace filmwick {
namespace {

// The store's objects must behave as the library's std::map objects do:
// the same members after every change, the same order when written, the
// same answers to lookups. The library's own json is the reference.
TEST(SortedObject, EveryChangeLeavesWhatAStdMapObjectWouldHold) {
    // The fixed seed repeats the same sequence on every run, so a reported round and step can be
    // reached again.
    std::mt19937 random(7);
    // Thirteen keys over forty steps make repeats certain to occur. They include the empty key,
    // prefixes such as a and ab, and upper case, which sorts before lower case by byte value.
    const std::vector<std::string> keys = {"", "a", "B", "b", "ab", "\xC3\xA9", "id", "title", "year", "z",
                                           "imdbRating", "imdbRatingCheckedAt", "a longer key than the small buffer"};
    for (int round = 0; round < 200; ++round) {
        Json ours = Json::object();
        nlohmann::json reference = nlohmann::json::object();
        for (int step = 0; step < 40; ++step) {
            const std::string& key = keys[random() % keys.size()];
            int value = static_cast<int>(random() % 100);
            switch (random() % 6) {
                case 0:
                    ours[key] = value;
                    reference[key] = value;
                    break;
                case 1:
                    // Unlike the assignment above, emplace leaves the value of an existing key as
                    // it was.
                    ours.emplace(key, value);
                    reference.emplace(key, value);
                    break;
                case 2:
                    EXPECT_EQ(ours.erase(key), reference.erase(key));
                    break;
                case 3:
                    ours[key] = Json{{"inner", value}, {"a", key}};
                    reference[key] = nlohmann::json{{"inner", value}, {"a", key}};
                    break;
                case 4:
                    EXPECT_EQ(ours.contains(key), reference.contains(key));
                    EXPECT_EQ(member(ours, key) != nullptr, reference.find(key) != reference.end());
                    break;
                default:
                    // Erasing through the end iterator is undefined, so a missing key is skipped.
                    if (ours.contains(key)) {
                        auto at = ours.find(key);
                        ours.erase(at);
                        reference.erase(reference.find(key));
                    }
            }
            ASSERT_EQ(ours.dump(), reference.dump()) << "round " << round << ", step " << step;
        }
        EXPECT_EQ(to_json_file_text(ours), reference.dump(2));
        auto read_back = parse_json(reference.dump());
        ASSERT_TRUE(read_back.has_value());
        EXPECT_EQ(*read_back, ours);
    }
}

TEST(SortedObject, ReadingKeepsTheLastOfDuplicateKeysAndBuildingTheFirst) {
    auto read = parse_json(R"({"b": 1, "a": 2, "b": 3, "c": {"y": 1, "x": 2}})");
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->dump(), R"({"a":2,"b":3,"c":{"x":2,"y":1}})");
    // Here the first b stays, giving {"a":2,"b":1}, whereas the parsed text above ends with b as
    // 3.
    Json built = {{"b", 1}, {"a", 2}, {"b", 3}};
    EXPECT_EQ(built.dump(), nlohmann::json({{"b", 1}, {"a", 2}, {"b", 3}}).dump());
}

}  // namespace
}  // namespace filmwick
