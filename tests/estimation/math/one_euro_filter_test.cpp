// One-Euro filters: seeding, exactness on a constant, one step by hand, NaN state, the rotation seam.
#include "estimation/math/one_euro_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kDt = 1.0f / 120.0f;
const OneEuroParams kParams{1.0f, 0.5f, 1.0f};

TEST(OneEuroFilter, FirstCallAfterResetPassesThroughAndSeeds) {
    OneEuroScalarState s;
    EXPECT_TRUE(s.reset);
    EXPECT_EQ(oneEuroScalar(42.5f, s, kDt, 1, 0.5f, 1), 42.5f);
    EXPECT_FALSE(s.reset);
    EXPECT_EQ(s.lastOutput, 42.5f);
    EXPECT_EQ(s.lastRaw, 42.5f);
    EXPECT_EQ(s.derivative, 0.0f);
    EXPECT_EQ(s.outputVelocity, 0.0f);

    OneEuroPositionState p;
    const Vec3 raw{1, -2, 3};
    EXPECT_EQ(oneEuroPosition(raw, p, kDt, kParams), raw);
    EXPECT_FALSE(p.reset);
    EXPECT_EQ(p.lastOutput, raw);
    EXPECT_EQ(p.lastRaw, raw);

    OneEuroRotationState r;
    const Vec3 rot{10, 20, 170};
    EXPECT_EQ(oneEuroRotation(rot, r, kDt, kParams), rot);
    EXPECT_FALSE(r.reset);
    EXPECT_EQ(r.lastOutput, rot);
}

TEST(OneEuroFilter, ZeroOrNegativeDtPassesThroughAndReseeds) {
    for (float dt : {0.0f, -0.01f}) {
        OneEuroPositionState p;
        oneEuroPosition(Vec3{0, 0, 0}, p, kDt, kParams);
        oneEuroPosition(Vec3{5, 0, 0}, p, kDt, kParams);
        const Vec3 jump{100, 50, -20};
        EXPECT_EQ(oneEuroPosition(jump, p, dt, kParams), jump);
        EXPECT_EQ(p.lastOutput, jump);
        EXPECT_EQ(p.lastRaw, jump);
        EXPECT_EQ(p.derivative, Vec3{});
        EXPECT_EQ(p.outputVelocity, Vec3{});
        // Seeded: a constant from here on passes unchanged.
        EXPECT_EQ(oneEuroPosition(jump, p, kDt, kParams), jump);

        OneEuroScalarState s;
        oneEuroScalar(0, s, kDt, 1, 0.5f, 1);
        oneEuroScalar(3, s, kDt, 1, 0.5f, 1);
        EXPECT_EQ(oneEuroScalar(-7, s, dt, 1, 0.5f, 1), -7.0f);
        EXPECT_EQ(s.lastOutput, -7.0f);
        EXPECT_EQ(s.outputVelocity, 0.0f);

        OneEuroRotationState r;
        oneEuroRotation(Vec3{0, 0, 0}, r, kDt, kParams);
        oneEuroRotation(Vec3{0, 0, 30}, r, kDt, kParams);
        EXPECT_EQ(oneEuroRotation(Vec3{0, 0, 90}, r, dt, kParams), (Vec3{0, 0, 90}));
        EXPECT_EQ(r.lastOutput, (Vec3{0, 0, 90}));
    }
}

TEST(OneEuroFilter, ConstantInputStaysExact) {
    OneEuroPositionState p;
    OneEuroScalarState s;
    OneEuroRotationState r;
    const Vec3 pos{12.5f, -3.25f, 90.0f};
    const Vec3 rot{15, -40, 120};
    for (int i = 0; i < 200; ++i) {
        ASSERT_EQ(oneEuroPosition(pos, p, kDt, kParams), pos) << i;
        ASSERT_EQ(p.outputVelocity, Vec3{}) << i;
        ASSERT_EQ(oneEuroScalar(7.75f, s, kDt, 1, 0.5f, 1), 7.75f) << i;
        ASSERT_EQ(s.outputVelocity, 0.0f) << i;
        // The rotation passes through a quaternion each frame: exact only to float precision.
        expectNear(oneEuroRotation(rot, r, kDt, kParams), rot, 1e-3f);
    }
}

TEST(OneEuroFilter, OneStepByHand) {
    // Seeded at 0, then a step to 1 over dt 0.01 with minCutoff 1, beta 0.5, derivativeCutoff 1:
    // alpha(1) = r / (r + 1) with r = 2 pi 0.01 gives 0.0591174; derivative = 100 * 0.0591174 = 5.91174;
    // the cut-off becomes 1 + 0.5 * 5.91174 and its alpha 0.199074: the output.
    OneEuroScalarState s;
    oneEuroScalar(0, s, 0.01f, 1, 0.5f, 1);
    expectNear(oneEuroScalar(1, s, 0.01f, 1, 0.5f, 1), 0.199074f, 2e-6f);
    expectNear(s.derivative, 5.911740f, 2e-5f);
    expectNear(s.outputVelocity, 19.9074f, 2e-4f);

    // The position filter's speed is the length of the derivative vector, not per axis: a unit step
    // along (0.6, 0.8, 0) opens it exactly as far as the scalar step above.
    OneEuroPositionState p;
    oneEuroPosition(Vec3{}, p, 0.01f, kParams);
    expectNear(oneEuroPosition(Vec3{0.6f, 0.8f, 0}, p, 0.01f, kParams), Vec3{0.6f, 0.8f, 0} * 0.199074f, 2e-6f);
    expectNear(p.outputVelocity, Vec3{0.6f, 0.8f, 0} * 19.9074f, 2e-4f);

    // The rotation filter on a pure yaw step moves the same fraction of the way.
    OneEuroRotationState r;
    oneEuroRotation(Vec3{}, r, 0.01f, OneEuroParams{1, 0.5f / 100, 1});
    expectNear(oneEuroRotation(Vec3{0, 0, 100}, r, 0.01f, OneEuroParams{1, 0.5f / 100, 1}).z,
               slerpRotation(Vec3{}, Vec3{0, 0, 100}, 0.199074f).z, 1e-3f);
}

TEST(OneEuroFilter, NanInStateIsReadAsZero) {
    OneEuroScalarState bad, good;
    bad.reset = good.reset = false;
    bad.lastOutput = bad.derivative = bad.lastRaw = kNan;
    EXPECT_EQ(oneEuroScalar(3, bad, kDt, 1, 0.5f, 1), oneEuroScalar(3, good, kDt, 1, 0.5f, 1));
    EXPECT_FALSE(std::isnan(bad.lastOutput));

    OneEuroPositionState pb, pg;
    pb.reset = pg.reset = false;
    pb.lastOutput = pb.derivative = pb.lastRaw = pb.outputVelocity = Vec3{kNan, kNan, kNan};
    EXPECT_EQ(oneEuroPosition(Vec3{1, 2, 3}, pb, kDt, kParams), oneEuroPosition(Vec3{1, 2, 3}, pg, kDt, kParams));

    OneEuroRotationState rb, rg;
    rb.reset = rg.reset = false;
    rb.lastOutput = rb.derivative = rb.lastRaw = Vec3{kNan, 0, kNan};
    EXPECT_EQ(oneEuroRotation(Vec3{0, 0, 30}, rb, kDt, kParams), oneEuroRotation(Vec3{0, 0, 30}, rg, kDt, kParams));
}

TEST(OneEuroFilter, RotationCrossingHalfTurnOpensTheFilter) {
    // 179 to -179 is a 2 degree turn, but the unwrapped difference of 358 reads as a fast movement:
    // the output lands almost on the input. The same 2 degrees away from the seam lag behind.
    const OneEuroParams params{1.0f, 0.5f, 1.0f};
    OneEuroRotationState seam, plain;
    oneEuroRotation(Vec3{0, 0, 179}, seam, kDt, params);
    oneEuroRotation(Vec3{0, 0, 10}, plain, kDt, params);
    expectSameRotation(oneEuroRotation(Vec3{0, 0, -179}, seam, kDt, params), Vec3{0, 0, -179}, 1e-2f);
    const float lagged = oneEuroRotation(Vec3{0, 0, 12}, plain, kDt, params).z;
    EXPECT_LT(lagged, 11.0f);
    EXPECT_GT(lagged, 10.0f);
}

}  // namespace
}  // namespace quorvelin
