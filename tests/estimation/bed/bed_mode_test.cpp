// Bed mode: the output height offset gliding to "Bed Height" (and held at the floor while calibrating),
// the devices lowered by it in the same frame, the automatic leaving at the upright head height, the
// double tap of both hands above the bed, and the edge that places the hips' lying reference.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "estimation/estimator/body_estimator.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"
#include "tools/simulation/estimator/calibration_scenario.h"

namespace quorvelin {
namespace {

using test::expectNear;

constexpr float kDt = 1.0f / 120.0f;

// An estimator whose bed steps run on joints the test writes: "Bed Height" 55, both bed bools on.
struct BedRig {
    test::EstimatorHarness h;
    BodyEstimator& est;

    BedRig() : est(*h.est) {
        h.defaults();
        h.setFloat("Bed Height", 55.0f);
        h.setBool("Auto Leave Bed", true);
        h.setBool("Double Tap Toggle", true);
        est.easeLiveSettings(0.0f, 10.0f);  // the first easing copies the targets
        est.proportions.update(160.0f);
        est.resetReference = false;
    }
};

// --- Blend and height offset ----------------------------------------------------------------------------

TEST(BedBlend, TheOutputOffsetGlidesToTheBedHeightAndBack) {
    BedRig rig;
    BodyEstimator& est = rig.est;
    est.steamVrFloorHeight = 10.0f;
    est.savedFloorOffset = 2.0f;
    est.bedMode = true;
    for (int i = 0; i < 12; ++i) est.blendBedHeight(kDt);
    // 0.1 s at rate 10: 1 - 1/e of the way.
    expectNear(est.bed.state().bedBlend, 1.0f - std::exp(-1.0f), 1e-3f);
    expectNear(est.outputHeightOffset, 10.0f + 2.0f + 53.0f * (1.0f - std::exp(-1.0f)), 0.05f);
    for (int i = 0; i < 240; ++i) est.blendBedHeight(kDt);
    EXPECT_EQ(est.bed.state().bedBlend, 1.0f);
    EXPECT_EQ(est.outputHeightOffset, 65.0f);
    est.bedMode = false;
    for (int i = 0; i < 240; ++i) est.blendBedHeight(kDt);
    EXPECT_EQ(est.bed.state().bedBlend, 0.0f);
    EXPECT_EQ(est.outputHeightOffset, 12.0f);
}

TEST(BedBlend, ACalibrationWorksAgainstTheFloorWhileTheBlendMovesOn) {
    for (const bool external : {false, true}) {
        SCOPED_TRACE(external);
        BedRig rig;
        BodyEstimator& est = rig.est;
        est.steamVrFloorHeight = 10.0f;
        est.savedFloorOffset = 2.0f;
        est.bedMode = true;
        (external ? est.externalCalibration : est.calibrating) = true;
        for (int i = 0; i < 30; ++i) {
            est.blendBedHeight(kDt);
            EXPECT_EQ(est.outputHeightOffset, 12.0f);
        }
        EXPECT_GT(est.bed.state().bedBlend, 0.9f);
        est.calibrating = false;
        est.externalCalibration = false;
        est.blendBedHeight(kDt);
        expectNear(est.outputHeightOffset, 10.0f + 2.0f + 53.0f * est.bed.state().bedBlend, 1e-3f);
    }
}

TEST(BedBlend, DevicesAreLoweredByTheOffsetOfTheirOwnFrame) {
    BedRig rig;
    BodyEstimator& est = rig.est;
    est.steamVrFloorHeight = 10.0f;
    est.bedMode = true;
    est.savedBinds["HIPS"] = SavedBind{RoleHips, Pose6{}};
    est.inputDevices = {test::tracker("HIPS", 3, Vec3{0, 0, 100})};
    for (int i = 0; i < 120; ++i) {
        est.update(kDt);
        expectNear(test::binned(est, "HIPS").position.z, 100.0f - est.outputHeightOffset, 1e-4f);
    }
    EXPECT_EQ(est.outputHeightOffset, 65.0f);
}

// --- Automatic leaving ----------------------------------------------------------------------------------

TEST(AutoLeaveBed, AnUprightHeadLeavesBedModeAfterSevenTenthsOfASecond) {
    // Upright: the floor offset 0 plus the eye level 160, less the bed height 55.
    constexpr float kUpright = 105.0f;
    struct Phase {
        float headZ;
        int frames;
    };
    struct Row {
        const char* what;
        Phase phases[3];
        bool leaves;
    };
    const Row rows[] = {
        {"9 cm above for 0.75 s", {{kUpright + 9, 90}, {0, 0}, {0, 0}}, true},
        {"9 cm below for 0.75 s", {{kUpright - 9, 90}, {0, 0}, {0, 0}}, true},
        {"9 cm above for 0.69 s", {{kUpright + 9, 83}, {0, 0}, {0, 0}}, false},
        {"11 cm above", {{kUpright + 11, 240}, {0, 0}, {0, 0}}, false},
        {"a dip out of the band restarts the wait",
         {{kUpright + 9, 70}, {kUpright + 11, 1}, {kUpright + 9, 70}},
         false},
        {"lying in bed", {{30, 240}, {0, 0}, {0, 0}}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BedRig rig;
        BodyEstimator& est = rig.est;
        est.bedMode = true;
        for (const Phase& phase : row.phases) {
            for (int i = 0; i < phase.frames; ++i) {
                est.working[JointHead].position.z = phase.headZ;
                est.autoLeaveBed(kDt);
            }
        }
        EXPECT_EQ(est.bedMode, !row.leaves);
        EXPECT_EQ(est.resetReference, row.leaves);
    }
}

TEST(AutoLeaveBed, BedModeEnteredAgainRightAfterLeavingHoldsItsOwnSevenTenths) {
    BedRig rig;
    BodyEstimator& est = rig.est;
    est.bedMode = true;
    est.working[JointHead].position.z = 105.0f;
    int frames = 0;
    for (; frames < 240 && est.bedMode; ++frames) est.autoLeaveBed(kDt);
    ASSERT_FALSE(est.bedMode);
    // Back in bed mode at once (a double tap, "setBED"), the head still at the upright height.
    est.bedMode = true;
    for (int i = 0; i < 83; ++i) {
        est.autoLeaveBed(kDt);
        ASSERT_TRUE(est.bedMode) << i;
    }
    for (int i = 0; i < 10; ++i) est.autoLeaveBed(kDt);
    EXPECT_FALSE(est.bedMode);
}

TEST(AutoLeaveBed, OffOrOutOfBedTheTimerKeepsItsValue) {
    for (const bool setting : {false, true}) {
        SCOPED_TRACE(setting);
        BedRig rig;
        BodyEstimator& est = rig.est;
        rig.h.setBool("Auto Leave Bed", setting);
        est.bedMode = !setting;
        rig.h.state.autoLeaveBedTime = 0.5f;
        est.working[JointHead].position.z = 105.0f;
        for (int i = 0; i < 120; ++i) est.autoLeaveBed(kDt);
        EXPECT_EQ(rig.h.state.autoLeaveBedTime, 0.5f);
        EXPECT_EQ(est.bedMode, !setting);
    }
}

// --- Double tap -----------------------------------------------------------------------------------------

// Both hands held at one height above the floor of the joints, tapping (or resting) by their fused
// velocities.
struct TapRig : BedRig {
    TapRig() {
        for (const BodyRole role : {RoleLeftHand, RoleRightHand}) {
            est.fromDevices[role].trackingType = Tracking6Dof;
            est.fromDevices[role].status = StatusTracked;
        }
        handsAt(75.0f);
    }
    void handsAt(float leftZ, float rightZ) {
        est.working[JointHandL].position = Vec3{30, -20, leftZ};
        est.working[JointHandR].position = Vec3{30, 20, rightZ};
    }
    void handsAt(float z) { handsAt(z, z); }
    // One frame of the bed steps with both hands moving at vz (the right one at rightVz).
    bool frame(float vz, float rightVz) {
        est.fromDevices[RoleLeftHand].velocity = Vec3{0, 0, vz};
        est.fromDevices[RoleRightHand].velocity = Vec3{0, 0, rightVz};
        const bool before = est.bedMode;
        est.doubleTapToggle(kDt);
        return est.bedMode != before;
    }
    void rest(int frames) {
        for (int i = 0; i < frames; ++i) frame(0, 0);
    }
    // Two taps of both hands: down, down, slowly up, down. Returns the frames (1 to 10) on which bed
    // mode toggled, as a bit mask.
    int doubleTap(bool rightTaps = true) {
        const float pattern[] = {-100, -100, 50, 50, 50, 50, 50, 50, 50, -100};
        int toggled = 0;
        for (int i = 0; i < 10; ++i) {
            if (frame(pattern[i], rightTaps ? pattern[i] : 0.0f)) toggled |= 1 << i;
        }
        return toggled;
    }
};

TEST(DoubleTap, BothHandsAboveTheBedToggleBedModeOnTheSecondTap) {
    TapRig rig;
    BodyEstimator& est = rig.est;
    rig.rest(72);  // taps in the first half second of the driver's life are discarded
    EXPECT_EQ(rig.doubleTap(), 1 << 9);
    EXPECT_TRUE(est.bedMode);
    EXPECT_TRUE(est.resetReference);
    EXPECT_EQ(est.bed.state().tapDetectors.left.tapCount, 0);
    EXPECT_EQ(est.bed.state().tapDetectors.right.tapCount, 0);
    EXPECT_EQ(rig.h.state.bedToggleTime, 0.0f);
    EXPECT_EQ(est.debugValues["bedTapHeight"], 55.0f);
    EXPECT_EQ(est.debugValues["leftHandInTapRange"], 1.0f);
    EXPECT_EQ(est.debugValues["rightHandInTapRange"], 1.0f);
    // A second double tap within half a second of the toggle is discarded.
    rig.rest(10);
    EXPECT_EQ(rig.doubleTap(), 0);
    EXPECT_TRUE(est.bedMode);
    // Later, and with the joints now standing on the bed (full blend), the bed surface is 55 cm lower
    // in their heights: the hands tap at 20 cm and bed mode toggles back.
    est.outputHeightOffset = 55.0f;
    rig.handsAt(20.0f);
    rig.rest(60);
    EXPECT_EQ(rig.doubleTap(), 1 << 9);
    EXPECT_FALSE(est.bedMode);
    EXPECT_EQ(est.debugValues["bedTapHeight"], 0.0f);
}

TEST(DoubleTap, NoToggleUnlessBothHandsAreInRangeAndTap) {
    struct Row {
        const char* what;
        float leftZ, rightZ;
        bool rightTaps;
        bool toggle;
        bool inRangeLeft;
    };
    // The bed surface at 55: the range is 63 to 83.
    const Row rows[] = {
        {"both at 20 cm above the bed", 75, 75, true, true, true},
        {"both at 30 cm above the bed", 85, 85, true, false, false},
        {"both at 5 cm above the bed", 60, 60, true, false, false},
        {"the right one too high", 75, 90, true, false, true},
        {"only the left hand taps", 75, 75, false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TapRig rig;
        rig.handsAt(row.leftZ, row.rightZ);
        rig.rest(72);
        EXPECT_EQ(rig.doubleTap(row.rightTaps) != 0, row.toggle);
        EXPECT_EQ(rig.est.bedMode, row.toggle);
        EXPECT_EQ(rig.est.debugValues["leftHandInTapRange"], row.inRangeLeft ? 1.0f : 0.0f);
        // Out of range, the counts are cleared on every frame.
        if (row.leftZ != row.rightZ) {
            EXPECT_EQ(rig.est.bed.state().tapDetectors.left.tapCount, 0);
        }
    }
}

TEST(DoubleTap, WithoutADeviceBehindAHandTheDetectorsCountButNothingToggles) {
    for (const bool settingOff : {false, true}) {
        SCOPED_TRACE(settingOff);
        TapRig rig;
        if (settingOff) {
            rig.h.setBool("Double Tap Toggle", false);
        } else {
            rig.est.fromDevices[RoleRightHand].trackingType = TrackingVirtual;
        }
        rig.rest(72);
        EXPECT_EQ(rig.doubleTap(), 0);
        EXPECT_FALSE(rig.est.bedMode);
        EXPECT_EQ(rig.est.bed.state().tapDetectors.left.tapCount, 2);
        EXPECT_EQ(rig.est.bed.state().tapDetectors.right.tapCount, 2);
        EXPECT_EQ(rig.est.debugValues.count("bedTapHeight"), 0u);
        EXPECT_EQ(rig.h.state.bedToggleTime, 0.0f);
    }
}

// --- The bed-mode edge ----------------------------------------------------------------------------------

TEST(BedModeEdge, EnteringPlacesTheHipsReferenceBeyondTheHands) {
    BedRig rig;
    BodyEstimator& est = rig.est;
    est.working[JointHead].position = Vec3{0, 0, 80};
    est.working[JointHandL].position = Vec3{40, -20, 60};
    est.working[JointHandR].position = Vec3{40, 20, 60};
    est.bedMode = true;
    est.applyBedModeEdge();
    // Hands' midpoint (40, 0, 60), three head-to-hands distances further, horizontally.
    EXPECT_EQ(est.hips.state.hipsReference, (Vec3{160, 0, 60}));
    EXPECT_TRUE(est.resetReference);
    EXPECT_TRUE(rig.h.state.lastBedMode);
    // No edge, nothing changes.
    est.resetReference = false;
    est.working[JointHandL].position = Vec3{};
    est.applyBedModeEdge();
    EXPECT_FALSE(est.resetReference);
    EXPECT_EQ(est.hips.state.hipsReference, (Vec3{160, 0, 60}));
    // Leaving: the reference stays where it is.
    est.bedMode = false;
    est.applyBedModeEdge();
    EXPECT_TRUE(est.resetReference);
    EXPECT_FALSE(rig.h.state.lastBedMode);
    EXPECT_EQ(est.hips.state.hipsReference, (Vec3{160, 0, 60}));
}

TEST(BedModeEdge, ARequestIsSeenOnTheNextFrameAndAutomaticLeavingInItsOwn) {
    BedRig rig;
    BodyEstimator& est = rig.est;
    // As "setBED" does between frames.
    // The seat logic consumes the edge's reset later in the same frame: it restarts its clock.
    est.seat.state.timeSinceReset = 5.0f;
    est.bedMode = true;
    est.update(kDt);
    EXPECT_TRUE(rig.h.state.lastBedMode);
    EXPECT_FALSE(est.resetReference);
    EXPECT_EQ(est.seat.state.timeSinceReset, 0.0f);
    // The head upright long enough: bed mode ends and the edge follows in the same frame.
    int frames = 0;
    while (est.bedMode && frames < 240) {
        est.published[JointHead].position.z = 105.0f;
        est.update(kDt);
        ++frames;
        if (est.bedMode) {
            EXPECT_GT(est.seat.state.timeSinceReset, 0.0f);
        }
    }
    EXPECT_FALSE(est.bedMode);
    EXPECT_FALSE(rig.h.state.lastBedMode);
    EXPECT_EQ(est.seat.state.timeSinceReset, 0.0f);
}

}  // namespace
}  // namespace quorvelin
