// Hands and shoulders: the hand from its controller (6DOF, position only), hanging at the side without
// one, the T-pose hand; the shoulder's shrug and swing with the hand, crossing the body, in every heading.
#include "estimation/solvers/hands_and_shoulders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/limb_checks.h"
#include "tests/support/limb_rig.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;
using test::LimbRig;

TEST(HandConfig, TheControllerDecides) {
    const struct {
        int32_t type;
        int32_t status;
        const char* calibration;
        const char* expected;
    } rows[] = {
        {Tracking6Dof, StatusTracked, "", "Hand 6DOF"},
        {TrackingPositionOnly, StatusTracked, "", "Hand Position"},
        {TrackingRotationOnly, StatusTracked, "", "Chest"},
        {TrackingVirtual, StatusTracked, "", "Chest"},
        {Tracking6Dof, StatusDegraded, "", "Chest"},
        {Tracking6Dof, StatusLost, "", "Chest"},
        {TrackingPositionOnly, StatusFallback, "", "Chest"},
        {Tracking6Dof, StatusTracked, "CALIBRATING_TPOSE", "CALIBRATING_TPOSE"},
        {TrackingVirtual, StatusLost, "CALIBRATING_REACH", "CALIBRATING_REACH"},
    };
    for (Side side : kSides) {
        for (const auto& row : rows) {
            SCOPED_TRACE(testing::Message() << (side == Side::Left ? "left" : "right") << " type " << row.type
                                            << " status " << row.status);
            RoleJoints joints;
            DeviceRecord& hand = joints[handRole(side)];
            hand.trackingType = row.type;
            hand.status = row.status;
            EXPECT_EQ(chooseHandConfig(joints, side, row.calibration), row.expected);
            // The other hand's controller does not count.
            EXPECT_EQ(chooseHandConfig(joints, otherSide(side), ""), "Chest");
            EXPECT_EQ(chooseShoulderConfig(joints, side, row.calibration),
                      row.calibration[0] != '\0' ? row.calibration : "Chest | Hand");
        }
    }
}

TEST(HandConfig, TheDebugTextShowsTheChosenConfigurations) {
    LimbRig rig;
    rig.device(RoleLeftHand, Vec3{30, -25, 110}, Vec3{}, TrackingPositionOnly);
    rig.device(RoleRightHand, Vec3{30, 25, 110}, Vec3{}, TrackingRotationOnly);
    rig.solveLimbs();
    const std::vector<std::string> lines = rig.est.debugConfigLines();
    EXPECT_TRUE(test::hasLine(lines, "HAND L: Hand Position"));
    EXPECT_TRUE(test::hasLine(lines, "HAND R: Chest"));
    EXPECT_TRUE(test::hasLine(lines, "SHOULDER L: Chest | Hand"));
    EXPECT_TRUE(test::hasLine(lines, "SHOULDER R: Chest | Hand"));
}

TEST(Hands, ATrackedControllerIsTheHand) {
    LimbRig rig;
    DeviceRecord& left = rig.device(RoleLeftHand, Vec3{30, -25, 110}, Vec3{10, -30, 20});
    left.velocity = Vec3{5, 0, 0};
    rig.device(RoleRightHand, Vec3{35, 20, 120}, Vec3{}, TrackingPositionOnly, StatusTracked);
    rig.solveLimbs();

    const DeviceRecord& l = rig.joint(JointHandL);
    EXPECT_EQ(l.position, (Vec3{30, -25, 110}));
    EXPECT_EQ(l.rotation, (Vec3{10, -30, 20}));
    EXPECT_EQ(l.velocity, (Vec3{5, 0, 0}));  // the controller's own velocity is kept
    EXPECT_EQ(l.role, RoleLeftHand);
    EXPECT_EQ(l.trackingType, Tracking6Dof);

    // Position only: the hand points away from the chest, its up axis toward the chest's.
    const DeviceRecord& r = rig.joint(JointHandR);
    const Vec3 chest = rig.joint(JointChest).position;
    EXPECT_EQ(r.position, (Vec3{35, 20, 120}));
    expectNear(rotatedAxisX(r.rotation), directionTo(chest, r.position), 1e-4f);
    EXPECT_NEAR(dot(rotatedAxisY(r.rotation), Vec3{0, 0, 1}), 0.0f, 1e-4f);
    EXPECT_GT(rotatedAxisZ(r.rotation).z, 0.5f);
    EXPECT_EQ(r.role, RoleRightHand);
    EXPECT_EQ(r.trackingType, TrackingPositionOnly);
}

TEST(Hands, WithoutAUsableControllerTheArmHangsFromLastFramesShoulder) {
    for (const int32_t status : {StatusTracked, StatusLost}) {
        LimbRig rig(30.0f);
        const int32_t type = status == StatusTracked ? TrackingRotationOnly : Tracking6Dof;
        rig.device(RoleLeftHand, Vec3{40, -30, 150}, Vec3{0, 0, 50}, type, status);
        rig.device(RoleRightHand, Vec3{40, 30, 150}, Vec3{0, 0, 50}, type, status);
        // Last frame's shoulders, about the neck point of the torso (hips at 95, neck 50 above).
        const Vec3 heading{0, 0, 30};
        const float half = rig.est.proportions.shoulderWidth * 0.5f;
        test::setSolved(rig.est, JointShoulderL, Vec3{0, 0, 145} - rotatedAxisY(heading) * half, heading);
        test::setSolved(rig.est, JointShoulderR, Vec3{0, 0, 145} + rotatedAxisY(heading) * half, heading);
        rig.solveLimbs();
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(testing::Message() << "status " << status << " side " << side);
            const float w = side == 0 ? -1.0f : 1.0f;
            const Vec3 shoulder = rig.est.published[side == 0 ? JointShoulderL : JointShoulderR].position;
            const DeviceRecord& hand = rig.joint(side == 0 ? JointHandL : JointHandR);
            EXPECT_EQ(rig.target(side == 0 ? SlotHandL : SlotHandR), "Chest");
            // One arm length toward the point beside the hips, three quarters of the shoulder width out.
            const Vec3 beside =
                Vec3{0, 0, 95} + rotatedAxisY(heading) * (w * rig.est.proportions.shoulderWidth * 0.75f);
            expectNear(Vec3::distance(shoulder, hand.position), rig.est.proportions.armLength, 1e-3f);
            expectNear(directionTo(shoulder, hand.position), directionTo(shoulder, beside), 1e-4f);
            // Pitched down from the shoulder's rotation: its x axis straight down.
            expectNear(rotatedAxisX(hand.rotation), Vec3{0, 0, -1}, 1e-4f);
            EXPECT_EQ(hand.trackingType, type);
            EXPECT_EQ(hand.status, status);
        }
    }
}

TEST(Hands, TheTPoseHandLiesOutSidewaysOrAlongALoweredController) {
    const struct {
        const char* what;
        Vec3 controller;       // left controller
        int32_t lastStatus;    // the hand's solved status of the last frame
        bool external;         // an external calibration runs
        bool alongController;  // the hand keeps its measured direction
    } rows[] = {
        {"level, tracked", Vec3{0, -80, 140}, StatusTracked, false, false},
        {"lowered, tracked", Vec3{20, -40, 90}, StatusTracked, false, true},
        {"lowered, not tracked last frame", Vec3{20, -40, 90}, StatusDegraded, false, false},
        {"lowered, external calibration", Vec3{20, -40, 90}, StatusTracked, true, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        LimbRig rig;
        rig.h.setString("Calibration Style", "VRChat (T-Pose)");
        rig.est.calibrating = !row.external;
        rig.est.externalCalibration = row.external;
        rig.device(RoleLeftHand, row.controller);
        rig.est.working[JointHandL].status = row.lastStatus;
        rig.solveLimbs();
        EXPECT_EQ(rig.target(SlotHandL), "CALIBRATING_TPOSE");

        const Vec3 neck = rig.est.seat.state.neckPose.position;
        const float half = rig.est.proportions.shoulderWidth * 0.5f;
        const Vec3 shoulder = neck + Vec3{0, -half, 0};
        const Vec3 dir = row.alongController ? directionTo(shoulder, row.controller) : Vec3{0, -1, 0};
        const DeviceRecord& hand = rig.joint(JointHandL);
        expectNear(hand.position, shoulder + dir * rig.est.proportions.armLength, 1e-3f);
        // x along the arm; the roll of 43 degrees about it (left side: +43 on the Euler x angle).
        expectNear(rotatedAxisX(hand.rotation), dir, 1e-4f);
        // Signed about the arm (right-handed): the left hand's up axis turned 43 degrees right side down.
        const Vec3 unrolledUp = rotatedAxisZ(lookRotationTurned(dir, Vec3{1, 0, 0}));
        const Vec3 up = rotatedAxisZ(hand.rotation);
        const Vec3 turn{unrolledUp.y * up.z - unrolledUp.z * up.y, unrolledUp.z * up.x - unrolledUp.x * up.z,
                        unrolledUp.x * up.y - unrolledUp.y * up.x};
        expectNear(std::atan2(dot(turn, dir), dot(unrolledUp, up)) * 57.29578f, -43.0f, 0.01f);
        // The shoulder is forced into its usual configuration.
        EXPECT_EQ(rig.target(SlotShoulderL), "Chest | Hand");
    }
}

// The hand placed at v (in units of 1.3 arm lengths, in the chest's frame at the neck point, y outward).
Vec3 handAt(const LimbRig& rig, int side, const Vec3& v) {
    const Pose6& neck = rig.est.seat.state.neckPose;
    const float w = side == 0 ? -1.0f : 1.0f;
    const float unit = 1.3f * rig.est.proportions.armLength;
    return neck.position + rotateVector(Vec3{v.x, v.y * w, v.z} * unit, neck.rotation);
}

TEST(Shoulders, ShrugAndSwingWithTheHand) {
    // Expected roll and yaw (degrees, before mirroring) from the blend of the near and far values.
    const struct {
        const char* what;
        Vec3 v;
        float roll;
        float yaw;
    } rows[] = {
        {"hand at the neck point", Vec3{0, 0, 0}, -14.0f, 16.0f},
        {"far above: shrug", Vec3{0, 0, 2}, -28.0f, 7.5f},
        {"far below: lowered", Vec3{0, 0, -2}, 10.0f, 7.5f},
        {"far in front: forward", Vec3{2, 0, 0}, -9.0f, -20.0f},
        {"far behind: back", Vec3{-2, 0, 0}, -9.0f, 35.0f},
        {"far out to the side", Vec3{0, 2, 0}, -9.0f, 7.5f},
    };
    for (const float yaw : {0.0f, 30.0f, -150.0f}) {
        for (const auto& row : rows) {
            for (int side = 0; side < 2; ++side) {
                SCOPED_TRACE(testing::Message() << row.what << ", heading " << yaw << ", side " << side);
                LimbRig rig(yaw);
                const float w = side == 0 ? -1.0f : 1.0f;
                rig.device(side == 0 ? RoleLeftHand : RoleRightHand, handAt(rig, side, row.v));
                rig.solveLimbs();
                const Pose6& neck = rig.est.seat.state.neckPose;
                const DeviceRecord& shoulder = rig.joint(side == 0 ? JointShoulderL : JointShoulderR);
                const Vec3 expected = combineRotations(Vec3{row.roll * w, 0, row.yaw * w}, neck.rotation);
                expectSameRotation(shoulder.rotation, expected, 2e-4f);
                const float half = rig.est.proportions.shoulderWidth * 0.5f;
                expectNear(shoulder.position, neck.position + rotatedAxisY(expected) * (half * w), 1e-3f);
                EXPECT_EQ(shoulder.trackingType, TrackingVirtual);
                EXPECT_EQ(shoulder.status, StatusTracked);
                EXPECT_EQ(shoulder.role, RoleUnbound);

                // As the user sees it: in the chest's frame a shrug raises the shoulder, a hand in front
                // brings it forward.
                const Vec3 local = inverseRotateVector(shoulder.position - neck.position, neck.rotation);
                if (row.roll < 0.0f) {
                    EXPECT_GT(local.z, 0.0f);
                }
                if (row.roll > 0.0f) {
                    EXPECT_LT(local.z, 0.0f);
                }
                if (row.yaw < 0.0f) {
                    EXPECT_GT(local.x, 0.0f);
                }
                if (row.yaw > 0.0f) {
                    EXPECT_LT(local.x, 0.0f);
                }
            }
        }
    }
}

TEST(Shoulders, ReachingAcrossTheBodyKeepsTheSideTheHandCameFrom) {
    LimbRig rig;
    auto swingOf = [&](const Vec3& v) {
        rig.device(RoleLeftHand, handAt(rig, 0, v));
        rig.solveLimbs();
        const Vec3 local =
            inverseRotateVector(rig.joint(JointShoulderL).position - rig.est.seat.state.neckPose.position,
                                rig.est.seat.state.neckPose.rotation);
        return local;
    };
    // From the front, across: the shoulder swings forward (yaw toward -60, mirrored).
    swingOf(Vec3{0.5f, 0.2f, 0});
    EXPECT_FALSE(rig.est.hands.state().crossBehind.left);
    const Vec3 acrossInFront = swingOf(Vec3{0.1f, -3, 0});
    expectSameRotation(rig.joint(JointShoulderL).rotation, combineRotations(Vec3{9, 0, 60}, Vec3{}), 2e-4f);
    EXPECT_GT(acrossInFront.x, 0.0f);

    // From behind, across and on to the front: the decision taken behind holds (yaw toward 90: back).
    swingOf(Vec3{-0.5f, 0.2f, 0});
    EXPECT_TRUE(rig.est.hands.state().crossBehind.left);
    const Vec3 acrossFromBehind = swingOf(Vec3{0.1f, -3, 0});
    EXPECT_TRUE(rig.est.hands.state().crossBehind.left);
    expectSameRotation(rig.joint(JointShoulderL).rotation, combineRotations(Vec3{9, 0, -90}, Vec3{}), 2e-4f);
    EXPECT_LT(acrossFromBehind.x, 0.0f);

    // Back on its own side the flag follows the hand again.
    swingOf(Vec3{0.5f, 0.5f, 0});
    EXPECT_FALSE(rig.est.hands.state().crossBehind.left);
}

}  // namespace
}  // namespace quorvelin
