// The chest solver: a chest device used as it is or in part, the chest placed
// from the neck between hips and head, and the T-pose calibration.
#include "estimation/solvers/chest_solver.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;
using test::expectNear;
using test::expectSameRotation;

// A user standing still facing yaw 30 with a chest device of the given device-settings tracking code
// (0 6DOF, 1 PositionOnly, 2 RotationOnly) or none (-1).
BodyMotion standingWithChest(int32_t code, Vec3 position, Vec3 rotation) {
    BodyMotion m;
    m.addHeadset(Vec3{10, 10, 165}, Vec3{0, 0, 30});
    if (code >= 0) {
        m.addTracker("CHEST", RoleChest, position, rotation);
        m.est->deviceSettings["CHEST"] = DeviceSettings{RoleChest, false, code, false, 0, 1.0f};
    }
    m.steps(240);
    return m;
}

TEST(ChestSolver, ASixDofTrackerIsTheChest) {
    BodyMotion m = standingWithChest(0, Vec3{8, 9, 130}, Vec3{0, 10, 45});
    EXPECT_EQ(m.est->solverSlots[SlotChest].target(), "Chest 6DOF");
    expectNear(m.joint(JointChest).position, Vec3{8, 9, 130}, 1e-3f);
    expectSameRotation(m.joint(JointChest).rotation, Vec3{0, 10, 45}, 1e-4f);
    EXPECT_EQ(m.joint(JointChest).role, RoleChest);
}

TEST(ChestSolver, APositionOnlyTrackerGivesThePositionWithTheUpAxisAtTheHead) {
    // Straight below the head joint (9.5 cm behind the headset).
    BodyMotion m = standingWithChest(1, Vec3{1.8f, 5.3f, 128}, Vec3{0, 0, -120});
    const DeviceRecord& chest = m.joint(JointChest);
    EXPECT_EQ(m.est->solverSlots[SlotChest].target(), "NeckAtlas | Chest Position");
    expectNear(chest.position, Vec3{1.8f, 5.3f, 128}, 1e-3f);
    expectNear(rotatedAxisZ(chest.rotation), directionTo(chest.position, m.joint(JointHead).position), 1e-3f);
    EXPECT_LT(test::headingGap(test::headingOf(chest.rotation), 30.0f), 5.0f);
}

TEST(ChestSolver, ARotationOnlyTrackerTurnsTheChestPlacedFromTheNeck) {
    BodyMotion m = standingWithChest(2, Vec3{}, Vec3{0, 0, 60});
    BodyMotion headOnly = standingWithChest(-1, Vec3{}, Vec3{});
    const DeviceRecord& chest = m.joint(JointChest);
    EXPECT_EQ(m.est->solverSlots[SlotChest].target(), "NeckAtlas | Chest Rotation");
    EXPECT_LT(test::headingGap(test::headingOf(chest.rotation), 60.0f), 1.0f);
    expectNear(chest.position, headOnly.joint(JointChest).position, 0.5f);
}

TEST(ChestFromNeck, TheChestFollowsAHeadBeyondTheTorsoAndNeck) {
    BodyMotion m = standingWithChest(-1, Vec3{}, Vec3{});
    BodyEstimator& e = *m.est;
    const float torso = e.proportions.torsoLength;
    const float neck = e.proportions.neckLength;
    // Hips upright at (0, 0, 90), the head straight above them. The chest starts 0.75 torso lengths up
    // the line to the head and moves by the head's distance beyond torso + neck; it is never more than
    // a quarter torso and a neck below the head.
    struct Row {
        float excess;  // head distance from the hips minus torso + neck
        float chestZ;
    };
    const Row rows[] = {
        {0.0f, 90.0f + 0.75f * torso}, {10.0f, 100.0f + 0.75f * torso}, {-10.0f, 80.0f + 0.75f * torso}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.excess);
        e.working[JointHips].position = Vec3{0, 0, 90};
        e.working[JointHips].rotation = Vec3{};
        e.working[JointHead].position = Vec3{0, 0, 90 + torso + neck + row.excess};
        const Pose6 chest = chestFromNeck(e.proportions, e.working, Vec3{0, 0, 0});
        expectNear(chest.position, Vec3{0, 0, row.chestZ}, 1e-3f);
        expectSameRotation(chest.rotation, Vec3{}, 1e-4f);
        EXPECT_NEAR(Vec3::distance(chest.position, e.working[JointHead].position), 0.25f * torso + neck, 1e-3f);
    }
    // Head off to the side: the chest leans toward it, its up axis along the line from its base.
    e.working[JointHead].position = Vec3{30, 0, 90 + torso + neck};
    const Pose6 leaning = chestFromNeck(e.proportions, e.working, Vec3{});
    EXPECT_GT(leaning.position.x, 0.0f);
    EXPECT_LE(Vec3::distance(leaning.position, e.working[JointHead].position), 0.25f * torso + neck + 1e-3f);
    EXPECT_GT(rotatedAxisZ(leaning.rotation).x, 0.1f);
}

TEST(ChestSolver, InATPoseCalibrationTheChestShowsItsEstimate) {
    BodyMotion m;
    m.set("Calibration Mode", int32_t{0});
    m.addHeadset(Vec3{0, 0, 165});
    m.steps(30);
    m.est->calibrating = true;
    for (int i = 0; i < 5; ++i) {
        m.step();
        EXPECT_EQ(m.est->solverSlots[SlotChest].target(), "NeckAtlas");
        EXPECT_EQ(m.est->debugConfigLines()[5], "CHEST: NeckAtlas");  // the headset's line, then HIPS
    }
}

}  // namespace
}  // namespace quorvelin
