// The device save files as the driver reads and writes them: the exact keys and texts of
// "dm_devices.json" and "bind_offsets.json", missing and malformed files, the write at most about once a
// second, and a write that fails and is tried again.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "settings/file_locations.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

namespace fs = std::filesystem;
using testing::FakeHost;

// Gives each test its own folder tree and a provider that has not been started. Tests drive the
// save code directly on their own thread, with no workers, unless they call Init themselves.
class SaveFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture that run in separate
        // processes at once do not share files.
        root = fs::temp_directory_path() /
               ("quorvelin-saves-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an aborted earlier run may have left, since several tests depend on a file
        // being absent.
        fs::remove_all(root);
        fs::create_directories(root / "driver" / "bin");
        fs::create_directories(root / "saves");
        // The save folder is found from the module's path: with the library in driver/bin, the
        // files are looked for in the "saves" folder beside "driver". This must be set before the
        // first load or save.
        overrideModulePath((root / "driver" / "bin" / "driver_quorvelin.dll").string());
        provider = std::make_unique<DeviceProvider>();
        // Sets up the host context without Init, so that lines logged by the save code reach the
        // fake while no worker runs.
        ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None);
    }
    void TearDown() override {
        // A test that failed between Init and Cleanup must not leave the workers running into the next one.
        if (provider && provider->running.load()) provider->Cleanup();
        host::releaseServerDriverContext();
        provider.reset();
        overrideModulePath("");
        // With an error code remove_all does not throw, so a file that cannot be deleted does not
        // fail a test that has already passed.
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path saves(const std::string& name) const { return root / "saves" / name; }
    void write(const std::string& name, const std::string& text) const {
        // Binary mode stops Windows from turning line feeds into CR LF, so the text on disk is
        // exactly the text given. read() does the same for exact comparisons.
        std::ofstream out(saves(name), std::ios::binary);
        out << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(saves(name), std::ios::binary);
        std::stringstream s;
        // A missing file gives an empty string, so a test that cares about the difference checks
        // fs::exists.
        s << in.rdbuf();
        return s.str();
    }
    size_t savingLines() const {
        size_t n = 0;
        // The line is logged for each attempt, including one whose write then fails. This counts
        // attempts, not files written.
        for (const std::string& line : fake.logLines()) n += line == "SAVING SAVED_BINDS!!!!!!" ? 1 : 0;
        return n;
    }
    // One main-loop frame's call, with the frame time the loop would have measured.
    void frame(float dtS) {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        // The save timer advances by dtS alone, so the tests move through seconds without waiting
        // and their timing is exact.
        provider->saveFiles.saveBindOffsetsIfChanged(dtS);
    }

    fs::path root;
    // Declared before provider so that it is destroyed after it; the provider uses this host's
    // context.
    FakeHost fake;
    std::unique_ptr<DeviceProvider> provider;
};

// Covers an entry with one key, a full one, one that is not an object and one with wrong types.
// None of them makes the load fail, and each gets a record, so four entries come out.
TEST_F(SaveFilesTest, DeviceSettingsTakeEveryKeyWithItsDefault) {
    write("dm_devices.json", R"({
        "LHR-ROLE-ONLY": {"role": 3},
        "LHR-FULL": {"role": 9, "lockRole": true, "trackingType": 2, "hidden": true, "priority": 5, "influenceWeight": 0.5},
        "LHR-NOT-AN-OBJECT": 12,
        "LHR-WRONG-TYPES": {"role": "3", "lockRole": 1, "influenceWeight": "heavy"}
    })");
    provider->saveFiles.loadDeviceSettings();
    // A reference to the live map, not a copy, so the checks after the second load see the new
    // contents through it.
    const auto& s = provider->frame.estimator.deviceSettings;
    ASSERT_EQ(s.size(), 4u);
    EXPECT_TRUE(provider->frame.estimator.deviceSettingsReloaded);

    const DeviceSettings& roleOnly = s.at("LHR-ROLE-ONLY");
    EXPECT_EQ(roleOnly.role, 3);
    EXPECT_FALSE(roleOnly.lockRole);
    EXPECT_EQ(roleOnly.trackingType, 0);
    EXPECT_FALSE(roleOnly.hidden);
    EXPECT_EQ(roleOnly.priority, 0);
    EXPECT_EQ(roleOnly.influenceWeight, 1.0f);

    const DeviceSettings& full = s.at("LHR-FULL");
    EXPECT_EQ(full.role, 9);
    EXPECT_TRUE(full.lockRole);
    EXPECT_EQ(full.trackingType, 2);
    EXPECT_TRUE(full.hidden);
    EXPECT_EQ(full.priority, 5);
    EXPECT_EQ(full.influenceWeight, 0.5f);

    // Nothing is converted: the text "3" does not become role 3, and the number 1 does not become
    // true. A wrong type counts as a missing key, and an entry that is not an object counts as one
    // with no keys.
    for (const char* serial : {"LHR-NOT-AN-OBJECT", "LHR-WRONG-TYPES"}) {
        const DeviceSettings& d = s.at(serial);
        EXPECT_EQ(d.role, 0) << serial;
        EXPECT_FALSE(d.lockRole) << serial;
        EXPECT_EQ(d.influenceWeight, 1.0f) << serial;
    }

    // Replaced whole: a serial no longer in the file disappears.
    write("dm_devices.json", R"({"LHR-FULL": {"role": 15}})");
    provider->saveFiles.loadDeviceSettings();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.at("LHR-FULL").role, 15);
    // lockRole was true before the reload. The new entry does not name it, so it returns to the
    // default instead of keeping the old value.
    EXPECT_FALSE(s.at("LHR-FULL").lockRole);
}

// The two failures are treated differently. Text that does not parse leaves the settings alone,
// while a missing file means that there are no settings and empties the map.
TEST_F(SaveFilesTest, MalformedDeviceSettingsKeepThePreviousValuesAndAMissingFileEmptiesThem) {
    write("dm_devices.json", R"({"LHR-A": {"role": 6}})");
    provider->saveFiles.loadDeviceSettings();
    // The object is cut off after a complete entry. Role 7 could be read from it, so role 6
    // surviving shows that nothing is taken from a file that does not parse as a whole.
    write("dm_devices.json", R"({"LHR-A": {"role": 7}, )");
    provider->frame.estimator.deviceSettingsReloaded = false;
    provider->saveFiles.loadDeviceSettings();
    ASSERT_EQ(provider->frame.estimator.deviceSettings.size(), 1u);
    EXPECT_EQ(provider->frame.estimator.deviceSettings.at("LHR-A").role, 6);

    fs::remove(saves("dm_devices.json"));
    provider->saveFiles.loadDeviceSettings();
    EXPECT_TRUE(provider->frame.estimator.deviceSettings.empty());
}

// Unlike the device settings, the binds are merged: serials in the file overwrite or add, and
// others stay. The floor shares the top level with the serials, so its key and "EyeLevel" must be
// kept out of the map.
TEST_F(SaveFilesTest, BindOffsetsMergeBySerialAndSkipTheFloorAndEyeLevel) {
    provider->frame.estimator.savedFloorOffset = -4.0f;
    provider->frame.estimator.savedBinds["LHR-KEPT"] = SavedBind{RoleLeftFoot, Pose6{{1, 2, 3}, {4, 5, 6}}};
    write("bind_offsets.json", R"({
        "Floor Offset": 2.5,
        "EyeLevel": {"role": 1, "posX": 9.0},
        "LHR-HIPS": {"role": 3, "posX": 1.5, "posY": -2.25, "posZ": 10.0, "rotX": 0.5, "rotY": 90.0, "rotZ": -45.0},
        "LHR-PARTIAL": {"posZ": 7.0}
    })");
    provider->saveFiles.loadBindOffsets();
    const auto& binds = provider->frame.estimator.savedBinds;
    EXPECT_EQ(provider->frame.estimator.savedFloorOffset, 2.5f);
    EXPECT_EQ(binds.count("EyeLevel"), 0u);
    EXPECT_EQ(binds.count("Floor Offset"), 0u);
    // The two serials from the file plus LHR-KEPT, which was in memory before the load.
    ASSERT_EQ(binds.size(), 3u);
    const SavedBind& hips = binds.at("LHR-HIPS");
    EXPECT_EQ(hips.role, RoleHips);
    EXPECT_EQ(hips.offset, (Pose6{{1.5f, -2.25f, 10.0f}, {0.5f, 90.0f, -45.0f}}));
    // A bind with no role becomes unbound and its missing offset parts become 0, yet the entry is
    // still kept.
    EXPECT_EQ(binds.at("LHR-PARTIAL").role, RoleUnbound);
    EXPECT_EQ(binds.at("LHR-PARTIAL").offset, (Pose6{{0, 0, 7.0f}, {0, 0, 0}}));
    EXPECT_EQ(binds.at("LHR-KEPT").role, RoleLeftFoot) << "serials not in the file stay";

    // Missing file and malformed file: nothing changes.
    for (const char* text : {"", "{\"Floor Offset\": 9.0, \"LHR-HIPS\": "}) {
        if (*text) {
            write("bind_offsets.json", text);
        } else {
            fs::remove(saves("bind_offsets.json"));
        }
        provider->saveFiles.loadBindOffsets();
        // The malformed text begins with a complete floor value of 9.0, so 2.5 staying proves that
        // no part of it was applied.
        EXPECT_EQ(provider->frame.estimator.savedFloorOffset, 2.5f);
        EXPECT_EQ(binds.size(), 3u);
        EXPECT_EQ(binds.at("LHR-HIPS").role, RoleHips);
    }
}

// Values of either file outside their bounds: clamped or given their fallback, each with one line that
// names the file, the key, the serial and what was done.
TEST_F(SaveFilesTest, ValuesOutsideTheirBoundsAreCorrectedWithALine) {
    const auto linesFrom = [this](const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& line : fake.logLines()) {
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        }
        // Sorted so that the expected lists do not depend on the order in which the loader visits
        // entries and keys.
        std::sort(found.begin(), found.end());
        return found;
    };
    // 1e39 is a valid JSON number but above the largest float, about 3.4e38, so it becomes
    // infinity and gets the default 1. 5000 and -2 are finite and go to the nearest bound, 100 and
    // 0. A role has no nearest valid value, so 42 becomes 0.
    write("dm_devices.json", R"({
        "LHR-A": {"influenceWeight": 1e39},
        "LHR-B": {"influenceWeight": 5000.0, "role": 42},
        "LHR-C": {"influenceWeight": -2.0},
        "LHR-D": {"influenceWeight": 100.0, "role": 15}
    })");
    provider->saveFiles.loadDeviceSettings();
    const auto& s = provider->frame.estimator.deviceSettings;
    EXPECT_EQ(s.at("LHR-A").influenceWeight, 1.0f) << "the default";
    EXPECT_EQ(s.at("LHR-B").influenceWeight, 100.0f);
    EXPECT_EQ(s.at("LHR-B").role, RoleUnbound);
    EXPECT_EQ(s.at("LHR-C").influenceWeight, 0.0f) << "still leaves the device out";
    // The bounds are inclusive: weight 100 and role 15 pass unchanged, and LHR-D has no line in
    // the list below.
    EXPECT_EQ(s.at("LHR-D").influenceWeight, 100.0f);
    EXPECT_EQ(s.at("LHR-D").role, RoleRightFoot);
    EXPECT_EQ(linesFrom("dm_devices.json"),
              (std::vector<std::string>{
                  "dm_devices.json: \"influenceWeight\" of \"LHR-A\" inf is not a finite number: using 1",
                  "dm_devices.json: \"influenceWeight\" of \"LHR-B\" 5000 is outside 0 to 100: using 100",
                  "dm_devices.json: \"influenceWeight\" of \"LHR-C\" -2 is outside 0 to 100: using 0",
                  "dm_devices.json: \"role\" of \"LHR-B\" 42 is not one of 0 to 15: using 0"}));

    provider->frame.estimator.savedFloorOffset = -4.0f;
    // 1e30 is huge but still fits in a float, so the floor is clamped to 500 instead of being
    // treated as not finite. posZ -250 and rotX 360 lie exactly on their bounds and pass without a
    // line.
    write("bind_offsets.json", R"({
        "Floor Offset": 1e30,
        "LHR-A": {"role": -1, "posX": 1e39, "posY": 251.0, "posZ": -250.0, "rotX": 360.0, "rotZ": -708.0}
    })");
    provider->saveFiles.loadBindOffsets();
    EXPECT_EQ(provider->frame.estimator.savedFloorOffset, 500.0f);
    const SavedBind& a = provider->frame.estimator.savedBinds.at("LHR-A");
    EXPECT_EQ(a.role, RoleUnbound);
    // Angles are clamped, not wrapped: -708 becomes -360, although as a rotation it equals 12. The
    // infinite posX falls back to 0, and rotY is absent and so also 0.
    EXPECT_EQ(a.offset, (Pose6{{0.0f, 250.0f, -250.0f}, {360.0f, 0.0f, -360.0f}}));
    EXPECT_EQ(
        linesFrom("bind_offsets.json"),
        (std::vector<std::string>{"bind_offsets.json: \"Floor Offset\" 1e+30 is outside -500 to 500: using 500",
                                  "bind_offsets.json: \"posX\" of \"LHR-A\" inf is not a finite number: using 0",
                                  "bind_offsets.json: \"posY\" of \"LHR-A\" 251 is outside -250 to 250: using 250",
                                  "bind_offsets.json: \"role\" of \"LHR-A\" -1 is not one of 0 to 15: using 0",
                                  "bind_offsets.json: \"rotZ\" of \"LHR-A\" -708 is outside -360 to 360: using -360"}));

    // A floor offset that no float holds leaves the current one.
    write("bind_offsets.json", R"({"Floor Offset": 1e39})");
    provider->saveFiles.loadBindOffsets();
    // The fallback for the floor is the value in memory, here 500 from the load before, whereas an
    // offset that is not finite falls back to 0.
    EXPECT_EQ(provider->frame.estimator.savedFloorOffset, 500.0f);
    EXPECT_EQ(linesFrom("bind_offsets.json: \"Floor Offset\" inf").size(), 1u);
}

// Follows the timer in steps of 0.25 s. A save needs both a change since the last save and more
// than a second on the timer.
TEST_F(SaveFilesTest, WritesTheBindsAndFloorAboutOnceASecond) {
    provider->frame.estimator.savedFloorOffset = 2.5f;
    provider->frame.estimator.savedBinds["LHR-HIPS"] =
        SavedBind{RoleHips, Pose6{{1.5f, -2.25f, 10.0f}, {0.5f, 90.0f, -45.0f}}};

    // Only the time of earlier calls counts, so the fifth call compares 1.0 with the limit and
    // does not write. The sixth compares 1.25 and does.
    for (int i = 0; i < 5; ++i) frame(0.25f);  // the timer reaches 1.0 but must pass it
    EXPECT_FALSE(fs::exists(saves("bind_offsets.json")));
    frame(0.25f);
    EXPECT_EQ(savingLines(), 1u);
    // The keys come out in alphabetical order, so role sits between posZ and rotX and the floor
    // comes before the serial. The indent is four spaces, and no line break follows the last
    // brace. The values are exact in binary, so they print without rounding digits.
    EXPECT_EQ(read("bind_offsets.json"), R"({
    "Floor Offset": 2.5,
    "LHR-HIPS": {
        "posX": 1.5,
        "posY": -2.25,
        "posZ": 10.0,
        "role": 3,
        "rotX": 0.5,
        "rotY": 90.0,
        "rotZ": -45.0
    }
})");

    // Nothing changed: never written again.
    fs::remove(saves("bind_offsets.json"));
    for (int i = 0; i < 20; ++i) frame(0.25f);
    EXPECT_FALSE(fs::exists(saves("bind_offsets.json")));
    EXPECT_EQ(savingLines(), 1u);

    // Two changes within half a second: one write, with the second value.
    provider->frame.estimator.savedBinds["LHR-HIPS"].offset.position.x = 3.0f;
    frame(0.25f);
    EXPECT_EQ(savingLines(), 2u) << "over a second since the last write: the first change goes at once";
    provider->frame.estimator.savedBinds["LHR-HIPS"].offset.position.x = 4.0f;
    frame(0.25f);
    provider->frame.estimator.savedBinds["LHR-HIPS"].offset.position.x = 5.0f;
    frame(0.25f);
    EXPECT_EQ(savingLines(), 2u);
    // Together with the two calls above these are five since the last save, the first point at
    // which the timer has passed a second again.
    for (int i = 0; i < 3; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 3u);
    provider->saveFiles.loadBindOffsets();
    // The load overwrites the bind in memory, so 5.0 here is the value from the file. Had the
    // intermediate 4.0 been written last, it would show.
    EXPECT_EQ(provider->frame.estimator.savedBinds.at("LHR-HIPS").offset.position.x, 5.0f);

    // A floor offset change alone is a change.
    provider->frame.estimator.savedFloorOffset = -1.0f;
    for (int i = 0; i < 5; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 4u);
}

TEST_F(SaveFilesTest, AFailedWriteIsTriedAgainASecondLater) {
    provider->frame.estimator.savedBinds["LHR-HIPS"] = SavedBind{RoleHips, Pose6{{1, 0, 0}, {0, 0, 0}}};
    // A folder where the temporary file must go makes the atomic write fail.
    fs::create_directories(saves("bind_offsets.json.tmp"));
    // The sixth call is the first to attempt a save, as in the test above.
    for (int i = 0; i < 6; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 1u);
    // The failure happens on the temporary file, before the real one is touched, so no partial
    // save appears under the final name.
    EXPECT_FALSE(fs::exists(saves("bind_offsets.json")));
    frame(0.25f);
    EXPECT_EQ(savingLines(), 1u) << "not every frame: the timer starts again";

    fs::remove_all(saves("bind_offsets.json.tmp"));
    // With the blocked call before them these make five since the failed attempt, so the wait
    // after a failure is as long as after a success. The change must still count as unsaved, since
    // nothing has been altered since.
    for (int i = 0; i < 4; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 2u);
    ASSERT_TRUE(fs::exists(saves("bind_offsets.json")));
    // Loading merges, so without clearing first the bind in memory would pass the check even if
    // the file lacked it.
    provider->frame.estimator.savedBinds.clear();
    provider->saveFiles.loadBindOffsets();
    EXPECT_EQ(provider->frame.estimator.savedBinds.at("LHR-HIPS").role, RoleHips);
}

// Serials come from other drivers and can be any bytes; the JSON writer refuses text that is not UTF-8.
// One such serial must not cost every other bind its save.
TEST_F(SaveFilesTest, ASerialThatIsNotUtf8IsSavedRepairedBesideTheOthers) {
    // The bytes FF and C0 occur in no valid UTF-8 text. The dash after them matters to the
    // compiler too: F and E are hex digits, and without it they would be read as part of the
    // escape.
    const std::string bad = "LHR-\xFF\xC0-FEET";
    provider->frame.estimator.savedBinds["LHR-HIPS"] =
        SavedBind{RoleHips, Pose6{{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    provider->frame.estimator.savedBinds[bad] = SavedBind{RoleLeftFoot, Pose6{{2.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    provider->frame.estimator.savedBinds["LHR-CHEST"] =
        SavedBind{RoleChest, Pose6{{3.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}}};
    const auto repairLines = [&] {
        // The comparison adds 1 or 0. The text is searched for anywhere in the line, as the
        // message need not begin with it.
        size_t n = 0;
        for (const std::string& line : fake.logLines()) n += line.find("not valid UTF-8") != std::string::npos;
        return n;
    };
    for (int i = 0; i < 6; ++i) frame(0.25f);
    ASSERT_EQ(savingLines(), 1u);
    const std::string text = read("bind_offsets.json");
    EXPECT_NE(text.find("\"LHR-HIPS\""), std::string::npos);
    EXPECT_NE(text.find("\"LHR-CHEST\""), std::string::npos);
    // EF BF BD is U+FFFD in UTF-8. It appears twice because the two bad bytes are replaced one by
    // one, not as a group.
    EXPECT_NE(text.find("\"LHR-\xEF\xBF\xBD\xEF\xBF\xBD-FEET\""), std::string::npos) << "U+FFFD per bad byte";
    EXPECT_EQ(repairLines(), 1u);

    // The save went through, so it is not tried again every second; a later change is saved, and the bad
    // serial is not reported again.
    for (int i = 0; i < 8; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 1u);
    provider->frame.estimator.savedBinds["LHR-CHEST"].offset.position.x = 4.0f;
    for (int i = 0; i < 5; ++i) frame(0.25f);
    EXPECT_EQ(savingLines(), 2u);
    // The second save wrote the bad serial again, as it is still in memory under its original
    // bytes, but the report is made once per serial and not once per save.
    EXPECT_EQ(repairLines(), 1u);

    provider->frame.estimator.savedBinds.clear();
    provider->saveFiles.loadBindOffsets();
    const auto& binds = provider->frame.estimator.savedBinds;
    EXPECT_EQ(binds.at("LHR-HIPS").offset.position.x, 1.0f);
    EXPECT_EQ(binds.at("LHR-CHEST").offset.position.x, 4.0f);
    // The bind comes back under the repaired serial, so its role and offset survive but the
    // original bytes do not.
    EXPECT_EQ(binds.at("LHR-\xEF\xBF\xBD\xEF\xBF\xBD-FEET").role, RoleLeftFoot);
}

// Restoring is on by default, since this test does not touch the setting. Init must have loaded
// both files by the time it returns, because the checks follow with no wait.
TEST_F(SaveFilesTest, InitRestoresTheSavedBindsWhenAsked) {
    write("dm_devices.json", R"({"LHR-A": {"role": 3, "lockRole": true}})");
    write("bind_offsets.json", R"({"Floor Offset": 1.5, "LHR-A": {"role": 3, "posZ": 2.0}})");
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    {
        // Init has started the workers, so the frame is read under its mutex until Cleanup.
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        EXPECT_FALSE(provider->frame.estimator.deviceSettingsReloaded) << "cleared once both files are loaded";
        EXPECT_TRUE(provider->frame.estimator.deviceSettings.at("LHR-A").lockRole);
        EXPECT_EQ(provider->frame.estimator.savedBinds.at("LHR-A").offset.position.z, 2.0f);
        EXPECT_EQ(provider->frame.estimator.savedFloorOffset, 1.5f);
    }
    provider->Cleanup();
}

TEST_F(SaveFilesTest, InitEmptiesBothFilesWhenNotRestoring) {
    write("dm_devices.json", R"({"LHR-A": {"role": 3}})");
    write("bind_offsets.json", R"({"Floor Offset": 1.5})");
    // Set before Init, which reads it to choose between loading the files and emptying them.
    provider->frame.settings.current.at("Restore Binds on Start").value = false;
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    provider->Cleanup();
    // The files are not deleted but overwritten with the JSON value null, so what they held cannot
    // return at the next start.
    EXPECT_EQ(read("dm_devices.json"), "null");
    EXPECT_EQ(read("bind_offsets.json"), "null");
    EXPECT_TRUE(provider->frame.estimator.deviceSettings.empty());
    EXPECT_TRUE(provider->frame.estimator.savedBinds.empty());
}

// One thread plays the main loop and walks the map under the frame mutex while this one reloads
// it. The loader is called here without the lock, so it has to take the mutex itself when it
// replaces the map.
TEST_F(SaveFilesTest, DeviceSettingsReloadWhileTheLoopReadsThem) {
    write("dm_devices.json", R"({"LHR-A": {"role": 3}, "LHR-B": {"role": 9}})");
    std::atomic<bool> stop{false};
    std::atomic<int> badReads{0};
    std::thread loop([&] {
        while (!stop.load()) {
            std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
            for (const auto& [serial, s] : provider->frame.estimator.deviceSettings) {
                // Each serial has one correct role, 3 or 9. An entry seen before its role was
                // filled in would still hold the default 0 and be counted.
                if (s.role != (serial == "LHR-A" ? 3 : 9)) badReads.fetch_add(1);
            }
        }
    });
    for (int i = 0; i < 50; ++i) provider->saveFiles.loadDeviceSettings();
    stop.store(true);
    // Joined before the map is read without the lock.
    loop.join();
    EXPECT_EQ(badReads.load(), 0);
    EXPECT_EQ(provider->frame.estimator.deviceSettings.size(), 2u);
}

}  // namespace
}  // namespace quorvelin
