// The setting readers' hints over the estimator's setting maps: after every change that frees or re-keys
// a node, a read finds what a lookup finds; values written in place are read; an estimator's copy reads
// its own maps. A read through a stale hint would return another name's value or, where the node was
// freed, touch freed memory (the native-asan build reports that): each change below leaves the nodes the
// hints were taken from freed or under other keys.
#include "estimation/estimator/settings_map.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin {
namespace {

constexpr std::array<std::string_view, 4> kNames{"A", "B", "C", "D"};
const SettingsMap<float> kStart{{"A", 1.0f}, {"B", 2.0f}, {"C", 3.0f}, {"D", 4.0f}};

struct StructuralChange {
    const char* what;
    std::function<void(SettingsMap<float>&)> change;
};

// Every map that the change takes nodes from or gives nodes to is gone when it returns.
const StructuralChange kChanges[] = {
    {"clear", [](SettingsMap<float>& m) { m.clear(); }},
    {"erase by key", [](SettingsMap<float>& m) { m.erase("A"); }},
    {"erase at an iterator", [](SettingsMap<float>& m) { m.erase(m.find("B")); }},
    {"erase a range", [](SettingsMap<float>& m) { m.erase(m.begin(), m.end()); }},
    {"extract by key and insert again under another key",
     [](SettingsMap<float>& m) {
         auto node = m.extract("A");
         node.key() = "E";
         m.insert(std::move(node));
     }},
    {"extract at an iterator and insert again under another key",
     [](SettingsMap<float>& m) {
         auto node = m.extract(m.find("B"));
         node.key() = "E";
         m.insert(std::move(node));
     }},
    {"merged into another map",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"C", 30.0f}};
         other.merge(m);
     }},
    {"assigned a plain map with the same keys in another order",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other;
         for (const char* name : {"D", "C", "B", "A"}) other.emplace(name, 10.0f * (name[0] - 'A' + 1));
         other.rehash(64);
         m = other;
     }},
    {"copy-assigned",
     [](SettingsMap<float>& m) {
         m = SettingsMap<float>{{"B", 20.0f}, {"A", 10.0f}};
     }},
    {"move-assigned",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"A", 10.0f}, {"B", 20.0f}};
         m = std::move(other);
     }},
    {"move-assigned a plain map",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other{{"A", 10.0f}, {"B", 20.0f}};
         m = std::move(other);
     }},
    {"assigned an initializer list",
     [](SettingsMap<float>& m) {
         m = {{"D", 40.0f}, {"A", 10.0f}};
     }},
    {"swapped",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"A", 10.0f}, {"C", 30.0f}};
         m.swap(other);
     }},
    {"std::swap",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"A", 10.0f}, {"C", 30.0f}};
         std::swap(m, other);
     }},
    {"swapped with a plain map",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other{{"A", 10.0f}, {"C", 30.0f}};
         using std::swap;
         swap(m, other);
     }},
};

// What a plain lookup finds; a missing name reads 0.
float lookedUp(const SettingsMap<float>& m, std::string_view name) {
    const auto it = m.find(std::string(name));
    return it == m.end() ? 0.0f : it->second;
}

TEST(SettingHints, AfterEveryStructuralChangeAReadFindsWhatALookupFinds) {
    // The live values through floatSetting, and the targets through statedFloatSetting (the live map
    // is left empty, so a name without a target reads 0 there too).
    const std::array<std::pair<SettingsMap<float> BodyEstimator::*, float (BodyEstimator::*)(std::string_view)>, 2>
        readers{{{&BodyEstimator::floatSettings, &BodyEstimator::floatSetting},
                 {&BodyEstimator::floatTargets, &BodyEstimator::statedFloatSetting}}};
    for (const StructuralChange& row : kChanges) {
        for (const auto& [member, read] : readers) {
            SCOPED_TRACE(row.what);
            BodyEstimator est;
            SettingsMap<float>& m = est.*member;
            m = kStart;
            for (std::string_view name : kNames) ASSERT_EQ((est.*read)(name), lookedUp(m, name)) << name;
            row.change(m);
            for (std::string_view name : kNames) {
                const float expected = lookedUp(m, name);
                EXPECT_EQ((est.*read)(name), expected) << name;
                EXPECT_EQ((est.*read)(name), expected) << name << ", read again";
            }
        }
    }
}

TEST(SettingHints, ValuesWrittenInPlaceAreRead) {
    BodyEstimator est;
    EXPECT_EQ(est.floatSetting("A"), 0.0f);
    EXPECT_EQ(est.intSetting("A"), 0);
    EXPECT_FALSE(est.boolSetting("A"));
    EXPECT_EQ(est.stringSetting("A"), "");
    est.floatTargets["A"] = 1.0f;
    EXPECT_EQ(est.statedFloatSetting("A"), 1.0f);

    est.floatSettings["A"] = 2.0f;
    est.intSettings.find("A")->second = 3;
    est.boolSettings.at("A") = true;
    est.stringSettings["A"] = "a value longer than any short-string buffer";
    est.floatTargets.insert_or_assign("A", 4.0f);
    EXPECT_EQ(est.floatSetting("A"), 2.0f);
    EXPECT_EQ(est.intSetting("A"), 3);
    EXPECT_TRUE(est.boolSetting("A"));
    EXPECT_EQ(est.stringSetting("A"), "a value longer than any short-string buffer");
    EXPECT_EQ(est.statedFloatSetting("A"), 4.0f);

    // Insertions that rehash the map move no node.
    for (int i = 0; i < 1000; ++i) est.floatSettings.emplace("Filler " + std::to_string(i), 9.0f);
    est.floatSettings["A"] = 5.0f;
    EXPECT_EQ(est.floatSetting("A"), 5.0f);
}

TEST(SettingHints, AnEstimatorsCopyReadsItsOwnMaps) {
    std::optional<BodyEstimator> first(std::in_place);
    first->floatSettings["A"] = 1.0f;
    first->floatSettings["B"] = 1.0f;
    first->stringSettings["S"] = "first";
    EXPECT_EQ(first->floatSetting("A"), 1.0f);
    EXPECT_EQ(first->floatSetting("B"), 1.0f);
    EXPECT_EQ(first->stringSetting("S"), "first");

    BodyEstimator copy(*first);
    BodyEstimator assigned;
    EXPECT_EQ(assigned.floatSetting("A"), 0.0f);
    assigned = *first;
    first->floatSettings["A"] = 2.0f;
    first->stringSettings["S"] = "changed";
    EXPECT_EQ(copy.floatSetting("A"), 1.0f);
    EXPECT_EQ(assigned.floatSetting("A"), 1.0f);
    EXPECT_EQ(copy.stringSetting("S"), "first");

    first.reset();
    EXPECT_EQ(copy.floatSetting("A"), 1.0f);
    EXPECT_EQ(assigned.stringSetting("S"), "first");

    // A copy of the copy made where the first estimator was: its maps take the first one's addresses,
    // and its hint for "B" (the copy has not read "B") is the one taken from the first one's freed map.
    first.emplace(copy);
    first->floatSettings["B"] = 3.0f;
    EXPECT_EQ(first->floatSetting("B"), 3.0f);
    EXPECT_EQ(copy.floatSetting("B"), 1.0f);
}

}  // namespace
}  // namespace quorvelin
