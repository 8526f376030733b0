// Rotations and poses of the body math, checked against rotation matrices built independently in
// tests/support/test_math.h (R = Rz(z) * Ry(-y) * Rx(-x)).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "estimation/math/body_math.h"
#include "estimation/math/quaternion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;
using test::isNear;
using test::isSameRotation;

const float kDeg = 0.017453292f;

std::vector<Vec3> randomRotations(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> angle(-180.0f, 180.0f);
    std::uniform_real_distribution<float> pitch(-89.0f, 89.0f);
    std::vector<Vec3> out;
    for (int i = 0; i < count; ++i) out.push_back(Vec3{angle(rng), pitch(rng), angle(rng)});
    return out;
}

std::vector<Vec3> randomVectors(unsigned seed, int count, float scale) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> c(-scale, scale);
    std::vector<Vec3> out;
    for (int i = 0; i < count; ++i) out.push_back(Vec3{c(rng), c(rng), c(rng)});
    return out;
}

Vec3 perpendicularPart(const Vec3& v, const Vec3& axis) {
    const Vec3 a = axis.normalized();
    return (v - a * dot(v, a)).normalized();
}

TEST(RotateVector, KnownRotations) {
    const float c30 = std::cos(30 * kDeg), s30 = std::sin(30 * kDeg);
    struct Row {
        Vec3 v, e, expected;
    };
    const Row rows[] = {
        {{1, 0, 0}, {0, 0, 90}, {0, 1, 0}},       // yaw right
        {{1, 0, 0}, {0, 30, 0}, {c30, 0, s30}},   // pitch up
        {{0, 1, 0}, {30, 0, 0}, {0, c30, -s30}},  // roll, right side down
        {{1, 0, 0}, {0, 0, -90}, {0, -1, 0}},    {{0, 0, 1}, {0, 90, 0}, {-1, 0, 0}},
        {{1, 2, 3}, {0, 0, 180}, {-1, -2, 3}},
    };
    for (const Row& r : rows) EXPECT_TRUE(isNear(rotateVector(r.v, r.e), r.expected, 1e-6f)) << test::text(r.e);
    // An angle of 0 turns nothing, bit for bit.
    const Vec3 v{1.25f, -7.5f, 3.0f};
    EXPECT_EQ(rotateVector(v, Vec3{}), v);
    EXPECT_EQ(inverseRotateVector(v, Vec3{}), v);
}

TEST(RotateVector, MatchesTheEulerMatrixAndItsInverse) {
    const std::vector<Vec3> rotations = randomRotations(11, 200);
    const std::vector<Vec3> vectors = randomVectors(12, 200, 100.0f);
    for (size_t i = 0; i < rotations.size(); ++i) {
        const Vec3& e = rotations[i];
        const Vec3& v = vectors[i];
        SCOPED_TRACE(test::text(e));
        const test::Matrix3 m = test::rotationMatrix(e);
        expectNear(rotateVector(v, e), test::apply(m, v), 1e-4f);
        const test::Matrix3 t{{{m[0][0], m[1][0], m[2][0]}, {m[0][1], m[1][1], m[2][1]}, {m[0][2], m[1][2], m[2][2]}}};
        expectNear(inverseRotateVector(v, e), test::apply(t, v), 1e-4f);
        expectNear(inverseRotateVector(rotateVector(v, e), e), v, 1e-4f);
        expectNear(rotatedAxisX(e), test::axis(m, 0), 1e-6f);
        expectNear(rotatedAxisY(e), test::axis(m, 1), 1e-6f);
        expectNear(rotatedAxisZ(e), test::axis(m, 2), 1e-6f);
    }
}

TEST(DirectionToEuler, Table) {
    struct Row {
        Vec3 d, expected;
    };
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 0}},    {{-0.0f, 0, -0.0f}, {0, 0, 0}},
        {{0, 0, 1}, {0, 90, 0}},   {{0, 0, -3}, {0, -90, 0}},
        {{5, 0, 0}, {0, 0, 0}},    {{0, 2, 0}, {0, 0, 90}},
        {{-1, 0, 0}, {0, 0, 180}}, {{1, 1, std::sqrt(2.0f)}, {0, 45, 45}},
    };
    for (const Row& r : rows) EXPECT_TRUE(isNear(directionToEuler(r.d), r.expected, 1e-5f)) << test::text(r.d);
    for (const Vec3& d : randomVectors(21, 100, 10.0f)) {
        EXPECT_TRUE(isNear(rotatedAxisX(directionToEuler(d)), d.normalized(), 1e-5f)) << test::text(d);
        EXPECT_EQ(directionToEuler(d).x, 0.0f);
    }
    EXPECT_EQ(eulerTowards(Vec3{1, 1, 1}, Vec3{1, 1, 4}), directionToEuler(Vec3{0, 0, 3}));
}

TEST(LookRotation, KnownRows) {
    expectNear(lookRotation(Vec3{0, 0, 1}, Vec3{1, 1, 0}), Vec3{0, 0, 45}, 1e-4f);
    expectNear(lookRotationYawMinus90(Vec3{0, 0, 1}, Vec3{0, 1, 0}), Vec3{0, 0, 0}, 1e-4f);
    expectNear(lookRotationZUp(Vec3{0, -3, 5}), Vec3{0, 0, -90}, 1e-4f);
    expectSameRotation(lookRotation(Vec3{0, 0, 1}, Vec3{1, 0, 0}), Vec3{}, 1e-6f);
}

TEST(LookRotation, AxesFollowTheirArguments) {
    const std::vector<Vec3> as = randomVectors(31, 150, 1.0f);
    const std::vector<Vec3> bs = randomVectors(32, 150, 1.0f);
    for (size_t i = 0; i < as.size(); ++i) {
        const Vec3& a = as[i];
        const Vec3& b = bs[i];
        if (length(a) < 0.1f || length(b) < 0.1f) continue;
        SCOPED_TRACE(test::text(a) + " " + test::text(b));
        const Vec3 look = lookRotation(a, b);
        expectNear(rotatedAxisZ(look), a.normalized(), 1e-4f);
        expectNear(rotatedAxisX(look), perpendicularPart(b, a), 1e-3f);

        const Vec3 yawed = lookRotationYawMinus90(a, b);
        expectNear(rotatedAxisZ(yawed), a.normalized(), 1e-4f);
        expectNear(rotatedAxisY(yawed), perpendicularPart(b, a), 1e-3f);

        const Vec3 turned = lookRotationTurned(a, b);
        expectNear(rotatedAxisX(turned), a.normalized(), 1e-4f);
        expectNear(rotatedAxisZ(turned), perpendicularPart(b, a), 1e-3f);

        const Vec3 zUp = lookRotationZUp(b);
        expectNear(rotatedAxisZ(zUp), Vec3{0, 0, 1}, 1e-5f);
        expectNear(rotatedAxisX(zUp), Vec3{b.x, b.y, 0}.normalized(), 1e-4f);

        const Vec3 ra = directionToEuler(a) + Vec3{40, 0, 0};
        const Vec3 rb = directionToEuler(b) + Vec3{-25, 0, 0};
        const Vec3 rolled = lookRotationRolledUp(ra, rb);
        expectNear(rotatedAxisZ(rolled), rotatedAxisZ(ra), 1e-4f);
        expectNear(rotatedAxisY(rolled), perpendicularPart(rotatedAxisY(rb), rotatedAxisZ(ra)), 2e-3f);
    }
}

// The projection form against the stepwise one and both against the exact axes (in long double): the
// projection is never further from the exact rotation than rounding allows, the stepwise form is the
// one that strays (its intermediate angles are rounded to float), and degenerate inputs give exactly the
// stepwise results.
TEST(LookRotation, TheProjectionFormIsTheStepwiseOneWithinRounding) {
    using Exact = long double;
    const auto exactAxes = [](const Vec3& up, const Vec3& forward, Exact x[3], Exact z[3]) {
        const Exact u[3] = {up.x, up.y, up.z};
        const Exact f[3] = {forward.x, forward.y, forward.z};
        const Exact uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
        const Exact k = (f[0] * u[0] + f[1] * u[1] + f[2] * u[2]) / uu;
        Exact p[3];
        for (int i = 0; i < 3; ++i) p[i] = f[i] - k * u[i];
        const Exact pl = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const Exact ul = std::sqrt(uu);
        for (int i = 0; i < 3; ++i) {
            x[i] = p[i] / pl;
            z[i] = u[i] / ul;
        }
    };
    const auto axisError = [](const Vec3& r, const Exact x[3], const Exact z[3]) {
        const Vec3 ax = rotatedAxisX(r);
        const Vec3 az = rotatedAxisZ(r);
        const Exact a[3] = {ax.x, ax.y, ax.z};
        const Exact c[3] = {az.x, az.y, az.z};
        Exact e = 0;
        for (int i = 0; i < 3; ++i) e = std::max({e, std::fabs(a[i] - x[i]), std::fabs(c[i] - z[i])});
        return static_cast<double>(e);
    };
    std::mt19937 rng(77);
    std::normal_distribution<float> component(0.0f, 1.0f);
    std::uniform_real_distribution<float> scale(0.01f, 200.0f);
    double worstProjection = 0.0;
    double worstStepwise = 0.0;
    for (int i = 0; i < 20000; ++i) {
        Vec3 up = Vec3{component(rng), component(rng), component(rng)} * scale(rng);
        Vec3 forward = Vec3{component(rng), component(rng), component(rng)} * scale(rng);
        if (i % 5 == 0) up = Vec3{0.0f, 0.0f, i % 10 == 0 ? 1.0f : -1.0f};  // lookRotationZUp and upside down
        if (i % 7 == 0) forward.z = 0.0f;
        const Vec3 fast = lookRotation(up, forward);
        const Vec3 stepwise = detail::lookRotationStepwise(up, forward);
        Exact x[3], z[3];
        exactAxes(up, forward, x, z);
        worstProjection = std::max(worstProjection, axisError(fast, x, z));
        worstStepwise = std::max(worstStepwise, axisError(stepwise, x, z));
        ASSERT_TRUE(isSameRotation(fast, stepwise, 0.01f)) << test::text(up) << " " << test::text(forward);
        if (up.x == 0.0f && up.y == 0.0f) {
            // Upright or upside down: the roll is exactly the stepwise one's, +-0 or +-180 with its sign.
            EXPECT_EQ(std::signbit(fast.x), std::signbit(stepwise.x)) << test::text(forward);
            EXPECT_EQ(std::fabs(fast.x), std::fabs(stepwise.x)) << test::text(forward);
        }
    }
    EXPECT_LT(worstProjection, 2e-6);  // a few float steps of a unit vector
    EXPECT_GT(worstStepwise, worstProjection);

    // Degenerate inputs decide as the stepwise form does, to the bit.
    const Vec3 zero{};
    const Vec3 rows[][2] = {
        {zero, Vec3{1, 2, 3}},
        {Vec3{0, 0, 1}, zero},
        {Vec3{1, 2, 3}, Vec3{2, 4, 6}},
        {Vec3{0, 0, 1}, Vec3{0, 0, 5}},
        {Vec3{1, 0, 0}, Vec3{0, 0, 1}},
        {Vec3{0, 0, 1}, Vec3{-1, 0, 0}},
        {Vec3{0, 0, 1}, Vec3{-1, -0.0f, 0}},
        {Vec3{0, 1, 0}, Vec3{0, 0, -1}},
        {Vec3{NAN, 0, 1}, Vec3{1, 0, 0}},
        {Vec3{0, 0, 1}, Vec3{INFINITY, 0, 0}},
    };
    for (const auto& row : rows) {
        const Vec3 fast = lookRotation(row[0], row[1]);
        const Vec3 stepwise = detail::lookRotationStepwise(row[0], row[1]);
        SCOPED_TRACE(test::text(row[0]) + " " + test::text(row[1]));
        for (int c = 0; c < 3; ++c) {
            const float a = c == 0 ? fast.x : c == 1 ? fast.y : fast.z;
            const float b = c == 0 ? stepwise.x : c == 1 ? stepwise.y : stepwise.z;
            EXPECT_TRUE(a == b || (std::isnan(a) && std::isnan(b))) << c << ": " << a << " vs " << b;
            EXPECT_EQ(std::signbit(a), std::signbit(b)) << c;
        }
    }
}

TEST(CombineRotations, KnownRows) {
    const Vec3 half = combineRotations(Vec3{0, 0, 90}, Vec3{0, 0, 90});
    expectNear(std::fabs(half.z), 180.0f, 1e-3f);
    expectNear(half.x, 0.0f, 1e-3f);
    expectNear(half.y, 0.0f, 1e-3f);
    for (const Vec3& p : randomRotations(41, 50)) {
        SCOPED_TRACE(test::text(p));
        expectSameRotation(combineRotations(p, Vec3{}), p, 1e-5f);
        expectSameRotation(combineRotations(Vec3{}, p), p, 1e-5f);
        // Away from the pole the Euler triple itself comes back.
        if (std::fabs(p.y) < 80.0f) expectNear(combineRotations(p, Vec3{}), p, 2e-3f);
    }
}

TEST(CombineRotations, NoRotationFirstGivesTheSecondAsItIsInsideItsRanges) {
    const auto sameBits = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
    const Vec3 zeros[] = {{0, 0, 0}, {-0.0f, 0, -0.0f}};
    const Vec3 inside[] = {{0, 0, 0}, {-45.5f, -60.25f, 3.0f}, {179.98f, 88.9f, -179.98f}};
    const Vec3 outside[] = {{180, 30, 45}, {10, 20, -180}, {-5, -89.5f, 70}, {200, 10, 20}};
    for (const Vec3& zero : zeros) {
        for (const Vec3& q : inside) {
            SCOPED_TRACE(test::text(q));
            EXPECT_TRUE(sameBits(combineRotations(zero, q), q));
            EXPECT_TRUE(sameBits(composePose(Pose6{Vec3{1, 2, 3}, zero}, Pose6{Vec3{}, q}).rotation, q));
        }
        for (const Vec3& q : outside) {
            // Through the axes, in lookRotation's ranges, the same way by either call.
            SCOPED_TRACE(test::text(q));
            const Vec3 r = combineRotations(zero, q);
            expectSameRotation(r, q, 1e-5f);
            EXPECT_FALSE(sameBits(r, q));
            EXPECT_TRUE(sameBits(composePose(Pose6{Vec3{1, 2, 3}, zero}, Pose6{Vec3{}, q}).rotation, r));
        }
    }
}

TEST(CombineRotations, ATurnAboutTheVerticalAfterwardsAddsToTheYaw) {
    const auto sameBits = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
    struct Row {
        Vec3 p;
        float yaw;
        bool added;  // else through the axes: a seam, the vertical or a range the axes do not return
    };
    const Row rows[] = {
        {{10, 20, 30}, 45, true},   {{-45.5f, -60.25f, 170}, 20, true}, {{5, 88, -100}, -300, true},
        {{10, 20, 30}, 150, false}, {{10, 89.5f, 30}, 45, false},       {{180, 20, 30}, 45, false},
        {{10, 20, 30}, 400, false}, {{200, 20, 30}, 10, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(test::text(row.p) + " then yaw " + std::to_string(row.yaw));
        const Vec3 q{0, 0, row.yaw};
        const Vec3 r = combineRotations(row.p, q);
        const test::Matrix3 expected = test::multiply(test::rotationMatrix(q), test::rotationMatrix(row.p));
        for (int axis = 0; axis < 3; ++axis)
            expectNear(test::axis(test::rotationMatrix(r), axis), test::axis(expected, axis), 1e-4f);
        EXPECT_EQ(row.added, sameBits(r, Vec3{row.p.x, row.p.y, wrapAngle(row.p.z + row.yaw)}));
        EXPECT_TRUE(sameBits(composePose(Pose6{Vec3{1, 2, 3}, row.p}, Pose6{Vec3{}, q}).rotation, r));
    }
}

TEST(CombineRotations, IsTheMatrixProductOfQThenP) {
    const std::vector<Vec3> ps = randomRotations(51, 200);
    const std::vector<Vec3> qs = randomRotations(52, 200);
    for (size_t i = 0; i < ps.size(); ++i) {
        SCOPED_TRACE(test::text(ps[i]) + " in " + test::text(qs[i]));
        const test::Matrix3 expected = test::multiply(test::rotationMatrix(qs[i]), test::rotationMatrix(ps[i]));
        const test::Matrix3 actual = test::rotationMatrix(combineRotations(ps[i], qs[i]));
        for (int axis = 0; axis < 3; ++axis) expectNear(test::axis(actual, axis), test::axis(expected, axis), 1e-4f);
    }
}

// Slerp in double on the library's quaternions (checked against the matrices in quaternion_test), turned
// back into a matrix.
test::Matrix3 referenceSlerp(const Vec3& a, const Vec3& b, double t) {
    const Quaternion qa = eulerToQuaternion(a), qb = eulerToQuaternion(b);
    double x[4] = {qa.x, qa.y, qa.z, qa.w}, y[4] = {qb.x, qb.y, qb.z, qb.w};
    double d = x[0] * y[0] + x[1] * y[1] + x[2] * y[2] + x[3] * y[3];
    if (d < 0) {
        for (double& c : y) c = -c;
        d = -d;
    }
    const double th = std::acos(std::fmin(d, 1.0));
    double q[4];
    for (int i = 0; i < 4; ++i)
        q[i] = th < 1e-9 ? x[i] : (std::sin((1 - t) * th) * x[i] + std::sin(t * th) * y[i]) / std::sin(th);
    const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    for (double& c : q) c /= n;
    const double qx = q[0], qy = q[1], qz = q[2], qw = q[3];
    return test::Matrix3{{{1 - 2 * (qy * qy + qz * qz), 2 * (qx * qy - qz * qw), 2 * (qx * qz + qy * qw)},
                          {2 * (qx * qy + qz * qw), 1 - 2 * (qx * qx + qz * qz), 2 * (qy * qz - qx * qw)},
                          {2 * (qx * qz - qy * qw), 2 * (qy * qz + qx * qw), 1 - 2 * (qx * qx + qy * qy)}}};
}

TEST(SlerpRotation, FollowsTheShortestArc) {
    const std::vector<Vec3> as = randomRotations(61, 150);
    const std::vector<Vec3> bs = randomRotations(62, 150);
    const float ts[] = {0.0f, 0.1f, 0.5f, 0.77f, 1.0f};
    for (size_t i = 0; i < as.size(); ++i) {
        for (float t : ts) {
            SCOPED_TRACE(test::text(as[i]) + " -> " + test::text(bs[i]) + " t " + std::to_string(t));
            const test::Matrix3 expected = referenceSlerp(as[i], bs[i], t);
            const test::Matrix3 actual = test::rotationMatrix(slerpRotation(as[i], bs[i], t));
            for (int axis = 0; axis < 3; ++axis) {
                expectNear(test::axis(actual, axis), test::axis(expected, axis), 2e-4f);
            }
        }
        expectSameRotation(slerpRotation(as[i], bs[i], 0.0f), as[i], 1e-5f);
        expectSameRotation(slerpRotation(as[i], bs[i], 1.0f), bs[i], 1e-5f);
        EXPECT_EQ(halfwayRotation(as[i], bs[i]), slerpRotation(as[i], bs[i], 0.5f));
    }
}

TEST(SlerpRotation, PassesThroughTheHalfTurnNotZero) {
    const Vec3 mid = slerpRotation(Vec3{0, 0, 170}, Vec3{0, 0, -170}, 0.5f);
    expectSameRotation(mid, Vec3{0, 0, 180}, 1e-5f);
    expectNear(std::fabs(mid.z), 180.0f, 1e-3f);
    // Nearly equal inputs take the linear weights.
    expectNear(slerpRotation(Vec3{0, 0, 10}, Vec3{0, 0, 10.5f}, 0.5f), Vec3{0, 0, 10.25f}, 1e-3f);
}

TEST(SlerpRotation, SignCorrectionsKeepExactHalfTurnsInLineWithTheirNeighbours) {
    // In float, cos(90 deg) is slightly negative, so an exact 180 against an exact 0 flips the
    // quaternion's dot product and the path turns the other way; the sign corrections undo that. Each
    // row is compared with the same inputs one float step off 180, where no rule fires: without the
    // right flips the two results differ in sign. One rule goes further: a z half turn with a pitch present
    // already takes the short way, and its second flip leaves x and z negated against the neighbour; the
    // estimator is tuned to that, so it stays.
    const float off = std::nextafter(180.0f, 0.0f);
    struct Row {
        Vec3 a, b, nudgedA, nudgedB;
        float t;
        bool flipXZ = false;
    };
    const Row rows[] = {
        {{180, 0, 0}, {0, 0, 0}, {off, 0, 0}, {0, 0, 0}, 0.3f},            // x rule, both z 0
        {{0, 10, 0}, {180, 20, 0}, {0, 10, 0}, {off, 20, 0}, 0.6f},        // x rule, 180 in b
        {{180, 0, 30}, {0, 0, 20}, {off, 0, 30}, {0, 0, 20}, 0.3f},        // x rule, z not 0
        {{0, 180, 20}, {0, 0, 0}, {0, off, 20}, {0, 0, 0}, 0.3f},          // y rule, both x 0
        {{10, 180, 0}, {0, 0, 0}, {10, off, 0}, {0, 0, 0}, 0.3f},          // y rule, x not 0
        {{0, 0, 180}, {0, 0, 0}, {0, 0, off}, {0, 0, 0}, 0.3f},            // z rule, both y 0
        {{20, 10, 180}, {0, 0, 0}, {20, 10, off}, {0, 0, 0}, 0.3f, true},  // z rule, y not 0
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(test::text(r.a) + " -> " + test::text(r.b));
        const Vec3 n = slerpRotation(r.nudgedA, r.nudgedB, r.t);
        expectNear(slerpRotation(r.a, r.b, r.t), r.flipXZ ? Vec3{-n.x, n.y, -n.z} : n, 2e-3f);
    }
    // Halfway from a roll of 180 to none: a roll of 90, like from 179 (89.5); the zero yaw comes out
    // as -0 from its flip.
    const Vec3 h = slerpRotation(Vec3{180, 0, 0}, Vec3{0, 0, 0}, 0.5f);
    expectNear(h, Vec3{90, 0, 0}, 1e-4f);
    EXPECT_TRUE(std::signbit(h.z));
    const Vec3 h179 = slerpRotation(Vec3{179, 0, 0}, Vec3{0, 0, 0}, 0.5f);
    expectNear(h179, Vec3{89.5f, 0, 0}, 1e-3f);
    EXPECT_FALSE(std::signbit(h179.z));
}

TEST(SlerpRotation, TheEndsAreTheInputsEvenForAnExactHalfTurnAgainstZero) {
    // Against a zero, each rule would fire: a roll, a pitch or a yaw of exactly 180 beside other angles.
    const Vec3 halfTurns[] = {{180, 30, 45}, {180, -20, -100}, {180, 0, 45}, {180, 30, 0},
                              {35, 180, 60}, {-40, 25, 180},   {180, 0, 0}};
    const Vec3 zero{};
    for (const Vec3& h : halfTurns) {
        SCOPED_TRACE(test::text(h));
        expectSameRotation(slerpRotation(zero, h, 1.0f), h, 1e-5f);
        expectSameRotation(slerpRotation(h, zero, 0.0f), h, 1e-5f);
        expectSameRotation(slerpRotation(h, zero, 1.0f), zero, 1e-5f);
        expectSameRotation(slerpRotation(zero, h, 0.0f), zero, 1e-5f);
    }
}

TEST(SlerpRotation, AnEndInTheConversionsOwnRangesIsReturnedAsItIs) {
    // Inside the ranges quaternionToEuler gives, away from the seams and the vertical, an end is its
    // own Euler angles to the bit; elsewhere it comes back as the conversion writes it (the same
    // rotation, roll and yaw within +-180, pitch within +-90).
    const auto sameBits = [](const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; };
    const Vec3 other{12.5f, -33.0f, 140.0f};
    const Vec3 inside[] = {{0, 0, 0}, {-0.0f, 0, 0}, {179.98f, 88.9f, -179.98f}, {-45.5f, -60.25f, 3.0f}};
    for (const Vec3& e : inside) {
        SCOPED_TRACE(test::text(e));
        EXPECT_TRUE(sameBits(slerpRotation(other, e, 1.0f), e));
        EXPECT_TRUE(sameBits(slerpRotation(e, other, 0.0f), e));
    }
    const Vec3 outside[] = {{200, 10, 20}, {10, 120, 20}, {10, 20, -190}, {180, 30, 45}, {-5, -89.5f, 70}};
    for (const Vec3& e : outside) {
        SCOPED_TRACE(test::text(e));
        const Vec3 converted = quaternionToEuler(eulerToQuaternion(e));
        EXPECT_TRUE(sameBits(slerpRotation(other, e, 1.0f), converted));
        EXPECT_TRUE(sameBits(slerpRotation(e, other, 0.0f), converted));
        expectSameRotation(converted, e, 1e-5f);
    }
}

TEST(LookAt, PointsTheXAxisFromAToB) {
    const std::vector<Vec3> as = randomVectors(71, 150, 50.0f);
    const std::vector<Vec3> bs = randomVectors(72, 150, 50.0f);
    const std::vector<Vec3> frames = randomRotations(73, 150);
    for (size_t i = 0; i < as.size(); ++i) {
        SCOPED_TRACE(test::text(as[i]) + " -> " + test::text(bs[i]) + " in " + test::text(frames[i]));
        expectNear(rotatedAxisX(lookAt(as[i], bs[i], frames[i])), directionTo(as[i], bs[i]), 1e-3f);
    }
}

TEST(LookAt, CoincidentOrStraightAlongTheFrameGivesNoNan) {
    const Vec3 frames[] = {{0, 0, 0}, {10, 20, 30}, {-70, 45, 160}};
    for (const Vec3& frame : frames) {
        SCOPED_TRACE(test::text(frame));
        const Vec3 p{3, -4, 5};
        // A zero turn: the local rotation (0, 0, 0) inside the frame.
        const Vec3 same = lookAt(p, p, frame);
        expectNear(same, combineRotations(combineRotations(Vec3{}, Vec3{0, 90, 0}), frame), 0.0f);
        // Along the local z axis of the frame turned by (0, 90, 0) the heading is 0 / 0.
        const Vec3 localZ = rotatedAxisZ(combineRotations(Vec3{0, 90, 0}, frame));
        for (float sign : {1.0f, -1.0f}) {
            const Vec3 b = p + localZ * (10.0f * sign);
            const Vec3 r = lookAt(p, b, frame);
            ASSERT_FALSE(std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.z)) << sign;
            expectNear(rotatedAxisX(r), directionTo(p, b), 1e-3f);
        }
    }
}

TEST(Poses, ComposeMatchesMatricesAndRelativeIsItsInverse) {
    const std::vector<Vec3> rc = randomRotations(81, 100), rp = randomRotations(82, 100);
    const std::vector<Vec3> pc = randomVectors(83, 100, 50.0f), pp = randomVectors(84, 100, 50.0f);
    for (size_t i = 0; i < rc.size(); ++i) {
        const Pose6 child{pc[i], rc[i]}, parent{pp[i], rp[i]};
        SCOPED_TRACE(test::text(child.rotation) + " in " + test::text(parent.rotation));
        const Pose6 world = composePose(child, parent);
        const test::Matrix3 mp = test::rotationMatrix(parent.rotation);
        expectNear(world.position, parent.position + test::apply(mp, child.position), 1e-3f);
        const test::Matrix3 expected = test::multiply(mp, test::rotationMatrix(child.rotation));
        for (int axis = 0; axis < 3; ++axis)
            expectNear(test::axis(test::rotationMatrix(world.rotation), axis), test::axis(expected, axis), 1e-4f);

        const Pose6 back = relativePose(world, parent);
        expectNear(back.position, child.position, 1e-3f);
        expectSameRotation(back.rotation, child.rotation, 2e-4f);

        const Pose6 moved = transformPoint(child.position, parent);
        EXPECT_EQ(moved.position, world.position);
        EXPECT_EQ(moved.rotation, parent.rotation);
    }
}

TEST(Poses, LerpPose) {
    const Pose6 a{{0, 0, 0}, {0, 0, 10}}, b{{10, -20, 4}, {0, 0, 50}};
    const Pose6 mid = lerpPose(a, b, 0.25f);
    EXPECT_EQ(mid.position, (Vec3{2.5f, -5, 1}));
    expectNear(mid.rotation, Vec3{0, 0, 20}, 1e-3f);
}

TEST(Poses, MirrorAcrossTheFramesHeadingPlane) {
    // Frame heading +x at (10, 0, 0): the mirror plane is y = 0. Its pitch and roll do not matter.
    const Pose6 frame{{10, 0, 0}, {15, 30, 0}};
    struct Row {
        Pose6 pose, expected;
    };
    const Row rows[] = {
        {{{15, 7, 3}, {0, 0, 30}}, {{15, -7, 3}, {0, 0, -30}}},
        {{{0, -2, 0}, {20, 0, 0}}, {{0, 2, 0}, {-20, 0, 0}}},
        {{{1, 1, 1}, {0, 40, 0}}, {{1, -1, 1}, {0, 40, 0}}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(test::text(r.pose.rotation));
        const Pose6 m = mirrorPose(r.pose, frame);
        expectNear(m.position, r.expected.position, 1e-4f);
        expectSameRotation(m.rotation, r.expected.rotation, 1e-4f);
    }
    // A frame heading +y: the plane is x = 10 and a forward along +x turns to -x.
    const Pose6 sideways{{10, 0, 0}, {0, 0, 90}};
    const Pose6 m = mirrorPose(Pose6{{13, 5, 2}, {0, 0, 0}}, sideways);
    expectNear(m.position, Vec3{7, 5, 2}, 1e-4f);
    expectNear(rotatedAxisX(m.rotation), Vec3{-1, 0, 0}, 1e-5f);
    expectNear(rotatedAxisZ(m.rotation), Vec3{0, 0, 1}, 1e-5f);
    // Mirroring twice gives the pose back.
    for (const Vec3& rot : randomRotations(91, 50)) {
        const Pose6 pose{{3, 4, 5}, rot};
        const Pose6 twice = mirrorPose(mirrorPose(pose, frame), frame);
        expectNear(twice.position, pose.position, 1e-4f);
        expectSameRotation(twice.rotation, rot, 1e-3f);
    }
}

}  // namespace
}  // namespace quorvelin
