// A whole pose calibration through the frame at 120 Hz with the settings table's defaults, on a fixture
// body: a user of 175 cm stated height with a headset, two controllers and two free trackers (no saved
// bind, no device settings, so unlocked), one on the belt and one on the left foot. The T-pose held for
// the activation time starts the calibration; the trackers bind to the hips and the left foot, their
// offsets are measured against the estimated body so that the proxies sit on it afterwards; the floor is
// captured once from the headset's height and the eye height; the alignments follow the adjustments or
// the manual modes and fade to the rest stance as the arms come down; the calibration ends with the
// arms. "Calibration Mode" 0 during a calibration ends it, and every solver leaves its T-pose branch.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;
using test::expectNear;

constexpr float kYaw = 40.0f;
constexpr float kHmdHeight = 170.0f;  // cm above the SteamVR floor, standing
constexpr float kStatedHeight = 175.0f;
const Vec3 kHmd{30.0f, -20.0f, kHmdHeight};

const Vec3 kForward = rotatedAxisX(Vec3{0.0f, 0.0f, kYaw});

// The fixture user, standing with the arms hanging; the two trackers lie on the estimated body: the
// belt tracker 5 cm in front of the hips, the foot tracker on the laces of the left foot.
struct CalibrationBody {
    BodyMotion m;
    size_t belt = 0;
    size_t foot = 0;

    CalibrationBody() {
        m.set("User Height", kStatedHeight);
        m.addHeadset(kHmd, Vec3{0.0f, 0.0f, kYaw});
        m.addController(0, Vec3{});
        m.addController(1, Vec3{});
        m.lowerArms(kYaw);
        belt = addFreeTracker("TRK-BELT");
        foot = addFreeTracker("TRK-FOOT");
        m.steps(240);
        // On the body the estimator shows, facing the user's way.
        m.device(belt).position = m.joint(JointHips).position + kForward * 5.0f;
        m.device(belt).rotation = Vec3{0.0f, 0.0f, kYaw};
        m.device(foot).position = m.joint(JointFootL).position + kForward * 4.0f + Vec3{0.0f, 0.0f, 6.0f};
        m.device(foot).rotation = Vec3{0.0f, -20.0f, kYaw};
        m.steps(60);
    }

    size_t addFreeTracker(const std::string& serial) {
        m.add(serial, DeviceOther, Vec3{}, Vec3{});
        return m.devices.size() - 1;
    }

    BodyEstimator& est() { return *m.est; }
    const SavedBind& bind(size_t device) { return m.est->savedBinds.at(m.devices[device].name); }
    const std::string& target(int slot) { return m.est->solverSlots[static_cast<size_t>(slot)].target(); }
};

TEST(PoseCalibrationBody, BindsTheFreeTrackersMeasuresThemOnTheBodyCapturesTheFloorOnceAndEndsWithTheArms) {
    CalibrationBody b;
    BodyEstimator& est = b.est();
    EXPECT_EQ(b.bind(b.belt).role, RoleUnbound);
    EXPECT_EQ(b.bind(b.foot).role, RoleUnbound);
    EXPECT_EQ(b.target(SlotHips), "Chest");
    EXPECT_EQ(est.savedFloorOffset, 0.0f);

    // The T-pose must hold "Calibration Activation Time" (1 s) less 0.4 s.
    b.m.holdTPose(kYaw);
    int held = 0;
    for (; held < 360 && !est.calibrating; ++held) b.m.step();
    ASSERT_TRUE(est.calibrating);
    EXPECT_NEAR(static_cast<float>(held) / 120.0f, 0.6f, 0.05f);
    EXPECT_TRUE(est.armsRaised);
    EXPECT_EQ(est.calibrationStateName(), "CALIBRATING_TPOSE");

    // The floor, on the first calibrating frame: the headset's height less the stated eye height.
    const float captured = kHmdHeight - kStatedHeight * 0.935f;
    expectNear(est.savedFloorOffset, captured, 1e-3f);
    expectNear(est.debugValues.at("hmd_to_origin_z"), kHmdHeight, 1e-3f);

    // While the arms stay up: the trackers are bound to the parts they sit on, every solver is in its
    // calibration configuration (the chest, shoulders, elbows and knees forced to their own, which then
    // run as usual), and once it has taken the T-pose (calibration configurations switch at once) the
    // body holds still in the room. The user straightens up by 2 cm meanwhile: the floor is not
    // captured again.
    const auto inRoom = [&](int j) { return b.m.joint(j).position + Vec3{0.0f, 0.0f, est.outputHeightOffset}; };
    JointSet last = est.published;
    for (DeviceRecord& r : last) r.position.z += est.outputHeightOffset;
    for (int i = 0; i < 60; ++i) {
        b.m.device(0).position.z = kHmdHeight + 2.0f * static_cast<float>(i) / 60.0f;
        b.m.step();
        SCOPED_TRACE(i);
        ASSERT_TRUE(est.calibrating);
        EXPECT_EQ(b.bind(b.belt).role, RoleHips);
        EXPECT_EQ(b.bind(b.foot).role, RoleLeftFoot);
        expectNear(est.savedFloorOffset, captured, 1e-3f);
        for (int slot : {SlotHips, SlotFootL, SlotFootR, SlotHandL, SlotHandR}) {
            EXPECT_EQ(b.target(slot), "CALIBRATING_TPOSE") << slot;
        }
        EXPECT_EQ(b.target(SlotChest), "NeckAtlas");
        EXPECT_EQ(b.target(SlotShoulderL), "Chest | Hand");
        EXPECT_EQ(b.target(SlotElbowL), "Shoulder | Hand");
        EXPECT_EQ(b.target(SlotElbowR), "Shoulder | Hand");
        EXPECT_EQ(b.target(SlotKneeL), "Hip | Foot");
        for (int j = 0; j <= JointFootR; ++j) {
            if (i >= 3) {
                EXPECT_LT(Vec3::distance(inRoom(j), last[static_cast<size_t>(j)].position), 0.5f) << j;
            }
            last[static_cast<size_t>(j)].position = inRoom(j);
        }
    }
    // The T-pose stance: the feet apart by the stance alignment (the hip width with no adjustment).
    EXPECT_NEAR(est.calibration.state.stanceAlignment, est.proportions.hipWidth, 1e-3f);
    EXPECT_NEAR(horizontalDistance(b.m.joint(JointFootL).position, b.m.joint(JointFootR).position),
                est.calibration.state.stanceAlignment, 0.01f);
    const Pose6 calibratedHips = b.m.joint(JointHips).pose();
    const Pose6 calibratedFoot = b.m.joint(JointFootL).pose();

    // Arms down: the calibration ends on that frame, the alignments are at rest (feet together).
    b.m.lowerArms(kYaw);
    b.m.step();
    EXPECT_FALSE(est.calibrating);
    EXPECT_FALSE(est.armsRaised);
    EXPECT_FALSE(est.recomputeBinds);
    EXPECT_EQ(est.calibration.state.stanceAlignment, 8.0f);
    EXPECT_EQ(est.calibration.state.depthAlignment, 0.0f);
    EXPECT_EQ(est.calibration.state.rotationAlignment, 0.0f);
    expectNear(est.savedFloorOffset, captured, 1e-3f);
    const Pose6 beltOffset = b.bind(b.belt).offset;

    // Afterwards the two proxies come from their trackers and sit where the calibrated body had them.
    b.m.steps(120);
    EXPECT_EQ(b.target(SlotHips), "Hips 6DOF");
    EXPECT_EQ(b.target(SlotFootL), "Foot 6DOF");
    EXPECT_EQ(b.target(SlotFootR), "Hip");
    expectNear(b.m.joint(JointHips).position, calibratedHips.position, 0.05f);
    test::expectSameRotation(b.m.joint(JointHips).rotation, calibratedHips.rotation, 1e-3f);
    EXPECT_LT(horizontalDistance(b.m.joint(JointFootL).position, calibratedFoot.position), 0.05f);
    EXPECT_LT(b.m.joint(JointFootL).position.z, 3.0f);
    // The offsets stay as measured, and the hips follow the belt tracker: the user steps 20 cm forward.
    for (int i = 0; i < 60; ++i) {
        for (size_t d : {size_t{0}, size_t{1}, size_t{2}, b.belt, b.foot}) {
            b.m.device(d).position += kForward * (20.0f / 60.0f);
        }
        b.m.step();
    }
    b.m.steps(30);
    EXPECT_EQ(b.bind(b.belt).offset, beltOffset);
    expectNear(b.m.joint(JointHips).position, calibratedHips.position + kForward * 20.0f, 0.05f);
}

// The alignments of a calibration with the arms raised, with and without the manual modes, and their
// rest values once the arms are down.
TEST(PoseCalibrationBody, AlignmentsFollowTheAdjustmentsOrTheManualModesAndRestWithTheArms) {
    for (const bool manual : {false, true}) {
        SCOPED_TRACE(manual);
        CalibrationBody b;
        BodyEstimator& est = b.est();
        b.m.set("Manual Stance Alignment", manual);
        b.m.set("Manual Depth Alignment", manual);
        b.m.set("Manual Rotation Alignment", manual);
        b.m.holdTPose(kYaw);
        ASSERT_TRUE(b.m.holdUntilCalibrating());
        b.m.steps(240);  // the manual values settle
        ASSERT_TRUE(est.calibrating);
        const float hipWidth = est.proportions.hipWidth;
        if (!manual) {
            EXPECT_NEAR(est.calibration.state.stanceAlignment, hipWidth, 1e-3f);
            EXPECT_EQ(est.calibration.state.depthAlignment, 0.0f);
            EXPECT_EQ(est.calibration.state.rotationAlignment, 0.0f);
        } else {
            // The hands spread as at the start: three hip widths. Depth: how far the hands' midpoint lies
            // in front of the head. Rotation: from how far the controllers point backward.
            EXPECT_NEAR(est.calibration.state.stanceAlignment, 3.0f * hipWidth, 0.05f);
            const DeviceRecord& head = est.fromDevices[RoleHead];
            const DeviceRecord& left = est.fromDevices[RoleLeftHand];
            const DeviceRecord& right = est.fromDevices[RoleRightHand];
            const Vec3 heading = test::axis(test::rotationMatrix(Vec3{0, 0, head.rotation.z}), 0);
            EXPECT_NEAR(est.calibration.state.depthAlignment,
                        dot(midpoint(left.position, right.position) - head.position, heading), 0.05f);
            const float back = -0.5f * (dot(test::axis(test::rotationMatrix(left.rotation), 0), heading) +
                                        dot(test::axis(test::rotationMatrix(right.rotation), 0), heading));
            EXPECT_NEAR(est.calibration.state.rotationAlignment, back * 90.0f + 35.0f, 0.1f);
        }
        // The feet take the stance and the turn of the alignments.
        const float w[2] = {-1.0f, 1.0f};
        for (int side = 0; side < 2; ++side) {
            const float hipYaw =
                (side == 0 ? est.hips.state.hipPoints.left : est.hips.state.hipPoints.right).rotation.z;
            const float footYaw = test::headingOf(b.m.joint(side == 0 ? JointFootL : JointFootR).rotation);
            EXPECT_LT(test::headingGap(footYaw, hipYaw + w[side] * est.calibration.state.rotationAlignment), 0.05f)
                << side;
        }
        EXPECT_NEAR(horizontalDistance(b.m.joint(JointFootL).position, b.m.joint(JointFootR).position),
                    est.calibration.state.stanceAlignment, 0.01f);
        b.m.lowerArms(kYaw);
        b.m.step();
        ASSERT_FALSE(est.calibrating);
        EXPECT_EQ(est.calibration.state.stanceAlignment, 8.0f);
        EXPECT_EQ(est.calibration.state.depthAlignment, 0.0f);
        EXPECT_EQ(est.calibration.state.rotationAlignment, 0.0f);
    }
}

TEST(PoseCalibrationBody, CalibrationModeZeroEndsItAndEverySolverLeavesItsTPoseBranch) {
    CalibrationBody b;
    BodyEstimator& est = b.est();
    b.m.holdTPose(kYaw);
    ASSERT_TRUE(b.m.holdUntilCalibrating());
    b.m.steps(30);
    ASSERT_EQ(b.bind(b.belt).role, RoleHips);

    b.m.set("Calibration Mode", int32_t{0});
    b.m.step();
    EXPECT_FALSE(est.calibrating);
    EXPECT_FALSE(est.armsRaised);
    EXPECT_FALSE(est.recomputeBinds);
    EXPECT_EQ(est.calibrationStateName(), "");
    // The slots switch on the second frame that asks for the configuration of the devices.
    b.m.step();
    const struct {
        int slot;
        const char* configuration;
    } slots[] = {
        {SlotHips, "Hips 6DOF"},         {SlotChest, "NeckAtlas"},
        {SlotFootL, "Foot 6DOF"},        {SlotFootR, "Hip"},
        {SlotHandL, "Hand 6DOF"},        {SlotHandR, "Hand 6DOF"},
        {SlotShoulderL, "Chest | Hand"}, {SlotShoulderR, "Chest | Hand"},
        {SlotElbowL, "Shoulder | Hand"}, {SlotElbowR, "Shoulder | Hand"},
        {SlotKneeL, "Hip | Foot"},       {SlotKneeR, "Hip | Foot"},
    };
    for (const auto& s : slots) EXPECT_EQ(b.target(s.slot), s.configuration) << s.slot;
    // The arms still raised: nothing is bound or measured any more, and the proxies use what the
    // calibration left. The belt tracker is pushed 10 cm to the side, the foot tracker goes near the
    // right foot.
    const SavedBind belt = b.bind(b.belt);
    const SavedBind foot = b.bind(b.foot);
    const Vec3 side = rotatedAxisY(Vec3{0.0f, 0.0f, kYaw});
    const Vec3 hipsBefore = b.m.joint(JointHips).position;
    b.m.device(b.belt).position += side * 10.0f;
    b.m.device(b.foot).position = b.m.joint(JointFootR).position + Vec3{0.0f, 0.0f, 6.0f};
    b.m.steps(120);
    EXPECT_FALSE(est.calibrating);
    EXPECT_EQ(b.bind(b.belt).role, belt.role);
    EXPECT_EQ(b.bind(b.belt).offset, belt.offset);
    EXPECT_EQ(b.bind(b.foot).role, foot.role);
    EXPECT_EQ(b.bind(b.foot).offset, foot.offset);
    expectNear(b.m.joint(JointHips).position, hipsBefore + side * 10.0f, 0.05f);
}

}  // namespace
}  // namespace quorvelin
