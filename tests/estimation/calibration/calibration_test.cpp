// Calibration: the pose tests, the hold and start of a pose calibration, the arms coming down, the
// alignments with and without the manual modes, the floor capture, the external calibration with its
// finish action, the calibration state name, "Calibration Mode" 0 during a calibration, and the head
// levelling. The steps run on fused joints that the tests write directly, except where a test says it
// runs whole frames.
#include "estimation/calibration/calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"
#include "tools/simulation/estimator/calibration_scenario.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::UpperBody;

// One frame at 120 Hz. The frame counts in the tests follow from it: 60 frames are 0.5 s, and the
// usual hold of 0.6 s takes 72 frames, or 73 with rounding.
constexpr float kDt = 1.0f / 120.0f;
constexpr float kEye = 160.0f;
// The style is matched as a whole text: the state name test shows that "VRChat" alone does not
// count as the T-pose style.
constexpr const char* kTPoseStyle = "VRChat (T-Pose)";
constexpr const char* kReachStyle = "Cluster (Forward Reach)";

// An estimator whose calibration step runs on fused joints that the test writes: eye height 160, hip
// width 12 cm, arm length 50 cm, "Calibration Activation Time" 1 s, wait delay 0.1 s.
struct Rig {
    // The harness must be declared before the reference, because members are initialized in the
    // order of their declaration and est is bound to the estimator that h owns.
    test::EstimatorHarness h;
    BodyEstimator& est;

    // The order matters. The settings are written before the first easing, which copies them as
    // they are at that moment. The proportions are updated before the hip width and arm length are
    // overwritten, so the tests can count on exactly 12 and 50. The T-pose comes last, so the hold
    // can begin on the first frame.
    explicit Rig(const std::string& style = kTPoseStyle) : est(*h.est) {
        h.defaults();
        h.setString("Calibration Style", style);
        h.setFloat("Calibration Activation Time", 1.0f);
        h.setFloat("Auto Calibration Wait Delay", 0.1f);
        h.setFloat("User Height", 175.0f);
        est.easeLiveSettings(0.0f, 10.0f);  // the first easing copies the targets
        est.proportions.update(kEye);
        est.resetDeviceOffsets();
        est.proportions.hipWidth = 12.0f;
        est.proportions.armLength = 50.0f;
        est.eyeHeight = kEye;
        test::placeFused(est, test::tPose());
    }

    void pose(const UpperBody& b) { test::placeFused(est, b); }
    void frame(float dt = kDt) { est.runCalibration(est.fromDevices[RoleHead], dt); }
    void frames(int n, float dt = kDt) {
        for (int i = 0; i < n; ++i) frame(dt);
    }
    // Holds the T-pose until the calibration starts (at most 3 s).
    void start() {
        pose(test::tPose());
        for (int i = 0; i < 360 && !est.calibrating; ++i) frame();
        ASSERT_TRUE(est.calibrating);
    }
    void set(const std::string& name, float v) { test::live(est, name, v); }
};

// --- The pose tests ---------------------------------------------------------------------------------

TEST(ArmsDownValue, IsTheLowerHandsDownwardShare) {
    struct Row {
        const char* what;
        float left;
        float right;
        float expected;
    };
    const Row rows[] = {
        {"T-pose", 0.3f, 0.3f, 0.3f},
        {"arms hanging", 0.95f, 0.95f, 0.95f},
        {"left down, right out", 0.9f, 0.2f, 0.9f},
        {"right down, left out", 0.1f, 0.85f, 0.85f},
        {"arms straight out", 0.0f, 0.0f, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Two bodies are built with different arm levels, and the left hand of one is joined with
        // the right hand of the other. The head comes from the first.
        const UpperBody l = test::armsOut(row.left);
        const UpperBody r = test::armsOut(row.right);
        expectNear(armsDownValue(l.head, l.left, r.right), row.expected, 1e-5f);
    }
}

TEST(TPoseTest, HoldsForAStillTPoseWhicheverWayTheUserFaces) {
    // The last two yaws lie on either side of the wrap at 180 degrees, where a comparison of raw
    // angles would see a large difference between nearly equal headings.
    for (const float yaw : {0.0f, 90.0f, -135.0f, 179.5f, -180.0f}) {
        SCOPED_TRACE(yaw);
        const UpperBody b = test::tPose(yaw);
        JointSet set;
        // The set is new, so its stored hand positions are still at the origin, far from the
        // hands. The pose must hold all the same on this first call.
        EXPECT_TRUE(isTPoseHeld(set, b.head, b.left, b.right, kEye));
        // The stillness test keeps the hand positions in the two records that hold no joint.
        EXPECT_EQ(set[13].position, b.left.position);
        EXPECT_EQ(set[14].position, b.right.position);
    }
}

TEST(TPoseTest, EachConditionAloneBreaksTheHold) {
    struct Row {
        const char* what;
        // The change receives both the body and the eye height by reference, so a row can alter
        // either input of the test.
        std::function<void(UpperBody&, float&)> change;
        bool held;
    };
    // The unchanged first row shows that the base pose holds, so a false in a later row is due to
    // the change that row makes. Limits are bracketed by a row on either side where one is given.
    const Row rows[] = {
        {"unchanged", [](UpperBody&, float&) {}, true},
        {"left hand forward, off the side line", [](UpperBody& b, float&) { b.left.position.x += 40.0f; }, false},
        {"right hand raised, off the side line", [](UpperBody& b, float&) { b.right.position.z += 70.0f; }, false},
        {"controllers pointing the same way",
         [](UpperBody& b, float&) {
             // The right controller gets -y, the side of the left hand, so both controllers point
             // to the left instead of apart.
             b.right.rotation = lookRotationTurned(Vec3{0, -1, 0}, Vec3{-1, 0, 0});
         },
         false},
        {"span too wide for the eye height", [](UpperBody&, float& eye) { eye = 100.0f; }, false},
        {"span too narrow for the eye height", [](UpperBody&, float& eye) { eye = 250.0f; }, false},
        {"no eye height: the span is its own reference", [](UpperBody&, float& eye) { eye = 0.0f; }, true},
        {"head pitched 30 degrees",
         [](UpperBody& b, float&) {
             // With the next row, which still holds at 20 degrees, this places the limit for the
             // head's pitch between 20 and 30.
             b.head.rotation = Vec3{0, 30, 0};
         },
         false},
        {"head pitched 20 degrees",
         [](UpperBody& b, float&) {
             b.head.rotation = Vec3{0, 20, 0};
         },
         true},
        {"left hand at half the reach of the right",
         [](UpperBody& b, float&) {
             // The left hand stays out on its own side but only 40 cm from the head, while the
             // right one keeps its full reach.
             b.left.position = b.head.position + Vec3{0, -40, -12};
         },
         false},
        {"left controller's y axis up",
         [](UpperBody& b, float&) {
             // The first vector is still the left hand's own side, so the row tests how the
             // controller is turned about its pointing direction and not the direction itself. The
             // row for the right controller does the same with +y.
             b.left.rotation = lookRotationTurned(Vec3{0, -1, 0}, Vec3{-1, 0, 0});
         },
         false},
        {"right controller's y axis down",
         [](UpperBody& b, float&) {
             b.right.rotation = lookRotationTurned(Vec3{0, 1, 0}, Vec3{-1, 0, 0});
         },
         false},
        {"left hand moving at 46 cm/s",
         [](UpperBody& b, float&) {
             // The speed is taken from the record's velocity: the position is unchanged here. With
             // the next row, the limit for a hand lies between 44 and 46 cm/s.
             b.left.velocity = Vec3{0, 0, 46};
         },
         false},
        {"right hand moving at 44 cm/s",
         [](UpperBody& b, float&) {
             b.right.velocity = Vec3{0, 44, 0};
         },
         true},
        {"head moving at 76 cm/s",
         [](UpperBody& b, float&) {
             // The head has a higher limit than the hands, between 74 and 76 cm/s. The row at 74
             // would fail if the limit for the hands were applied to the head.
             b.head.velocity = Vec3{76, 0, 0};
         },
         false},
        {"head moving at 74 cm/s",
         [](UpperBody& b, float&) {
             b.head.velocity = Vec3{0, 0, 74};
         },
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        UpperBody b = test::tPose();
        float eye = kEye;
        row.change(b, eye);
        JointSet set;
        EXPECT_EQ(isTPoseHeld(set, b.head, b.left, b.right, eye), row.held);
        // The stillness test runs whatever the other conditions gave.
        EXPECT_EQ(set[13].position, b.left.position);
    }
}

TEST(ForwardReachTest, RecordsTheHandsButNeverHolds) {
    const UpperBody b = test::tPose();
    JointSet set;
    // The same still body passes isStillImpl below, so this false comes from isStill itself and
    // not from movement. The hand positions must be recorded even so.
    EXPECT_FALSE(isStill(set, b.head, b.left, b.right));
    EXPECT_EQ(set[14].position, b.right.position);
    EXPECT_TRUE(isStillImpl(set, b.head, b.left, b.right));
}

// --- Hold and start -----------------------------------------------------------------------------------

TEST(CalibrationStart, ThePoseMustHoldTheActivationTimeLessFourTenths) {
    struct Row {
        float activation;
        float hold;
    };
    for (const Row row : {Row{1.0f, 0.6f}, Row{2.0f, 1.6f}, Row{0.3f, 0.1f}, Row{0.0f, 0.1f}}) {
        SCOPED_TRACE(row.activation);
        Rig rig;
        rig.set("Calibration Activation Time", row.activation);
        int n = 0;
        float heldBefore = 0.0f;
        while (!rig.est.calibrating && n < 1000) {
            heldBefore = rig.est.calibration.state.poseHoldTime;
            rig.frame();
            ++n;
        }
        ASSERT_TRUE(rig.est.calibrating);
        // Started on the first frame whose hold reached the threshold: just below it, the frame before
        // did not.
        EXPECT_LT(heldBefore, row.hold);
        EXPECT_GE(rig.est.calibration.state.poseHoldTime, row.hold);
        const float held = static_cast<float>(n) * kDt;
        EXPECT_GE(held, row.hold - 1e-4f);
        EXPECT_LE(held, row.hold + kDt + 1e-4f);
        EXPECT_TRUE(rig.est.armsRaised);
        EXPECT_TRUE(rig.est.recomputeBinds);
    }
}

TEST(CalibrationStart, ABrokenHoldStartsOver) {
    Rig rig;
    rig.frames(60);  // 0.5 s of the 0.6 s needed
    EXPECT_FALSE(rig.est.calibrating);
    UpperBody moving = test::tPose();
    moving.left.velocity = Vec3{0, 0, 60};
    rig.pose(moving);
    rig.frame();
    EXPECT_EQ(rig.est.calibration.state.poseHoldTime, 0.0f);
    rig.pose(test::tPose());
    rig.frames(60);
    EXPECT_FALSE(rig.est.calibrating);
    rig.frames(13);
    EXPECT_TRUE(rig.est.calibrating);
}

TEST(CalibrationStart, AOneHandedTPoseMirrorsTheMissingHandAboutTheHead) {
    for (const bool leftTracked : {true, false}) {
        SCOPED_TRACE(leftTracked);
        Rig rig;
        // The yaw of 30 makes sure that the mirroring follows the heading of the head. A plain
        // change of sign in y would put the missing hand in the wrong place.
        UpperBody b = test::tPose(30.0f);
        DeviceRecord& lost = leftTracked ? b.right : b.left;
        lost.status = StatusLost;
        lost.trackingType = TrackingVirtual;
        // With the lost hand at the origin the pose cannot hold by itself, as the last part of
        // this test shows, so a start proves that the mirrored hand was used.
        lost.position = Vec3{};
        lost.rotation = Vec3{};
        rig.pose(b);
        // Eighty frames are about 0.67 s, a little more than the hold needs.
        rig.frames(80);
        EXPECT_TRUE(rig.est.calibrating);
    }
    // Without a tracked hand nothing is mirrored, and the lost hand at the origin breaks the pose.
    Rig rig;
    // The left hand keeps its T-pose position and differs just in its status. If a lost hand could
    // serve as the source of the mirroring, the right one would be filled in from it and the pose
    // would hold.
    UpperBody b = test::tPose();
    b.left.status = StatusLost;
    b.right.status = StatusLost;
    b.right.position = Vec3{};
    rig.pose(b);
    rig.frames(120);
    EXPECT_FALSE(rig.est.calibrating);
}

TEST(CalibrationStart, OnlyTheTPoseStyleStartsAPoseCalibration) {
    for (const char* style : {kReachStyle, "", "Something Else"}) {
        SCOPED_TRACE(style);
        Rig rig(style);
        rig.frames(240);
        EXPECT_FALSE(rig.est.calibrating);
        EXPECT_EQ(rig.est.calibration.state.poseHoldTime, 0.0f);
    }
}

// --- The pose calibration -------------------------------------------------------------------------------

TEST(PoseCalibration, TheArmsComingDownLowerTheFlagsAndEndTheCalibration) {
    Rig rig;
    rig.est.persistentState().referenceHandSpan = 0.0f;
    rig.start();
    const float startSpan = Vec3::distance(test::tPose().left.position, test::tPose().right.position);
    expectNear(rig.est.persistentState().referenceHandSpan, startSpan, 1e-3f);
    struct Row {
        float armsDown;
        bool armsRaised;
        bool calibrating;
    };
    const Row rows[] = {
        {0.3f, true, true}, {0.59f, true, true},  {0.61f, false, true},
        {0.5f, true, true}, {0.79f, false, true}, {0.81f, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.armsDown);
        rig.pose(test::armsOut(row.armsDown));
        rig.frame();
        expectNear(rig.est.calibration.state.armsDownLevel, row.armsDown, 1e-4f);
        EXPECT_EQ(rig.est.armsRaised, row.armsRaised);
        EXPECT_EQ(rig.est.calibrating, row.calibrating);
        EXPECT_EQ(rig.est.recomputeBinds, row.calibrating);
        // The hand span of the start is kept while the calibration runs.
        if (row.calibrating) expectNear(rig.est.persistentState().referenceHandSpan, startSpan, 1e-3f);
    }
    EXPECT_EQ(rig.est.persistentState().referenceHandSpan, 0.0f);
    EXPECT_TRUE(rig.est.persistentState().floorCaptureArmed);
    // Idle again: the pose test goes on, but arms at the sides hold nothing.
    rig.frames(120);
    EXPECT_FALSE(rig.est.calibrating);
}

TEST(PoseCalibration, AlignmentsFollowTheAdjustmentsAndFadeToTheRestStance) {
    struct Row {
        const char* what;
        float stanceAdjust, depthAdjust, rotationAdjust;
        bool pencil, proxies;
        float stance, depth, rotation;  // with the arms raised (hip width 12, arm length 50)
        float restStance;               // once the arms are down
    };
    const Row rows[] = {
        {"no adjustment", 0, 0, 0, false, true, 12, 0, 0, 12},
        {"narrowest stance", 1, 0, 0, false, true, 3, 0, 0, 12},
        {"widest stance", -1, 0, 0, false, true, 36, 0, 0, 12},
        {"half narrower", 0.5f, 0, 0, false, true, 7.5f, 0, 0, 12},
        {"depth", 0, 0.5f, 0, false, true, 12, -7.5f, 0, 12},
        {"rotation", 0, 0, 10, false, true, 12, 0, -10, 12},
        {"pencil pose with proxies", 0, 0, 0, true, true, 12, 0, 0, 8},
        {"pencil pose without proxies", 0, 0, 0, true, false, 12, 0, 0, 12},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.set("Stance Adjustment Offset", row.stanceAdjust);
        rig.set("Depth Adjustment Offset", row.depthAdjust);
        rig.set("Rotation Adjustment Offset", row.rotationAdjust);
        rig.h.setBool("Pencil Pose (Feet Together)", row.pencil);
        rig.h.setBool("Use Proxy Trackers", row.proxies);
        rig.start();
        expectNear(rig.est.calibration.state.stanceAlignment, row.stance, 1e-4f);
        expectNear(rig.est.calibration.state.depthAlignment, row.depth, 1e-4f);
        expectNear(rig.est.calibration.state.rotationAlignment, row.rotation, 1e-4f);
        // Halfway down the fade (arms-down 0.55).
        rig.pose(test::armsOut(0.55f));
        rig.frame();
        expectNear(rig.est.calibration.state.stanceAlignment, (row.stance + row.restStance) * 0.5f, 1e-3f);
        expectNear(rig.est.calibration.state.depthAlignment, row.depth * 0.5f, 1e-3f);
        rig.pose(test::armsOut(0.9f));
        rig.frame();
        ASSERT_FALSE(rig.est.calibrating);
        expectNear(rig.est.calibration.state.stanceAlignment, row.restStance, 1e-4f);
        EXPECT_EQ(rig.est.calibration.state.depthAlignment, 0.0f);
        EXPECT_EQ(rig.est.calibration.state.rotationAlignment, 0.0f);
    }
}

TEST(PoseCalibration, ManualAlignmentsFollowTheHands) {
    struct Row {
        const char* what;
        const char* setting;
        std::function<UpperBody()> hands;
        float expectedStance, expectedDepth, expectedRotation;
    };
    const Row rows[] = {
        // Spread as at the start: the widest manual stance, 3 hip widths.
        {"stance, hands as spread as at the start", "Manual Stance Alignment", [] { return test::tPose(); }, 36, 0, 0},
        // Brought in below 0.7 of the start span: the narrowest, 8 cm.
        {"stance, hands brought in", "Manual Stance Alignment", [] { return test::armsOut(0.3f, 50.0f); }, 8, 0, 0},
        {"depth, hands 20 cm in front of the head", "Manual Depth Alignment",
         [] {
             UpperBody b = test::tPose();
             b.left.position.x += 20.0f;
             b.right.position.x += 20.0f;
             return b;
         },
         12, 20, 0},
        // Both controllers straight ahead: -1 x 90 + 35.
        {"rotation, controllers pointing ahead", "Manual Rotation Alignment",
         [] {
             UpperBody b = test::tPose();
             b.left.rotation = Vec3{};
             b.right.rotation = Vec3{};
             return b;
         },
         12, 0, -55},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.h.setBool(row.setting, true);
        rig.start();
        rig.pose(row.hands());
        rig.frames(360);  // the manual values ease at rate 5
        ASSERT_TRUE(rig.est.calibrating);
        expectNear(rig.est.calibration.state.stanceAlignment, row.expectedStance, 1e-2f);
        expectNear(rig.est.calibration.state.depthAlignment, row.expectedDepth, 1e-2f);
        expectNear(rig.est.calibration.state.rotationAlignment, row.expectedRotation, 1e-2f);
    }
}

TEST(PoseCalibration, ManualValuesFollowTheHandsOnlyWithTheTPoseStyle) {
    Rig rig(kReachStyle);
    rig.h.setBool("Manual Rotation Alignment", true);
    rig.est.calibrating = true;
    rig.est.armsRaised = true;
    UpperBody b = test::tPose();
    b.left.rotation = Vec3{};
    b.right.rotation = Vec3{};
    rig.pose(b);
    rig.frames(120);
    EXPECT_EQ(rig.est.persistentState().manualRotationValue, 0.0f);
    expectNear(rig.est.calibration.state.rotationAlignment, 35.0f, 1e-4f);
}

TEST(FloorCapture, TheFloorOffsetIsTakenFromTheHeadsetOnceACalibration) {
    struct Row {
        float steamFloor;
        float floorOffsetBefore;
    };
    for (const Row row : {Row{0.0f, 0.0f}, Row{20.0f, 3.0f}, Row{-5.0f, -12.0f}}) {
        SCOPED_TRACE(row.steamFloor);
        Rig rig;
        BodyEstimator& est = rig.est;
        est.steamVrFloorHeight = row.steamFloor;
        est.savedFloorOffset = row.floorOffsetBefore;
        // The published height offset is the SteamVR floor plus the saved floor offset, so the
        // three values must be set to agree before the capture reads them.
        est.outputHeightOffset = row.steamFloor + row.floorOffsetBefore;
        // The last published head: the headset 170 cm above the SteamVR floor, the head rolled a little.
        const Vec3 headRotation{10.0f, 0.0f, 30.0f};
        // Published positions have the output offset taken off. In the second row the offset is 20
        // + 3 = 23 and the headset is published at 170 + 20 - 23 = 167, from which the capture
        // must get back to 170.
        const Vec3 hmd{5.0f, -3.0f, 170.0f + row.steamFloor - est.outputHeightOffset};
        est.working[JointHead].rotation = headRotation;
        // The offset from headset to head is turned by the yaw of 30 alone, without the roll of
        // 10. The capture has to remove it in the same way to find the headset's height.
        est.working[JointHead].position = hmd + rotateVector(est.headDeviceOffset.position, Vec3{0, 0, 30});
        rig.start();
        const float eyeHeight = 175.0f * 0.935f;
        // The eye height now comes from the user height, 175 * 0.935 = 163.625, and replaces the
        // 160 that the rig had set. The captured offset is then 170 - 163.625 = 6.375, whatever
        // the offset was before.
        expectNear(est.eyeHeight, eyeHeight, 1e-4f);
        expectNear(est.savedFloorOffset, 170.0f - eyeHeight, 1e-3f);
        expectNear(est.debugValues["hmd_to_origin_z"], 170.0f, 1e-3f);
        expectNear(est.debugValues["saved_floor_offset"], est.savedFloorOffset, 1e-6f);
        // The capture disarms itself; the end of the calibration arms it again.
        EXPECT_FALSE(est.persistentState().floorCaptureArmed);
        // Once per calibration: a head that moves later changes nothing.
        const float captured = est.savedFloorOffset;
        // The head rises by 20 cm while the calibration runs. The captured value must ignore this,
        // but the second calibration below must find the headset at 190.
        est.working[JointHead].position.z += 20.0f;
        rig.frames(30);
        EXPECT_EQ(est.savedFloorOffset, captured);
        // The next calibration captures again.
        rig.pose(test::armsOut(0.9f));
        rig.frame();
        ASSERT_FALSE(est.calibrating);
        rig.start();
        expectNear(est.savedFloorOffset, 190.0f - eyeHeight, 1e-3f);
    }
}

// --- The external calibration ---------------------------------------------------------------------------

TEST(ExternalCalibration, TheFinishActionComesAfterTheWaitDelayAndRepeatsUntilItSucceeds) {
    struct Row {
        float dt;
        float waitDelay;
        int failuresBeforeSuccess;  // -1: it never succeeds
    };
    // The rows vary the frame time, the delay and the outcome. With the delay of 0 the first frame
    // still makes no call, because the timer must be greater than the delay and starts at 0.
    const Row rows[] = {{1.0f / 60.0f, 0.1f, 2}, {1.0f / 120.0f, 0.5f, 0}, {0.05f, 0.0f, -1}, {1.0f / 90.0f, 0.1f, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dt << " " << row.waitDelay << " " << row.failuresBeforeSuccess);
        Rig rig;
        rig.set("Auto Calibration Wait Delay", row.waitDelay);
        int calls = 0;
        // With two failures the calls return false, false, true. With -1 the first condition is
        // false, so no call succeeds.
        rig.est.finishCalibrationAction = [&] {
            ++calls;
            return row.failuresBeforeSuccess >= 0 && calls > row.failuresBeforeSuccess;
        };
        rig.est.externalCalibration = true;
        rig.est.finishResult = false;
        rig.est.externalCalibrationTimer = 0.0f;
        std::vector<int> callFrames;
        int frame = 0;
        float timerAtEnd = 0.0f;
        for (; rig.est.externalCalibration && frame < 1000; ++frame) {
            const int before = calls;
            // The timer is read before the frame, because the frame that ends the calibration sets
            // it back to 0. The value it reached is therefore worked out below as this reading
            // plus one frame.
            const float timer = rig.est.externalCalibrationTimer;
            rig.frame(row.dt);
            if (calls != before) {
                callFrames.push_back(frame);
                EXPECT_GT(timer, row.waitDelay);
            }
            timerAtEnd = timer + row.dt;
        }
        ASSERT_FALSE(rig.est.externalCalibration);
        ASSERT_FALSE(callFrames.empty());
        // The first call comes on the first frame that starts past the delay.
        const float firstTimer = static_cast<float>(callFrames.front()) * row.dt;
        // One frame before the first call the timer must not yet have been past the delay, so the
        // call did not come late.
        EXPECT_LE(firstTimer - row.dt, row.waitDelay + 1e-5f);
        // Called on consecutive frames until it succeeded, or until the end.
        for (size_t i = 1; i < callFrames.size(); ++i) EXPECT_EQ(callFrames[i], callFrames[i - 1] + 1);
        // A success stops further calls but does not end the calibration, which still runs to 0.2
        // s past the delay. Without a success the calls go on through the last frame.
        if (row.failuresBeforeSuccess >= 0) {
            EXPECT_EQ(calls, row.failuresBeforeSuccess + 1);
            EXPECT_TRUE(rig.est.finishResult);
        } else {
            EXPECT_EQ(callFrames.back(), frame - 1);
            EXPECT_FALSE(rig.est.finishResult);
        }
        // Ended on the frame whose timer passed the delay by 0.2 s, and the timer is back at 0.
        EXPECT_GT(timerAtEnd, row.waitDelay + 0.2f);
        EXPECT_LE(timerAtEnd - row.dt, row.waitDelay + 0.2f + 1e-5f);
        EXPECT_EQ(rig.est.externalCalibrationTimer, 0.0f);
        // Once the calibration is over the timer must stay at 0, so that the next one waits for
        // the full delay.
        rig.frames(10);
        EXPECT_EQ(rig.est.externalCalibrationTimer, 0.0f);
    }
}

TEST(ExternalCalibration, WithoutAnActionItStillEnds) {
    Rig rig;
    // An empty action is allowed. The end depends on the timer alone, about 0.3 s with the rig's
    // delay of 0.1 s, which the 60 frames cover.
    rig.est.finishCalibrationAction = nullptr;
    rig.est.externalCalibration = true;
    rig.frames(60);
    EXPECT_FALSE(rig.est.externalCalibration);
    EXPECT_FALSE(rig.est.finishResult);
}

TEST(ExternalCalibration, AlignmentsComeFromTheMeasuredValuesAndTheAdjustments) {
    struct Row {
        const char* what;
        float feetSeparation, eyeToHipDepth, footSplay;
        float stanceAdjust, depthAdjust, rotationAdjust;
        float stance, depthPlusHeadOffset, rotation;
    };
    const Row rows[] = {
        {"as measured", 20, 15, 10, 0, 0, 0, 20, 15, 10},
        {"no feet separation: the hip width", 0, 15, 10, 0, 0, 0, 12, 15, 10},
        {"stance narrowed halfway toward 3 cm", 20, 15, 10, 0.5f, 0, 0, 11.5f, 15, 10},
        {"stance widened halfway toward 3 times", 20, 15, 10, -0.5f, 0, 0, 40, 15, 10},
        {"depth adjusted by 0.3 arm lengths", 20, 15, 10, 0, 1, 0, 20, 0, 10},
        {"rotation adjusted", 20, 15, 10, 0, 0, 4, 20, 15, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Rig rig;
        rig.set("Stance Adjustment Offset", row.stanceAdjust);
        rig.set("Depth Adjustment Offset", row.depthAdjust);
        rig.set("Rotation Adjustment Offset", row.rotationAdjust);
        rig.est.feetSeparation = row.feetSeparation;
        rig.est.eyeToHipDepth = row.eyeToHipDepth;
        rig.est.footSplayAngle = row.footSplay;
        rig.est.externalCalibration = true;
        rig.pose(test::armsOut(0.9f));  // arms down: no pose calibration alongside
        rig.frame();
        ASSERT_LT(rig.est.headDeviceOffset.position.x, 0.0f);
        expectNear(rig.est.calibration.state.stanceAlignment, row.stance, 1e-4f);
        expectNear(rig.est.calibration.state.depthAlignment,
                   row.depthPlusHeadOffset - rig.est.headDeviceOffset.position.x, 1e-4f);
        expectNear(rig.est.calibration.state.rotationAlignment, row.rotation, 1e-4f);
    }
}

TEST(CalibrationStateName, NamesTheRunningCalibrationsStyle) {
    struct Row {
        bool calibrating, external;
        const char* style;
        std::string_view expected;
    };
    // Either flag is enough for a name, and the style alone decides which one. A style that is not
    // known gives an empty text even while a calibration runs.
    const Row rows[] = {
        {false, false, kTPoseStyle, ""},
        {true, false, kTPoseStyle, "CALIBRATING_TPOSE"},
        {false, true, kTPoseStyle, "CALIBRATING_TPOSE"},
        {false, true, kReachStyle, "CALIBRATING_REACH"},
        {true, true, kReachStyle, "CALIBRATING_REACH"},
        {true, false, "", ""},
        {true, false, "VRChat", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.style);
        Rig rig(row.style);
        // The flags are set directly and no frame runs, so the name is shown to depend on the
        // present flags and style and not on how the calibration began.
        rig.est.calibrating = row.calibrating;
        rig.est.externalCalibration = row.external;
        EXPECT_EQ(rig.est.calibrationStateName(), row.expected);
    }
}

// --- "Calibration Mode" 0 during a calibration ----------------------------------------------------------

TEST(CalibrationModeOff, EndsARunningCalibrationOnTheNextFrame) {
    test::EstimatorHarness h;
    h.defaults();
    h.setInt("Calibration Mode", 0);
    h.setString("Calibration Style", kTPoseStyle);
    // A rolled headset: while a calibration ran, the levelling would level it.
    h.est->inputDevices = {test::headset(), test::device("CTRL-L", 1, DeviceControllerLeft, Vec3{0, -80, 150}),
                           test::device("CTRL-R", 2, DeviceControllerRight, Vec3{0, 80, 150})};
    h.est->inputDevices[0].rotation = Vec3{20.0f, 0.0f, 40.0f};
    h.frames(2);
    BodyEstimator& est = *h.est;
    est.calibrating = true;
    est.armsRaised = true;
    est.recomputeBinds = true;
    est.externalCalibration = true;
    est.calibration.state.poseHoldTime = 0.7f;
    est.externalCalibrationTimer = 0.05f;
    est.calibration.state.armsDownLevel = 0.3f;
    h.state.referenceHandSpan = 150.0f;
    h.state.floorCaptureArmed = false;
    est.devicesChanged = false;
    h.frames(1);
    EXPECT_FALSE(est.calibrating);
    EXPECT_FALSE(est.armsRaised);
    EXPECT_FALSE(est.recomputeBinds);
    EXPECT_FALSE(est.externalCalibration);
    EXPECT_EQ(est.calibration.state.poseHoldTime, 0.0f);
    EXPECT_EQ(est.externalCalibrationTimer, 0.0f);
    EXPECT_EQ(h.state.referenceHandSpan, 0.0f);
    EXPECT_TRUE(h.state.floorCaptureArmed);
    EXPECT_EQ(est.calibrationStateName(), "");
    test::expectSameRotation(est.fromDevices[RoleHead].rotation, Vec3{20.0f, 0.0f, 40.0f}, 1e-3f);
    // The falling edge of the raised arms sends the device list.
    h.frames(1);
    EXPECT_TRUE(est.devicesChanged);
    // With the mode back on, nothing restarts without the pose.
    h.setInt("Calibration Mode", 1);
    h.frames(3);
    EXPECT_FALSE(est.calibrating);
}

// --- Head levelling -------------------------------------------------------------------------------------

struct LevelRig {
    Rig rig;
    BodyEstimator& est = rig.est;
    // The fused head after the levelling, for a head at p with rotation r.
    DeviceRecord level(const Vec3& p, const Vec3& r) {
        est.fromDevices[RoleHead].position = p;
        est.fromDevices[RoleHead].rotation = r;
        est.levelHeadForCalibration();
        return est.fromDevices[RoleHead];
    }
    // The headset's position under a head joint.
    Vec3 hmdOf(const DeviceRecord& head) const {
        return head.position - rotateVector(est.headDeviceOffset.position, head.rotation);
    }
};

TEST(HeadLevelling, WithTheArmsRaisedTheHeadIsLevelAndTurnsAboutTheHeadset) {
    LevelRig l;
    l.est.calibrating = true;
    l.est.calibration.state.armsDownLevel = 0.3f;
    const Vec3 p{10.0f, 5.0f, 150.0f};
    const Vec3 r{15.0f, -20.0f, 60.0f};
    DeviceRecord measured;
    measured.position = p;
    measured.rotation = r;
    const DeviceRecord h = l.level(p, r);
    expectNear(dot(rotatedAxisZ(h.rotation), Vec3{0, 0, 1}), 1.0f, 1e-5f);
    // The heading is the measured head's (its right axis, made horizontal).
    const Vec3 right = rotatedAxisY(r).multiply(Vec3{1, 1, 0}).normalized();
    expectNear(rotatedAxisY(h.rotation), right, 1e-4f);
    expectNear(l.hmdOf(h), l.hmdOf(measured), 1e-3f);
    // Arms down past 0.6: the measured head as it is.
    l.est.calibration.state.armsDownLevel = 0.65f;
    const DeviceRecord back = l.level(p, r);
    expectNear(back.position, p, 1e-4f);
    test::expectSameRotation(back.rotation, r, 1e-4f);
}

TEST(HeadLevelling, HeadingsStraddlingHalfATurnDoNotSwingTheHead) {
    LevelRig l;
    l.est.calibrating = true;
    const Vec3 p{0.0f, 0.0f, 160.0f};
    const Vec3 r{20.0f, 20.0f, -179.0f};
    // The level rotation's Euler yaw lies on the other side of +-180.
    const Vec3 level = lookRotationYawMinus90(Vec3{0, 0, 1}, rotatedAxisY(r));
    ASSERT_GT(level.z, 170.0f);
    // Over the whole lowering of the arms the head turns smoothly from level to measured, never facing
    // away from where the user looks.
    Vec3 lastForward = rotatedAxisX(level);
    for (int i = 0; i <= 40; ++i) {
        l.est.calibration.state.armsDownLevel = 0.49f + 0.003f * static_cast<float>(i);
        const DeviceRecord h = l.level(p, r);
        const Vec3 forward = rotatedAxisX(h.rotation);
        SCOPED_TRACE(l.est.calibration.state.armsDownLevel);
        EXPECT_GT(dot(forward, rotatedAxisX(r)), 0.9f);
        EXPECT_GT(dot(forward, lastForward), 0.999f);
        lastForward = forward;
    }
}

TEST(HeadLevelling, ExternalCalibrationKeepsTheHeadingAndDropsPitchAndRoll) {
    struct Row {
        const char* what;
        Vec3 rotation;
        float neckHeight;  // the third value of eyeToNeck
    };
    // The steep rows pitch the head by 50 degrees up and down; the heading must still come out as
    // 45. Without a neck height the headset may not move, so the last row is the one that tests
    // the shift.
    const Row rows[] = {
        {"rolled and pitched a little", {15, 10, 45}, 0},
        {"looking steeply up", {0, 50, 45}, 0},
        {"looking steeply down", {0, -50, 45}, 0},
        {"rolled, with a neck measurement", {20, 0, 45}, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        LevelRig l;
        l.est.externalCalibration = true;
        l.est.calibrating = true;  // the external levelling wins
        l.est.eyeToNeck = {0.0f, 0.0f, row.neckHeight};
        const Vec3 p{10.0f, 5.0f, 150.0f};
        DeviceRecord measured;
        measured.position = p;
        measured.rotation = row.rotation;
        const DeviceRecord h = l.level(p, row.rotation);
        test::expectSameRotation(h.rotation, Vec3{0, 0, 45}, 1e-3f);
        // The headset moves only sideways, by the neck height times the roll.
        const float roll = dot(rotatedAxisY(row.rotation), Vec3{0, 0, 1});
        const Vec3 shift = l.hmdOf(h) - l.hmdOf(measured);
        expectNear(shift, rotatedAxisY(Vec3{0, 0, 45}) * (row.neckHeight * roll), 1e-3f);
    }
}

TEST(HeadLevelling, NothingChangesWithoutACalibration) {
    LevelRig l;
    l.est.calibration.state.armsDownLevel = 0.3f;
    const DeviceRecord h = l.level(Vec3{1, 2, 3}, Vec3{30, 20, 10});
    EXPECT_EQ(h.position, (Vec3{1, 2, 3}));
    EXPECT_EQ(h.rotation, (Vec3{30, 20, 10}));
}

// --- A T-pose through whole frames ------------------------------------------------------------------

TEST(CalibrationFrames, ATPoseWithControllersStartsCapturesTheFloorAndEndsWithTheArms) {
    test::EstimatorHarness h;
    h.defaults();
    h.setFloat("User Height", 175.0f);
    h.setString("Calibration Style", kTPoseStyle);
    h.setFloat("Calibration Activation Time", 1.0f);
    BodyEstimator& est = *h.est;
    // The headset is 165 cm up, and the eye height of a 175 cm user is 163.625, so a small floor
    // offset of 1.375 is there to be captured.
    DeviceRecord hmd = test::headset(Vec3{0, 0, 165});
    DeviceRecord left =
        test::device("CTRL-L", 1, DeviceControllerLeft, Vec3{0, -80, 140}, test::leftControllerOutward());
    DeviceRecord right =
        test::device("CTRL-R", 2, DeviceControllerRight, Vec3{0, 80, 140}, test::rightControllerOutward());
    // Saved binds and locked device settings, so that only the calibration's end marks the device list.
    for (const auto& [serial, role] :
         {std::pair<const char*, int32_t>{"HMD-1", RoleHead}, {"CTRL-L", RoleLeftHand}, {"CTRL-R", RoleRightHand}}) {
        est.savedBinds[serial] = SavedBind{role, Pose6{}};
        DeviceSettings settings;
        settings.role = role;
        settings.lockRole = true;
        est.deviceSettings[serial] = settings;
    }
    // The devices are captured by reference and handed over afresh for each frame, so moving left
    // and right later in the test takes effect on the next call.
    const auto frame = [&] {
        est.inputDevices = {hmd, left, right};
        est.update(kDt);
    };
    int started = -1;
    for (int i = 0; i < 240 && started < 0; ++i) {
        frame();
        // Keeps the number of the frame that started the calibration; the loop ends there, so the
        // checks below see the state right after the start.
        if (est.calibrating) started = i;
    }
    ASSERT_GE(started, 0);
    // 0.6 s of hold, counted from the first frame whose fused hands and eye height show the pose.
    EXPECT_NEAR(static_cast<float>(started) * kDt, 0.6f, 0.05f);
    EXPECT_TRUE(est.armsRaised);
    EXPECT_TRUE(est.recomputeBinds);
    EXPECT_EQ(est.calibrationStateName(), "CALIBRATING_TPOSE");
    expectNear(est.savedFloorOffset, 165.0f - 175.0f * 0.935f, 1e-3f);
    // The next frames stand on the captured floor: the eyes at the eye height.
    for (int i = 0; i < 10; ++i) frame();
    // The captured offset becomes the output offset on a later frame, not on the one that captures
    // it, which is why some frames run in between.
    expectNear(est.outputHeightOffset, est.savedFloorOffset, 1e-5f);
    EXPECT_TRUE(est.calibrating);
    // Arms down: the calibration ends, and the next frame marks the device list as changed.
    left.position = Vec3{0, -25, 90};
    // The hands now hang 25 cm to the side and 75 cm below the headset, a downward share of about
    // 75 / 79 = 0.95, well past the 0.8 that ends the calibration.
    right.position = Vec3{0, 25, 90};
    frame();
    EXPECT_FALSE(est.calibrating);
    EXPECT_FALSE(est.armsRaised);
    EXPECT_FALSE(est.recomputeBinds);
    // The change of the raised flag is noticed one frame after it happens, so the list is not yet
    // marked on the ending frame. The saved binds and locked settings keep other causes from
    // marking it earlier.
    EXPECT_FALSE(est.devicesChanged);
    frame();
    EXPECT_TRUE(est.devicesChanged);
    EXPECT_EQ(est.calibrationStateName(), "");
}

}  // namespace
}  // namespace quorvelin
