// Vector, scalar, guard and angle functions of the body math. Rotations and poses: body_math_rotation_test.
#include "estimation/math/body_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;

// Checks point, clamp, scalar, guard and angle functions of the body math against results worked
// out by hand, mostly as tables of rows run through one loop. Exact comparison is used where the
// floats come out exactly, and a tolerance where a root or a scaling may round. The angle tests
// build on each other: a plain loop serves as the reference for the wrap, and the wrap's range
// then explains the rows for differences, nearest angles and remapping.
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Second point minus first, divided by the time: x gives (3 - 1) / 0.5 = 4. Swapping the points
// would flip every sign.
TEST(PointVelocity, DifferenceOverTime) {
    EXPECT_EQ(pointVelocity(Vec3{1, 2, 3}, Vec3{3, 2, 1}, 0.5f), (Vec3{4, 0, -4}));
}

TEST(VectorFunctions, BasicOperations) {
    EXPECT_EQ(dot(Vec3{1, 2, 3}, Vec3{4, -5, 6}), 12.0f);
    EXPECT_EQ(pointVelocity(Vec3{4, 2, 5}, Vec3{10, 0, -5}, 2.0f), (Vec3{3, -1, -5}));
    EXPECT_EQ(midpoint(Vec3{0, 2, -4}, Vec3{2, 4, 4}), (Vec3{1, 3, 0}));
    // t is not clamped.
    EXPECT_EQ(lerpVec3(Vec3{0, 10, 0}, Vec3{1, 20, -2}, 2.0f), (Vec3{2, 30, -4}));
    EXPECT_EQ(lerpVec3(Vec3{0, 10, 0}, Vec3{1, 20, -2}, -1.0f), (Vec3{-1, 0, 2}));
    // The offset (0, 0, 4) has length exactly 4, so even a tolerance of 0 holds.
    expectNear(directionTo(Vec3{1, 1, 1}, Vec3{1, 1, 5}), Vec3{0, 0, 1}, 0.0f);
    // Coinciding points have no direction; the zero vector is expected instead of the NaN that 0 /
    // 0 would give.
    EXPECT_EQ(directionTo(Vec3{1, 2, 3}, Vec3{1, 2, 3}), Vec3{});
}

// Height is z. A NaN in x or y of either point must come out as distance 0, so it cannot spread
// into later sums.
TEST(VectorFunctions, HorizontalDistanceIgnoresHeightAndTurnsNanIntoZero) {
    EXPECT_FLOAT_EQ(horizontalDistance(Vec3{0, 0, 0}, Vec3{3, 4, 100}), 5.0f);
    EXPECT_EQ(horizontalDistance(Vec3{kNan, 0, 0}, Vec3{}), 0.0f);
    EXPECT_EQ(horizontalDistance(Vec3{0, 0, 0}, Vec3{0, kNan, 0}), 0.0f);
}

// The nearest point is sought on the segment, not on the endless line through it. In the first row
// r projects onto (5, 0, 0), leaving the offset (0, 3, 4) of length 5; past either end the offset
// is taken from that end.
TEST(VectorFunctions, DistanceToSegment) {
    struct Row {
        Vec3 p, q, r;
        float expected;
    };
    const Row rows[] = {
        {{0, 0, 0}, {10, 0, 0}, {5, 3, 4}, 5.0f},   // beside the middle
        {{0, 0, 0}, {10, 0, 0}, {13, 4, 0}, 5.0f},  // past q: distance to q
        {{0, 0, 0}, {10, 0, 0}, {-3, 0, 4}, 5.0f},  // before p: distance to p
        {{2, 2, 2}, {2, 2, 2}, {5, 6, 2}, 5.0f},    // no length: distance to p
        {{0, 0, 0}, {0, 0, 10}, {0, 0, 7}, 0.0f},   // on the segment
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(test::text(row.r));
        expectNear(distanceToSegment(row.p, row.q, row.r), row.expected, 1e-5f);
    }
}

TEST(VectorFunctions, ClampLengthAndDistance) {
    expectNear(clampLength(Vec3{30, 40, 0}, 5.0f), Vec3{3, 4, 0}, 1e-5f);
    EXPECT_EQ(clampLength(Vec3{3, 4, 0}, 5.0f), (Vec3{3, 4, 0}));  // not longer: untouched
    // The first point is the centre and the second is pulled towards it: the offset of 20 along z
    // is cut to 5, so z becomes 1 + 5 = 6.
    expectNear(clampDistance(Vec3{1, 1, 1}, Vec3{1, 1, 21}, 5.0f), Vec3{1, 1, 6}, 1e-5f);
    EXPECT_EQ(clampDistance(Vec3{1, 1, 1}, Vec3{1, 2, 1}, 5.0f), (Vec3{1, 2, 1}));
}

TEST(VectorFunctions, ClampHorizontalDistanceTakesTheHeightOfTheCentre) {
    expectNear(clampHorizontalDistance(Vec3{0, 0, 0}, Vec3{10, 0, 50}, 5.0f), Vec3{5, 0, 0}, 1e-6f);
    // The horizontal offset (0, -30) is cut to 10, giving y = 1 - 10 = -9, while z jumps from -3
    // to the centre's 7.
    expectNear(clampHorizontalDistance(Vec3{1, 1, 7}, Vec3{1, -29, -3}, 10.0f), Vec3{1, -9, 7}, 1e-5f);
    // Within reach the point is returned as it is, height included.
    EXPECT_EQ(clampHorizontalDistance(Vec3{0, 0, 0}, Vec3{3, 4, 50}, 5.0f), (Vec3{3, 4, 50}));
}

// Reversed ranges are legal for inverseLerp: 15 between 10 and 0 is 5 / -10 = -0.5, which the flag
// clamps to 0. Equal ends give 0 with or without it. signOf never returns 0: both zeros count as
// positive and NaN as negative.
TEST(ScalarFunctions, Table) {
    struct Row {
        const char* what;
        float actual, expected;
    };
    const Row rows[] = {
        {"maxOf(1, 2)", maxOf(1, 2), 2},
        {"maxOf(3, -2)", maxOf(3, -2), 3},
        {"average(1, 4)", average(1, 4), 2.5f},
        {"clampf below", clampf(-1, 0, 1), 0},
        {"clampf above", clampf(7, 0, 1), 1},
        {"clampf inside", clampf(0.25f, 0, 1), 0.25f},
        {"lerpf(2, 4, 0.25)", lerpf(2, 4, 0.25f), 2.5f},
        {"lerpf unclamped", lerpf(2, 4, 1.5f), 5},
        {"inverseLerp(5, 0, 10, false)", inverseLerp(5, 0, 10, false), 0.5f},
        {"inverseLerp(15, 10, 0, true)", inverseLerp(15, 10, 0, true), 0},
        {"inverseLerp(15, 10, 0, false)", inverseLerp(15, 10, 0, false), -0.5f},
        {"inverseLerp(2.5, 10, 0, false)", inverseLerp(2.5f, 10, 0, false), 0.75f},
        {"inverseLerp(20, 0, 10, true)", inverseLerp(20, 0, 10, true), 1},
        {"inverseLerp(3, 2, 2, false)", inverseLerp(3, 2, 2, false), 0},
        {"inverseLerp(3, 2, 2, true)", inverseLerp(3, 2, 2, true), 0},
        // t^2 (3 - 2t): 0.25 gives 0.15625.
        {"smoothstep(2.5, 0, 10)", smoothstep(2.5f, 0, 10), 0.15625f},
        {"smoothstep(5, 0, 10)", smoothstep(5, 0, 10), 0.5f},
        {"smoothstep below", smoothstep(-5, 0, 10), 0},
        {"smoothstep above", smoothstep(50, 0, 10), 1},
        {"cosineEase(0)", cosineEase(0), 0},
        {"cosineEase(0.5)", cosineEase(0.5f), 0.5f},
        {"cosineEase(1)", cosineEase(1), 1},
        {"cosineEase(-3)", cosineEase(-3), 0},
        {"cosineEase(4)", cosineEase(4), 1},
        {"cosineEase(0.25)", cosineEase(0.25f), 0.14644661f},  // (1 - cos 45) / 2
        {"nonZero(0)", nonZero(0), 0.001f},
        {"nonZero(-0)", nonZero(-0.0f), 0.001f},
        {"nonZero(-2)", nonZero(-2), -2},
        {"signOf(0)", signOf(0), 1},
        {"signOf(-0)", signOf(-0.0f), 1},
        {"signOf(-1e-30)", signOf(-1e-30f), -1},
        {"signOf(3)", signOf(3), 1},
        {"signOf(NaN)", signOf(kNan), -1},
    };
    for (const Row& row : rows) EXPECT_TRUE(test::isNear(row.actual, row.expected, 1e-6f)) << row.what;
}

TEST(NanGuards, NanAndInfinityBecomeZeroOtherValuesStay) {
    const float rows[][2] = {
        {kNan, 0},
        {kInf, 0},
        {-kInf, 0},
        {1.5f, 1.5f},
        {-0.0f, -0.0f},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
    };
    // The guards change their argument in place, hence the local copies. Widening a float to
    // double is exact, so one table serves both types.
    for (const auto& row : rows) {
        float f = row[0];
        sanitizeFloat(f);
        EXPECT_EQ(f, row[1]) << row[0];
        double d = static_cast<double>(row[0]);
        sanitizeDouble(d);
        EXPECT_EQ(d, static_cast<double>(row[1])) << row[0];
    }
    // What a save file's "1e999" parses to.
    double fromFile = std::strtod("1e999", nullptr);
    // The text exceeds the largest double, so strtod returns infinity.
    sanitizeDouble(fromFile);
    EXPECT_EQ(fromFile, 0.0);
}

TEST(NanGuards, Vec3AndPose6ClearEachFloat) {
    Vec3 v{kNan, 2, -kInf};
    sanitizeVec3(v);
    EXPECT_EQ(v, (Vec3{0, 2, 0}));
    // Each pass spoils one float, NaN at even and infinity at odd positions, and expects the other
    // five to survive: i = 3 must leave 1, 2, 3, 0, 5, 6.
    for (int i = 0; i < 6; ++i) {
        Pose6 p{{1, 2, 3}, {4, 5, 6}};
        float* f[6] = {&p.position.x, &p.position.y, &p.position.z, &p.rotation.x, &p.rotation.y, &p.rotation.z};
        *f[i] = i % 2 ? kInf : kNan;
        sanitizePose6(p);
        for (int j = 0; j < 6; ++j) EXPECT_EQ(*f[j], j == i ? 0.0f : static_cast<float>(j + 1)) << i << " " << j;
    }
}

// The range is closed at both ends: 180 and -180 are the same direction but each stays as it is,
// and whole turns keep the side they came from, so 540 gives 180 and -540 gives -180.
TEST(Angles, WrapAngle) {
    const float rows[][2] = {
        {540, 180},   {-180, -180}, {180, 180},      {181, -179},  {-181, 179}, {720, 0},
        {-540, -180}, {0, 0},       {359.5f, -0.5f}, {-900, -180}, {90, 90},
    };
    for (const auto& row : rows) EXPECT_EQ(wrapAngle(row[0]), row[1]) << row[0];
}

// The loops as first written; up to 1e6 the wrap must give exactly their result.
float loopWrap(float x) {
    while (x < -180.0f) x += 360.0f;
    while (x > 180.0f) x -= 360.0f;
    // Only one of the loops ever runs, since a value below -180 cannot end above 180 after its
    // last step. An infinity would never leave its loop, so only finite values may be passed.
    return x;
}

TEST(Angles, UpToAMillionWrapIsBitForBitTheLoops) {
    const float rows[] = {1e6f, -1e6f, 999999.94f, 123456.789f, -654321.5f, 36000.1f, 7777.7f};
    for (float x : rows) {
        EXPECT_EQ(wrapAngle(x), loopWrap(x)) << x;
        // From 0 the difference is x itself, so the delta must equal the plain wrap.
        EXPECT_EQ(angleDelta(0.0f, x), loopWrap(x)) << x;
    }
}

TEST(Angles, NonFiniteAndHugeInputsEndAtOnce) {
    const float nonFinite[] = {kNan, kInf, -kInf};
    for (float x : nonFinite) {
        EXPECT_EQ(wrapAngle(x), 0.0f) << x;
        EXPECT_EQ(angleDelta(x, 10.0f), 0.0f) << x;
        EXPECT_EQ(angleDelta(10.0f, x), 0.0f) << x;
        // Infinity minus itself is NaN, which must end as 0 too.
        EXPECT_EQ(angleDelta(x, x), 0.0f) << x;
        EXPECT_EQ(nearerAngle(x, -10, 10, 0), 0.0f) << x;
        EXPECT_EQ(nearerAngle(0, x, 10, 0), 0.0f) << x;
        EXPECT_EQ(nearerAngle(0, -10, x, 0), 0.0f) << x;
        EXPECT_EQ(nearerAngle(0, -10, 10, x), 0.0f) << x;
    }
    // Past about 1e11 adding 360 no longer changes a float: the loops alone would never end.
    const float huge[] = {1e30f, -3e38f, 1e11f + 90.0f, 3.6e7f + 92.0f};
    for (float x : huge) {
        const float w = wrapAngle(x);
        EXPECT_GE(w, -180.0f) << x;
        EXPECT_LE(w, 180.0f) << x;
        // fmod is exact and leaves less than one turn, so the reference loop needs at most one
        // step even for 1e30.
        expectNear(w, loopWrap(std::fmod(x, 360.0f)), 0.0f);
    }
    // 36000000 is exactly 100000 turns, which leaves 92.
    expectNear(wrapAngle(3.6e7f + 92.0f), 92.0f, 0.0f);  // 36000092 is a float
    const float d = angleDelta(3e38f, -3e38f);           // the difference itself overflows
    EXPECT_EQ(d, 0.0f);
    // Neighbouring floats lie far more than a turn apart here, so no particular angle is expected,
    // only a finite one.
    const float n = nearerAngle(1e30f, -1e30f, 5.0f, 2e30f);
    EXPECT_TRUE(std::isfinite(n));
}

// Columns are from, to and the signed short way: 170 to -170 is -340, wrapped to 20. A half turn
// keeps the sign of the raw difference.
TEST(Angles, AngleDelta) {
    const float rows[][3] = {
        {170, -170, 20}, {5, 5, 0},      {-170, 170, -20}, {0, 180, 180},  {0, -180, -180},
        {10, 370, 0},    {-90, 90, 180}, {350, 10, 20},    {0, 181, -179},
    };
    for (const auto& row : rows) EXPECT_EQ(angleDelta(row[0], row[1]), row[2]) << row[0] << " -> " << row[1];
}

// Angles are compared relative to base, each wrapped, and base is added back without another wrap,
// so a result such as 190 may lie beyond 180. An a within the arc from b to c is kept; otherwise
// the nearer end wins.
TEST(Angles, NearerAngle) {
    struct Row {
        float a, b, c, base, expected;
    };
    const Row rows[] = {
        {0, -10, 10, 0, 0},          // inside the arc
        {20, -10, 10, 0, 10},        // beyond c
        {-20, -10, 10, 0, -10},      // beyond b
        {10, 180, -180, 0, -180},    // b' and c' both 170 away on the same side: ties give c
        {30, 200, -160, 20, -160},   // the same tie relative to a base
        {200, 170, -170, 180, 190},  // relative values wrap: a' 20, b' -10, c' 10, result c' + base
        {5, 5, 20, 0, 5},            // a' == b' counts as no distance
    };
    for (const Row& r : rows) {
        EXPECT_EQ(nearerAngle(r.a, r.b, r.c, r.base), r.expected) << r.a << " " << r.b << " " << r.c << " " << r.base;
    }
}

// Within the band the magnitude runs linearly from lo to hi - 360, and the sign of x is applied
// last. For -345 in 330 to 360, g is 0.5: 330 - 330 * 0.5 = 165, returned as -165.
TEST(Angles, RemapAngle) {
    struct Row {
        float x, lo, hi;
        bool smooth;
        float expected;
    };
    const Row rows[] = {
        {135, 90, 180, false, -45},                                   // magnitude from 90 toward -180
        {-135, 90, 180, false, 45},        {45, 90, 180, false, 45},  // outside the band: unchanged
        {45, 90, 180, true, 45},           {90, 90, 180, false, 90},
        {180, 90, 180, false, -180},       {112.5f, 90, 180, false, 22.5f},  // g 0.25: -270 * 0.25 + 90
        {112.5f, 90, 180, true, 47.8125f},  // g smoothed to 0.15625: -270 * 0.15625 + 90
        {330, 330, 360, false, 330},        // the elbow's fold: 330 stays, 360 gives 0
        {360, 330, 360, false, 0},         {-345, 330, 360, false, -165},
        {135, 180, 90, false, 135},    // lo above hi: |lo| <= |x| never holds
        {135, -90, -180, false, -45},  // bounds are magnitudes
    };
    for (const Row& r : rows) {
        EXPECT_TRUE(test::isNear(remapAngle(r.x, r.lo, r.hi, r.smooth), r.expected, 1e-4f))
            << r.x << " " << r.lo << " " << r.hi << " " << r.smooth;
    }
}

}  // namespace
}  // namespace quorvelin
