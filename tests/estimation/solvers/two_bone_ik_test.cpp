// The two-bone IK: bend angle against reach, the softening near full reach, beyond reach with and
// without the end clamp and root pull, the pole tie-break, the folded and degenerate limbs, and the
// elbow and knee wrappers' poles and axes.
#include "estimation/solvers/two_bone_ik.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "estimation/math/body_math.h"
#include "tests/support/limb_checks.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::isFinite;

constexpr TwoBoneIkOptions kWrapperOptions{true, true, 0.2f};

// Angle in degrees between two directions, in double.
float angleBetween(const Vec3& a, const Vec3& b) {
    const double ax = a.x, ay = a.y, az = a.z, bx = b.x, by = b.y, bz = b.z;
    const double c = (ax * bx + ay * by + az * bz) /
                     (std::sqrt(ax * ax + ay * ay + az * az) * std::sqrt(bx * bx + by * by + bz * bz));
    return static_cast<float>(std::acos(std::fmax(-1.0, std::fmin(1.0, c))) * 180.0 / 3.14159265358979323846);
}

TEST(TwoBoneIk, BendAngleAgainstReach) {
    // Bones of 31.5 each (the elbow's 30 cm lengthened by 5 per cent), reach 63; the pole in front.
    // Unsoftened angle acos(d / 63); slack (63 - d) / 12.6 softens it by its smoothstep.
    const struct {
        float distance;
        float unsoftened;
        float angle;
    } rows[] = {
        {63.0f, 0.0f, 0.0f},     {60.0f, 17.75f, 2.54f},
        {55.0f, 29.19f, 20.36f}, {50.4f, 36.87f, 36.87f},  // 0.8 of the reach: the band's inner edge, no softening left
        {40.0f, 50.59f, 50.59f}, {10.0f, 80.87f, 80.87f},
    };
    const Vec3 root{0, 0, 100};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        const Vec3 target{0, 0, 100 - row.distance};
        const TwoBoneIkResult r = solveTwoBoneIk(root, target, Vec3{50, 0, 70}, 31.5f, 31.5f, kWrapperOptions);
        expectNear(r.bendAngle, row.angle, 0.01f);
        expectNear(Vec3::distance(r.midPosition, root), 31.5f, 1e-3f);
        expectNear(angleBetween(r.midPosition - root, target - root), row.angle, 0.02f);
        // In the plane of root, target and pole, on the pole's side.
        expectNear(r.midPosition.y, 0.0f, 1e-3f);
        if (row.angle > 0.0f) {
            EXPECT_GT(r.midPosition.x, 0.0f);
        }
        // Without softening the full angle applies.
        const TwoBoneIkResult hard = solveTwoBoneIk(root, target, Vec3{50, 0, 70}, 31.5f, 31.5f, {true, true, 0.0f});
        expectNear(hard.bendAngle, row.unsoftened, 0.01f);
    }
}

TEST(TwoBoneIk, TheBendFadesSmoothlyToZeroAtFullReach) {
    TwoBoneIkResult last = solveTwoBoneIk(Vec3{}, Vec3{40, 0, 0}, Vec3{30, 0, 40}, 31.5f, 31.5f, kWrapperOptions);
    for (int i = 1; i <= 400; ++i) {
        const float d = 40.0f + 23.0f * static_cast<float>(i) / 400.0f;  // up to exactly 63
        const TwoBoneIkResult r = solveTwoBoneIk(Vec3{}, Vec3{d, 0, 0}, Vec3{30, 0, 40}, 31.5f, 31.5f, kWrapperOptions);
        EXPECT_LE(r.bendAngle, last.bendAngle) << d;
        EXPECT_LT(last.bendAngle - r.bendAngle, 0.6f) << "the bend jumps at " << d;
        EXPECT_LT(Vec3::distance(r.midPosition, last.midPosition), 0.6f) << d;
        last = r;
    }
    // Exactly at full reach: straight, the middle on the line at the upper bone's length; nothing is
    // clamped or pulled.
    const TwoBoneIkResult r = solveTwoBoneIk(Vec3{}, Vec3{63, 0, 0}, Vec3{30, 0, 40}, 31.5f, 31.5f, kWrapperOptions);
    EXPECT_EQ(r.bendAngle, 0.0f);
    expectNear(r.midPosition, Vec3{31.5f, 0, 0}, 1e-4f);
    EXPECT_EQ(r.endPosition, (Vec3{63, 0, 0}));
    EXPECT_EQ(r.rootPosition, Vec3{});
}

TEST(TwoBoneIk, BeyondReachTheLimbIsStraightAndOnlyTheOptionsMoveRootAndEnd) {
    const Vec3 root{0, 0, 0};
    const Vec3 target{0, 80, 0};  // reach 60 (bones 40 and 20)
    const struct {
        bool clamp;
        bool pull;
        Vec3 end;
        Vec3 rootOut;
    } rows[] = {
        {false, false, target, root},
        {true, false, Vec3{0, 60, 0}, root},
        {false, true, target, Vec3{0, 20, 0}},
        {true, true, Vec3{0, 60, 0}, Vec3{0, 20, 0}},
    };
    for (const auto& row : rows) {
        for (const Vec3 pole : {Vec3{0, 30, 50}, Vec3{-70, 10, 0}}) {
            const TwoBoneIkResult r = solveTwoBoneIk(root, target, pole, 40.0f, 20.0f, {row.clamp, row.pull, 0.2f});
            EXPECT_EQ(r.bendAngle, 0.0f);
            // The middle on the caller's line, stretched in proportion: 40 / 60 of the way.
            expectNear(r.midPosition, Vec3{0, 80.0f * 40.0f / 60.0f, 0}, 1e-4f);
            expectNear(r.endPosition, row.end, 1e-4f);
            expectNear(r.rootPosition, row.rootOut, 1e-4f);
        }
    }
}

TEST(TwoBoneIk, TargetsNearerThanTheBonesDifferingLengthsFoldOrStraighten) {
    // Bones 40 and 20: nearer than 20 the triangle is built on 20.
    const TwoBoneIkResult upperLonger = solveTwoBoneIk(Vec3{}, Vec3{5, 0, 0}, Vec3{0, 0, 50}, 40.0f, 20.0f, {});
    expectNear(upperLonger.bendAngle, 0.0f, 0.05f);
    const TwoBoneIkResult upperShorter = solveTwoBoneIk(Vec3{}, Vec3{5, 0, 0}, Vec3{0, 0, 50}, 20.0f, 40.0f, {});
    expectNear(upperShorter.bendAngle, 180.0f, 0.05f);
    // Down to the root itself, and the same there: no fold of its own for unequal bones.
    for (const float d : {1.0f, 1e-3f, 0.0f}) {
        SCOPED_TRACE(d);
        const TwoBoneIkResult r = solveTwoBoneIk(Vec3{}, Vec3{d, 0, 0}, Vec3{0, 0, 50}, 20.0f, 40.0f, {});
        expectNear(r.bendAngle, 180.0f, 0.05f);
        EXPECT_TRUE(isFinite(r.midPosition));
    }
}

TEST(TwoBoneIk, APoleExactlyOnTheLineIsTurnedByOneDegreeAboutY) {
    // Root above target: a pole straight below is on the line (|dot| exactly 1) and is turned toward +x;
    // a pole just off the line toward -x is used as it is.
    const Vec3 root{0, 0, 0};
    const Vec3 target{0, 0, -40};
    const TwoBoneIkResult onLine = solveTwoBoneIk(root, target, Vec3{0, 0, -100}, 30.0f, 30.0f, {});
    const float a = std::acos(40.0f / 60.0f);
    expectNear(onLine.midPosition, Vec3{30.0f * std::sin(a), 0, -30.0f * std::cos(a)}, 1e-3f);
    const TwoBoneIkResult nearLine = solveTwoBoneIk(root, target, Vec3{-1, 0, -100}, 30.0f, 30.0f, {});
    expectNear(nearLine.midPosition, Vec3{-30.0f * std::sin(a), 0, -30.0f * std::cos(a)}, 1e-3f);
}

TEST(TwoBoneIk, RootAndTargetAtOnePointFoldTheLimbTowardThePole) {
    // Equal bones: the angle tends to 90 degrees as the target nears the root; at the root itself the
    // limb folds at 90 degrees instead of computing 0 / 0, the middle joint out on the pole's side.
    for (const Vec3 pole : {Vec3{10, 0, 0}, Vec3{0, 10, 0}, Vec3{0, 0, -10}, Vec3{3, -4, 12}}) {
        SCOPED_TRACE(test::text(pole));
        const TwoBoneIkResult r = solveTwoBoneIk(Vec3{}, Vec3{}, pole, 30.0f, 30.0f, kWrapperOptions);
        EXPECT_EQ(r.bendAngle, 90.0f);
        ASSERT_TRUE(isFinite(r.midPosition));
        expectNear(length(r.midPosition), 30.0f, 1e-3f);
        EXPECT_GT(dot(r.midPosition, pole), 0.0f);
    }
    const TwoBoneIkResult nearly = solveTwoBoneIk(Vec3{}, Vec3{1e-3f, 0, 0}, Vec3{0, 0, 10}, 30.0f, 30.0f, {});
    expectNear(nearly.bendAngle, 90.0f, 0.01f);
    expectNear(nearly.midPosition, Vec3{0, 0, 30}, 0.01f);

    // Through the wrappers, shoulder and hand at one point: the elbow 1.05 upper arms out, not at 0.
    const Pose6 elbow = elbowIk(Vec3{10, 20, 130}, Vec3{10, 20, 130}, Vec3{0, 0, 30}, 30.0f, 30.0f);
    ASSERT_TRUE(isFinite(elbow.position) && isFinite(elbow.rotation));
    expectNear(Vec3::distance(elbow.position, Vec3{10, 20, 130}), 31.5f, 1e-3f);
}

TEST(TwoBoneIk, DistancesWithinAFewUlpsOfFullReachStayFinite) {
    // Equal bones: in float the cosine m^2 / (2 L m) comes out a few ulps above 1 for some distances at
    // and just below full reach. Lengths 10 to 60 cm, the 17 distances from 8 ulps below to 8 above.
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> lengths(10.0f, 60.0f);
    for (int i = 0; i < 400; ++i) {
        const float bone = lengths(rng);
        const float reach = bone + bone;
        float d = reach;
        for (int k = 0; k < 8; ++k) d = std::nextafter(d, 0.0f);
        for (int k = 0; k <= 16; ++k, d = std::nextafter(d, 1000.0f)) {
            const TwoBoneIkResult r =
                solveTwoBoneIk(Vec3{}, Vec3{d, 0, 0}, Vec3{0, 0, 10}, bone, bone, kWrapperOptions);
            ASSERT_TRUE(std::isfinite(r.bendAngle)) << "bone " << bone << " distance " << d;
            ASSERT_TRUE(isFinite(r.midPosition)) << "bone " << bone << " distance " << d;
            EXPECT_LT(r.bendAngle, 0.01f);
        }
    }
}

TEST(TwoBoneIk, BonesWithoutLengthAndZeroPolesGiveFiniteContinuousResults) {
    const Vec3 root{0, 0, 90};
    const Vec3 target{0, 0, 40};
    const struct {
        float upper;
        float lower;
        Vec3 pole;
    } rows[] = {
        {0.0f, 0.0f, Vec3{50, 0, 60}},  // a leg length of 0: both bones 0
        {0.0f, 30.0f, Vec3{50, 0, 60}},
        {30.0f, 0.0f, Vec3{50, 0, 60}},
        {-2.0f, -2.0f, Vec3{50, 0, 60}},  // shorter than the ankle height: negative bones
        {30.0f, 30.0f, Vec3{0, 0, 65}},   // the pole at the straight limb's middle: a zero pole vector
        {40.0f, 20.0f, Vec3{0, 0, 90 - 50.0f * 40.0f / 60.0f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.upper << " / " << row.lower);
        const TwoBoneIkResult r = solveTwoBoneIk(root, target, row.pole, row.upper, row.lower, kWrapperOptions);
        EXPECT_TRUE(std::isfinite(r.bendAngle));
        EXPECT_TRUE(isFinite(r.midPosition));
        EXPECT_TRUE(isFinite(r.endPosition));
        EXPECT_TRUE(isFinite(r.rootPosition));
        const Pose6 knee = kneeIk(root, target, Vec3{0, 0, 0}, row.upper, row.lower);
        EXPECT_TRUE(isFinite(knee.position) && isFinite(knee.rotation));
    }
    // Shrinking equal bones tend to the result of bones of 0: the middle of the root-to-target line.
    const TwoBoneIkResult zero = solveTwoBoneIk(root, target, Vec3{50, 0, 60}, 0.0f, 0.0f, kWrapperOptions);
    const TwoBoneIkResult tiny = solveTwoBoneIk(root, target, Vec3{50, 0, 60}, 1e-4f, 1e-4f, kWrapperOptions);
    expectNear(zero.midPosition, Vec3{0, 0, 65}, 1e-4f);
    expectNear(zero.midPosition, tiny.midPosition, 1e-3f);
    const Pose6 kneeZero = kneeIk(root, target, Vec3{}, 0.0f, 0.0f);
    const Pose6 kneeTiny = kneeIk(root, target, Vec3{}, 1e-4f, 1e-4f);
    expectNear(kneeZero.position, kneeTiny.position, 1e-3f);
}

TEST(LimbIk, TheKneeBendsForwardAndTheElbowBackWithTheirAxes) {
    // Upright leg, foot facing forward (x): bones 40 and 40 (42 inside), hip point 50 above the ankle.
    const Vec3 hip{0, 0, 90};
    const Vec3 ankle{0, 0, 40};
    const Pose6 knee = kneeIk(hip, ankle, Vec3{0, 0, 0}, 40.0f, 40.0f);
    const float a = std::acos(25.0f / 42.0f);
    expectNear(knee.position, Vec3{42.0f * std::sin(a), 0, 90 - 42.0f * std::cos(a)}, 1e-3f);
    // z up the thigh toward the hip point, x toward the pole: forward and up, perpendicular to the thigh.
    expectNear(rotatedAxisZ(knee.rotation), directionTo(knee.position, hip), 1e-4f);
    EXPECT_GT(rotatedAxisX(knee.rotation).x, 0.5f);
    expectNear(rotatedAxisY(knee.rotation), Vec3{0, 1, 0}, 1e-4f);

    // The same construction for an arm hanging from the shoulder, hand facing forward: the elbow bends
    // back, its x axis away from the pole (forward).
    const Vec3 shoulder{0, 0, 140};
    const Vec3 hand{0, 0, 100};
    const Pose6 elbow = elbowIk(shoulder, hand, Vec3{0, 0, 0}, 30.0f, 30.0f);
    const float b = std::acos(20.0f / 31.5f);
    expectNear(elbow.position, Vec3{-31.5f * std::sin(b), 0, 140 - 31.5f * std::cos(b)}, 1e-3f);
    expectNear(rotatedAxisZ(elbow.rotation), directionTo(elbow.position, shoulder), 1e-4f);
    EXPECT_GT(rotatedAxisX(elbow.rotation).x, 0.5f);

    // The foot turned 90 degrees to the right turns the knee's bend with it.
    const Pose6 turned = kneeIk(hip, ankle, Vec3{0, 0, 90}, 40.0f, 40.0f);
    expectNear(turned.position, Vec3{0, 42.0f * std::sin(a), 90 - 42.0f * std::cos(a)}, 1e-3f);
}

TEST(LimbIk, TheElbowTableOfThePoleConstruction) {
    // Upper arm and forearm 30 cm: the elbow's angle off the shoulder-to-hand line against the distance.
    const struct {
        float distance;
        float angle;
    } rows[] = {{70.0f, 0.0f}, {63.0f, 0.0f}, {60.0f, 2.54f}, {55.0f, 20.36f}, {40.0f, 50.59f}, {10.0f, 80.87f}};
    const Vec3 shoulder{0, 20, 140};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        const Vec3 hand = shoulder + Vec3{0, 0.6f, -0.8f} * row.distance;
        const Pose6 elbow = elbowIk(shoulder, hand, Vec3{10, 0, 0}, 30.0f, 30.0f);
        const float fromShoulder = Vec3::distance(shoulder, elbow.position);
        if (row.distance > 63.0f) {
            expectNear(elbow.position, midpoint(shoulder, hand), 1e-3f);
        } else {
            expectNear(fromShoulder, 31.5f, 1e-3f);
        }
        expectNear(angleBetween(elbow.position - shoulder, hand - shoulder), row.angle, 0.05f);
    }
}

}  // namespace
}  // namespace quorvelin
