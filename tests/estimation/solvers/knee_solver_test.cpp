// Knees: the eight configurations by the leg trackers, the rotation, role, tracking type and status by
// "Knee Rotation Represents" (and its "Shoulder" text), and the knee direction without leg trackers:
// in front of the leg, eased, rolled by the leg's sideways lean and by "Knee Roll Offset".
#include "estimation/solvers/knee_solver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "estimation/solvers/two_bone_ik.h"
#include "tests/support/limb_checks.h"
#include "tests/support/limb_rig.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::isFinite;
using test::LimbRig;
using test::TrackerState;

constexpr float kRadToDeg = 57.2957795f;

TEST(KneeConfig, TheLegTrackersDecideInTheirOrder) {
    using namespace test::trackers;
    constexpr TrackerState sixFallback{Tracking6Dof, StatusFallback};
    const test::LimbChooserRow rows[] = {
        {six, six, "", "Thigh 6DOF | Shin 6DOF"},
        {six, rot, "", "Foot | Thigh 6DOF"},
        {none, six, "", "Hip | Shin 6DOF"},
        {pos, six, "", "Hip | Shin 6DOF"},  // a 6DOF shin and a position-only thigh
        {pos, pos, "", "Hip | Foot | Shin Position"},
        {pos, rot, "", "Hip | Foot | Thigh Position"},
        {pos, none, "", "Hip | Foot | Thigh Position"},
        {rot, rot, "", "Hip | Foot | Shin Rotation"},
        {rot, none, "", "Hip | Foot | Thigh Rotation"},
        {none, none, "", "Hip | Foot"},
        {sixFallback, none, "", "Hip | Foot"},
        {six, six, "CALIBRATING_TPOSE", "CALIBRATING_TPOSE"},
    };
    test::checkLimbChooser(
        {chooseKneeConfig, {RoleLeftThigh, RoleRightThigh}, {RoleLeftShin, RoleRightShin}, "KNEE", "Hip | Foot"}, rows);
}

// The rig standing: hips at leg length above the floor, feet under the hip points. Optionally crouched
// by `crouch` cm.
struct LegFixture {
    LimbRig rig;
    explicit LegFixture(const char* represents = "Thigh", float crouch = 20.0f, float yawDeg = 0.0f) : rig(yawDeg) {
        rig.h.setString("Knee Rotation Represents", represents);
        rig.torso.hips.z = rig.est.proportions.legLength - crouch;
        test::placeTorso(rig.est, rig.torso);
        rig.solveLimbs();
    }
    const Pose6& hip(int side = 0) const {
        return side == 0 ? rig.est.hips.state.hipPoints.left : rig.est.hips.state.hipPoints.right;
    }
    const Pose6& ankle(int side = 0) const {
        return side == 0 ? rig.est.feet.state.anklePoints.left : rig.est.feet.state.anklePoints.right;
    }
    const DeviceRecord& knee(int side = 0) const { return rig.joint(side == 0 ? JointKneeL : JointKneeR); }
    DeviceRecord& thigh(const Vec3& p, const Vec3& r, int32_t type = Tracking6Dof) {
        return rig.device(RoleLeftThigh, p, r, type);
    }
    DeviceRecord& shin(const Vec3& p, const Vec3& r, int32_t type = Tracking6Dof) {
        return rig.device(RoleLeftShin, p, r, type);
    }
    void solve(int frames = 3) {
        for (int i = 0; i < frames; ++i) rig.solveLimbs();
    }
};

TEST(Knees, TwoSixDofTrackersGiveTheirMidpointWithTheThighsRotationTypeStatusAndRole) {
    const struct {
        const char* represents;
        int rotationOf;
        int32_t role;
        int32_t status;
    } rows[] = {{"Thigh", 0, RoleLeftThigh, StatusTracked},
                {"Shin", 1, RoleLeftShin, StatusDegraded},
                {"Knee", -1, -7, StatusLost}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.represents);
        LegFixture f(row.represents);
        f.thigh(Vec3{5, -10, 70}, Vec3{0, 80, 0});
        f.shin(Vec3{9, -10, 40}, Vec3{0, -85, 0});
        f.solve();
        // The shin falls back after the switch: the chooser still sees both for one more frame.
        f.rig.est.fromDevices[RoleLeftShin].status = StatusDegraded;
        f.rig.est.working[JointKneeL].rotation = Vec3{1, 2, 3};
        f.rig.est.working[JointKneeL].role = -7;
        f.rig.est.working[JointKneeL].status = StatusLost;
        f.rig.solveLimbs();
        EXPECT_EQ(f.rig.target(SlotKneeL), "Thigh 6DOF | Shin 6DOF");
        expectNear(f.knee().position, Vec3{7, -10, 55}, 1e-4f);
        const Vec3 expected = row.rotationOf == 0   ? Vec3{0, 80, 0}
                              : row.rotationOf == 1 ? Vec3{0, -85, 0}
                                                    : Vec3{1, 2, 3};
        EXPECT_EQ(f.knee().rotation, expected);
        EXPECT_EQ(f.knee().role, row.role);
        EXPECT_EQ(f.knee().status, row.status);
    }
}

TEST(Knees, ASixDofTrackerOnOneBoneIsUsedAsItIsTheOtherBonePointedAtItsJoint) {
    for (const char* represents : {"Thigh", "Shin"}) {
        SCOPED_TRACE(represents);
        const bool thigh = std::string(represents) == "Thigh";
        {
            LegFixture f(represents);
            const DeviceRecord& shin = f.shin(Vec3{10, -10, 45}, Vec3{0, -80, 5});
            f.solve();
            EXPECT_EQ(f.rig.target(SlotKneeL), "Hip | Shin 6DOF");
            EXPECT_EQ(f.knee().position, shin.position);
            if (thigh) {
                expectNear(rotatedAxisZ(f.knee().rotation), directionTo(f.knee().position, f.hip().position), 1e-4f);
                EXPECT_GT(dot(rotatedAxisY(f.knee().rotation), rotatedAxisY(shin.rotation)), 0.9f);
            } else {
                EXPECT_EQ(f.knee().rotation, shin.rotation);
            }
            EXPECT_EQ(f.knee().role, thigh ? RoleLeftThigh : RoleLeftShin);
        }
        {
            LegFixture f(represents);
            const DeviceRecord& thighTracker = f.thigh(Vec3{8, -10, 50}, Vec3{0, 70, 0});
            f.solve();
            EXPECT_EQ(f.rig.target(SlotKneeL), "Foot | Thigh 6DOF");
            EXPECT_EQ(f.knee().position, thighTracker.position);
            if (thigh) {
                EXPECT_EQ(f.knee().rotation, thighTracker.rotation);
            } else {
                expectNear(rotatedAxisZ(f.knee().rotation), directionTo(f.knee().position, f.ankle().position), 1e-4f);
            }
        }
    }
}

TEST(Knees, APositionOnlyTrackerIsTurnedAlongTheThigh) {
    for (const bool shinTracker : {true, false}) {
        SCOPED_TRACE(shinTracker ? "shin" : "thigh");
        LegFixture f;
        const Vec3 p{12, -10, 45};
        if (shinTracker) {
            f.shin(p, Vec3{0, 0, 123}, TrackingPositionOnly);
        } else {
            f.thigh(p, Vec3{0, 0, 123}, TrackingPositionOnly);
        }
        f.solve();
        EXPECT_EQ(f.rig.target(SlotKneeL), shinTracker ? "Hip | Foot | Shin Position" : "Hip | Foot | Thigh Position");
        EXPECT_EQ(f.knee().position, p);
        expectNear(rotatedAxisZ(f.knee().rotation), directionTo(p, f.hip().position), 1e-4f);
        // Bent at the knee: its x axis points forward, away from the foot.
        EXPECT_GT(rotatedAxisX(f.knee().rotation).x, 0.5f);
        EXPECT_EQ(f.knee().trackingType, TrackingPositionOnly);
    }
}

TEST(Knees, ARotationOnlyTrackerGivesTheIkItsPole) {
    for (const float yaw : {0.0f, 90.0f}) {
        SCOPED_TRACE(yaw);
        LegFixture f("Shin");
        f.shin(Vec3{}, Vec3{0, 0, yaw}, TrackingRotationOnly);
        f.solve();
        EXPECT_EQ(f.rig.target(SlotKneeL), "Hip | Foot | Shin Rotation");
        const BodyProportions& p = f.rig.est.proportions;
        const Pose6 ik = kneeIk(f.hip().position, f.ankle().position, Vec3{0, 0, yaw}, p.thighLength, p.shinLength);
        expectNear(f.knee().position, ik.position, 1e-4f);
        // The knee bends the way the shin tracker faces.
        const Vec3 off = f.knee().position - midpoint(f.hip().position, f.ankle().position);
        EXPECT_GT(dot(off, rotatedAxisX(Vec3{0, 0, yaw})), 5.0f);
        // "Shin": z along the shin toward the ankle point.
        expectNear(rotatedAxisZ(f.knee().rotation), directionTo(f.knee().position, f.ankle().position), 1e-4f);
        EXPECT_EQ(f.knee().role, RoleLeftShin);
    }
}

TEST(Knees, WithoutLegTrackersTheKneesPointTheWayTheFeetFace) {
    for (const float yaw : {0.0f, 90.0f, -135.0f}) {
        SCOPED_TRACE(yaw);
        LegFixture f("Thigh", 20.0f, yaw);
        f.solve(240);  // the pole has eased onto the feet
        const Vec3 forward = rotatedAxisX(Vec3{0, 0, yaw});
        const BodyProportions& p = f.rig.est.proportions;
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            EXPECT_EQ(f.rig.target(side == 0 ? SlotKneeL : SlotKneeR), "Hip | Foot");
            const Vec3 knee = f.knee(side).position;
            expectNear(Vec3::distance(knee, f.hip(side).position), p.thighLength * 1.05f, 1e-3f);
            const Vec3 off = knee - midpoint(f.hip(side).position, f.ankle(side).position);
            EXPECT_GT(dot(off, forward), 10.0f);
            EXPECT_LT(std::fabs(dot(off, rotatedAxisY(Vec3{0, 0, yaw}))), 0.5f);
            // "Thigh": z up the thigh, x forward.
            expectNear(rotatedAxisZ(f.knee(side).rotation), directionTo(knee, f.hip(side).position), 1e-4f);
            EXPECT_GT(dot(rotatedAxisX(f.knee(side).rotation), forward), 0.5f);
            EXPECT_EQ(f.knee(side).role, side == 0 ? RoleLeftThigh : RoleRightThigh);
            EXPECT_EQ(f.knee(side).status, StatusLost);
        }
    }
}

TEST(Knees, ThePoleEasesOverToATurnedFoot) {
    LegFixture f;
    f.solve(240);
    const Vec3 before = f.knee().position;
    // The left foot turns 90 degrees out: its ankle point's rotation with it.
    f.rig.est.feet.state.anklePoints.left.rotation = Vec3{0, 0, -90};
    f.rig.solveLimbs();
    const Vec3 firstFrame = f.knee().position;
    f.solve(240);
    const Vec3 settled = f.knee().position;
    const Vec3 hipToAnkle = midpoint(f.hip().position, f.ankle().position);
    const float whole = std::acos(dot(directionTo(hipToAnkle, before), directionTo(hipToAnkle, settled)));
    const float first = std::acos(dot(directionTo(hipToAnkle, before), directionTo(hipToAnkle, firstFrame)));
    // Three quarters of the foot's turn: a quarter of the way back toward the hip point's rotation.
    EXPECT_NEAR(whole * kRadToDeg, 67.5f, 0.5f);
    // A slerp by 25 / 120 of the remaining turn per frame.
    EXPECT_NEAR(first / whole, 25.0f / 120.0f, 0.05f);
}

// The knee's direction about the hip-to-ankle line.
Vec3 bendDirection(const Pose6& hip, const Pose6& ankle, const Vec3& knee) {
    return test::bendDirection(hip.position, ankle.position, knee);
}

TEST(Knees, TheRollOffsetTurnsTheKneesMirroredAndTheLeanOnlyOnAStretchedLeg) {
    for (const float crouch : {0.0f, 45.0f}) {  // stretched; bent to less than half the leg length
        SCOPED_TRACE(crouch);
        LegFixture plain("Thigh", crouch);
        LegFixture turned("Thigh", crouch);
        turned.rig.liveFloat("Knee Roll Offset", 10.0f);
        // Both feet a little outward: the legs lean in.
        for (LegFixture* f : {&plain, &turned}) {
            test::LimbTorso& t = f->rig.torso;
            const float half = f->rig.est.proportions.hipWidth * 0.5f + 8.0f;
            t.feetGiven = true;
            t.footLeft = Vec3{t.hips.x, t.hips.y - half, 0};
            t.footRight = Vec3{t.hips.x, t.hips.y + half, 0};
            test::placeTorso(f->rig.est, t);
            f->solve(480);
        }
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            ASSERT_TRUE(isFinite(turned.knee(side).position));
            const Vec3 a = bendDirection(plain.hip(side), plain.ankle(side), plain.knee(side).position);
            const Vec3 b = bendDirection(turned.hip(side), turned.ankle(side), turned.knee(side).position);
            EXPECT_GT(std::acos(dot(a, b)) * kRadToDeg, 3.0f);
        }
        // Left and right stay mirror images with the offset.
        const Vec3 l = turned.knee(0).position;
        const Vec3 r = turned.knee(1).position;
        expectNear(l, Vec3{r.x, -r.y, r.z}, 1e-3f);
        // The lean: without an offset a stretched leg's knees turn out of the straight-ahead plane, a
        // deeply bent leg's do not.
        const float sideways = bendDirection(plain.hip(0), plain.ankle(0), plain.knee(0).position).y;
        if (crouch == 0.0f) {
            EXPECT_GT(std::fabs(sideways), 0.05f);
        } else {
            EXPECT_LT(std::fabs(sideways), 1e-3f);
        }
    }
}

TEST(Knees, TheTPoseForcesTheEstimateWithoutDrawingTheKneeIn) {
    LegFixture f;
    f.rig.h.setString("Calibration Style", "VRChat (T-Pose)");
    f.rig.est.calibrating = true;
    f.thigh(Vec3{5, -10, 70}, Vec3{});
    f.solve(2);
    EXPECT_EQ(f.rig.target(SlotKneeL), "Hip | Foot");
    expectNear(Vec3::distance(f.knee().position, f.hip().position), f.rig.est.proportions.thighLength * 1.05f, 1e-3f);
}

// Knees tracked from the start have never estimated a pole. When a calibration first forces the estimate,
// the knees bend the way the feet face from its first frame, at any heading, instead of swinging round
// from the room's +x direction.
TEST(Knees, TheFirstEstimateAfterTrackedKneesBendsForwardAtOnce) {
    for (const float yaw : {0.0f, 135.0f, -90.0f}) {
        SCOPED_TRACE(yaw);
        // Where the estimate puts the knees, for the trackers (this rig has solved a frame without them).
        LegFixture f("Thigh", 20.0f, yaw);
        LimbRig tracked(yaw);
        tracked.torso = f.rig.torso;
        test::placeTorso(tracked.est, tracked.torso);
        tracked.h.setString("Calibration Style", "VRChat (T-Pose)");
        for (int side = 0; side < 2; ++side) {
            tracked.device(side == 0 ? RoleLeftThigh : RoleRightThigh, f.knee(side).position, f.knee(side).rotation);
        }
        for (int i = 0; i < 3; ++i) tracked.solveLimbs();
        ASSERT_NE(tracked.target(SlotKneeL), "Hip | Foot");

        tracked.est.calibrating = true;
        tracked.solveLimbs();
        tracked.solveLimbs();
        ASSERT_EQ(tracked.target(SlotKneeL), "Hip | Foot");
        const Vec3 forward = rotatedAxisX(Vec3{0, 0, yaw});
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            const Pose6& hip =
                side == 0 ? tracked.est.hips.state.hipPoints.left : tracked.est.hips.state.hipPoints.right;
            const Pose6& ankle =
                side == 0 ? tracked.est.feet.state.anklePoints.left : tracked.est.feet.state.anklePoints.right;
            const Vec3 knee = tracked.joint(side == 0 ? JointKneeL : JointKneeR).position;
            EXPECT_GT(dot(test::bendDirection(hip.position, ankle.position, knee), forward), 0.9f);
        }
    }
}

TEST(Knees, TheShoulderTextShowsTheShoulderEvenBeforePublishing) {
    for (const bool publishing : {true, false}) {
        SCOPED_TRACE(publishing);
        LegFixture f("Shoulder");
        f.rig.est.publishEnabled = publishing;
        f.rig.est.working[JointKneeL].role = -7;
        f.rig.device(RoleLeftHand, Vec3{30, -30, 130});
        f.solve();
        for (int side = 0; side < 2; ++side) {
            const DeviceRecord& shoulder = f.rig.joint(side == 0 ? JointShoulderL : JointShoulderR);
            EXPECT_EQ(f.knee(side).position, shoulder.position);
            expectNear(rotatedAxisZ(f.knee(side).rotation),
                       directionTo(shoulder.position, f.rig.est.seat.state.neckPose.position), 1e-4f);
        }
        EXPECT_EQ(f.knee(0).role, -7);
    }
}

TEST(Knees, ALegLengthOfZeroStillGivesAFiniteKnee) {
    // The proportions of a settings reload: every ratio reads 0, so the leg and its bones have no length.
    LegFixture f;
    LegFixture tiny;
    for (LegFixture* g : {&f, &tiny}) {
        BodyProportions& p = g->rig.est.proportions;
        const float len = g == &f ? 0.0f : 1e-4f;
        p.legLength = len;
        p.thighLength = len;
        p.shinLength = len;
        g->solve(10);
    }
    for (int side = 0; side < 2; ++side) {
        ASSERT_TRUE(isFinite(f.knee(side).position));
        ASSERT_TRUE(isFinite(f.knee(side).rotation));
        expectNear(f.knee(side).position, tiny.knee(side).position, 1e-2f);
        expectNear(f.knee(side).position, midpoint(f.hip(side).position, f.ankle(side).position), 1e-3f);
    }
    // Even with the hip point down at the ankle point: the leg line has no direction, the knee stays finite.
    f.rig.est.hips.state.hipPoints.left.position = f.rig.est.feet.state.anklePoints.left.position;
    f.solve(2);
    EXPECT_TRUE(isFinite(f.knee(0).position) && isFinite(f.knee(0).rotation));
    EXPECT_TRUE(isFinite(f.rig.est.knees.state().poleRotations.left));
}

TEST(Knees, TheNanGuardClearsThePoles) {
    KneeState s;
    s.poleRotations.left = Vec3{NAN, 1, 2};
    s.poleRotations.right = Vec3{3, NAN, NAN};
    sanitize(s);
    EXPECT_EQ(s.poleRotations.left, (Vec3{0, 1, 2}));
    EXPECT_EQ(s.poleRotations.right, (Vec3{3, 0, 0}));
}

}  // namespace
}  // namespace quorvelin
