// A scripted motion as the host sees it: the raw poses come back through the driver's own refresh as the
// motion's device records, for every device set and for the motion turned across +-180 degrees and moved;
// the host lists the devices as the device manager expects them; the save files bind the trackers as the
// motion's saved binds say when the driver's own loader reads them.
#include "tools/simulation/host/motion_on_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/devices/device_save_files.h"
#include "driver/frame/frame_state.h"
#include "driver/host/pose_conversion.h"
#include "settings/settings_manager.h"
#include "tests/settings/test_folder.h"
#include "tests/support/test_math.h"

namespace {

using namespace quorvelin;
namespace sim = quorvelin::testing;
using motions::DeviceSet;
using motions::Motion;
using motions::MotionKind;
using motions::Placement;

// Joins through a filesystem path, then returns text, because the save files' path members and
// SettingsManager's constructor are given strings here.
std::string pathIn(const sim::TestFolder& folder, const char* name) {
    return sim::utf8Of(sim::fsPath(folder.path()) / name);
}

// The records the main loop makes of the host's raw poses, as it refreshes them every frame.
std::vector<DeviceRecord> refreshedFromHost(sim::FakeHost& host, const std::vector<DeviceRecord>& fed) {
    // One slot for each device index OpenVR can hand out, so raw[f.index] below stays in range as
    // long as the fed records carry real host indices.
    vr::TrackedDevicePose_t raw[vr::k_unMaxTrackedDeviceCount];
    host.GetRawTrackedDevicePoses(0.0f, raw, vr::k_unMaxTrackedDeviceCount);
    std::vector<DeviceRecord> out;
    for (const DeviceRecord& f : fed) {
        // Starts from an empty record and copies only the index. Whatever else the test compares
        // must therefore have come out of the raw pose, and a field the refresh leaves alone shows
        // up as a mismatch instead of passing with the fed value.
        DeviceRecord r;
        r.index = f.index;
        refreshDeviceRecordFrom(r, raw[f.index]);
        out.push_back(r);
    }
    return out;
}

// Runs each combination of motion, placement and device set through a feed that sets the host's
// poses, reads them back as the main loop would, and compares the result with the records the feed
// says it gave.
TEST(MotionOnHost, RawPosesComeBackThroughTheDriversRefreshAsTheMotionsRecords) {
    // Turns that put headings on both sides of +-180 degrees, and a move across the room.
    const Placement placements[] = {{0.0f, Vec3{}},
                                    {90.0f, Vec3{150.0f, -80.0f, 0.0f}},
                                    {179.0f, Vec3{-300.0f, 200.0f, 4.0f}},
                                    {181.0f, Vec3{0.0f, 0.0f, 0.0f}},
                                    {-135.0f, Vec3{420.0f, 310.0f, -3.0f}}};
    for (const MotionKind kind : {MotionKind::Walking, MotionKind::LyingSide, MotionKind::TPose}) {
        for (const Placement& placement : placements) {
            for (const auto& set : motions::deviceSets()) {
                const Motion motion(kind, motions::SimulatedUser{}, placement);
                // A new host for each combination, since addDevices refuses one that already lists
                // a device.
                sim::FakeHost host;
                sim::MotionOnHost feed(motion, set.set);
                ASSERT_TRUE(feed.addDevices(host));
                for (double t : {0.0, 2.7, 6.1, 9.35}) {
                    SCOPED_TRACE(std::string(motion.name()) + " / " + set.name + " turned " +
                                 std::to_string(placement.yawDeg) + " at " + std::to_string(t) + " s");
                    feed.setPoses(host, t);
                    const std::vector<DeviceRecord>& fed = feed.records();
                    const std::vector<DeviceRecord> back = refreshedFromHost(host, fed);
                    // ASSERT and not EXPECT, because the loop below indexes both lists with the
                    // same i.
                    ASSERT_EQ(back.size(), fed.size());
                    for (size_t i = 0; i < fed.size(); ++i) {
                        SCOPED_TRACE(fed[i].name);
                        EXPECT_EQ(back[i].status, StatusTracked);
                        // OpenVR poses are in metres and the records in centimetres, so 420 cm
                        // travels as 4.2 and is scaled back. The tolerance of 0.002 cm leaves room
                        // for that float rounding and for little else.
                        EXPECT_TRUE(quorvelin::test::isNear(back[i].position, fed[i].position, 2e-3f));
                        // The driver turns Euler angles into float quaternions and back: a few 1e-5 of
                        // rounding in the axes (a few thousandths of a degree).
                        EXPECT_TRUE(quorvelin::test::isSameRotation(back[i].rotation, fed[i].rotation, 1e-4f));
                        EXPECT_TRUE(quorvelin::test::isNear(back[i].velocity, fed[i].velocity, 2e-3f));
                    }
                }
            }
        }
    }
}

TEST(MotionOnHost, TheHostListsTheDevicesAsTheirKindsInTheMotionsIndexOrder) {
    const Motion motion(MotionKind::Standing);
    sim::FakeHost host;
    sim::MotionOnHost feed(motion, DeviceSet::ElbowsAndKnees);
    ASSERT_TRUE(feed.addDevices(host));
    // What the host should say about one kind of device. The roleHint column is compared only
    // where hasRoleHint is true, so its value in the other rows has no effect.
    struct Expected {
        int32_t deviceType;
        vr::ETrackedDeviceClass deviceClass;
        bool hasRoleHint;
        int32_t roleHint;
    };
    const Expected table[] = {
        {DeviceHeadset, vr::TrackedDeviceClass_HMD, false, vr::TrackedControllerRole_Invalid},
        {DeviceControllerLeft, vr::TrackedDeviceClass_Controller, true, vr::TrackedControllerRole_LeftHand},
        {DeviceControllerRight, vr::TrackedDeviceClass_Controller, true, vr::TrackedControllerRole_RightHand},
        {DeviceOther, vr::TrackedDeviceClass_GenericTracker, false, vr::TrackedControllerRole_Invalid},
    };
    // Pins the number of worn devices, so that the loop below cannot pass by running over an empty
    // or shortened list.
    ASSERT_EQ(feed.worn().size(), 10u);
    for (const motions::SimulatedDevice& d : feed.worn()) {
        SCOPED_TRACE(d.serial);
        const sim::SimulatedDevice listed = sim::hostDevice(d);
        EXPECT_EQ(listed.serial, d.serial);
        // Stays null when a worn device has a type that the table lacks. The ASSERT_NE after the
        // search then ends the test before e is dereferenced.
        const Expected* e = nullptr;
        for (const Expected& row : table) {
            if (row.deviceType == d.deviceType) e = &row;
        }
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(listed.deviceClass, e->deviceClass);
        EXPECT_EQ(listed.hasRoleHint, e->hasRoleHint);
        if (e->hasRoleHint) {
            EXPECT_EQ(listed.roleHint, e->roleHint);
        }
    }
    // A host that already lists a device would hand out other indices than the records carry.
    sim::FakeHost busy;
    busy.addRealDevice(sim::SimulatedDevice{"OTHER", vr::TrackedDeviceClass_GenericTracker, 0, false, {}});
    EXPECT_FALSE(feed.addDevices(busy));
}

TEST(MotionOnHost, TheSavesFolderLiesTwoLevelsAboveTheDll) {
    // The DLL's folder is top/bin/win64, and two levels up from there is top, which holds saves.
    // The results are compared as paths and not as text, so the kind of separator does not matter.
    const std::string saves = sim::savesFolderOf(sim::utf8Of(sim::fsPath("top") / "bin" / "win64" / "driver.dll"));
    EXPECT_EQ(sim::fsPath(saves), sim::fsPath("top") / "saves");
}

// The driver's own loader of both files, pointed at the test's folder.
struct LoadedSaves {
    // Must stay declared before files: members are initialised in declaration order, and files is
    // built on this frame. What the loaders read ends up in frame.estimator, where the tests look
    // for it.
    FrameState frame;
    DeviceSaveFiles files{frame};

    explicit LoadedSaves(const sim::TestFolder& folder) {
        // Both paths have to be set before the load calls, and the names have to match those that
        // writeTrackerBinds uses in the same folder. Otherwise the loaders would find nothing to
        // read.
        files.deviceSettingsFile.path = pathIn(folder, "dm_devices.json");
        files.bindOffsetsFile.path = pathIn(folder, "bind_offsets.json");
        files.loadDeviceSettings();
        files.loadBindOffsets();
    }
};

TEST(MotionOnHost, TrackerBindsWrittenToTheSavesAreTheMotionsSavedBindsToTheDriversLoader) {
    const Motion motion(MotionKind::Walking, motions::SimulatedUser{}, Placement{181.0f, Vec3{120.0f, -40.0f, 0.0f}});
    for (const DeviceSet set : {DeviceSet::HipsAndFeet, DeviceSet::ElbowsAndKnees}) {
        SCOPED_TRACE(motions::deviceSetInfo(set).name);
        sim::TestFolder folder;
        const auto binds = motion.savedBinds(set);
        ASSERT_TRUE(sim::writeTrackerBinds(folder.path(), binds));
        LoadedSaves saves(folder);
        BodyEstimator& estimator = saves.frame.estimator;
        ASSERT_EQ(estimator.savedBinds.size(), binds.size());
        ASSERT_EQ(estimator.deviceSettings.size(), binds.size());
        for (const auto& [serial, bind] : binds) {
            SCOPED_TRACE(serial);
            const SavedBind& loaded = estimator.savedBinds.at(serial);
            EXPECT_EQ(loaded.role, bind.role);
            // Exact: a float survives the JSON text.
            EXPECT_EQ(loaded.offset.position, bind.offset.position);
            EXPECT_EQ(loaded.offset.rotation, bind.offset.rotation);
            const DeviceSettings& settings = estimator.deviceSettings.at(serial);
            EXPECT_EQ(settings.role, bind.role);
            EXPECT_TRUE(settings.lockRole);
            EXPECT_EQ(settings.trackingType, 0);
        }

        // The estimator then carries each true joint on its tracker.
        saves.frame.applySettingsToEstimator();
        estimator.proportions.update(motion.user().eyeHeight());
        motions::Skeleton truth;
        motion.devices(4.0, set, estimator.inputDevices, truth);
        estimator.update(1.0f / 120.0f);
        const std::pair<int32_t, motions::Joint> carried[] = {{RoleHips, motions::Joint::Hips},
                                                              {RoleLeftFoot, motions::Joint::FootLeft},
                                                              {RoleRightFoot, motions::Joint::FootRight}};
        for (const auto& [role, joint] : carried) {
            SCOPED_TRACE(bodyRoleName(role));
            EXPECT_TRUE(quorvelin::test::isNear(estimator.fromDevices[static_cast<BodyRole>(role)].position,
                                                truth[joint].position, 0.01f));
        }
    }
}

TEST(MotionOnHost, ClearedBindsLeaveEveryTrackerFree) {
    // Binds are written first so that clearing has something to remove; an untouched folder would
    // load as empty as well and prove nothing.
    const Motion motion(MotionKind::TPose);
    sim::TestFolder folder;
    ASSERT_TRUE(sim::writeTrackerBinds(folder.path(), motion.savedBinds(DeviceSet::ElbowsAndKnees)));
    ASSERT_TRUE(sim::clearTrackerBinds(folder.path()));
    LoadedSaves saves(folder);
    EXPECT_TRUE(saves.frame.estimator.savedBinds.empty());
    EXPECT_TRUE(saves.frame.estimator.deviceSettings.empty());
}

TEST(MotionOnHost, TheUserHeightJoinsTheSettingsFileAndKeepsTheOthers) {
    sim::TestFolder folder;
    const std::string path = pathIn(folder, "settings.json");
    {
        // The block ends this manager's life before the height is written, so the values checked
        // later can only have been kept through the file.
        SettingsManager earlier(path);
        // The f suffix matters: the value is read back with std::get<float>, which throws if
        // another type is held.
        earlier.current.at("Hip Width").value = 0.14f;
        earlier.current.at("Calibration Activation Time").value = 2.5f;
        ASSERT_TRUE(earlier.save());
    }
    ASSERT_TRUE(sim::writeUserHeight(folder.path(), 182.0f));
    // A new manager that loads from disk, so that the checks see what writeUserHeight left in the
    // file.
    SettingsManager after(path);
    ASSERT_TRUE(after.load());
    EXPECT_EQ(std::get<float>(after.current.at("User Height").value), 182.0f);
    EXPECT_EQ(std::get<float>(after.current.at("Hip Width").value), 0.14f);
    EXPECT_EQ(std::get<float>(after.current.at("Calibration Activation Time").value), 2.5f);

    // Without a settings file the others take their defaults.
    sim::TestFolder fresh;
    ASSERT_TRUE(sim::writeUserHeight(fresh.path(), 160.0f));
    SettingsManager written(pathIn(fresh, "settings.json"));
    ASSERT_TRUE(written.load());
    EXPECT_EQ(std::get<float>(written.current.at("User Height").value), 160.0f);
    // Compares with the manager's own defaults and not with a number, so the test still holds when
    // a default changes.
    EXPECT_EQ(written.current.at("Hip Width").value, written.defaults.at("Hip Width").value);
}

// A driver folder fresh from the build has no saves folder: the settings file's own save makes none.
TEST(MotionOnHost, TheUserHeightMakesTheSavesFolderItGoesInto) {
    sim::TestFolder driver;
    const std::string saves = sim::utf8Of(sim::fsPath(driver.path()) / "saves");
    ASSERT_TRUE(sim::writeUserHeight(saves, 175.0f));
    SettingsManager written(sim::utf8Of(sim::fsPath(saves) / "settings.json"));
    ASSERT_TRUE(written.load());
    EXPECT_EQ(std::get<float>(written.current.at("User Height").value), 175.0f);

    // Where no folder can be made (a file stands in the way) it says so.
    const std::string blocked = pathIn(driver, "blocked");
    sim::writeBytes(blocked, "a file");
    EXPECT_FALSE(sim::writeUserHeight(sim::utf8Of(sim::fsPath(blocked) / "saves"), 175.0f));
}

}  // namespace
