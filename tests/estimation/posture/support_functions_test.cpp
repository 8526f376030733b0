// The functions the hips solver and the leg posture logic share, against values worked out by hand.
#include "estimation/posture/support_functions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;

TEST(HeightOffsetHelper, ReachOnTheFloorForTheHeightToSpan) {
    struct Row {
        const char* what;
        float length;
        Vec3 rotation;
        Vec3 point;
        float softness;
        float minimum;
        Vec3 expected;
    };
    // c = sqrt(L^2 - h^2), d = clamp((L - h) / (L a), 0, 1), reach = clamp((3 - 2d) d^2 c, L b, 1.5 L).
    const Row rows[] = {
        // h 6 of L 10: c = 8, d = 1, reach 8 along +x from (1, 2, 0).
        {"full reach", 10, {0, 0, 0}, {1, 2, 6}, 0.1f, 0, {9, 2, 0}},
        // Below the floor counts the same as above it.
        {"negative height", 10, {0, 0, 0}, {1, 2, -6}, 0.1f, 0, {9, 2, 0}},
        // Heading 90: the reach goes along +y.
        {"turned", 10, {0, 0, 90}, {1, 2, 6}, 0.1f, 0, {1, 10, 0}},
        // h 9.5: c = sqrt(9.75) = 3.1225, d = 0.5 / 1 = 0.5, (3 - 1) * 0.25 * c = 1.5612.
        {"fading in", 10, {0, 0, 0}, {0, 0, 9.5f}, 0.1f, 0, {1.56125f, 0, 0}},
        // At or above the length there is no reach; the minimum L * b remains.
        {"too high", 10, {0, 0, 0}, {0, 0, 12}, 0.1f, 0.7f, {7, 0, 0}},
        // h 0: c = 10, raised to the minimum 12.
        {"minimum", 10, {0, 0, 0}, {0, 0, 0}, 0.1f, 1.2f, {12, 0, 0}},
        // No softness: a step at the length (the fade would divide by zero).
        {"no softness below", 10, {0, 0, 0}, {1, 2, 6}, 0, 0, {9, 2, 0}},
        {"no softness at the length", 10, {0, 0, 0}, {1, 2, 10}, 0, 0.5f, {6, 2, 0}},
        {"no softness above", 10, {0, 0, 0}, {0, 0, 11}, 0, 0, {0, 0, 0}},
        // No length at all: the point on the floor.
        {"no length", 0, {0, 0, 0}, {3, 4, 0}, 0.1f, 0.5f, {3, 4, 0}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const Vec3 r = heightOffsetHelper(row.length, row.rotation, row.point, row.softness, row.minimum);
        expectNear(r, row.expected, 1e-4f);
        EXPECT_TRUE(std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.z));
    }
}

TEST(HipsOutsideFeet, MeasuredAcrossTheFeetWithSlack) {
    const Pose6 left{{0, -10, 0}, {}};
    const Pose6 right{{0, 10, 0}, {}};
    struct Row {
        Vec3 centre;
        bool outside;
    };
    // Half the distance is 10; the centre's offset is divided by 1.1 before the comparison.
    const Row rows[] = {
        {{0, 0, 90}, false},                             // right above the middle: height does not count
        {{0, 10.5f, 0}, false},                          // 9.55 after the slack
        {{0, 11.5f, 0}, true},                           // 10.45
        {{0, -11.5f, 0}, true}, {{10.5f, 0, 0}, false},  // in front of the feet: the same circle
        {{12, 0, 0}, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(test::text(row.centre));
        EXPECT_EQ(hipsOutsideFeet(row.centre, left, right), row.outside);
    }
    // Feet turned about the middle do not change the answer for a centre at the same distance.
    const Pose6 leftTurned{{-10, 0, 0}, {}};
    const Pose6 rightTurned{{10, 0, 0}, {}};
    EXPECT_FALSE(hipsOutsideFeet(Vec3{10.5f, 0, 0}, leftTurned, rightTurned));
    EXPECT_TRUE(hipsOutsideFeet(Vec3{0, 12, 0}, leftTurned, rightTurned));
}

TEST(HipsOutsideFeet, FeetOnOneSpot) {
    const Pose6 both{{5, 5, 0}, {}};
    EXPECT_FALSE(hipsOutsideFeet(Vec3{5, 5, 80}, both, both));
    EXPECT_TRUE(hipsOutsideFeet(Vec3{6, 5, 80}, both, both));
}

TEST(WeightedCentroid, MeanOrTheMarkerForBadLists) {
    const Vec3 marker{-1, -2, -3};
    expectNear(weightedCentroid({{0, 0, 0}, {10, 0, 0}}, {1, 3}), Vec3{7.5f, 0, 0}, 1e-6f);
    expectNear(weightedCentroid({{1, 2, 3}}, {2}), Vec3{1, 2, 3}, 1e-6f);
    // The realign centre's weights: head 1, hips 1.5, hands 0.1 each.
    expectNear(weightedCentroid({{0, 0, 160}, {0, 0, 100}, {0, -20, 0}, {0, 20, 0}}, {1.0f, 1.5f, 0.1f, 0.1f}),
               Vec3{0, 0, 310.0f / 2.7f}, 1e-4f);
    EXPECT_EQ(weightedCentroid({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}, {1, 1}), marker);
    EXPECT_EQ(weightedCentroid({}, {}), marker);
    EXPECT_EQ(weightedCentroid({{1, 1, 1}, {2, 2, 2}}, {1, -1}), marker);
}

}  // namespace
}  // namespace quorvelin
