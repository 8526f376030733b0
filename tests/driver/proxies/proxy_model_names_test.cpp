// The model-number draw: the pool, the error above 30, no repeats, the whole pool at 30, the weights.
#include "driver/proxies/proxy_model_names.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>

namespace quorvelin {
namespace {

TEST(ProxyModelPool, ThirtyNamesWeighingFiftySix) {
    const auto& pool = proxyModelPool();
    // The weights checked here are small whole numbers, which a double adds without rounding, so
    // the sum can be compared exactly. Thirteen names at 3 and seventeen at 1 make 39 + 17 = 56.
    double sum = 0;
    std::set<std::string> distinct;
    for (const auto& entry : pool) {
        sum += entry.weight;
        distinct.insert(entry.name);
    }
    EXPECT_EQ(sum, 56.0);
    EXPECT_EQ(distinct.size(), 30u);
    EXPECT_STREQ(pool[0].name, "qrvlin_crisscross");
    // Positions 12 and 13 are where the weight changes from 3 to 1, so a name put in the wrong
    // half shows up here.
    EXPECT_STREQ(pool[12].name, "qrvlin_stanced");
    EXPECT_EQ(pool[12].weight, 3.0);
    EXPECT_STREQ(pool[13].name, "qrvlin_handstand2");
    EXPECT_EQ(pool[13].weight, 1.0);
    EXPECT_STREQ(pool[22].name, "qrvlin_suprised");
    EXPECT_STREQ(pool[29].name, "qrvlin_notHim");
}

TEST(DrawProxyModelNames, EightNeverRepeatAndComeFromThePool) {
    std::set<std::string> poolNames;
    for (const auto& entry : proxyModelPool()) poolNames.insert(entry.name);
    // The fixed seed gives the same number sequence each time the test is run, so a failing run
    // can be repeated.
    std::mt19937 generator(12345);
    for (int run = 0; run < 500; ++run) {
        const auto names = drawProxyModelNames(8, generator);
        ASSERT_EQ(names.size(), 8u);
        const std::set<std::string> distinct(names.begin(), names.end());
        EXPECT_EQ(distinct.size(), 8u) << "run " << run;
        for (const auto& n : names) EXPECT_TRUE(poolNames.count(n)) << n;
    }
    // The overload without a generator takes its randomness from elsewhere, so just the size is
    // checked.
    EXPECT_EQ(drawProxyModelNames(8).size(), 8u);
}

TEST(DrawProxyModelNames, ThirtyIsThePoolInSomeOrder) {
    std::mt19937 generator(7);
    const auto first = drawProxyModelNames(30, generator);
    // The generator goes on from where the first draw left it, which is why the two orders can
    // differ.
    const auto second = drawProxyModelNames(30, generator);
    ASSERT_EQ(first.size(), 30u);
    std::set<std::string> distinct(first.begin(), first.end());
    EXPECT_EQ(distinct.size(), 30u);
    EXPECT_NE(first, second) << "the order is shuffled";
}

TEST(DrawProxyModelNames, AboveThePoolSizeFailsWithItsText) {
    try {
        drawProxyModelNames(31);
        FAIL() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "selectCount must be less than or equal to poolSize");
    }
    // Zero and negative counts give an empty list; the exception is for counts above the pool
    // size.
    EXPECT_TRUE(drawProxyModelNames(0).empty());
    EXPECT_TRUE(drawProxyModelNames(-3).empty());
}

TEST(DrawProxyModelNames, HeavyNamesAreFavoured) {
    // Single draws show the weights directly: a heavy name comes about 3/56, a light one 1/56.
    std::mt19937 generator(99);
    std::map<std::string, int> counts;
    // A thousand draws for each of the 56 units of weight, so weight 3 should come about 3000
    // times and weight 1 about 1000. The margins are more than four standard deviations wide
    // (about 53 and 31 draws).
    const int draws = 56000;
    for (int i = 0; i < draws; ++i) counts[drawProxyModelNames(1, generator)[0]]++;
    EXPECT_NEAR(counts["qrvlin_crisscross"], 3000, 300);
    EXPECT_NEAR(counts["qrvlin_stanced"], 3000, 300);
    EXPECT_NEAR(counts["qrvlin_handstand2"], 1000, 150);
    EXPECT_NEAR(counts["qrvlin_notHim"], 1000, 150);
}

}  // namespace
}  // namespace quorvelin
