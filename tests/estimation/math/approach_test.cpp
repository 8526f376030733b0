// Approach functions.
#include "estimation/math/approach.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;

TEST(ExpApproach, Table) {
    struct Row {
        const char* what;
        float a, b, dt, rate, expected, tol;
    };
    // The last two 10-targets below differ by a snap: 1 - e^-0.01 is about 0.00995, so 9.9995
    // would only creep to 9.999505, yet exactly 10 is expected, while 9.99 moves by 0.01 * 0.00995
    // and stays short.
    const Row rows[] = {
        {"rate 0 jumps", 0, 10, 0.1f, 0, 10, 0},
        {"dt 0 stays", 0, 10, 0, 5, 0, 0},
        {"1 - e^-1 of the way", 0, 10, 0.1f, 10, 6.3212056f, 1e-5f},
        {"downward", 10, 0, 0.1f, 10, 3.6787944f, 1e-5f},
        {"half a thousandth below lands exactly", 9.9995f, 10, 0.01f, 1, 10, 0},
        {"a hundredth below does not", 9.99f, 10, 0.01f, 1, 9.9900995f, 1e-6f},
        {"negative rate: factor clamped to 0", 0, 10, 0.1f, -5, 0, 0},
        {"huge rate: factor clamped to 1", 0, 10, 1, 1e30f, 10, 0},
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(test::isNear(expApproach(r.a, r.b, r.dt, r.rate), r.expected, r.tol)) << r.what;
    }
}

// Each step multiplies the remaining distance by e^(-rate * dt), so four factors of e^-0.15 equal
// one of e^-0.6: both ways end near 45.12.
TEST(ExpApproach, IndependentOfHowTheTimeIsSliced) {
    float one = 0.0f, many = 0.0f;
    one = expApproach(one, 100.0f, 0.2f, 3.0f);
    for (int i = 0; i < 4; ++i) many = expApproach(many, 100.0f, 0.05f, 3.0f);
    expectNear(many, one, 1e-3f);
}

TEST(Approach, Vec3RotationAndPose) {
    const Vec3 from{0, 10, 20}, to{10, 10, 0};
    const Vec3 v = approachVec3(from, to, 0.1f, 10.0f);
    // Each component eases on its own, and y, already at its target, must stay exactly 10.
    EXPECT_EQ(v, (Vec3{expApproach(0, 10, 0.1f, 10), 10, expApproach(20, 0, 0.1f, 10)}));

    const Vec3 ra{0, 0, 10}, rb{0, 0, 50};
    // The product 0.1 * 0 alone would mean no turn, so rate 0 has to be a case of its own.
    EXPECT_EQ(approachRotation(ra, rb, 0.1f, 0.0f), rb);                      // rate 0: the target itself
    expectSameRotation(approachRotation(ra, rb, 0.5f, 4.0f), rb, 1e-5f);      // factor clamped to 1
    // 10 + 0.25 * 40 = 20; the exponential factor 0.221 would give about 18.8.
    expectNear(approachRotation(ra, rb, 0.1f, 2.5f), Vec3{0, 0, 20}, 1e-3f);  // linear factor 0.25
    expectSameRotation(approachRotation(ra, rb, 0.1f, -2.0f), ra, 1e-5f);     // clamped to 0

    // One dt and rate drive both parts, but position follows the exponential and rotation the
    // linear factor.
    const Pose6 p = approachPose(Pose6{from, ra}, Pose6{to, rb}, 0.1f, 2.5f);
    EXPECT_EQ(p.position, approachVec3(from, to, 0.1f, 2.5f));
    EXPECT_EQ(p.rotation, approachRotation(ra, rb, 0.1f, 2.5f));
}

}  // namespace
}  // namespace quorvelin
