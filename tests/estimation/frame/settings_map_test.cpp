// The frame's settings bound to the estimator's setting maps (FrameSettings, through SettingsMap's
// generations), and the readers by name: after every change that frees or re-keys a node, a read finds
// what a lookup finds; values written in place are read; an estimator's copy reads its own maps. A read
// through a stale binding would return another name's value or, where the node was freed, touch freed
// memory (the native-asan build reports that): each change below leaves the nodes the bindings were
// taken from freed or under other keys.
#include "estimation/frame/settings_map.h"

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

// Four float settings the frame reads, and how the frame's bound settings read each.
constexpr std::array<std::string_view, 4> kNames{"Hip Sway Amount", "Hip Counterbalance", "Sit Depth", "Lay Depth"};
float bound(BodyEstimator& est, std::string_view name) {
    const FrameSettings& s = est.frameSettings();
    if (name == "Hip Sway Amount") return s.hips.hipSwayAmount;
    if (name == "Hip Counterbalance") return s.hips.hipCounterbalance;
    if (name == "Sit Depth") return s.legs.poses.sitDepth;
    return s.legs.poses.layDepth;
}
const SettingsMap<float> kStart{
    {"Hip Sway Amount", 1.0f}, {"Hip Counterbalance", 2.0f}, {"Sit Depth", 3.0f}, {"Lay Depth", 4.0f}};

struct StructuralChange {
    const char* what;
    std::function<void(SettingsMap<float>&)> change;
};

// Every map that the change takes nodes from or gives nodes to is gone when it returns.
const StructuralChange kChanges[] = {
    {"clear", [](SettingsMap<float>& m) { m.clear(); }},
    {"erase by key", [](SettingsMap<float>& m) { m.erase("Hip Sway Amount"); }},
    {"erase at an iterator", [](SettingsMap<float>& m) { m.erase(m.find("Hip Counterbalance")); }},
    {"erase a range", [](SettingsMap<float>& m) { m.erase(m.begin(), m.end()); }},
    {"extract by key and insert again under another key",
     [](SettingsMap<float>& m) {
         auto node = m.extract("Hip Sway Amount");
         node.key() = "Seat Depth";
         m.insert(std::move(node));
     }},
    {"extract at an iterator and insert again under another key",
     [](SettingsMap<float>& m) {
         auto node = m.extract(m.find("Hip Counterbalance"));
         node.key() = "Seat Depth";
         m.insert(std::move(node));
     }},
    {"merged into another map",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"Sit Depth", 30.0f}};
         other.merge(m);
     }},
    {"assigned a plain map with the same keys in another order",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other;
         float v = 40.0f;
         for (const char* name : {"Lay Depth", "Sit Depth", "Hip Counterbalance", "Hip Sway Amount"}) {
             other.emplace(name, v);
             v -= 10.0f;
         }
         other.rehash(64);
         m = other;
     }},
    {"copy-assigned",
     [](SettingsMap<float>& m) {
         m = SettingsMap<float>{{"Hip Counterbalance", 20.0f}, {"Hip Sway Amount", 10.0f}};
     }},
    {"move-assigned",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"Hip Sway Amount", 10.0f}, {"Hip Counterbalance", 20.0f}};
         m = std::move(other);
     }},
    {"move-assigned a plain map",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other{{"Hip Sway Amount", 10.0f}, {"Hip Counterbalance", 20.0f}};
         m = std::move(other);
     }},
    {"assigned an initializer list",
     [](SettingsMap<float>& m) {
         m = {{"Lay Depth", 40.0f}, {"Hip Sway Amount", 10.0f}};
     }},
    {"swapped",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"Hip Sway Amount", 10.0f}, {"Sit Depth", 30.0f}};
         m.swap(other);
     }},
    {"std::swap",
     [](SettingsMap<float>& m) {
         SettingsMap<float> other{{"Hip Sway Amount", 10.0f}, {"Sit Depth", 30.0f}};
         std::swap(m, other);
     }},
    {"swapped with a plain map",
     [](SettingsMap<float>& m) {
         std::unordered_map<std::string, float> other{{"Hip Sway Amount", 10.0f}, {"Sit Depth", 30.0f}};
         using std::swap;
         swap(m, other);
     }},
};

// What a plain lookup finds; a missing name reads 0.
float lookedUp(const SettingsMap<float>& m, std::string_view name) {
    const auto it = m.find(std::string(name));
    return it == m.end() ? 0.0f : it->second;
}

TEST(BoundSettings, AfterEveryStructuralChangeAReadFindsWhatALookupFinds) {
    // The live values through the frame's bound settings and through floatSetting, and the targets
    // through statedFloatSetting (the live map is left empty, so a name without a target reads 0 there
    // too).
    using Read = float (*)(BodyEstimator&, std::string_view);
    const Read throughBinding = [](BodyEstimator& est, std::string_view name) { return bound(est, name); };
    const Read byName = [](BodyEstimator& est, std::string_view name) { return est.floatSetting(name); };
    const Read stated = [](BodyEstimator& est, std::string_view name) { return est.statedFloatSetting(name); };
    const std::array<std::pair<SettingsMap<float> BodyEstimator::*, Read>, 3> readers{
        {{&BodyEstimator::floatSettings, throughBinding},
         {&BodyEstimator::floatSettings, byName},
         {&BodyEstimator::floatTargets, stated}}};
    for (const StructuralChange& row : kChanges) {
        for (const auto& [member, read] : readers) {
            SCOPED_TRACE(row.what);
            BodyEstimator est;
            SettingsMap<float>& m = est.*member;
            m = kStart;
            for (std::string_view name : kNames) ASSERT_EQ(read(est, name), lookedUp(m, name)) << name;
            row.change(m);
            for (std::string_view name : kNames) {
                const float expected = lookedUp(m, name);
                EXPECT_EQ(read(est, name), expected) << name;
                EXPECT_EQ(read(est, name), expected) << name << ", read again";
            }
        }
    }
}

TEST(BoundSettings, ValuesWrittenInPlaceAreRead) {
    BodyEstimator est;
    EXPECT_EQ(est.floatSetting("A"), 0.0f);
    EXPECT_EQ(est.intSetting("A"), 0);
    EXPECT_FALSE(est.boolSetting("A"));
    EXPECT_EQ(est.stringSetting("A"), "");
    est.floatTargets["A"] = 1.0f;
    EXPECT_EQ(est.statedFloatSetting("A"), 1.0f);
    EXPECT_EQ(bound(est, "Hip Sway Amount"), 0.0f);
    EXPECT_EQ(est.frameSettings().calibrationMode, 0);
    EXPECT_FALSE(est.frameSettings().hips.pushToRealign);
    EXPECT_EQ(est.frameSettings().calibration.style.value(), "");

    est.floatSettings["A"] = 2.0f;
    est.intSettings.find("A")->second = 3;
    est.boolSettings.at("A") = true;
    est.stringSettings["A"] = "a value longer than any short-string buffer";
    est.floatTargets.insert_or_assign("A", 4.0f);
    est.floatSettings["Hip Sway Amount"] = 2.0f;
    est.intSettings.find("Calibration Mode")->second = 3;
    est.boolSettings.at("Push To Realign") = true;
    est.stringSettings["Calibration Style"] = "a value longer than any short-string buffer";
    EXPECT_EQ(est.floatSetting("A"), 2.0f);
    EXPECT_EQ(est.intSetting("A"), 3);
    EXPECT_TRUE(est.boolSetting("A"));
    EXPECT_EQ(est.stringSetting("A"), "a value longer than any short-string buffer");
    EXPECT_EQ(est.statedFloatSetting("A"), 4.0f);
    EXPECT_EQ(bound(est, "Hip Sway Amount"), 2.0f);
    EXPECT_EQ(est.frameSettings().calibrationMode, 3);
    EXPECT_TRUE(est.frameSettings().hips.pushToRealign);
    EXPECT_EQ(est.frameSettings().calibration.style.value(), "a value longer than any short-string buffer");

    // Insertions that rehash the map move no node.
    for (int i = 0; i < 1000; ++i) est.floatSettings.emplace("Filler " + std::to_string(i), 9.0f);
    est.floatSettings["A"] = 5.0f;
    est.floatSettings["Hip Sway Amount"] = 5.0f;
    EXPECT_EQ(est.floatSetting("A"), 5.0f);
    EXPECT_EQ(bound(est, "Hip Sway Amount"), 5.0f);
}

TEST(BoundSettings, AnEstimatorsCopyReadsItsOwnMaps) {
    std::optional<BodyEstimator> first(std::in_place);
    first->floatSettings["Hip Sway Amount"] = 1.0f;
    first->floatSettings["Hip Counterbalance"] = 1.0f;
    first->stringSettings["Calibration Style"] = "first";
    EXPECT_EQ(bound(*first, "Hip Sway Amount"), 1.0f);
    EXPECT_EQ(first->frameSettings().calibration.style.value(), "first");

    BodyEstimator copy(*first);
    BodyEstimator assigned;
    EXPECT_EQ(bound(assigned, "Hip Sway Amount"), 0.0f);
    assigned = *first;
    first->floatSettings["Hip Sway Amount"] = 2.0f;
    first->stringSettings["Calibration Style"] = "changed";
    EXPECT_EQ(bound(copy, "Hip Sway Amount"), 1.0f);
    EXPECT_EQ(bound(assigned, "Hip Sway Amount"), 1.0f);
    EXPECT_EQ(copy.frameSettings().calibration.style.value(), "first");

    first.reset();
    EXPECT_EQ(bound(copy, "Hip Sway Amount"), 1.0f);
    EXPECT_EQ(assigned.frameSettings().calibration.style.value(), "first");

    // A copy of the copy made where the first estimator was: its maps take the first one's addresses.
    first.emplace(copy);
    first->floatSettings["Hip Counterbalance"] = 3.0f;
    EXPECT_EQ(bound(*first, "Hip Counterbalance"), 3.0f);
    EXPECT_EQ(bound(copy, "Hip Counterbalance"), 1.0f);
}

}  // namespace
}  // namespace quorvelin
