// Euler angles to quaternions and back.
#include "estimation/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;

// v rotated by q with the Hamilton product q v q*, in double: independent of the library.
Vec3 rotateByQuaternion(const Quaternion& q, const Vec3& v) {
    const double qx = q.x, qy = q.y, qz = q.z, qw = q.w;
    const double vx = v.x, vy = v.y, vz = v.z;
    // t = 2 (q.xyz x v); v' = v + w t + q.xyz x t
    const double tx = 2 * (qy * vz - qz * vy), ty = 2 * (qz * vx - qx * vz), tz = 2 * (qx * vy - qy * vx);
    return Vec3{static_cast<float>(vx + qw * tx + (qy * tz - qz * ty)),
                static_cast<float>(vy + qw * ty + (qz * tx - qx * tz)),
                static_cast<float>(vz + qw * tz + (qx * ty - qy * tx))};
}

TEST(Quaternion, EulerToQuaternionRotatesLikeTheEulerMatrix) {
    const Vec3 probes[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.3f, -0.5f, 0.8f}};
    for (float x = -170; x <= 170; x += 34)
        for (float y = -85; y <= 85; y += 17)
            for (float z = -180; z <= 180; z += 45) {
                const Vec3 e{x, y, z};
                SCOPED_TRACE(test::text(e));
                const Quaternion q = eulerToQuaternion(e);
                EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
                for (const Vec3& v : probes) {
                    expectNear(rotateByQuaternion(q, v), test::apply(test::rotationMatrix(e), v), 2e-6f);
                }
            }
}

TEST(Quaternion, KnownQuaternions) {
    // A yaw of 90 is the ordinary quaternion about +z; pitch and roll turn about -y and -x.
    const float h = std::sqrt(0.5f);
    struct Row {
        Vec3 e;
        Quaternion q;
    };
    const Row rows[] = {
        {{0, 0, 0}, {0, 0, 0, 1}},
        {{0, 0, 90}, {0, 0, h, h}},
        {{0, 90, 0}, {0, -h, 0, h}},
        {{90, 0, 0}, {-h, 0, 0, h}},
    };
    for (const Row& r : rows) {
        const Quaternion q = eulerToQuaternion(r.e);
        SCOPED_TRACE(test::text(r.e));
        test::expectNear(q.x, r.q.x, 1e-6f);
        test::expectNear(q.y, r.q.y, 1e-6f);
        test::expectNear(q.z, r.q.z, 1e-6f);
        test::expectNear(q.w, r.q.w, 1e-6f);
    }
}

TEST(Quaternion, RoundTripOverAGrid) {
    for (float x = -175; x < 180; x += 25)
        for (float y = -85; y <= 85; y += 8.5f)
            for (float z = -175; z < 180; z += 25) {
                const Vec3 e{x, y, z};
                // Near the poles x and z share one degree of freedom, so the error grows with 1/cos y.
                const float tol = 2e-4f / std::cos(y * 0.017453292f);
                EXPECT_TRUE(test::isNear(quaternionToEuler(eulerToQuaternion(e)), e, tol)) << test::text(e);
            }
}

TEST(Quaternion, PitchNearNinetyNeverGivesNan) {
    // 0.70710684^2 * 2 rounds above 1: an unclamped asin returns NaN here.
    const Quaternion q{0.0f, -0.70710684f, 0.0f, 0.70710684f};
    ASSERT_GT(2.0f * (q.w * q.y - q.z * q.x), -2.0f);
    const float arg = -2.0f * (q.w * q.y - q.z * q.x);
    ASSERT_GT(arg, 1.0f) << "the row no longer exercises the clamp";
    const Vec3 e = quaternionToEuler(q);
    EXPECT_FALSE(std::isnan(e.y));
    expectNear(e.y, 90.0f, 1e-4f);

    for (float y = 89.9f; y <= 90.0f; y += 0.001f)
        for (float xz : {0.0f, 30.0f, -120.0f}) {
            for (float sign : {1.0f, -1.0f}) {
                const Vec3 in{xz, sign * y, -xz};
                const Vec3 out = quaternionToEuler(eulerToQuaternion(in));
                ASSERT_FALSE(std::isnan(out.x) || std::isnan(out.y) || std::isnan(out.z)) << test::text(in);
                // At the pole single precision cannot keep roll and yaw apart; the forward axis (straight
                // up or down) is still right.
                expectNear(test::axis(test::rotationMatrix(out), 0), test::axis(test::rotationMatrix(in), 0), 2e-3f);
                expectNear(std::fabs(out.y), 90.0f, 0.2f);
            }
        }
}

TEST(Quaternion, NormalizeDividesByTheLength) {
    Quaternion a{0, 0, 0, 2};
    normalizeQuaternion(a);
    EXPECT_EQ(a.w, 1.0f);
    EXPECT_EQ(a.x, 0.0f);
    Quaternion b{1, -1, 1, 1};
    normalizeQuaternion(b);
    EXPECT_EQ(b.x, 0.5f);
    EXPECT_EQ(b.y, -0.5f);
    EXPECT_EQ(b.z, 0.5f);
    EXPECT_EQ(b.w, 0.5f);
}

}  // namespace
}  // namespace quorvelin
