// The copy of the registry into the estimator's four maps, including settings whose type a loaded file
// changed.
#include "settings/setting_targets.h"

#include <gtest/gtest.h>

#include <limits>

namespace quorvelin {
namespace {

// A number lands in both numeric maps, cut toward zero for the int one: 2.7 gives 2 and -2.7 gives
// -2, where rounding down would give -3.
TEST(SettingTargets, NumbersReachBothNumericMaps) {
    SettingsManager settings("unused.json");
    settings.current.at("UI Scale").value = 2.7f;
    settings.current.at("Sit Depth").value = -2.7f;
    settings.current.at("Bed Height").value = int32_t{3};
    // The default is a bool. Assigning an int32_t changes what the variant holds, and the copy
    // goes by that held type, so the bool map gets no entry at all.
    settings.current.at("Use Proxy Trackers").value = int32_t{-4};  // retyped by a loaded file
    // Far above the int32_t maximum, where a plain cast from float is undefined behaviour in C++.
    settings.current.at("Calibration Mode").value = 5e9f;

    SettingTargets targets;
    targets.floatTargets["Not A Setting"] = 9.0f;
    copySettingsToTargets(settings, targets);

    EXPECT_EQ(targets.floatTargets.at("UI Scale"), 2.7f);
    EXPECT_EQ(targets.intTargets.at("UI Scale"), 2);
    EXPECT_EQ(targets.floatTargets.at("Sit Depth"), -2.7f);
    EXPECT_EQ(targets.intTargets.at("Sit Depth"), -2);
    EXPECT_EQ(targets.intTargets.at("Bed Height"), 3);
    EXPECT_EQ(targets.floatTargets.at("Bed Height"), 3.0f);
    EXPECT_EQ(targets.intTargets.at("Use Proxy Trackers"), -4);
    EXPECT_EQ(targets.boolSettings.count("Use Proxy Trackers"), 0u);
    EXPECT_EQ(targets.intTargets.at("Calibration Mode"), 2147483647) << "saturated, not undefined";
    EXPECT_EQ(targets.floatTargets.at("Leg Length"), 0.63f);
    EXPECT_EQ(targets.intTargets.at("Leg Length"), 0);
    EXPECT_TRUE(targets.boolSettings.at("Floor Collision"));
    EXPECT_EQ(targets.stringSettings.at("Tracker Model Style"), "Standard");
    EXPECT_EQ(targets.floatTargets.at("Not A Setting"), 9.0f) << "entries are never removed";
}

// The preset entries differ from the defaults (5.0 against 1.0, false against true), so a copy
// that kept existing keys, as insert does, would fail here.
TEST(SettingTargets, OverwritesAndFillsSeparateMaps) {
    SettingsManager settings("unused.json");
    std::unordered_map<std::string, float> floats{{"UI Scale", 5.0f}};
    std::unordered_map<std::string, int32_t> ints;
    std::unordered_map<std::string, bool> bools{{"Floor Collision", false}};
    std::unordered_map<std::string, std::string> strings;
    copySettingsToTargets(settings, floats, ints, bools, strings);
    EXPECT_EQ(floats.at("UI Scale"), 1.0f);
    EXPECT_EQ(ints.at("UI Scale"), 1);
    EXPECT_TRUE(bools.at("Floor Collision"));
    // Each number is counted in both numeric maps, so the registry adds up as 43 + 39 + 22 = 104
    // settings.
    EXPECT_EQ(floats.size(), 43u);  // 37 float and 6 int settings
    EXPECT_EQ(ints.size(), 43u);
    EXPECT_EQ(bools.size(), 39u);
    EXPECT_EQ(strings.size(), 22u);
}

TEST(TruncateToInt, TowardZeroAndSaturated) {
    struct Case {
        float in;
        int32_t out;
    };
    // 2147483520 is the largest float below 2^31, so it must come through unclamped while 1e10
    // saturates.
    for (const Case& c : {Case{2.7f, 2}, Case{-2.7f, -2}, Case{0.0f, 0}, Case{-0.5f, 0}, Case{1e10f, 2147483647},
                          Case{-1e10f, -2147483647 - 1}, Case{2147483520.0f, 2147483520}}) {
        EXPECT_EQ(truncateToInt(c.in), c.out) << c.in;
    }
    // NaN compares false with both bounds, so range checks alone would not catch it.
    EXPECT_EQ(truncateToInt(std::numeric_limits<float>::quiet_NaN()), 0);
}

}  // namespace
}  // namespace quorvelin
