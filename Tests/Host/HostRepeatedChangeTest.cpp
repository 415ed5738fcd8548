// What a change made round after round costs each time: a gap that strikes one round's call does
// not count, a cost that comes back in every round does.
#include "HostRepeatedChange.h"

#include <gtest/gtest.h>

#include <vector>

namespace hostrepeatedchangetest {

namespace {

TEST(RepeatedChange, TheCostliestChangeIsTheOneSlowInEveryRound) {
    // Two changes per round, three rounds; change index = round * 2 + change.
    struct Case {
        const char* what;
        std::vector<CChangeCallTime> calls;
        int32_t change;
        float micros;
    } cases[] = {
        {"one round's gap on change 0 does not count: change 1 is slow in every round",
         {{0, 20}, {0, 900}, {1, 150}, {2, 25}, {3, 140}, {4, 30}, {5, 160}},
         1,
         140},
        {"a cost in every round counts at its least round",
         {{0, 400}, {1, 10}, {2, 380}, {3, 12}, {4, 420}, {5, 11}},
         0,
         380},
        {"calls outside the changes and beyond the rounds do not count",
         {{-1, 5000}, {0, 10}, {1, 20}, {2, 11}, {3, 21}, {4, 12}, {5, 22}, {6, 7000}},
         1,
         20},
        {"a change with no call in one round tells nothing",
         {{0, 300}, {1, 50}, {3, 60}, {4, 310}, {5, 55}},
         1,
         50},
        {"no call at all: nothing counts", {}, -1, 0},
    };
    for (const Case& c : cases) {
        const CRepeatedChangeCost cost = costliestRepeatedChange(c.calls, 2, 3);
        EXPECT_EQ(cost.change, c.change) << c.what;
        EXPECT_EQ(cost.micros, c.micros) << c.what;
        if (cost.change >= 0) {
            ASSERT_LT(cost.call, c.calls.size()) << c.what;
            EXPECT_EQ(c.calls[cost.call].micros, c.micros) << c.what;
            EXPECT_EQ(c.calls[cost.call].change % 2, c.change) << c.what;
        }
    }
}

} // namespace

} // namespace hostrepeatedchangetest
