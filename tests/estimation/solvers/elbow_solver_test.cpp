// Elbows: the eight configurations by the arm trackers, the rotation, role, tracking type and status by
// "Elbow Rotation Represents", the roll estimate without arm trackers (continuous across +-180,
// filtered, drawn to the shoulder while the hand rests) and the calibration's elbow.
#include "estimation/solvers/elbow_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "estimation/solvers/limb_configurations.h"
#include "estimation/solvers/two_bone_ik.h"
#include "tests/support/limb_checks.h"
#include "tests/support/limb_rig.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::bendDirection;
using test::expectNear;
using test::expectSameRotation;
using test::isFinite;
using test::LimbRig;
using test::TrackerState;

constexpr float kRadToDeg = 57.2957795f;

TEST(ElbowConfig, TheArmTrackersDecideInTheirOrder) {
    using namespace test::trackers;
    constexpr TrackerState sixLost{Tracking6Dof, StatusDegraded};
    const test::LimbChooserRow rows[] = {
        {six, six, "", "UpperArm 6DOF | Forearm 6DOF"},
        {six, pos, "", "Hand | UpperArm 6DOF"},  // a 6DOF upper arm wins over any forearm
        {six, none, "", "Hand | UpperArm 6DOF"},
        {none, six, "", "Shoulder | Forearm 6DOF"},
        {pos, six, "", "Shoulder | Forearm 6DOF"},
        {pos, pos, "", "Shoulder | Hand | Forearm Position"},
        {rot, pos, "", "Shoulder | Hand | Forearm Position"},
        {pos, rot, "", "Shoulder | Hand | UpperArm Position"},  // position before rotation, then forearm
        {pos, none, "", "Shoulder | Hand | UpperArm Position"},
        {rot, rot, "", "Shoulder | Hand | Forearm Rotation"},
        {none, rot, "", "Shoulder | Hand | Forearm Rotation"},
        {rot, none, "", "Shoulder | Hand | UpperArm Rotation"},
        {none, none, "", "Shoulder | Hand"},
        {sixLost, sixLost, "", "Shoulder | Hand"},  // untracked trackers count as none
        {sixLost, rot, "", "Shoulder | Hand | Forearm Rotation"},
        {six, six, "CALIBRATING_TPOSE", "CALIBRATING_TPOSE"},
        {none, none, "CALIBRATING_REACH", "CALIBRATING_REACH"},
    };
    test::checkLimbChooser({chooseElbowConfig,
                            {RoleLeftUpperArm, RoleRightUpperArm},
                            {RoleLeftForearm, RoleRightForearm},
                            "ELBOW",
                            "Shoulder | Hand"},
                           rows);
}

TEST(LimbTracking, BothTrackersPresentFollowTheRepresentedBoneOtherwiseTheBetterOfTheTwo) {
    const struct {
        TrackerState upper;
        TrackerState lower;
        LimbBone represents;
        TrackerState expected;
    } rows[] = {
        {{Tracking6Dof, StatusDegraded},
         {TrackingRotationOnly, StatusTracked},
         LimbBone::Upper,
         {Tracking6Dof, StatusDegraded}},
        {{Tracking6Dof, StatusDegraded},
         {TrackingRotationOnly, StatusTracked},
         LimbBone::Lower,
         {TrackingRotationOnly, StatusTracked}},
        {{Tracking6Dof, StatusDegraded},
         {TrackingRotationOnly, StatusTracked},
         LimbBone::Neither,
         {1, 2}},  // unchanged
        {{Tracking6Dof, StatusFallback},
         {TrackingVirtual, StatusLost},
         LimbBone::Upper,
         {Tracking6Dof, StatusFallback}},
        {{TrackingVirtual, StatusLost},
         {TrackingPositionOnly, StatusDegraded},
         LimbBone::Upper,
         {TrackingPositionOnly, StatusDegraded}},
        {{TrackingVirtual, StatusLost},
         {TrackingVirtual, StatusLost},
         LimbBone::Neither,
         {TrackingVirtual, StatusLost}},
    };
    for (const auto& row : rows) {
        DeviceRecord upper, lower, current;
        upper.trackingType = row.upper.type;
        upper.status = row.upper.status;
        lower.trackingType = row.lower.type;
        lower.status = row.lower.status;
        current.trackingType = 1;
        current.status = 2;
        reportLimbTracking(current, upper, lower, row.represents);
        EXPECT_EQ(current.trackingType, row.expected.type);
        EXPECT_EQ(current.status, row.expected.status);
    }
}

// The left arm of the rig: the hand 40 cm below and in front of the shoulder, the hand's controller
// facing forward.
struct ArmFixture {
    LimbRig rig;
    Vec3 shoulder;
    Vec3 hand;
    Vec3 handRotation{0, -30, 0};
    explicit ArmFixture(const char* represents = "Upper Arm") {
        rig.h.setString("Elbow Rotation Represents", represents);
        rig.device(RoleLeftHand, Vec3{20, -22, 112}, handRotation);
        rig.device(RoleRightHand, Vec3{20, 22, 112}, Vec3{0, -30, 0});
        rig.solveLimbs();
        shoulder = rig.joint(JointShoulderL).position;
        hand = rig.joint(JointHandL).position;
    }
    DeviceRecord& upperArm(const Vec3& p, const Vec3& r, int32_t type = Tracking6Dof) {
        return rig.device(RoleLeftUpperArm, p, r, type);
    }
    DeviceRecord& forearm(const Vec3& p, const Vec3& r, int32_t type = Tracking6Dof) {
        return rig.device(RoleLeftForearm, p, r, type);
    }
    const DeviceRecord& elbow() const { return rig.joint(JointElbowL); }
    // The new configuration becomes the target on its second request; the third frame is steady.
    void solve() {
        for (int i = 0; i < 3; ++i) rig.solveLimbs();
    }
};

// The hand of the left arm pointing along the arm, twisted about it by `twist` degrees.
Vec3 twistedHand(const Vec3& shoulder, const Vec3& hand, float twist) {
    return combineRotations(Vec3{twist, 0, 0}, lookRotationTurned(directionTo(shoulder, hand), Vec3{0, 0, 1}));
}

TEST(Elbows, TwoSixDofTrackersGiveTheirMidpointAndTheRepresentedRotation) {
    const struct {
        const char* represents;
        int rotationOf;  // 0 upper arm, 1 forearm, -1 last frame's
        int32_t role;
    } rows[] = {{"Upper Arm", 0, RoleLeftUpperArm}, {"Forearm", 1, RoleLeftForearm}, {"Elbow", -1, -7}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.represents);
        ArmFixture f(row.represents);
        f.upperArm(Vec3{0, -20, 130}, Vec3{0, 60, 10});
        f.forearm(Vec3{10, -20, 120}, Vec3{0, -20, -10});
        f.solve();
        f.rig.est.working[JointElbowL].rotation = Vec3{1, 2, 3};
        f.rig.est.working[JointElbowL].role = -7;
        f.rig.est.working[JointElbowL].trackingType = 1;
        f.rig.solveLimbs();
        EXPECT_EQ(f.rig.target(SlotElbowL), "UpperArm 6DOF | Forearm 6DOF");
        expectNear(f.elbow().position, Vec3{5, -20, 125}, 1e-4f);
        const Vec3 expected = row.rotationOf == 0   ? Vec3{0, 60, 10}
                              : row.rotationOf == 1 ? Vec3{0, -20, -10}
                                                    : Vec3{1, 2, 3};
        EXPECT_EQ(f.elbow().rotation, expected);
        EXPECT_EQ(f.elbow().role, row.role);
        // Both trackers present and neither bone named: last frame's tracking type stays.
        EXPECT_EQ(f.elbow().trackingType, row.rotationOf < 0 ? 1 : Tracking6Dof);
    }
}

TEST(Elbows, ASixDofTrackerOnOneBoneIsUsedAsItIsTheOtherBonePointedAtItsJoint) {
    for (const char* represents : {"Upper Arm", "Forearm"}) {
        SCOPED_TRACE(represents);
        const bool upper = std::string(represents) == "Upper Arm";
        // Forearm tracker alone: the elbow is the tracker; "Upper Arm" points its z axis at the shoulder.
        {
            ArmFixture f(represents);
            const DeviceRecord& forearm = f.forearm(Vec3{6, -20, 122}, Vec3{0, 40, 5});
            f.solve();
            EXPECT_EQ(f.rig.target(SlotElbowL), "Shoulder | Forearm 6DOF");
            EXPECT_EQ(f.elbow().position, forearm.position);
            if (upper) {
                expectNear(rotatedAxisZ(f.elbow().rotation), directionTo(f.elbow().position, f.shoulder), 1e-4f);
                EXPECT_GT(dot(rotatedAxisY(f.elbow().rotation), rotatedAxisY(forearm.rotation)), 0.9f);
            } else {
                EXPECT_EQ(f.elbow().rotation, forearm.rotation);
            }
            EXPECT_EQ(f.elbow().role, upper ? RoleLeftUpperArm : RoleLeftForearm);
            EXPECT_EQ(f.elbow().trackingType, Tracking6Dof);
        }
        // Upper-arm tracker alone: "Forearm" points the z axis at the hand.
        {
            ArmFixture f(represents);
            const DeviceRecord& upperArm = f.upperArm(Vec3{4, -20, 124}, Vec3{0, 80, 0});
            f.solve();
            EXPECT_EQ(f.rig.target(SlotElbowL), "Hand | UpperArm 6DOF");
            EXPECT_EQ(f.elbow().position, upperArm.position);
            if (upper) {
                EXPECT_EQ(f.elbow().rotation, upperArm.rotation);
            } else {
                expectNear(rotatedAxisZ(f.elbow().rotation), directionTo(f.elbow().position, f.hand), 1e-4f);
            }
        }
    }
}

TEST(Elbows, APositionOnlyTrackerIsTurnedAlongTheUpperArm) {
    for (const bool forearmTracker : {true, false}) {
        SCOPED_TRACE(forearmTracker ? "forearm" : "upper arm");
        ArmFixture f;
        const Vec3 p{0, -20, 122};
        if (forearmTracker) {
            f.forearm(p, Vec3{0, 0, 77}, TrackingPositionOnly);
        } else {
            f.upperArm(p, Vec3{0, 0, 77}, TrackingPositionOnly);
        }
        f.solve();
        EXPECT_EQ(f.rig.target(SlotElbowL),
                  forearmTracker ? "Shoulder | Hand | Forearm Position" : "Shoulder | Hand | UpperArm Position");
        EXPECT_EQ(f.elbow().position, p);
        expectNear(rotatedAxisZ(f.elbow().rotation), directionTo(p, f.shoulder), 1e-4f);
        // A bent arm: the x axis points away from the hand, across the upper arm.
        EXPECT_GT(dot(rotatedAxisX(f.elbow().rotation), directionTo(f.hand, p)), 0.3f);
        EXPECT_EQ(f.elbow().trackingType, TrackingPositionOnly);
    }
}

TEST(Elbows, ARotationOnlyTrackerGivesTheIkItsPole) {
    for (const bool forearmTracker : {true, false}) {
        for (const float yaw : {0.0f, 180.0f}) {
            SCOPED_TRACE(testing::Message() << (forearmTracker ? "forearm" : "upper arm") << " yaw " << yaw);
            ArmFixture f("Forearm");
            const Vec3 trackerRotation{0, 0, yaw};
            if (forearmTracker) {
                f.forearm(Vec3{}, trackerRotation, TrackingRotationOnly);
            } else {
                f.upperArm(Vec3{}, trackerRotation, TrackingRotationOnly);
            }
            f.solve();
            const BodyProportions& p = f.rig.est.proportions;
            const Pose6 ik = elbowIk(f.shoulder, f.hand, trackerRotation, p.upperArmLength, p.forearmLength);
            expectNear(f.elbow().position, ik.position, 1e-4f);
            expectNear(Vec3::distance(f.elbow().position, f.shoulder), p.upperArmLength * 1.05f, 1e-3f);
            // Facing forward the elbow bends back; facing back, forward.
            const Vec3 lineMid = midpoint(f.shoulder, f.hand);
            EXPECT_EQ(f.elbow().position.x < lineMid.x, yaw == 0.0f);
            // "Forearm": the z axis along the forearm.
            expectNear(rotatedAxisZ(f.elbow().rotation), directionTo(f.elbow().position, f.hand), 1e-4f);
            EXPECT_EQ(f.elbow().trackingType, TrackingRotationOnly);
            EXPECT_EQ(f.elbow().role, RoleLeftForearm);
        }
    }
}

TEST(Elbows, WithoutArmTrackersTheElbowHangsBehindTheArmMirroredLeftAndRight) {
    ArmFixture f;
    const BodyProportions& p = f.rig.est.proportions;
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        const Vec3 shoulder = f.rig.joint(side == 0 ? JointShoulderL : JointShoulderR).position;
        const Vec3 hand = f.rig.joint(side == 0 ? JointHandL : JointHandR).position;
        const DeviceRecord& elbow = f.rig.joint(side == 0 ? JointElbowL : JointElbowR);
        EXPECT_EQ(f.rig.target(side == 0 ? SlotElbowL : SlotElbowR), "Shoulder | Hand");
        expectNear(Vec3::distance(elbow.position, shoulder), p.upperArmLength * 1.05f, 1e-3f);
        EXPECT_LT(elbow.position.x, midpoint(shoulder, hand).x - 5.0f);
        // "Upper Arm": z up the upper arm.
        expectNear(rotatedAxisZ(elbow.rotation), directionTo(elbow.position, shoulder), 1e-4f);
        EXPECT_EQ(elbow.role, side == 0 ? RoleLeftUpperArm : RoleRightUpperArm);
        // No tracker at all: the larger tracking type (0) and the better status (3) of the two records.
        EXPECT_EQ(elbow.trackingType, TrackingVirtual);
        EXPECT_EQ(elbow.status, StatusLost);
    }
    const Vec3 l = f.rig.joint(JointElbowL).position;
    const Vec3 r = f.rig.joint(JointElbowR).position;
    expectNear(l, Vec3{r.x, -r.y, r.z}, 1e-3f);
}

TEST(Elbows, TheRollCarriesOnAcrossPlusMinus180WithoutAJump) {
    // A whole turn of the hand about the arm: its measured roll wraps at +-180 on the way; the unwrapped
    // roll and the elbow move on in small steps (away from the fold back to 0 near 360).
    ArmFixture f;
    float lastOutput = 0.0f;
    Vec3 lastElbow;
    bool crossed = false;
    bool first = true;
    for (float twist = 0.0f; twist <= 360.0f; twist += 1.0f) {
        SCOPED_TRACE(twist);
        f.rig.est.fromDevices[RoleLeftHand].rotation = twistedHand(f.shoulder, f.hand, twist);
        const float lastRaw = f.rig.est.elbows.state().rollUnwrappers.left.lastRaw;
        f.rig.solveLimbs();
        const AngleUnwrapper& u = f.rig.est.elbows.state().rollUnwrappers.left;
        const Vec3 elbow = f.rig.joint(JointElbowL).position;
        ASSERT_TRUE(isFinite(elbow));
        if (!first && std::fabs(u.output) < 320.0f && std::fabs(lastOutput) < 320.0f) {
            if (std::fabs(u.lastRaw - lastRaw) > 300.0f) crossed = true;
            EXPECT_LT(std::fabs(u.output - lastOutput), 1.5f);
            EXPECT_LT(Vec3::distance(elbow, lastElbow), 0.8f);
        }
        first = false;
        lastOutput = u.output;
        lastElbow = elbow;
    }
    EXPECT_TRUE(crossed);
}

TEST(Elbows, TheRollFilterEasesAStepAndCalibrationBypassesIt) {
    for (const bool calibrating : {false, true}) {
        SCOPED_TRACE(calibrating);
        ArmFixture f;
        f.rig.est.calibrating = calibrating;  // no calibration style: the usual configurations
        f.rig.est.fromDevices[RoleLeftHand].rotation = twistedHand(f.shoulder, f.hand, 0.0f);
        for (int i = 0; i < 240; ++i) f.rig.solveLimbs();
        const Vec3 before = f.rig.joint(JointElbowL).position;
        f.rig.est.fromDevices[RoleLeftHand].rotation = twistedHand(f.shoulder, f.hand, 60.0f);
        f.rig.solveLimbs();
        const Vec3 firstStep = f.rig.joint(JointElbowL).position;
        for (int i = 0; i < 600; ++i) f.rig.solveLimbs();
        const Vec3 settled = f.rig.joint(JointElbowL).position;
        const float whole = Vec3::distance(before, settled);
        EXPECT_GT(whole, 3.0f);
        if (calibrating) {
            expectNear(firstStep, settled, 1e-4f);
            // And drawn a fifth of the way toward the shoulder.
            expectNear(Vec3::distance(settled, f.shoulder), f.rig.est.proportions.upperArmLength * 1.05f * 0.8f, 1e-3f);
        } else {
            EXPECT_LT(Vec3::distance(before, firstStep), 0.5f * whole);
            expectNear(Vec3::distance(settled, f.shoulder), f.rig.est.proportions.upperArmLength * 1.05f, 1e-3f);
        }
    }
}

TEST(Elbows, TheRollOffsetTurnsTheElbowAboutTheArm) {
    // First frame of a new filter: the angle passes through unfiltered.
    ArmFixture plain;
    LimbRig turnedRig;
    turnedRig.liveFloat("Elbow Roll Offset", 10.0f);
    turnedRig.device(RoleLeftHand, Vec3{20, -22, 112}, plain.handRotation);
    turnedRig.device(RoleRightHand, Vec3{20, 22, 112}, Vec3{0, -30, 0});
    turnedRig.solveLimbs();
    const Vec3 a = bendDirection(plain.shoulder, plain.hand, plain.elbow().position);
    const Vec3 b = bendDirection(plain.shoulder, plain.hand, turnedRig.joint(JointElbowL).position);
    expectNear(std::acos(dot(a, b)) * kRadToDeg, 10.0f, 0.05f);
}

TEST(Elbows, ARestingHandBlendsTheElbowTowardTheShouldersDirectionContinuously) {
    for (const float layFlat : {0.0f, 1.0f}) {
        SCOPED_TRACE(layFlat);
        ArmFixture f;
        f.rig.est.hips.state.layFlatValue = layFlat;
        f.rig.est.fromDevices[RoleLeftHand].rotation = twistedHand(f.shoulder, f.hand, 120.0f);
        for (int i = 0; i < 1200; ++i) f.rig.solveLimbs();  // the roll filter settles
        const Vec3 free = f.rig.joint(JointElbowL).position;
        Vec3 last = free;
        for (int i = 1; i <= 100; ++i) {
            f.rig.est.seat.state.pelvisYawEstimator.leftHandRest = static_cast<float>(i) / 100.0f;
            f.rig.solveLimbs();
            const Vec3 e = f.rig.joint(JointElbowL).position;
            EXPECT_LT(Vec3::distance(e, last), 0.5f) << i;
            last = e;
        }
        const BodyProportions& p = f.rig.est.proportions;
        if (layFlat == 0.0f) {
            // Fully resting: the shoulder's rotation tilted 15 degrees is the pole.
            const Vec3 pole = combineRotations(Vec3{15, 0, 0}, f.rig.joint(JointShoulderL).rotation);
            expectNear(last, elbowIk(f.shoulder, f.hand, pole, p.upperArmLength, p.forearmLength).position, 1e-3f);
            EXPECT_GT(Vec3::distance(last, free), 1.0f);
        } else {
            // Lying flat: the rest has no say.
            expectNear(last, free, 1e-3f);
        }
    }
}

TEST(Elbows, TheTPoseForcesTheEstimateAndDrawsTheElbowToTheShoulder) {
    ArmFixture f;
    f.rig.h.setString("Calibration Style", "VRChat (T-Pose)");
    f.rig.est.calibrating = true;
    f.upperArm(Vec3{0, -20, 130}, Vec3{});
    f.forearm(Vec3{10, -20, 120}, Vec3{});
    f.rig.solveLimbs();
    EXPECT_EQ(f.rig.target(SlotElbowL), "Shoulder | Hand");
    // The pull toward the shoulder has faded in fully within a second.
    for (int i = 0; i < 120; ++i) f.rig.solveLimbs();
    const Vec3 shoulder = f.rig.joint(JointShoulderL).position;
    expectNear(Vec3::distance(f.elbow().position, shoulder), f.rig.est.proportions.upperArmLength * 1.05f * 0.8f,
               1e-3f);
    // Both trackers present: "Upper Arm" reports the upper arm's type and status.
    EXPECT_EQ(f.elbow().trackingType, Tracking6Dof);
    EXPECT_EQ(f.elbow().status, StatusTracked);
}

// The calibration's pull of the elbow a fifth of the way toward the shoulder (about 4.6 cm here) fades
// in as the calibration starts and out as it ends, instead of jumping there and back in one frame.
// (A style without a calibration pose of its own keeps the hands where they are, so that the pull is all
// that moves; the roll filter, bypassed while calibrating, has settled on the still hand.)
TEST(Elbows, TheCalibrationsPullFadesInAndOut) {
    ArmFixture f;
    f.rig.h.setString("Calibration Style", "");
    for (int i = 0; i < 240; ++i) f.rig.solveLimbs();
    const float upper = f.rig.est.proportions.upperArmLength;
    const auto fromShoulder = [&] { return Vec3::distance(f.elbow().position, f.rig.joint(JointShoulderL).position); };
    for (const bool calibrating : {true, false}) {
        SCOPED_TRACE(calibrating ? "the calibration starts" : "the calibration ends");
        f.rig.est.calibrating = calibrating;
        Vec3 last = f.elbow().position;
        float largestStep = 0.0f;
        for (int i = 0; i < 120; ++i) {
            f.rig.solveLimbs();
            largestStep = maxOf(largestStep, Vec3::distance(f.elbow().position, last));
            last = f.elbow().position;
        }
        EXPECT_LT(largestStep, 0.5f);
        expectNear(fromShoulder(), upper * 1.05f * (calibrating ? 0.8f : 1.0f), 1e-3f);
    }
}

TEST(Elbows, WithoutPublishingTheElbowKeepsItsRecord) {
    ArmFixture f;
    f.rig.est.publishEnabled = false;
    f.rig.est.working[JointElbowL].position = Vec3{1, 2, 3};
    f.forearm(Vec3{10, -20, 120}, Vec3{}, TrackingPositionOnly);
    f.solve();
    EXPECT_EQ(f.elbow().position, (Vec3{1, 2, 3}));
    EXPECT_EQ(f.elbow().trackingType, TrackingPositionOnly);
    EXPECT_EQ(f.elbow().role, RoleLeftUpperArm);
}

TEST(Elbows, TheNanGuardClearsTheRollState) {
    ElbowState s;
    s.rollUnwrappers.left.offset = NAN;
    s.rollUnwrappers.right.lastRaw = NAN;
    s.rollFilters.left.lastOutput = NAN;
    s.rollFilters.right.derivative = NAN;
    s.calibrationPull.right = NAN;
    sanitize(s);
    EXPECT_EQ(s.rollUnwrappers.left.offset, 0.0f);
    EXPECT_EQ(s.rollUnwrappers.right.lastRaw, 0.0f);
    EXPECT_EQ(s.rollFilters.left.lastOutput, 0.0f);
    EXPECT_EQ(s.rollFilters.right.derivative, 0.0f);
    EXPECT_EQ(s.calibrationPull.right, 0.0f);
    EXPECT_EQ(s.rollUnwrappers.left.min, -360.0f);
    EXPECT_EQ(s.rollUnwrappers.left.max, 360.0f);
}

}  // namespace
}  // namespace quorvelin
