// Vec3 and Pose6 member operations.
#include "estimation/math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;

// Checks the vector and pose operators against hand-computed values, mostly with exact equality
// because the inputs are small whole numbers or halves that floats hold without rounding. Equality
// is tested first, since the arithmetic tests rely on it through EXPECT_EQ. Tolerances appear
// where a result involves rounding, as in normalizing, lengths and rotated axes.
const float kNan = std::numeric_limits<float>::quiet_NaN();

TEST(Vec3Equality, ExactComparisonNanNeverEqualSignedZeroEqual) {
    EXPECT_TRUE((Vec3{1, 2, 3} == Vec3{1, 2, 3}));
    EXPECT_FALSE((Vec3{1, 2, 3} == Vec3{1, 2, std::nextafter(3.0f, 4.0f)}));
    // Both sides hold the same NaN bits, so a bytewise comparison would wrongly call them equal;
    // the next line would fail it the other way round.
    EXPECT_FALSE((Vec3{kNan, 0, 0} == Vec3{kNan, 0, 0}));
    EXPECT_TRUE((Vec3{0.0f, -0.0f, 0} == Vec3{-0.0f, 0.0f, 0}));
    EXPECT_TRUE((Vec3{1, 2, 3} != Vec3{1, 2, 4}));
}

TEST(Vec3Equality, Pose6ComparesEachOfItsSixFloats) {
    const Pose6 base{{1, 2, 3}, {4, 5, 6}};
    EXPECT_TRUE(base == base);
    for (int i = 0; i < 6; ++i) {
        // A fresh copy for each index keeps exactly one float different, so a member left out of
        // the comparison shows up by its number.
        Pose6 other = base;
        float* f[6] = {&other.position.x, &other.position.y, &other.position.z,
                       &other.rotation.x, &other.rotation.y, &other.rotation.z};
        *f[i] += 0.5f;
        EXPECT_FALSE(base == other) << "float " << i;
        EXPECT_TRUE(base != other) << "float " << i;
    }
}

TEST(Vec3Arithmetic, ComponentWiseOperators) {
    const Vec3 a{1, -2, 3};
    const Vec3 b{4, 5, -6};
    EXPECT_EQ(a + b, (Vec3{5, 3, -3}));
    EXPECT_EQ(a - b, (Vec3{-3, -7, 9}));
    EXPECT_EQ(a * 2.0f, (Vec3{2, -4, 6}));
    EXPECT_EQ(a / 2.0f, (Vec3{0.5f, -1, 1.5f}));
    EXPECT_EQ(a.multiply(b), (Vec3{4, -10, -18}));
    EXPECT_EQ(b.divide(Vec3{2, -5, 3}), (Vec3{2, -1, -2}));

    Vec3 c = a;
    c += b;
    EXPECT_EQ(c, a + b);
    c -= b;
    EXPECT_EQ(c, a);
    c *= b;  // component-wise, not a scalar product
    EXPECT_EQ(c, a.multiply(b));
}

TEST(Vec3Arithmetic, NegatedFlipsSignBitsIncludingZero) {
    // Subtracting from zero would turn 0.0f into +0, and == cannot tell the two zeros apart, hence
    // signbit.
    const Vec3 n = Vec3{0.0f, -0.0f, 2.5f}.negated();
    EXPECT_TRUE(std::signbit(n.x));
    EXPECT_FALSE(std::signbit(n.y));
    EXPECT_EQ(n.z, -2.5f);
}

TEST(Vec3Length, NormalizeReturnsLengthAndLeavesZeroVectorZero) {
    Vec3 zero;
    EXPECT_EQ(zero.normalize(), 0.0f);
    EXPECT_EQ(zero, Vec3{});
    EXPECT_EQ(Vec3{}.normalized(), Vec3{});

    Vec3 v{3, 4, 0};
    EXPECT_FLOAT_EQ(v.normalize(), 5.0f);
    expectNear(v, Vec3{0.6f, 0.8f, 0.0f}, 1e-7f);
    expectNear(Vec3{0, -7, 0}.normalized(), Vec3{0, -1, 0}, 0.0f);
}

TEST(Vec3Length, LengthsAreComputedInDouble) {
    // Squares of 4e19 overflow a float; in double they do not.
    EXPECT_FLOAT_EQ((Vec3{3e19f, 4e19f, 1e19f}).horizontalLength(), 5e19f);
    // The difference is (3e19, 4e19, 0); its squares sum to 2.5e39, past the float maximum of
    // about 3.4e38, yet the root 5e19 fits.
    EXPECT_FLOAT_EQ(Vec3::distance(Vec3{-1e19f, 0, 0}, Vec3{2e19f, 4e19f, 0}), 5e19f);
    EXPECT_FLOAT_EQ(length(Vec3{0, 3e19f, 4e19f}), 5e19f);
    // The height of 12 is left out: sqrt(9 + 16) = 5, where the full length would be 13.
    EXPECT_FLOAT_EQ((Vec3{3, 4, 12}).horizontalLength(), 5.0f);
    EXPECT_FLOAT_EQ(Vec3::distance(Vec3{1, 1, 1}, Vec3{4, 5, 13}), 13.0f);
}

TEST(Vec3Rotation, TurnAroundIsHalfATurnAboutTheOwnYAxis) {
    const Vec3 rows[] = {{0, 0, 0}, {0, 0, 90}, {20, -35, 110}, {-60, 10, -150}};
    for (const Vec3& r : rows) {
        SCOPED_TRACE(test::text(r));
        const Vec3 t = r.turnAround();
        // Axes are compared because different angle triples can describe one rotation.
        expectNear(rotatedAxisX(t), rotatedAxisX(r).negated(), 1e-5f);
        expectNear(rotatedAxisY(t), rotatedAxisY(r), 1e-5f);
        expectNear(rotatedAxisZ(t), rotatedAxisZ(r).negated(), 1e-5f);
    }
    expectSameRotation(Vec3{}.turnAround(), Vec3{0, 180, 0}, 1e-5f);
}

}  // namespace
}  // namespace quorvelin
