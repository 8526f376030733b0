// The saves folder a hostsim run hands the driver: on a driver folder without saves, --bind-trackers and
// --free-trackers write everything they claim; a save that cannot be written is named; the description
// tells what was written now from what an earlier run left, and reading a file to describe it changes
// nothing; --fresh-saves starts from none.
#include "tools/hostsim/setup/saves.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>

#include "settings/save_file.h"
#include "settings/settings_manager.h"
#include "tests/settings/test_folder.h"
#include "tools/simulation/motions/motion.h"

namespace {

using namespace quorvelin;
using hostsim::prepareSaves;
using hostsim::SavesPlan;
using hostsim::SavesSetup;
namespace sim = quorvelin::testing;

// A driver folder as the build leaves it: no saves folder.
struct DriverFolder {
    sim::TestFolder top;
    std::string saves = sim::utf8Of(sim::fsPath(top.path()) / "saves");
    std::string file(const char* name) const { return sim::utf8Of(sim::fsPath(saves) / name); }
};

SavesPlan planFor(SavesSetup setup) {
    const motions::Motion motion(motions::MotionKind::Standing);
    SavesPlan plan;
    plan.setup = setup;
    plan.userHeightCm = motion.user().height;
    if (setup == SavesSetup::BindTrackers) plan.binds = motion.savedBinds(motions::DeviceSet::HipsAndFeet);
    return plan;
}

bool mentions(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

float userHeightIn(const std::string& path) {
    SettingsManager settings(path);
    EXPECT_TRUE(settings.load());
    return std::get<float>(settings.current.at("User Height").value);
}

TEST(HostsimSaves, BindingOnAFolderWithoutSavesWritesEverySave) {
    DriverFolder driver;
    const SavesPlan plan = planFor(SavesSetup::BindTrackers);
    const auto outcome = prepareSaves(driver.saves, plan);
    ASSERT_EQ(outcome.failure, "");
    EXPECT_EQ(userHeightIn(driver.file("settings.json")), 175.0f);
    SaveFile devices(driver.file("dm_devices.json"));
    SaveFile offsets(driver.file("bind_offsets.json"));
    ASSERT_TRUE(devices.load());
    ASSERT_TRUE(offsets.load());
    ASSERT_EQ(plan.binds.size(), 3u);
    for (const auto& [serial, bind] : plan.binds) {
        EXPECT_EQ(devices.getNestedInt(serial, "role", -1), bind.role) << serial;
        EXPECT_TRUE(devices.getNestedBool(serial, "lockRole", false)) << serial;
        EXPECT_EQ(offsets.getNestedInt(serial, "role", -1), bind.role) << serial;
        EXPECT_TRUE(mentions(outcome.description, serial)) << serial;
    }
    EXPECT_FALSE(outcome.earlierSaves);
    EXPECT_FALSE(mentions(outcome.description, "earlier run"));
    EXPECT_TRUE(mentions(outcome.description, "\"User Height\" 175 cm"));
    EXPECT_FALSE(mentions(outcome.description, "Restore Binds"));

    // A second run binds over the first: nothing of the first stays in force.
    EXPECT_FALSE(prepareSaves(driver.saves, plan).earlierSaves);
}

TEST(HostsimSaves, FreeingOnAFolderWithoutSavesWritesEverySaveEmpty) {
    DriverFolder driver;
    const auto outcome = prepareSaves(driver.saves, planFor(SavesSetup::FreeTrackers));
    ASSERT_EQ(outcome.failure, "");
    EXPECT_EQ(userHeightIn(driver.file("settings.json")), 175.0f);
    EXPECT_EQ(sim::readBytes(driver.file("dm_devices.json")), "null");
    EXPECT_EQ(sim::readBytes(driver.file("bind_offsets.json")), "null");
    EXPECT_TRUE(mentions(outcome.description, "no tracker bound"));
}

TEST(HostsimSaves, ASaveThatCannotBeWrittenIsNamed) {
    {
        // A file where the saves folder should be.
        DriverFolder driver;
        sim::writeBytes(driver.saves, "not a folder");
        const auto outcome = prepareSaves(driver.saves, planFor(SavesSetup::BindTrackers));
        EXPECT_TRUE(mentions(outcome.failure, "\"User Height\"")) << outcome.failure;
        EXPECT_TRUE(mentions(outcome.failure, "settings.json")) << outcome.failure;
    }
    for (const SavesSetup setup : {SavesSetup::BindTrackers, SavesSetup::FreeTrackers}) {
        // A folder where the device settings file should be.
        DriverFolder driver;
        std::filesystem::create_directories(sim::fsPath(driver.file("dm_devices.json")));
        const auto outcome = prepareSaves(driver.saves, planFor(setup));
        EXPECT_TRUE(mentions(outcome.failure, "dm_devices.json")) << outcome.failure;
        EXPECT_FALSE(mentions(outcome.failure, "settings.json")) << outcome.failure;
    }
}

TEST(HostsimSaves, SavesOfAnEarlierRunAreNamedAndFreshSavesRemovesThem) {
    DriverFolder driver;
    std::filesystem::create_directories(sim::fsPath(driver.saves));
    {
        SettingsManager earlier(driver.file("settings.json"));
        earlier.current.at("User Height").value = 181.0f;
        earlier.current.at("Motion Smoothing").value = 5.0f;
        ASSERT_TRUE(earlier.save());
        SaveFile offsets(driver.file("bind_offsets.json"));
        offsets.set("Floor Offset", SaveValue{5.4f});
        ASSERT_TRUE(offsets.save());
    }
    const SavesPlan asFound = planFor(SavesSetup::AsFound);
    const auto found = prepareSaves(driver.saves, asFound);
    ASSERT_EQ(found.failure, "");
    EXPECT_TRUE(found.earlierSaves);
    EXPECT_TRUE(mentions(found.description, "settings.json      from an earlier run: \"User Height\" 181 cm"));
    EXPECT_TRUE(mentions(found.description, "\"Motion Smoothing\" 5"));
    EXPECT_TRUE(mentions(found.description, "bind_offsets.json  from an earlier run"));
    EXPECT_TRUE(mentions(found.description, "\"Floor Offset\" of 5.40 cm")) << found.description;
    EXPECT_TRUE(mentions(found.description, "dm_devices.json    none"));

    // Binding replaces both save files, and the settings other than the height stay from the earlier run.
    const auto bound = prepareSaves(driver.saves, planFor(SavesSetup::BindTrackers));
    ASSERT_EQ(bound.failure, "");
    EXPECT_TRUE(bound.earlierSaves);
    EXPECT_TRUE(mentions(bound.description, "\"Motion Smoothing\" 5"));
    EXPECT_FALSE(mentions(bound.description, "Floor Offset")) << bound.description;

    SavesPlan fresh = asFound;
    fresh.fresh = true;
    const auto none = prepareSaves(driver.saves, fresh);
    ASSERT_EQ(none.failure, "");
    EXPECT_FALSE(none.earlierSaves);
    for (const char* name : {"settings.json", "dm_devices.json", "bind_offsets.json"}) {
        EXPECT_FALSE(sim::fileExists(driver.file(name))) << name;
        EXPECT_TRUE(mentions(none.description, name)) << name;
    }
    EXPECT_FALSE(mentions(none.description, "earlier run"));
    EXPECT_TRUE(mentions(prepareSaves(driver.saves, fresh).description, "nothing: there were no saves"));
}

TEST(HostsimSaves, DescribingASettingsFileChangesNothing) {
    const struct {
        const char* bytes;
        const char* described;
    } rows[] = {
        // The driver's load would rewrite both: a corrupt file with the defaults, an old one with its version.
        {"{ \"User Height\": 170.0, ", "unreadable as settings"},
        {"{ \"version\": \"2.9.0\", \"User Height\": 168.0 }", "\"User Height\" 168 cm"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        DriverFolder driver;
        std::filesystem::create_directories(sim::fsPath(driver.saves));
        sim::writeBytes(driver.file("settings.json"), row.bytes);
        const auto outcome = prepareSaves(driver.saves, planFor(SavesSetup::AsFound));
        EXPECT_TRUE(mentions(outcome.description, row.described)) << outcome.description;
        EXPECT_EQ(sim::readBytes(driver.file("settings.json")), row.bytes);
        EXPECT_FALSE(sim::fileExists(driver.file("settings.json.bak")));
    }
}

// The driver reads the setting with the typed getter: a value of another type reads as off.
TEST(HostsimSaves, BindsThatInitEmptiesAreSaidToBe) {
    for (const SettingValue& value : {SettingValue{false}, SettingValue{int32_t{1}}}) {
        DriverFolder driver;
        std::filesystem::create_directories(sim::fsPath(driver.saves));
        SettingsManager earlier(driver.file("settings.json"));
        earlier.current.at("Restore Binds on Start").value = value;
        ASSERT_TRUE(earlier.save());
        const auto outcome = prepareSaves(driver.saves, planFor(SavesSetup::BindTrackers));
        ASSERT_EQ(outcome.failure, "");
        EXPECT_TRUE(mentions(outcome.description, "\"Restore Binds on Start\" is off")) << outcome.description;
    }
}

}  // namespace
