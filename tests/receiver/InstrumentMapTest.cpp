// The per-instrument map's dense index: after every operation that can free
// or replace entries, a lookup that went through the index before sees the
// map as it is now, never an entry that is gone (ASan reports a stale one).
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "receiver/InstrumentMap.h"

namespace {

using Map = CInstrumentMap<int32_t>;

constexpr int32_t kIndexed = 7;
constexpr int32_t kBeyondIndex = Map::kIndexed + 5;
// The index's edge: its last slot, and the first number past it.
constexpr int32_t kLastIndexed = Map::kIndexed - 1;
constexpr int32_t kFirstBeyondIndex = Map::kIndexed;
constexpr int32_t kNegative = -3;

constexpr int32_t kReplaced = 99;

struct SReplaceCase {
    std::string name;
    std::function<void(Map&, int32_t key)> replace;
    // Whether the key looked up before is still there (holding kReplaced).
    bool kept;
};

void PrintTo(const SReplaceCase& c, std::ostream* os) {
    *os << c.name;
}

// A map that holds `key` with another value, and one other entry.
std::unordered_map<int32_t, int32_t> Replacement(int32_t key) {
    return {{key, kReplaced}, {key + 1, 1}};
}

class InstrumentMapReplaceTest : public testing::TestWithParam<std::tuple<SReplaceCase, int32_t>> {
};

TEST_P(InstrumentMapReplaceTest, LookupsSeeTheMapAsItIsNow) {
    const auto& [c, key] = GetParam();
    Map map(10);
    map[key] = 1;
    ASSERT_EQ(map.Find(key), &map.find(key)->second);
    ASSERT_EQ(&map.Entry(key), &map.find(key)->second);

    c.replace(map, key);

    int32_t* found = map.Find(key);
    if (!c.kept) {
        EXPECT_EQ(found, nullptr);
        EXPECT_EQ(map.Entry(key), 0);  // inserted zeroed, as operator[] does
        EXPECT_EQ(map.count(key), 1u);
    } else {
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(*found, kReplaced);
        EXPECT_EQ(found, &map.find(key)->second);
        EXPECT_EQ(&map.Entry(key), found);
    }
}

std::vector<SReplaceCase> ReplaceCases() {
    return {
        {"Clear", [](Map& m, int32_t) { m.clear(); }, false},
        {"EraseKey", [](Map& m, int32_t key) { m.erase(key); }, false},
        {"CopyAssignMap",
         [](Map& m, int32_t key) {
             const auto other = Replacement(key);
             m = other;
         },
         true},
        {"MoveAssignMap", [](Map& m, int32_t key) { m = Replacement(key); }, true},
        {"CopyAssignContainer",
         [](Map& m, int32_t key) {
             Map other;
             other = Replacement(key);
             m = other;
         },
         true},
    };
}

std::string ReplaceCaseName(
    const testing::TestParamInfo<InstrumentMapReplaceTest::ParamType>& info) {
    const std::unordered_map<int32_t, std::string> where = {{kIndexed, "Indexed"},
                                                            {kLastIndexed, "LastIndexed"},
                                                            {kFirstBeyondIndex, "FirstBeyondIndex"},
                                                            {kBeyondIndex, "BeyondIndex"},
                                                            {kNegative, "Negative"}};
    return std::get<0>(info.param).name + "_" + where.at(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Replacements, InstrumentMapReplaceTest,
                         testing::Combine(testing::ValuesIn(ReplaceCases()),
                                          testing::Values(kIndexed, kLastIndexed, kFirstBeyondIndex,
                                                          kBeyondIndex, kNegative)),
                         ReplaceCaseName);

TEST(InstrumentMapTest, FindInsertsNothingAndACopyHasAnIndexOfItsOwn) {
    Map map;
    EXPECT_EQ(map.Find(kIndexed), nullptr);
    EXPECT_TRUE(map.empty());
    map.Entry(kIndexed) = 4;
    const Map copy(map);
    map.clear();
    Map again(copy);
    ASSERT_NE(again.Find(kIndexed), nullptr);
    EXPECT_EQ(*again.Find(kIndexed), 4);
    EXPECT_EQ(again.Find(kIndexed), &again.find(kIndexed)->second);
}

}  // namespace
