// The host boundary: axis and unit mapping both ways, the quaternion mapping checked against an
// independent rotation of the device's axes, the matrix-to-quaternion rule, NaN handling, the tracking
// result table and the origin rule of the per-frame refresh (over the fake host).
#include "driver/host/pose_conversion.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "driver/host/host_context.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

using Vec3d = std::array<double, 3>;
using Matrix3d = std::array<std::array<double, 3>, 3>;
constexpr double kPi = 3.14159265358979323846;

// Independent of the library: the body model's R = Rz(z) * Ry(-y) * Rx(-x) with ordinary right-handed
// elementary rotations on column vectors.
Matrix3d bodyRotation(const Vec3& e) {
    // Axis 0 is x, 1 is y, and every other value falls through to z. The matrices are stored by
    // rows.
    const auto rot = [](int axis, double deg) {
        const double r = deg * kPi / 180.0, c = std::cos(r), s = std::sin(r);
        if (axis == 0) return Matrix3d{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
        if (axis == 1) return Matrix3d{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
        return Matrix3d{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    };
    const auto mul = [](const Matrix3d& a, const Matrix3d& b) {
        Matrix3d r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
        return r;
    };
    // On column vectors the rightmost factor acts first: x, then y, then z. Worked for e = (0, 0,
    // 90): column 0 is (0, 1, 0), so forward turns to the right. For e = (0, 90, 0) the negated
    // angle makes column 0 (0, 0, 1), so forward turns up.
    return mul(rot(2, e.z), mul(rot(1, -e.y), rot(0, -e.x)));
}

// Column c of a rotation matrix is where it sends unit axis c, which is how the tests below read
// off a turned axis.
Vec3d column(const Matrix3d& m, int c) { return {m[0][c], m[1][c], m[2][c]}; }

// Body-model direction to host direction: (y, z, -x).
Vec3d toHost(const Vec3d& b) { return {b[1], b[2], -b[0]}; }

// v rotated by the unit quaternion h (host frame, right-handed).
Vec3d rotateByHost(const vr::HmdQuaternion_t& h, const Vec3d& v) {
    const Vec3d u{h.x, h.y, h.z};
    const auto cross = [](const Vec3d& a, const Vec3d& b) {
        return Vec3d{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    // Uses v' = v + w * t + u x t with t = 2 * (u x v), which equals the product q * v * conj(q)
    // only for a unit quaternion. Nothing is normalised here, so a published quaternion of the
    // wrong length shows up as a wrong axis.
    const Vec3d t = cross(u, v);
    const Vec3d t2{2 * t[0], 2 * t[1], 2 * t[2]};
    const Vec3d c = cross(u, t2);
    return {v[0] + h.w * t2[0] + c[0], v[1] + h.w * t2[1] + c[1], v[2] + h.w * t2[2] + c[2]};
}

void expectNear3(const Vec3d& actual, const Vec3d& expected, double tol, const char* what) {
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(actual[i], expected[i], tol) << what << " component " << i;
}

// Compares the matrices and not the angles, because different Euler triples can describe one
// rotation: -180 and 180 about z are the same turn. The tolerance therefore applies to components
// of unit vectors, not to degrees.
void expectSameRotation(const Vec3& actual, const Vec3& expected, double tol) {
    const Matrix3d a = bodyRotation(actual), e = bodyRotation(expected);
    for (int c = 0; c < 3; ++c) expectNear3(column(a, c), column(e, c), tol, "rotated axis");
}

vr::HmdMatrix34_t matrixOf(const Matrix3d& r, const Vec3d& t) {
    vr::HmdMatrix34_t m{};
    for (int i = 0; i < 3; ++i) {
        // The host matrix holds floats, so the double inputs are rounded here; results derived
        // from it match the inputs only to about seven digits. Column 3 takes the translation in
        // metres.
        for (int j = 0; j < 3; ++j) m.m[i][j] = static_cast<float>(r[i][j]);
        m.m[i][3] = static_cast<float>(t[i]);
    }
    return m;
}

TEST(DefaultDriverPose, IdentityQuaternionsRunningOkValidAndConnected) {
    const vr::DriverPose_t p = defaultDriverPose();
    // A zero-filled struct would leave w at 0, and an all-zero quaternion is no rotation. All
    // three quaternions therefore need w set to 1 explicitly.
    EXPECT_EQ(p.qWorldFromDriverRotation.w, 1.0);
    EXPECT_EQ(p.qDriverFromHeadRotation.w, 1.0);
    EXPECT_EQ(p.qRotation.w, 1.0);
    EXPECT_EQ(p.qRotation.x, 0.0);
    EXPECT_EQ(p.vecPosition[0], 0.0);
    EXPECT_EQ(p.poseTimeOffset, 0.0);
    EXPECT_EQ(p.result, vr::TrackingResult_Running_OK);
    EXPECT_TRUE(p.poseIsValid);
    EXPECT_TRUE(p.deviceIsConnected);
    EXPECT_FALSE(p.willDriftInYaw);
    EXPECT_FALSE(p.shouldApplyHeadModel);
}

TEST(DeviceRecordToDriverPose, PositionAndVelocityInHostAxesAndMetres) {
    DeviceRecord r;
    // Host x is body y, host y is body z, host z is minus body x, and centimetres become metres.
    // So (100, 0, 150) gives (0, 1.5, -1), and the velocity (10, -20, 30) gives (-0.2, 0.3, -0.1).
    r.position = {100, 0, 150};
    r.velocity = {10, -20, 30};
    vr::DriverPose_t p = defaultDriverPose();
    deviceRecordToDriverPose(r, p);
    EXPECT_DOUBLE_EQ(p.vecPosition[0], 0.0);
    EXPECT_DOUBLE_EQ(p.vecPosition[1], 1.5);
    EXPECT_DOUBLE_EQ(p.vecPosition[2], -1.0);
    EXPECT_DOUBLE_EQ(p.vecVelocity[0], -0.2);
    EXPECT_DOUBLE_EQ(p.vecVelocity[1], 0.3);
    EXPECT_DOUBLE_EQ(p.vecVelocity[2], -0.1);
}

TEST(DeviceRecordToDriverPose, WritesOnlyItsOwnFields) {
    vr::DriverPose_t p = defaultDriverPose();
    // Each value set here differs from the one defaultDriverPose gives, so a conversion that
    // rebuilt the pose from the defaults would fail. The connected flag is left out because the
    // conversion does write it, from the status.
    p.poseTimeOffset = 7.0;
    p.result = vr::TrackingResult_Fallback_RotationOnly;
    p.poseIsValid = false;
    p.vecAngularVelocity[1] = 2.5;
    p.qWorldFromDriverRotation.x = 0.25;
    deviceRecordToDriverPose(DeviceRecord{}, p);
    EXPECT_EQ(p.poseTimeOffset, 7.0);
    EXPECT_EQ(p.result, vr::TrackingResult_Fallback_RotationOnly);
    EXPECT_FALSE(p.poseIsValid);
    EXPECT_EQ(p.vecAngularVelocity[1], 2.5);
    EXPECT_EQ(p.qWorldFromDriverRotation.x, 0.25);
}

TEST(DeviceRecordToDriverPose, ConnectedUnlessLost) {
    const std::array<std::pair<int32_t, bool>, 4> rows = {{{0, true}, {1, true}, {2, true}, {3, false}}};
    for (const auto& [status, connected] : rows) {
        DeviceRecord r;
        r.status = status;
        vr::DriverPose_t p = defaultDriverPose();
        // Starts from the opposite of the expected flag, so a row passes only if the conversion
        // really writes it, for true as well as for false.
        p.deviceIsConnected = !connected;
        deviceRecordToDriverPose(r, p);
        EXPECT_EQ(p.deviceIsConnected, connected) << "status " << status;
    }
}

TEST(DeviceRecordToDriverPose, QuaternionTableOfQuarterTurns) {
    // Hand-worked from the Euler-to-quaternion formulas and the mapping (w, -y, -z, x); each row is also
    // the host rotation that turns the device the same way (yaw 90: about host y by -90, and so on).
    const double h = std::sqrt(0.5);
    struct Row {
        Vec3 euler;
        double w, x, y, z;
    };
    // Worked for yaw 90: the body quaternion (w, x, y, z) is (h, 0, 0, h), and the mapping (w, -y,
    // -z, x) turns it into (h, 0, -h, 0). Components are compared directly, so the overall sign
    // counts too: the negated quaternion is the same rotation but would fail here.
    const std::array<Row, 7> rows = {{
        {{0, 0, 0}, 1, 0, 0, 0},
        {{0, 0, 90}, h, 0, -h, 0},
        {{0, 0, -90}, h, 0, h, 0},
        {{0, 90, 0}, h, h, 0, 0},
        {{0, -90, 0}, h, -h, 0, 0},
        {{90, 0, 0}, h, 0, 0, -h},
        {{-90, 0, 0}, h, 0, 0, h},
    }};
    for (const Row& row : rows) {
        DeviceRecord r;
        r.rotation = row.euler;
        vr::DriverPose_t p = defaultDriverPose();
        deviceRecordToDriverPose(r, p);
        SCOPED_TRACE(::testing::Message() << "euler " << row.euler.x << " " << row.euler.y << " " << row.euler.z);
        EXPECT_NEAR(p.qRotation.w, row.w, 1e-6);
        EXPECT_NEAR(p.qRotation.x, row.x, 1e-6);
        EXPECT_NEAR(p.qRotation.y, row.y, 1e-6);
        EXPECT_NEAR(p.qRotation.z, row.z, 1e-6);
    }
}

TEST(DeviceRecordToDriverPose, PublishedQuaternionTurnsTheDeviceAxesLikeTheEulerRotation) {
    // The device's forward, right and up (body x, y, z) must land where the host's -z, x and y land
    // under the published quaternion: this catches a wrong sign or permutation of the vector part.
    for (float rx : {-150.0f, -45.0f, 0.0f, 30.0f, 120.0f}) {
        // The pitches stay away from 90 and -90, while roll and yaw go past a quarter turn, so
        // negative cosines are covered as well.
        for (float ry : {-80.0f, -30.0f, 0.0f, 60.0f}) {
            for (float rz : {-170.0f, -90.0f, 0.0f, 45.0f, 135.0f}) {
                DeviceRecord r;
                r.rotation = {rx, ry, rz};
                vr::DriverPose_t p = defaultDriverPose();
                deviceRecordToDriverPose(r, p);
                SCOPED_TRACE(::testing::Message() << "euler " << rx << " " << ry << " " << rz);
                // The expected axes come from plain matrices and never pass through a quaternion,
                // so a mistake in the Euler-to-quaternion step cannot cancel itself out in the
                // comparison.
                const Matrix3d body = bodyRotation(r.rotation);
                expectNear3(rotateByHost(p.qRotation, {0, 0, -1}), toHost(column(body, 0)), 1e-5, "forward");
                expectNear3(rotateByHost(p.qRotation, {1, 0, 0}), toHost(column(body, 1)), 1e-5, "right");
                expectNear3(rotateByHost(p.qRotation, {0, 1, 0}), toHost(column(body, 2)), 1e-5, "up");
            }
        }
    }
}

TEST(DeviceRecordToDriverPose, NanBecomesZeroPerComponentWithoutRenormalising) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    DeviceRecord r;
    r.position = {nan, 50, nan};
    r.rotation = {nan, 0, 0};
    r.velocity = {0, nan, 100};
    vr::DriverPose_t p = defaultDriverPose();
    deviceRecordToDriverPose(r, p);
    // Host x comes from body y, the one finite position component: 50 cm is 0.5 m. The NaNs in
    // body z and x land in host y and z and become 0 without touching x.
    EXPECT_EQ(p.vecPosition[0], 0.5);
    EXPECT_EQ(p.vecPosition[1], 0.0);
    EXPECT_EQ(p.vecPosition[2], 0.0);
    // A fallback to the identity would give w = 1 and fail here. The outcome (0, 0, 0, 0) is not a
    // rotation, so code that reads the pose cannot count on a unit quaternion after NaN input.
    for (double c : {p.qRotation.w, p.qRotation.x, p.qRotation.y, p.qRotation.z}) {
        EXPECT_FALSE(std::isnan(c));
        EXPECT_EQ(c, 0.0) << "a NaN rotation gives an all-NaN quaternion, each component becomes 0";
    }
    EXPECT_EQ(p.vecVelocity[0], 0.0);
    EXPECT_EQ(p.vecVelocity[1], 1.0);
    // Host z is the negated body x, so this may be -0.0, which EXPECT_EQ treats as equal to 0.0.
    EXPECT_EQ(p.vecVelocity[2], 0.0);
}

TEST(MatrixToDriverPose, TranslationAndQuaternionOfRotationMatrices) {
    const vr::DriverPose_t identity =
        matrixToDriverPose(matrixOf({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {0.2, 1.6, -0.3}));
    // The matrix stored 0.2 as a float. Widened back to double it is off from 0.2 by about 3e-9,
    // too far for EXPECT_DOUBLE_EQ, so the expected value takes the same detour.
    EXPECT_DOUBLE_EQ(identity.vecPosition[0], static_cast<double>(0.2f));
    EXPECT_DOUBLE_EQ(identity.vecPosition[1], static_cast<double>(1.6f));
    EXPECT_DOUBLE_EQ(identity.vecPosition[2], static_cast<double>(-0.3f));
    EXPECT_EQ(identity.qRotation.w, 1.0);
    EXPECT_EQ(identity.result, vr::TrackingResult_Running_OK);
    EXPECT_TRUE(identity.deviceIsConnected);

    // Quarter turns about each host axis, both ways, and a general rotation: the quaternion must
    // rotate the unit axes as the matrix does.
    const double c = std::cos(0.7), s = std::sin(0.7);
    // The pairs turn about y, x and z, by +90 and then -90. Both members of a pair give quaternion
    // components of the same size and differ only in one sign, which is what a swapped difference
    // of matrix entries would get wrong. The last matrix is a turn of 0.7 rad about x followed by
    // 0.7 rad about z, so no vector component is zero.
    const std::array<Matrix3d, 7> rotations = {{
        {{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}},
        {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}},
        {{{1, 0, 0}, {0, 0, 1}, {0, -1, 0}}},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}},
        {{{c, -s * c, s * s}, {s, c * c, -c * s}, {0, s, c}}},
    }};
    for (size_t i = 0; i < rotations.size(); ++i) {
        const vr::DriverPose_t p = matrixToDriverPose(matrixOf(rotations[i], {0, 0, 0}));
        SCOPED_TRACE(::testing::Message() << "matrix " << i);
        for (int axis = 0; axis < 3; ++axis) {
            Vec3d unit{0, 0, 0};
            unit[static_cast<size_t>(axis)] = 1;
            // Checks the effect on the axes, so a quaternion and its negation would both pass.
            expectNear3(rotateByHost(p.qRotation, unit), column(rotations[i], axis), 1e-6, "axis");
        }
    }
}

TEST(MatrixToDriverPose, NegativeZeroDifferenceGivesNegativeComponentAndBadMatricesStayFinite) {
    Matrix3d r{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    vr::HmdMatrix34_t m = matrixOf(r, {0, 0, 0});
    m.m[2][1] = -0.0f;  // m[2][1] - m[1][2] = -0 - 0 = -0
    const vr::DriverPose_t p = matrixToDriverPose(m);
    EXPECT_EQ(p.qRotation.x, 0.0);
    // -0.0 == 0.0 holds, so the comparison above cannot see the sign; signbit can. It also shows
    // that the sign comes from the difference of the two entries, even when that difference is
    // zero.
    EXPECT_TRUE(std::signbit(p.qRotation.x));
    EXPECT_FALSE(std::signbit(p.qRotation.y));

    // None of these is a rotation: all zeros, a point reflection, and a matrix with unequal
    // scales. For the reflection 1 + trace is 1 - 3 = -2, whose plain square root would be NaN, so
    // such terms must not reach the result unguarded.
    for (const Matrix3d& bad :
         {Matrix3d{}, Matrix3d{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, Matrix3d{{{3, 2, 0}, {0, 5, 0}, {1, 0, -4}}}}) {
        const vr::DriverPose_t q = matrixToDriverPose(matrixOf(bad, {0, 0, 0}));
        for (double v : {q.qRotation.w, q.qRotation.x, q.qRotation.y, q.qRotation.z}) EXPECT_TRUE(std::isfinite(v));
    }
}

TEST(TrackedPoseToDriverPose, CopiesVelocityResultAndFlags) {
    vr::TrackedDevicePose_t tp = testing::makeRawPose(1, 2, 3, vr::TrackingResult_Running_OutOfRange);
    // Both poses use host axes and metres per second, so the velocity passes through without
    // swapping or scaling. The axis change happens only in the step to or from a DeviceRecord.
    tp.vVelocity = {{0.5f, -1.0f, 2.0f}};
    tp.vAngularVelocity = {{9, 9, 9}};
    tp.bPoseIsValid = false;
    tp.bDeviceIsConnected = false;
    const vr::DriverPose_t p = trackedPoseToDriverPose(tp);
    EXPECT_EQ(p.vecPosition[2], 3.0);
    EXPECT_EQ(p.vecVelocity[0], 0.5);
    EXPECT_EQ(p.vecVelocity[1], -1.0);
    EXPECT_EQ(p.vecVelocity[2], 2.0);
    EXPECT_EQ(p.vecAngularVelocity[0], 0.0) << "the angular velocity is not carried";
    EXPECT_EQ(p.result, vr::TrackingResult_Running_OutOfRange);
    EXPECT_FALSE(p.poseIsValid);
    EXPECT_FALSE(p.deviceIsConnected);
    EXPECT_EQ(p.qRotation.w, 1.0);
}

TEST(TrackingResultToStatus, Table) {
    // Each pair is a host result and the expected status. Values outside the host's named results
    // (2, 0, 199, -5) give 0, the tracked status, so an unknown result does not count as a lost
    // device. Only 1, uninitialized, gives 3.
    const std::array<std::pair<int, int32_t>, 10> rows = {
        {{1, 3}, {100, 1}, {101, 1}, {200, 0}, {201, 1}, {300, 1}, {2, 0}, {0, 0}, {199, 0}, {-5, 0}}};
    for (const auto& [result, status] : rows) {
        EXPECT_EQ(trackingResultToStatus(result), status) << "result " << result;
        // Through the pose, written the way a host writes any 32-bit value into the enum field.
        vr::TrackedDevicePose_t tp = testing::makeRawPose(0, 1, 0);
        const int32_t raw = result;
        // Casting a number outside an enum's range can be undefined behaviour, so the bytes are
        // copied instead. This needs the field to be as wide as the int32_t.
        std::memcpy(&tp.eTrackingResult, &raw, sizeof raw);
        EXPECT_EQ(driverPoseToDeviceRecord(trackedPoseToDriverPose(tp)).status, status) << "result " << result;
    }
}

TEST(DriverPoseToDeviceRecord, NewRecordWithBodyAxesCentimetresAndSixDof) {
    vr::DriverPose_t p = defaultDriverPose();
    // The inverse mapping is body x = -host z, body y = host x, body z = host y, times 100. So
    // (0.2, 1.6, -0.3) m gives (30, 20, 160) cm, and the velocity (1, -0.5, 0.25) gives (-25, 100,
    // -50).
    p.vecPosition[0] = 0.2;
    p.vecPosition[1] = 1.6;
    p.vecPosition[2] = -0.3;
    p.vecVelocity[0] = 1.0;
    p.vecVelocity[1] = -0.5;
    p.vecVelocity[2] = 0.25;
    const DeviceRecord r = driverPoseToDeviceRecord(p);
    EXPECT_FLOAT_EQ(r.position.x, 30.0f);
    EXPECT_FLOAT_EQ(r.position.y, 20.0f);
    EXPECT_FLOAT_EQ(r.position.z, 160.0f);
    EXPECT_FLOAT_EQ(r.velocity.x, -25.0f);
    EXPECT_FLOAT_EQ(r.velocity.y, 100.0f);
    EXPECT_FLOAT_EQ(r.velocity.z, -50.0f);
    EXPECT_EQ(r.rotation.x, 0.0f);
    EXPECT_EQ(r.rotation.y, 0.0f);
    EXPECT_EQ(r.rotation.z, 0.0f);
    EXPECT_EQ(r.trackingType, Tracking6Dof);
    EXPECT_EQ(r.status, StatusTracked);
    // A driver pose carries no name, index, type or weight, so the new record has placeholders
    // there. A caller that already has a record for the device must keep its own values for them.
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.deviceType, DeviceOther);
    EXPECT_EQ(r.influenceWeight, 1.0f);
}

TEST(DriverPoseToDeviceRecord, UnnormalisedQuaternionIsNormalisedFirst) {
    vr::DriverPose_t p = defaultDriverPose();
    // Yaw 90 in the host's form, scaled by 3.
    p.qRotation = {3 * std::sqrt(0.5), 0, -3 * std::sqrt(0.5), 0};
    const DeviceRecord r = driverPoseToDeviceRecord(p);
    expectSameRotation(r.rotation, {0, 0, 90}, 1e-5);
}

TEST(PoseConversion, RoundTripRecordToHostAndBack) {
    for (float rx : {-170.0f, -60.0f, 0.0f, 15.0f, 90.0f, 179.0f}) {
        // Pitch stops at 85 degrees: at 90 the x and z turns share one axis, and the angles can no
        // longer be told apart.
        for (float ry : {-85.0f, -45.0f, 0.0f, 10.0f, 70.0f}) {
            for (float rz : {-179.0f, -90.0f, 0.0f, 33.0f, 160.0f}) {
                DeviceRecord r;
                // The angles are reused as plain centimetre values, in a different arrangement for
                // position and velocity, so swapped components do not pass by coincidence across
                // the whole grid.
                r.position = {rx, ry * 2, rz + 150};
                r.rotation = {rx, ry, rz};
                r.velocity = {ry, rz, rx};
                vr::DriverPose_t p = defaultDriverPose();
                deviceRecordToDriverPose(r, p);
                const DeviceRecord back = driverPoseToDeviceRecord(p);
                SCOPED_TRACE(::testing::Message() << "euler " << rx << " " << ry << " " << rz);
                EXPECT_NEAR(back.position.x, r.position.x, 1e-4);
                EXPECT_NEAR(back.position.y, r.position.y, 1e-4);
                EXPECT_NEAR(back.position.z, r.position.z, 1e-4);
                EXPECT_NEAR(back.velocity.x, r.velocity.x, 1e-4);
                EXPECT_NEAR(back.velocity.y, r.velocity.y, 1e-4);
                EXPECT_NEAR(back.velocity.z, r.velocity.z, 1e-4);
                expectSameRotation(back.rotation, r.rotation, 2e-5);
            }
        }
    }
}

TEST(PoseConversion, HostMatrixToRecordMatchesTheBodyRotation) {
    // A raw host matrix built from a body rotation (columns: host images of the body axes mapped back)
    // must come out as that body rotation.
    for (const Vec3& e : {Vec3{0, 0, 90}, Vec3{0, 45, 0}, Vec3{-90, 0, 0}, Vec3{20, -35, 140}}) {
        const Matrix3d body = bodyRotation(e);
        // Host matrix H with H * hostAxis = toHost(body * bodyAxis): host x = body y, host y = body z,
        // host z = -body x.
        Matrix3d host{};
        const Vec3d hx = toHost(column(body, 1)), hy = toHost(column(body, 2)), hzNeg = toHost(column(body, 0));
        for (int i = 0; i < 3; ++i) {
            host[i][0] = hx[i];
            host[i][1] = hy[i];
            // hzNeg is where the host's -z goes, so column 2, the image of +z, needs the minus.
            // For e = (0, 0, 90) forward becomes body (0, 1, 0), which is host (1, 0, 0), and
            // column 2 is (-1, 0, 0).
            host[i][2] = -hzNeg[i];
        }
        vr::TrackedDevicePose_t tp = testing::makeRawPose(0, 0, 0);
        tp.mDeviceToAbsoluteTracking = matrixOf(host, {0.1, 1.0, -0.5});
        const DeviceRecord r = driverPoseToDeviceRecord(trackedPoseToDriverPose(tp));
        SCOPED_TRACE(::testing::Message() << "euler " << e.x << " " << e.y << " " << e.z);
        expectSameRotation(r.rotation, e, 1e-5);
        EXPECT_NEAR(r.position.x, 50.0f, 1e-4);
        EXPECT_NEAR(r.position.y, 10.0f, 1e-4);
        EXPECT_NEAR(r.position.z, 100.0f, 1e-4);
    }
}

// Every test starts from a copy of previous, whose fields hold recognisable values, and refreshes
// it through the shared host context. Whatever differs afterwards was written by
// refreshDeviceRecord.
class RefreshDeviceRecord : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) fake.addRealDevice(testing::SimulatedDevice{"dev" + std::to_string(i)});
        // refreshDeviceRecord takes no host argument and reads through this global context, so it
        // must be set up before the first refresh. The three devices added above make index 1 a
        // real one.
        ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None);
        previous.name = "LHR-1";
        previous.index = 1;
        previous.role = RoleLeftFoot;
        previous.lockRole = true;
        previous.deviceType = DeviceOther;
        previous.trackingType = TrackingPositionOnly;
        previous.hidden = true;
        previous.priority = 4;
        previous.influenceWeight = 0.5f;
        previous.position = {10, 20, 30};
        previous.rotation = {1, 2, 3};
        previous.velocity = {7, 8, 9};
        previous.status = StatusDegraded;
    }
    // The context is global and would otherwise still refer to this test's fake host in the next
    // test. One test releases it itself, so a second release has to be harmless.
    void TearDown() override { host::releaseServerDriverContext(); }

    // These belong to the device and its settings, not to the pose. Assigning the record from
    // driverPoseToDeviceRecord as a whole would fail here, for example with a 6-DoF tracking type
    // and a weight of 1.
    void expectOwnFieldsKept(const DeviceRecord& r) {
        EXPECT_EQ(r.name, "LHR-1");
        EXPECT_EQ(r.index, 1);
        EXPECT_EQ(r.role, RoleLeftFoot);
        EXPECT_TRUE(r.lockRole);
        EXPECT_EQ(r.trackingType, TrackingPositionOnly);
        EXPECT_TRUE(r.hidden);
        EXPECT_EQ(r.priority, 4);
        EXPECT_EQ(r.influenceWeight, 0.5f);
    }
    // Without usable data the last position and rotation stay, but the velocity (7, 8, 9) drops to
    // zero: a held pose must not go on reporting movement.
    void expectPoseKept(const DeviceRecord& r) {
        EXPECT_EQ(r.position.x, 10.0f);
        EXPECT_EQ(r.position.z, 30.0f);
        EXPECT_EQ(r.rotation.y, 2.0f);
        EXPECT_EQ(r.velocity.x, 0.0f);
        EXPECT_EQ(r.velocity.y, 0.0f);
        EXPECT_EQ(r.velocity.z, 0.0f);
    }

    testing::FakeHost fake;
    DeviceRecord previous;
};

TEST_F(RefreshDeviceRecord, TrackedPoseReplacesPoseAndVelocity) {
    // Out of range counts as degraded but still usable, so its pose replaces the old one instead
    // of being held back.
    vr::TrackedDevicePose_t raw = testing::makeRawPose(0.2f, 1.6f, -0.3f, vr::TrackingResult_Running_OutOfRange);
    raw.vVelocity = {{0.1f, 0.0f, 0.0f}};
    fake.setRawPose(1, raw);
    DeviceRecord r = previous;
    refreshDeviceRecord(r, 1);
    EXPECT_EQ(r.status, StatusDegraded);
    EXPECT_NEAR(r.position.x, 30.0f, 1e-4);
    EXPECT_NEAR(r.position.y, 20.0f, 1e-4);
    EXPECT_NEAR(r.position.z, 160.0f, 1e-4);
    EXPECT_EQ(r.rotation.x, 0.0f);
    EXPECT_NEAR(r.velocity.y, 10.0f, 1e-4);
    expectOwnFieldsKept(r);
}

TEST_F(RefreshDeviceRecord, ExactlyAtTheOriginIsFallbackWithTheLastPose) {
    // The host says Running_OK here, yet the zero position overrides it: a device exactly at the
    // origin is taken as one without a real position.
    fake.setRawPose(1, testing::makeRawPose(0, 0, 0, vr::TrackingResult_Running_OK));
    DeviceRecord r = previous;
    refreshDeviceRecord(r, 1);
    EXPECT_EQ(r.status, StatusFallback);
    expectPoseKept(r);
    expectOwnFieldsKept(r);
}

TEST_F(RefreshDeviceRecord, OriginRuleUsesOneCentimetre) {
    // The offsets are in metres: 0.009 is 0.9 cm and falls inside the limit, 0.011 is 1.1 cm and
    // lies outside.
    const std::array<std::pair<float, int32_t>, 3> rows = {
        {{0.009f, StatusFallback}, {0.011f, StatusTracked}, {0.5f, StatusTracked}}};
    for (const auto& [metres, status] : rows) {
        fake.setRawPose(1, testing::makeRawPose(0, metres, 0));
        DeviceRecord r = previous;
        refreshDeviceRecord(r, 1);
        EXPECT_EQ(r.status, status) << metres << " m";
    }
}

TEST_F(RefreshDeviceRecord, UninitializedIsLostWithTheLastPose) {
    // The position is well away from the origin, so the lost status can come only from the
    // tracking result and not from the origin rule.
    fake.setRawPose(1, testing::makeRawPose(0.5f, 1.0f, 0.5f, vr::TrackingResult_Uninitialized));
    DeviceRecord r = previous;
    refreshDeviceRecord(r, 1);
    EXPECT_EQ(r.status, StatusLost);
    expectPoseKept(r);
    expectOwnFieldsKept(r);
}

TEST_F(RefreshDeviceRecord, IndexOutsideTheHostRangeOrNoHostReadsAsNoData) {
    fake.setRawPose(0, testing::makeRawPose(0.5f, 1.0f, 0.5f));
    // OpenVR has 64 device slots, 0 to 63, so 64 is the first index past the end, and -1 is what a
    // record without a device carries.
    for (int32_t index : {-1, 64, 1000}) {
        DeviceRecord r = previous;
        refreshDeviceRecord(r, index);
        EXPECT_EQ(r.status, StatusLost) << index;
        expectPoseKept(r);
    }
    // Index 0 is in range and was given a good pose above, so the only remaining reason for a lost
    // status is the released context.
    host::releaseServerDriverContext();
    DeviceRecord r = previous;
    refreshDeviceRecord(r, 0);
    EXPECT_EQ(r.status, StatusLost);
    expectPoseKept(r);
}

}  // namespace
}  // namespace quorvelin
