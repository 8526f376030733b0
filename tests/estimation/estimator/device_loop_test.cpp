// The frame's device loop: binding by type, saved binds and device settings with their precedence,
// tracking-type codes, the origin test, the fallback padding timelines, bind offsets and role bins.
#include <gtest/gtest.h>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::binned;
using test::EstimatorHarness;
using test::expectNear;

// One step of a 120 Hz frame. Measured times are whole multiples of it.
constexpr float kDt = 1.0f / 120.0f;
// Two and a half frames, about 0.021 s: a status can only change on a frame boundary, and adding
// up the steps rounds a little.
constexpr double kPadTolS = 2.5 / 120.0;

// The pose a device gets from an offset, worked out from composePose, as the loop must do it.
Vec3 offsetPosition(const DeviceRecord& raw, float heightOffset, const Pose6& offset) {
    Vec3 p = raw.position;
    // The height comes off the raw z before the offset is composed. Taken off afterwards it would
    // be the same for an upright device only as long as composePose leaves z alone, so keep the
    // loop's order here.
    p.z -= heightOffset;
    return composePose(offset, Pose6{p, raw.rotation}).position;
}

struct TypeBindRow {
    int32_t deviceType;
    int32_t role;
    bool locked;
};

// Each row runs a single device with no saved bind and no settings, so the role and the lock can
// come from the device type alone.
TEST(DeviceLoop, HeadsetAndControllersAreBoundByTypeWithBuiltInOffsets) {
    const TypeBindRow rows[] = {
        {DeviceHeadset, RoleHead, true},
        {DeviceControllerLeft, RoleLeftHand, true},
        {DeviceControllerRight, RoleRightHand, true},
        {DeviceControllerNoHint, RoleUnbound, false},
        {DeviceOther, RoleUnbound, false},
    };
    for (const TypeBindRow& row : rows) {
        SCOPED_TRACE(row.deviceType);
        EstimatorHarness h;
        h.defaults();
        h.setFloat("User Height", 180.0f);
        h.est->steamVrFloorHeight = 5.0f;  // the output height offset, with the floor offset 0
        const DeviceRecord raw = test::device("DEV", 2, row.deviceType, Vec3{20, 10, 120}, Vec3{0, 10, 30});
        h.est->inputDevices = {raw};
        // The first frame binds by type and writes the saved bind; the later frames already find
        // that bind. The results must not differ, and since the raw input stays the same, an
        // offset applied twice would show as drift.
        for (int frame = 0; frame < 3; ++frame) {
            // Cleared before each update, so that the check below sees the mark of this frame and
            // not one left over from the frame before.
            h.est->devicesChanged = false;
            h.est->update(kDt);
            const DeviceRecord* d = &binned(*h.est, "DEV");
            EXPECT_EQ(d->role, row.role);
            EXPECT_EQ(d->lockRole, row.locked);
            // Without device settings a typed device sets the change mark on every frame.
            EXPECT_EQ(h.est->devicesChanged, row.role != RoleUnbound);
            // Stays at its default for the two unbound rows: they expect the raw position with
            // just the height taken off, (20, 10, 115).
            Pose6 offset;
            if (row.role == RoleHead) offset = h.est->headDeviceOffset;
            if (row.role == RoleLeftHand) offset = h.est->leftHandDeviceOffset;
            if (row.role == RoleRightHand) offset = h.est->rightHandDeviceOffset;
            expectNear(d->position, offsetPosition(raw, 5.0f, offset), 1e-3f);
            ASSERT_EQ(h.est->savedBinds.count("DEV"), 1u);
            EXPECT_EQ(h.est->savedBinds["DEV"].role, row.role);
        }
        // Without this, a built-in head offset of zero would let the position check pass even if
        // the loop never applied an offset.
        EXPECT_NE(h.est->headDeviceOffset.position, Vec3{});
    }
}

TEST(DeviceLoop, BuiltInOffsetsFollowTheEyeLevel) {
    EstimatorHarness h;
    h.est->proportions.update(168.3f);
    // The offsets are rebuilt from the current proportions, so the eye level has to be set first.
    h.est->resetDeviceOffsets();
    // 168.3 / 180 = 0.935, which makes the hand offsets -13.09 in x and 2.805 in z. The two hands
    // mirror each other in y.
    const float s = 168.3f / 180.0f;
    expectNear(h.est->headDeviceOffset.position, Vec3{-9.675f, 0.0f, -7.74f}, 1e-3f);
    EXPECT_EQ(h.est->headDeviceOffset.rotation, Vec3{});
    expectNear(h.est->leftHandDeviceOffset.position, Vec3{-14 * s, -3 * s, 3 * s}, 1e-4f);
    expectNear(h.est->rightHandDeviceOffset.position, Vec3{-14 * s, 3 * s, 3 * s}, 1e-4f);
    // The angle does not scale with the body: it is a plain -40 although the scale here is 0.935.
    EXPECT_EQ(h.est->rightHandDeviceOffset.rotation, (Vec3{0, -40, 0}));
}

// One combination of the role sources for the same tracker, with the role that must win. The text
// in `what` names the row in a failure message.
struct PrecedenceRow {
    const char* what;
    bool savedBind;
    bool settings;
    bool reloaded;
    int32_t expectedRole;
};

// The saved bind outranks the device settings until a reload is flagged, which turns the order
// round for that frame. The two sources hold different roles, so the winner can be told from the
// result.
TEST(DeviceLoop, SavedBindsAndDeviceSettingsTakePrecedenceInTurn) {
    // Saved bind role 3 (Hips), device settings role 2 (Chest).
    const PrecedenceRow rows[] = {
        {"saved bind only", true, false, false, RoleHips},
        {"device settings only", false, true, false, RoleChest},
        {"both: the saved bind", true, true, false, RoleHips},
        {"both after a reload: the device settings", true, true, true, RoleChest},
        {"neither", false, false, false, RoleUnbound},
    };
    for (const PrecedenceRow& row : rows) {
        SCOPED_TRACE(row.what);
        EstimatorHarness h;
        h.defaults();
        // Ten down in z: the tracker at height 100 lands at 90 when the offset is applied and
        // stays at 100 when it is not.
        const Pose6 offset{Vec3{0, 0, -10}, Vec3{}};
        if (row.savedBind) h.est->savedBinds["T"] = SavedBind{RoleHips, offset};
        if (row.settings) {
            DeviceSettings s;
            s.role = RoleChest;
            s.lockRole = true;
            h.est->deviceSettings["T"] = s;
        }
        h.est->deviceSettingsReloaded = row.reloaded;
        const DeviceRecord raw = test::tracker("T", 3, Vec3{0, 0, 100});
        h.est->inputDevices = {raw};
        h.frames(1);
        const DeviceRecord* d = &binned(*h.est, "T");
        EXPECT_EQ(d->role, row.expectedRole);
        // The lock follows the settings even when the role does not: in the third row the role is
        // the bind's Hips, yet the device is locked as its settings say.
        EXPECT_EQ(d->lockRole, row.settings);
        // The winning role is written back to the bind and, where they exist, to the settings. In
        // the third row the settings go from Chest to Hips, in the fourth the bind goes from Hips
        // to Chest, so both agree on the next frame.
        EXPECT_EQ(h.est->savedBinds["T"].role, row.expectedRole);
        // Looking the name up with [] would insert a default entry in the rows that have no
        // settings.
        if (row.settings) {
            EXPECT_EQ(h.est->deviceSettings["T"].role, row.expectedRole);
        }
        // The offset travels with the saved bind, whichever role wins.
        expectNear(d->position, row.savedBind ? Vec3{0, 0, 90} : Vec3{0, 0, 100}, 1e-4f);
        EXPECT_FALSE(h.est->devicesChanged);
    }
}

TEST(DeviceLoop, HeadsetWithSavedBindAndSettingsKeepsItsSettingsLock) {
    EstimatorHarness h;
    h.defaults();
    // An offset far from the built-in one, so that using it by mistake could not go unnoticed.
    h.est->savedBinds["HMD-1"] = SavedBind{RoleHead, Pose6{Vec3{50, 50, 50}, Vec3{}}};
    DeviceSettings s;
    s.role = RoleHead;
    h.est->deviceSettings["HMD-1"] = s;
    h.est->inputDevices = {test::headset()};
    h.frames(2);
    const DeviceRecord* d = &binned(*h.est, "HMD-1");
    EXPECT_EQ(d->role, RoleHead);
    // A headset without settings is locked by its type and marks the device list as changed on
    // each frame. With settings neither happens, and the lock keeps the default value of the
    // record above.
    EXPECT_FALSE(d->lockRole);
    EXPECT_FALSE(h.est->devicesChanged);
    // The saved offset is ignored: the head always uses the built-in one.
    EXPECT_EQ(h.est->savedBinds["HMD-1"].offset, h.est->headDeviceOffset);
}

// The saved offset of 40 in x must have no effect in either pass: a hand role takes the built-in
// hand offset even on a plain tracker. Only the lock differs between the passes.
TEST(DeviceLoop, ATrackerSavedOnAHandIsLockedAndUsesTheHandOffset) {
    // Without device settings a head or hand role locks the device, whatever kind of device it is.
    for (const bool withSettings : {false, true}) {
        SCOPED_TRACE(withSettings);
        EstimatorHarness h;
        h.defaults();
        h.est->proportions.update(170.0f);
        h.est->savedBinds["T"] = SavedBind{RoleLeftHand, Pose6{Vec3{40, 0, 0}, Vec3{}}};
        if (withSettings) {
            DeviceSettings s;
            s.role = RoleLeftHand;
            h.est->deviceSettings["T"] = s;
        }
        const DeviceRecord raw = test::tracker("T", 3, Vec3{10, -20, 100}, Vec3{0, 0, 15});
        h.est->inputDevices = {raw};
        h.frames(1);
        const DeviceRecord& d = binned(*h.est, "T");
        EXPECT_EQ(d.role, RoleLeftHand);
        EXPECT_EQ(d.lockRole, !withSettings);
        expectNear(d.position, offsetPosition(raw, 0.0f, h.est->leftHandDeviceOffset), 1e-3f);
    }
}

TEST(DeviceLoop, TrackingTypeCodesOfTheDeviceSettings) {
    // Pairs of the code in the settings and the type the loop derives from it. Codes 2 and 3 both
    // give rotation only, and a code outside the range, such as 7, falls back to the full pose.
    const std::pair<int32_t, int32_t> rows[] = {
        {0, Tracking6Dof},         {1, TrackingPositionOnly}, {2, TrackingRotationOnly},
        {3, TrackingRotationOnly}, {7, Tracking6Dof},
    };
    for (const auto& [code, type] : rows) {
        SCOPED_TRACE(code);
        EstimatorHarness h;
        h.defaults();
        DeviceSettings s;
        s.trackingType = code;
        s.priority = 4;
        s.influenceWeight = 0.5f;
        h.est->deviceSettings["T"] = s;
        h.est->inputDevices = {test::tracker("T", 3, Vec3{5, 6, 70}, Vec3{0, 0, 45})};
        h.frames(1);
        const DeviceRecord* d = &binned(*h.est, "T");
        EXPECT_EQ(d->trackingType, type);
        EXPECT_EQ(d->priority, 4);
        EXPECT_EQ(d->influenceWeight, 0.5f);
        // The part of the pose a device does not supply is cleared.
        if (type == TrackingPositionOnly) {
            EXPECT_EQ(d->rotation, Vec3{});
        }
        if (type == TrackingRotationOnly) {
            EXPECT_EQ(d->position, Vec3{});
        }
    }
}

TEST(DeviceLoop, PositionOnlyDeviceKeepsItsOffsetPositionWithoutItsOwnRotation) {
    EstimatorHarness h;
    h.defaults();
    DeviceSettings s;
    s.role = RoleHips;
    s.trackingType = 1;
    h.est->deviceSettings["T"] = s;
    // The device is turned by 90, so composing with its own rotation would swing the 10 in x to
    // another axis. A position-only device has its rotation cleared before the offset is composed,
    // which leaves 0 + 10 in x and the raw 100 in z.
    h.est->savedBinds["T"] = SavedBind{RoleHips, Pose6{Vec3{10, 0, 0}, Vec3{0, 0, 90}}};
    h.est->inputDevices = {test::tracker("T", 3, Vec3{0, 0, 100}, Vec3{0, 0, 90})};
    h.frames(1);
    const DeviceRecord* d = &binned(*h.est, "T");
    expectNear(d->position, Vec3{10, 0, 100}, 1e-4f);
}

TEST(DeviceLoop, TrackerAtTheTrackingOriginIsHiddenButRotationOnlyIsNot) {
    EstimatorHarness h;
    h.defaults();
    h.est->steamVrFloorHeight = 12.0f;  // the output height offset, with the floor offset 0
    DeviceSettings rotationOnly;
    rotationOnly.trackingType = 2;
    h.est->deviceSettings["ROT"] = rotationOnly;
    // The origin test works on the raw position: after taking off the height of 12, ORIGIN would
    // be 12 below the origin and would no longer count as being there. A distance of 0.5 is caught
    // and 1.5 is not. ROT sits exactly on the origin but supplies no position, so it is spared.
    h.est->inputDevices = {test::tracker("ORIGIN", 3, Vec3{0.5f, 0, 0}), test::tracker("NEAR", 4, Vec3{1.5f, 0, 0}),
                           test::tracker("ROT", 5, Vec3{0, 0, 0}, Vec3{0, 0, 60})};
    h.frames(3);
    EXPECT_TRUE(binned(*h.est, "ORIGIN").hidden);
    EXPECT_EQ(binned(*h.est, "ORIGIN").status, StatusFallback);  // complete loss
    EXPECT_FALSE(binned(*h.est, "NEAR").hidden);
    EXPECT_FALSE(binned(*h.est, "ROT").hidden);
    EXPECT_EQ(binned(*h.est, "ROT").status, StatusTracked);
}

TEST(DeviceLoop, HostStatusTwoHidesEvenARotationOnlyDevice) {
    EstimatorHarness h;
    h.defaults();
    DeviceSettings rotationOnly;
    rotationOnly.trackingType = 2;
    h.est->deviceSettings["ROT"] = rotationOnly;
    // Placed well away from the origin, so that only the host status can be what hides it.
    DeviceRecord rot = test::tracker("ROT", 5, Vec3{0, 0, 100});
    rot.status = StatusFallback;
    h.est->inputDevices = {rot};
    h.frames(2);
    EXPECT_TRUE(binned(*h.est, "ROT").hidden);
}

// --- Fallback padding --------------------------------------------------------------------------------

struct PadTimeline {
    EstimatorHarness h;
    explicit PadTimeline(DeviceRecord device) {
        h.defaults();
        h.est->inputDevices = {std::move(device)};
        h.frames(2);  // first sight: "lost" leaves on the second frame
    }
    // The record that the next update reads. A status or position written here stays in force on
    // the following frames until a test changes it again.
    DeviceRecord& input() { return h.est->inputDevices[0]; }
    // Looked up by name in the role bins, so it works whatever role the device has been given.
    int32_t status() const { return test::binned(*h.est, h.est->inputDevices[0].name).status; }
    // Seconds until the status changes from `from`; -1 when it does not within limitS.
    double secondsUntilChange(int32_t from, double limitS) {
        // Time is added after the update, so a change on the very first frame returns one step,
        // about 0.0083 s, and not 0. The -1 for no change lies outside what the callers accept, so
        // a timeout fails their checks.
        double t = 0.0;
        while (t < limitS) {
            h.est->update(kDt);
            t += static_cast<double>(kDt);
            if (status() != from) return t;
        }
        return -1.0;
    }
};

TEST(FallbackPadding, FirstSightStartsLostAndIsTrackedAfterTheEndPadding) {
    EstimatorHarness h;
    h.defaults();
    h.frames(1);  // the paddings of the settings are in force from the second frame on
    h.est->inputDevices = {test::tracker("T", 3, Vec3{0, 0, 100})};
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "T").status, StatusLost);
    // The padding state is keyed by the index the tracker was made with, 3, and not by its place
    // in the input list, which is 0.
    EXPECT_EQ(h.state.fallbackPadStates.count(3), 1u);
    // Leaving "lost" takes just this one further frame, while leaving the degraded state takes
    // about a second.
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "T").status, StatusTracked);
}

// The same tracker as in the test above, but present from the first frame, before the paddings of
// the settings apply. It is tracked at once, which is why the test above runs an empty frame
// first.
TEST(FallbackPadding, AnEstimatorsFirstFrameHasNoPadding) {
    EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::tracker("T", 3, Vec3{0, 0, 100})};
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "T").status, StatusTracked);
}

TEST(FallbackPadding, ADegradedTrackerFallsBackAfterTheStartPadding) {
    PadTimeline tl(test::tracker("T", 3, Vec3{0, 0, 100}));
    ASSERT_EQ(tl.status(), StatusTracked);
    tl.input().status = StatusDegraded;
    // The default start padding is one second, about 120 frames.
    const double t = tl.secondsUntilChange(StatusTracked, 3.0);
    EXPECT_NEAR(t, 1.0, kPadTolS);
    // The helper only tells when the status left its old value, so the new value needs a check of
    // its own.
    EXPECT_EQ(tl.status(), 1);
    // Back to tracking: a non-hand role waits for the end padding.
    tl.input().status = StatusTracked;
    EXPECT_NEAR(tl.secondsUntilChange(1, 3.0), 1.0, kPadTolS);
    EXPECT_EQ(tl.status(), StatusTracked);
}

TEST(FallbackPadding, HandsReturnAtOnce) {
    PadTimeline tl(test::device("CTRL-L", 1, DeviceControllerLeft, Vec3{20, -20, 100}));
    tl.input().status = StatusDegraded;
    // Falling back still waits for the start padding on a hand. The lower bound also rejects the
    // -1 of a timeout.
    ASSERT_GT(tl.secondsUntilChange(StatusTracked, 3.0), 0.9);
    ASSERT_EQ(tl.status(), 1);
    tl.input().status = StatusTracked;
    // A single frame is enough here, where a tracker without a hand role needs about 120.
    tl.h.est->update(kDt);
    EXPECT_EQ(tl.status(), StatusTracked);
}

TEST(FallbackPadding, CompleteLossAndLossTakeEffectOnTheirSecondFrame) {
    for (const int32_t hostStatus : {StatusFallback, StatusLost}) {
        SCOPED_TRACE(hostStatus);
        PadTimeline tl(test::tracker("T", 3, Vec3{0, 0, 100}));
        tl.input().status = hostStatus;
        // One bad frame must not reach the output: the status holds through the first and changes
        // on the second, with no wait for the one-second start padding.
        tl.h.est->update(kDt);
        EXPECT_EQ(tl.status(), StatusTracked);
        tl.h.est->update(kDt);
        EXPECT_EQ(tl.status(), hostStatus);
        // Leaving "lost" (or complete loss with status 2 saturating) also takes its second frame.
        tl.input().status = StatusTracked;
        tl.h.est->update(kDt);
        if (hostStatus == StatusLost) {
            EXPECT_EQ(tl.status(), StatusLost);
            tl.h.est->update(kDt);
            EXPECT_EQ(tl.status(), StatusTracked);
        }
    }
}

TEST(FallbackPadding, TrackerAtTheOriginIsCompletelyLostOnItsSecondFrame) {
    PadTimeline tl(test::tracker("T", 3, Vec3{0, 0, 100}));
    // About 0.28 away from the origin, inside the range in which a tracker counts as lying there.
    tl.input().position = Vec3{0.2f, 0.2f, 0.0f};
    tl.h.est->update(kDt);
    // Hiding acts on the raw position at once, but the status still passes through the padding and
    // follows one frame later.
    EXPECT_TRUE(binned(*tl.h.est, "T").hidden);
    EXPECT_EQ(tl.status(), StatusTracked);
    tl.h.est->update(kDt);
    EXPECT_EQ(tl.status(), StatusFallback);
}

TEST(FallbackPadding, TheDistanceRuleWaitsForTenSecondsAndSparesTheHead) {
    for (const bool reloaded : {false, true}) {
        SCOPED_TRACE(reloaded);
        EstimatorHarness h;
        h.defaults();
        h.setFloat("User Height", 170.0f);
        // The distance of 300 is clear of the limit with room to spare: even 0.7 of the whole body
        // height of 170 would be just 119.
        h.est->inputDevices = {test::headset(Vec3{300, 0, 160}), test::tracker("T", 3, Vec3{0, 0, 100})};
        h.frames(2);
        // The centre of gravity is the head alone (the tracker is bound to nothing): the tracker is 300 cm
        // away from it, far beyond 0.7 eye levels, and the head is spared the rule.
        h.est->elapsedTime = 9.9;
        // Twelve frames add 0.1 s and bring the clock from 9.9 to about 10 s, so the rule has had
        // no time to show in the status.
        h.frames(12);
        EXPECT_EQ(binned(*h.est, "T").status, StatusTracked);
        // While device settings are being reloaded the rule is off (the flag clears after each frame).
        for (int i = 0; i < 150; ++i) {
            h.est->deviceSettingsReloaded = reloaded;
            h.frames(1);
        }
        EXPECT_EQ(binned(*h.est, "T").status, reloaded ? StatusTracked : StatusDegraded);
        EXPECT_EQ(binned(*h.est, "HMD-1").status, StatusTracked);
    }
}

TEST(FallbackPadding, WhileCalibratingDecisionsApplyAtOnce) {
    PadTimeline tl(test::tracker("T", 3, Vec3{0, 0, 100}));
    tl.h.est->calibrating = true;
    tl.h.est->update(kDt);  // the paddings become 0 for the next frame
    EXPECT_EQ(tl.h.est->startFallbackPadding, 0.0f);
    EXPECT_EQ(tl.h.est->fallbackBlendSpeed, 0.0f);
    // The same input takes about a second to show when not calibrating; with the paddings at 0 it
    // shows on the next update.
    tl.input().status = StatusDegraded;
    tl.h.est->update(kDt);
    EXPECT_EQ(tl.status(), 1);
}

// --- Binding changes -----------------------------------------------------------------------------------

TEST(DeviceLoop, AnUnboundDeviceLeavesItsJointOnTheSameFrame) {
    EstimatorHarness h;
    h.defaults();
    // The offset tells the two states apart: bound to the hips the tracker sits at 90, unbound it
    // must be back at its raw height of 100.
    h.est->savedBinds["T"] = SavedBind{RoleHips, Pose6{Vec3{0, 0, -10}, Vec3{}}};
    DeviceSettings s;
    s.role = RoleHips;
    h.est->deviceSettings["T"] = s;
    h.est->inputDevices = {test::tracker("T", 3, Vec3{0, 0, 100})};
    h.frames(2);
    ASSERT_EQ(binned(*h.est, "T").role, RoleHips);

    // The user unbinds it: the device settings now say Unbound and were reloaded.
    h.est->deviceSettings["T"].role = RoleUnbound;
    // Without this flag the saved bind, still Hips, would win and the settings would be rewritten
    // to Hips.
    h.est->deviceSettingsReloaded = true;
    h.frames(1);
    // The bins are filled after the new role is settled, so no frame exists in which the joint
    // still sees the device it has lost.
    EXPECT_TRUE(h.est->roleBins[RoleHips].empty());
    ASSERT_EQ(h.est->roleBins[RoleUnbound].size(), 1u);
    EXPECT_EQ(binned(*h.est, "T").role, RoleUnbound);
    EXPECT_EQ(binned(*h.est, "T").position, (Vec3{0, 0, 100}));
    EXPECT_EQ(h.est->savedBinds["T"].role, RoleUnbound);
}

TEST(DeviceLoop, ReloadedDeviceSettingsFlagClearsOnceApplied) {
    EstimatorHarness h;
    h.defaults();
    h.est->deviceSettingsReloaded = true;
    h.frames(1);
    // No device yet: nothing was applied.
    EXPECT_TRUE(h.est->deviceSettingsReloaded);
    h.est->savedBinds["T"] = SavedBind{RoleHips, Pose6{}};
    DeviceSettings s;
    s.role = RoleChest;
    h.est->deviceSettings["T"] = s;
    h.est->inputDevices = {test::tracker("T", 3, Vec3{0, 0, 100})};
    h.frames(1);
    EXPECT_FALSE(h.est->deviceSettingsReloaded);
    EXPECT_EQ(binned(*h.est, "T").role, RoleChest);
    // From now on the saved bind (which the loop rewrote to Chest) and the settings agree.
    h.est->deviceSettings["T"].role = RoleLeftFoot;
    // The flag is down now, so the bind's Chest outranks the new LeftFoot.
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "T").role, RoleChest);
}

// The new offset is solved so that the device, composed with it, lands on the published pose of
// its joint. The second frame must leave it there.
TEST(DeviceLoop, RecomputedBindsCarryTheDeviceToItsJointOfLastFrame) {
    EstimatorHarness h;
    h.defaults();
    h.est->published[JointHips].position = Vec3{5, 3, 95};
    h.est->published[JointHips].rotation = Vec3{0, 10, 20};
    h.est->savedBinds["T"] = SavedBind{RoleHips, Pose6{}};
    h.est->recomputeBinds = true;
    // Position and rotation both differ from the joint's, so an offset that corrects just one of
    // them fails.
    h.est->inputDevices = {test::tracker("T", 3, Vec3{-8, 2, 100}, Vec3{10, 0, -30})};
    h.frames(2);
    const DeviceRecord* d = &binned(*h.est, "T");
    expectNear(d->position, Vec3{5, 3, 95}, 1e-3f);
    test::expectSameRotation(d->rotation, Vec3{0, 10, 20}, 1e-4f);
    EXPECT_NE(h.est->savedBinds["T"].offset, Pose6{});

    // With the lock rule on, a locked device keeps its offset.
    EstimatorHarness locked;
    locked.defaults();
    locked.setBool("Lock Offsets with Device Lock", true);
    // A saved bind alone leaves a tracker on the hips unlocked, so the lock has to come from
    // device settings.
    DeviceSettings s;
    s.role = RoleHips;
    s.lockRole = true;
    locked.est->deviceSettings["T"] = s;
    locked.est->savedBinds["T"] = SavedBind{RoleHips, Pose6{}};
    locked.est->recomputeBinds = true;
    locked.est->inputDevices = {test::tracker("T", 3, Vec3{-8, 2, 100})};
    locked.frames(2);
    EXPECT_EQ(locked.est->savedBinds["T"].offset, Pose6{});
}

TEST(DeviceLoop, EveryDeviceSeenGetsASavedBind) {
    EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::headset(), test::device("C2", 1, DeviceControllerNoHint, Vec3{}),
                           test::tracker("T", 7, Vec3{0, 0, 50})};
    h.frames(1);
    EXPECT_EQ(h.est->savedBinds.size(), 3u);
    EXPECT_EQ(h.est->savedBinds["C2"].role, RoleUnbound);
    // The sum over the bins catches a device that was dropped as well as one filed under two
    // roles. Unbound devices count too, as they have a bin of their own.
    size_t total = 0;
    for (const auto& bin : h.est->roleBins) total += bin.size();
    EXPECT_EQ(total, 3u);
}

// It is the change from raised to lowered that sets the marks, so one frame has to run with the
// arms up first. The device list stays empty because a typed device without settings would set the
// mark by itself.
TEST(DeviceLoop, ArmsLoweredMarksTheDeviceListChanged) {
    EstimatorHarness h;
    h.defaults();
    h.est->armsRaised = true;
    h.frames(1);
    EXPECT_FALSE(h.est->devicesChanged);
    h.est->armsRaised = false;
    h.frames(1);
    EXPECT_TRUE(h.est->devicesChanged);
    EXPECT_TRUE(h.est->devicesChangedPending);
}

}  // namespace
}  // namespace quorvelin
