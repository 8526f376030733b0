// The feet solver: a foot tracker used whole or in part with the planted
// foot it stands on, the estimated feet, the T-pose stance, and the ankle points.
#include "estimation/solvers/feet_solver.h"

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

// A user standing still facing yaw -60 with a left foot tracker of the given device-settings tracking
// code (0 6DOF, 1 PositionOnly, 2 RotationOnly).
struct LeftFootTracker {
    BodyMotion m;
    LeftFootTracker(int32_t code, Vec3 position, Vec3 rotation) {
        m.addHeadset(Vec3{-30, 20, 165}, Vec3{0, 0, -60});
        m.addTracker("FOOT-L", RoleLeftFoot, position, rotation);
        m.est->deviceSettings["FOOT-L"] = DeviceSettings{RoleLeftFoot, false, code, false, 0, 1.0f};
        m.steps(241);
    }

    // The left foot solved once more on this frame's state, with the planted left foot at a pose of the
    // test's own (the leg posture also plants feet; here only what the feet solver writes is judged).
    void solveLeftFootOver(const Pose6& planted) {
        BodyEstimator& e = *m.est;
        e.legs.state.plantedFeet.left = planted;
        e.solverSlots[SlotFootL].solvedThisFrame = false;
        e.solveFoot(Side::Left);
    }
};

const Pose6 kMarkedPlanted{Vec3{-20, 5, 0}, Vec3{0, 0, -75}};

TEST(FeetSolver, ASixDofTrackerIsTheFootAndPlantsItOnTheFloor) {
    LeftFootTracker t(0, Vec3{-28, 10, 7}, Vec3{0, 20, -50});
    EXPECT_EQ(t.m.est->solverSlots[SlotFootL].target(), "Foot 6DOF");
    const DeviceRecord& foot = t.m.joint(JointFootL);
    expectNear(foot.position, Vec3{-28, 10, 7}, 1e-3f);
    expectSameRotation(foot.rotation, Vec3{0, 20, -50}, 1e-4f);
    EXPECT_EQ(foot.role, RoleLeftFoot);
    expectNear(t.m.est->legs.state.plantedFeet.left.position, Vec3{-28, 10, 0}, 1e-3f);
    expectSameRotation(t.m.est->legs.state.plantedFeet.left.rotation, Vec3{0, 20, -50}, 1e-4f);
    // The right foot, without a tracker, follows its estimate.
    EXPECT_EQ(t.m.est->solverSlots[SlotFootR].target(), "Hip");
    expectNear(t.m.joint(JointFootR).position, t.m.est->legs.state.estimatedFeet.right.position, 1e-4f);
}

TEST(FeetSolver, APositionOnlyTrackerPlantsItsPositionButKeepsThePlantedRotation) {
    LeftFootTracker t(1, Vec3{-26, 12, 6}, Vec3{0, 0, 90});
    EXPECT_EQ(t.m.est->solverSlots[SlotFootL].target(), "Foot Position");
    const DeviceRecord& foot = t.m.joint(JointFootL);
    expectNear(foot.position, Vec3{-26, 12, 6}, 1e-3f);
    // The solved foot turns with the estimate; the planted foot keeps its rotation.
    expectSameRotation(foot.rotation, t.m.est->legs.state.estimatedFeet.left.rotation, 1e-4f);
    expectNear(t.m.est->legs.state.plantedFeet.left.position, Vec3{-26, 12, 0}, 1e-3f);
    t.solveLeftFootOver(kMarkedPlanted);
    expectNear(t.m.est->legs.state.plantedFeet.left.position, Vec3{-26, 12, 0}, 1e-3f);
    EXPECT_EQ(t.m.est->legs.state.plantedFeet.left.rotation, kMarkedPlanted.rotation);
}

TEST(FeetSolver, ARotationOnlyTrackerTurnsTheEstimatedFootAndLeavesThePlantedOneAlone) {
    LeftFootTracker t(2, Vec3{}, Vec3{0, 15, -80});
    EXPECT_EQ(t.m.est->solverSlots[SlotFootL].target(), "Foot Rotation");
    const DeviceRecord& foot = t.m.joint(JointFootL);
    expectNear(foot.position, t.m.est->legs.state.estimatedFeet.left.position, 1e-4f);
    expectSameRotation(foot.rotation, Vec3{0, 15, -80}, 1e-4f);
    t.solveLeftFootOver(kMarkedPlanted);
    EXPECT_EQ(t.m.est->legs.state.plantedFeet.left, kMarkedPlanted);
}

TEST(FeetSolver, TheTPoseStanceStandsUnderTheHipsAtTheCalibratedStance) {
    for (const float rotationAlignment : {0.0f, 15.0f}) {
        SCOPED_TRACE(rotationAlignment);
        BodyMotion m;
        m.addHeadset(Vec3{40, -20, 165}, Vec3{0, 0, 30});
        m.steps(60);
        BodyEstimator& e = *m.est;
        // An external calibration (as VRChat's) measured a 20 cm stance and the feet splayed by the angle;
        // it runs in the T-pose style for 0.3 s.
        e.externalCalibration = true;
        e.feetSeparation = 20.0f;
        e.footSplayAngle = rotationAlignment;
        m.steps(2);
        ASSERT_TRUE(e.externalCalibration);
        EXPECT_EQ(e.calibration.state.stanceAlignment, 20.0f);
        EXPECT_EQ(e.calibration.state.rotationAlignment, rotationAlignment);
        EXPECT_EQ(e.solverSlots[SlotFootL].target(), "CALIBRATING_TPOSE");
        // The hips hang level under the head facing 30 degrees; each foot 10 cm to its side, a leg
        // length down and 1.5 % of the eye level back, turned out by the rotation alignment.
        const DeviceRecord& hips = m.joint(JointHips);
        expectSameRotation(hips.rotation, Vec3{0, 0, 30}, 1e-4f);
        const Vec3 forward = rotatedAxisX(Vec3{0, 0, 30});
        const Vec3 right = rotatedAxisY(Vec3{0, 0, 30});
        for (int side = 0; side < 2; ++side) {
            const float w = side == 0 ? -1.0f : 1.0f;
            const Vec3 expected = hips.position + right * (10.0f * w) - Vec3{0, 0, e.proportions.legLength} -
                                  forward * (e.proportions.eyeLevel * 0.015f);
            const DeviceRecord& foot = m.joint(side == 0 ? JointFootL : JointFootR);
            expectNear(foot.position, expected, 1e-3f);
            expectSameRotation(foot.rotation, Vec3{0, 0, 30 + w * rotationAlignment}, 1e-4f);
            // The planted and estimated feet take the stance on the floor.
            const Pose6& planted = side == 0 ? e.legs.state.plantedFeet.left : e.legs.state.plantedFeet.right;
            const Pose6& estimated = side == 0 ? e.legs.state.estimatedFeet.left : e.legs.state.estimatedFeet.right;
            expectNear(planted.position, Vec3{expected.x, expected.y, 0}, 1e-3f);
            expectSameRotation(planted.rotation, foot.rotation, 1e-4f);
            EXPECT_EQ(estimated, planted);
        }
    }
}

TEST(FeetSolver, TheAnklePointIsTheAnkleHeightAlongTheFootsUpAxis) {
    const Vec3 rotation{10, 30, 45};
    LeftFootTracker t(0, Vec3{-28, 10, 7}, rotation);
    const float ankle = t.m.est->proportions.ankleHeight;
    ASSERT_GT(ankle, 5.0f);
    const Vec3 up = test::axis(test::rotationMatrix(rotation), 2);
    expectNear(t.m.est->feet.state.anklePoints.left.position, Vec3{-28, 10, 7} + up * ankle, 1e-3f);
    expectSameRotation(t.m.est->feet.state.anklePoints.left.rotation, rotation, 1e-4f);
    // The estimated foot, nearly level on the floor (the leg posture pitches it a little): up its own axis.
    const DeviceRecord& right = t.m.joint(JointFootR);
    const Vec3 rightUp = test::axis(test::rotationMatrix(right.rotation), 2);
    EXPECT_GT(rightUp.z, 0.95f);
    expectNear(t.m.est->feet.state.anklePoints.right.position, right.position + rightUp * ankle, 1e-3f);
}

TEST(FeetSolver, AFootBelowTheFloorIsLiftedBeforeItsAnklePointIsTaken) {
    LeftFootTracker t(0, Vec3{-28, 10, -4}, Vec3{0, 0, -60});
    EXPECT_EQ(t.m.joint(JointFootL).position.z, 0.0f);
    EXPECT_NEAR(t.m.est->feet.state.anklePoints.left.position.z, t.m.est->proportions.ankleHeight, 1e-3f);
}

TEST(FeetSolver, BeforeTheEstimatorPublishesTheFootKeepsItsRecordAndItsAnklePoint) {
    BodyMotion m;
    m.addHeadset(Vec3{0, 0, 165});
    m.devices[0].status = StatusLost;
    m.est->published[JointFootL].position = Vec3{5, 6, 0};
    m.est->published[JointFootL].rotation = Vec3{0, 0, 90};
    m.steps(3);
    ASSERT_FALSE(m.est->publishEnabled);
    EXPECT_EQ(m.est->working[JointFootL].position, (Vec3{5, 6, 0}));
    expectNear(m.est->feet.state.anklePoints.left.position, Vec3{5, 6, m.est->proportions.ankleHeight}, 1e-4f);
}

}  // namespace
}  // namespace quorvelin
