// The pelvis heading from the neck, the head and the hands: the unwrap windows, the resting hands and
// the arms' heading, against values worked out by hand for a neck at (0, 0, 140) with rotation 0, an
// arm length of 50 cm and a shoulder width of 36 cm.
#include "estimation/solvers/pelvis_yaw_estimator.h"

#include <gtest/gtest.h>

#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

const Pose6 kNeck{{0, 0, 140}, {0, 0, 0}};
constexpr float kArm = 50.0f;
constexpr float kShoulders = 36.0f;
constexpr float kDt = 1.0f / 120.0f;
const Vec3 kFar{0, 400, 140};

TEST(PelvisYawEstimator, TheUnwrapWindowsFollowTheLimitsOnEveryCall) {
    PelvisYawEstimator e;
    EXPECT_EQ(e.leftArmYaw.min, -360.0f);
    EXPECT_EQ(e.leftArmYaw.max, 360.0f);
    e.estimateLegYaw(Vec3{}, kNeck, kFar, kFar, kArm, 1.0f);
    EXPECT_EQ(e.leftArmYaw.min, -360.0f);
    EXPECT_EQ(e.leftArmYaw.max, 260.0f);
    EXPECT_EQ(e.rightArmYaw.min, -260.0f);
    EXPECT_EQ(e.rightArmYaw.max, 360.0f);
    e.innerLimit = -200.0f;
    e.outerLimit = 300.0f;
    e.estimateLegYaw(Vec3{}, kNeck, kFar, kFar, kArm, 1.0f);
    EXPECT_EQ(e.leftArmYaw.min, -300.0f);
    EXPECT_EQ(e.leftArmYaw.max, 200.0f);
    EXPECT_EQ(e.rightArmYaw.min, -200.0f);
    EXPECT_EQ(e.rightArmYaw.max, 300.0f);
}

TEST(PelvisYawEstimator, AHandNearItsRestingPlaceBesideTheBody) {
    // The resting place: half the shoulder width to the side and 0.2 arm lengths below the neck; in
    // front of it the distance counts from 0.2 arm lengths on and reaches 0 rest at 0.5.
    struct Row {
        Vec3 hand;
        float rest;
    };
    const Row rows[] = {
        {{0, -18, 130}, 1.0f},         // at the resting place
        {{-20, -18, 130}, 1.0f},       // behind it: only forward counts
        {{10, -18, 130}, 1.0f},        // 0.2 arm lengths ahead
        {{15, -18, 130}, 2.0f / 3},    // 0.3
        {{25, -18, 130}, 0.0f},        // 0.5
        {{0, -18, 155}, 0.0f},         // 0.5 above it
        {{0, -28, 130}, 1.0f},         // 0.2 farther out
        {{0, -33, 130}, 2.0f / 3},     // 0.3
        {{0, -40.5f, 130}, 1.0f / 6},  // 0.45
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(test::text(row.hand));
        PelvisYawEstimator e;
        e.estimatePelvisYaw(Vec3{}, kNeck, row.hand, kFar, kArm, kShoulders, kDt, 1.0f, 1.0f);
        EXPECT_NEAR(e.leftHandRest, row.rest, 1e-4f);
        EXPECT_EQ(e.rightHandRest, 0.0f);
        // The right hand is mirrored: the same place on the other side rests the same.
        PelvisYawEstimator mirrored;
        const Vec3 other{row.hand.x, -row.hand.y, row.hand.z};
        mirrored.estimatePelvisYaw(Vec3{}, kNeck, kFar, other, kArm, kShoulders, kDt, 1.0f, 1.0f);
        EXPECT_NEAR(mirrored.rightHandRest, row.rest, 1e-4f);
    }
}

TEST(PelvisYawEstimator, BothHandsAheadLeftTurnTheArmsThatWay) {
    // Both hands 45 degrees to the left of straight ahead: the left arm's angle is -45 + 90, the
    // right's -45 - 90; their mean -45 turns the base rotation 45 degrees to the left.
    PelvisYawEstimator e;
    const Vec3 left{30, -30, 140};
    const Vec3 right{35, -35, 140};
    const Vec3 r = e.estimatePelvisYaw(Vec3{}, kNeck, left, right, kArm, kShoulders, kDt, 1.0f, 1.0f);
    EXPECT_NEAR(e.leftArmAngle, 45.0f, 1e-3f);
    EXPECT_NEAR(e.rightArmAngle, -135.0f, 1e-3f);
    test::expectSameRotation(e.armRotation, Vec3{0, 0, -45}, 1e-4f);
    test::expectSameRotation(e.lastResult, e.armRotation, 0.0f);
    EXPECT_EQ(e.restBlendOut, 0.0f);
    // Blocked arms leave the base rotation (here 0) as the result.
    test::expectSameRotation(r, Vec3{}, 1e-4f);
    test::expectSameRotation(e.baseRotation, Vec3{}, 1e-4f);
    // The arms reach 42.4 and 49.5 cm of 60 (1.2 arm lengths): (49.5 / 60 - 0.3) / 0.7 = 0.75.
    EXPECT_NEAR(e.armReach, (49.4975f / 60.0f - 0.3f) / 0.7f, 1e-4f);
}

TEST(PelvisYawEstimator, TheFirstEstimateIsTheSameWhicheverWayTheUserFaces) {
    // The arms 45 degrees to the left of the base, not blocked: the first estimate has no last base or arm
    // rotation to follow and starts on the base. Measured from the room's +x direction instead, it would
    // lie part of the way toward the arms that grows with the heading (half way at a heading of 90).
    const Vec3 left{30, -30, 140};
    const Vec3 right{35, -35, 140};
    PelvisYawEstimator facingX;
    const Vec3 expected = facingX.estimateLegYaw(Vec3{}, kNeck, left, right, kArm, 0.0f);
    test::expectSameRotation(expected, Vec3{}, 1e-3f);
    for (const float heading : {90.0f, 179.0f, 181.0f, 270.0f, -90.0f}) {
        SCOPED_TRACE(heading);
        const Vec3 turn{0, 0, heading};
        PelvisYawEstimator e;
        const Pose6 neck{rotateVector(kNeck.position, turn), turn};
        const Vec3 r = e.estimateLegYaw(turn, neck, rotateVector(left, turn), rotateVector(right, turn), kArm, 0.0f);
        test::expectSameRotation(r, combineRotations(expected, turn), 1e-3f);
    }
}

}  // namespace
}  // namespace quorvelin
