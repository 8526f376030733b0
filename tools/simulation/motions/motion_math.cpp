/*
 * Builds, combines and interpolates rotations and poses in double precision and converts them to
 * and from the float Euler degrees of the body model. A rotation is held as its three column axes,
 * so r.x.y is row 1, column 0 of the matrix. Products, inverses and axis fitting work directly on
 * those columns, while slerp passes through quaternions and back. The functions share no state and
 * can be called in any order, but they expect rotations with perpendicular unit axes.
 */
#include "tools/simulation/motions/motion_math.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace quorvelin::motions {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRadians = kPi / 180.0;

// Right-handed elementary rotation about one axis (0 x, 1 y, 2 z), angle in radians.
Rotation elementary(int axis, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    switch (axis) {
        case 0:
            // Each brace group is a column, so the matrix reads transposed here. For axis 2 and 90
            // degrees the first group is (0, 1, 0): x is carried onto y.
            return Rotation{{1, 0, 0}, {0, c, s}, {0, -s, c}};
        case 1:
            return Rotation{{c, 0, -s}, {0, 1, 0}, {s, 0, c}};
        default:
            return Rotation{{c, s, 0}, {-s, c, 0}, {0, 0, 1}};
    }
}

struct Quat {
    double w = 1.0;
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

// The branches divide by four times a component that is at least one half in size, so s is never
// near zero. A half turn about z has trace -1 and takes the last branch: s = 4, z = 1, w = 0.
Quat toQuat(const Rotation& r) {
    // m[i][j]: row i, column j; the columns are the axes.
    const double m00 = r.x.x, m11 = r.y.y, m22 = r.z.z;
    const double trace = m00 + m11 + m22;
    Quat q;
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        q.w = 0.25 * s;
        q.x = (r.y.z - r.z.y) / s;
        q.y = (r.z.x - r.x.z) / s;
        q.z = (r.x.y - r.y.x) / s;
    } else if (m00 > m11 && m00 > m22) {
        const double s = std::sqrt(1.0 + m00 - m11 - m22) * 2.0;
        q.w = (r.y.z - r.z.y) / s;
        q.x = 0.25 * s;
        q.y = (r.y.x + r.x.y) / s;
        q.z = (r.z.x + r.x.z) / s;
    } else if (m11 > m22) {
        const double s = std::sqrt(1.0 + m11 - m00 - m22) * 2.0;
        q.w = (r.z.x - r.x.z) / s;
        q.x = (r.y.x + r.x.y) / s;
        q.y = 0.25 * s;
        q.z = (r.z.y + r.y.z) / s;
    } else {
        const double s = std::sqrt(1.0 + m22 - m00 - m11) * 2.0;
        q.w = (r.x.y - r.y.x) / s;
        q.x = (r.z.x + r.x.z) / s;
        q.y = (r.z.y + r.y.z) / s;
        q.z = 0.25 * s;
    }
    return q;
}

// The input must not be all zero. Normalizing first keeps the axes at unit length even when
// slerp's linear blend comes out slightly short.
Rotation fromQuat(Quat q) {
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q.w /= n;
    q.x /= n;
    q.y /= n;
    q.z /= n;
    const double xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const double xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const double wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    return Rotation{{1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy)},
                    {2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx)},
                    {2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy)}};
}

// Turns -0 into 0, so that equal rotations read the same.
double unsignedZero(double v) { return v == 0.0 ? 0.0 : v; }

}  // namespace

double dot(const Vector& a, const Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

Vector cross(const Vector& a, const Vector& b) {
    return Vector{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

double length(const Vector& v) { return std::sqrt(dot(v, v)); }

Vector normalized(const Vector& v) {
    const double l = length(v);
    return l > 0.0 ? v * (1.0 / l) : v;
}

Vector lerp(const Vector& a, const Vector& b, double t) { return a + (b - a) * t; }

Vector toVector(const Vec3& v) {
    return Vector{static_cast<double>(v.x), static_cast<double>(v.y), static_cast<double>(v.z)};
}

Vec3 toVec3(const Vector& v) { return Vec3{static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z)}; }

Rotation Rotation::transposed() const { return Rotation{{x.x, y.x, z.x}, {x.y, y.y, z.y}, {x.z, y.z, z.z}}; }

Rotation eulerRotation(const Vec3& degrees) {
    return turn(static_cast<double>(degrees.x), static_cast<double>(degrees.y), static_cast<double>(degrees.z));
}

// The minus signs make positive pitch raise the forward axis: turn(0, 90, 0) has x = (0, 0, 1). A
// yaw of 90 turns forward to +y.
Rotation turn(double rollDeg, double pitchDeg, double yawDeg) {
    return elementary(2, yawDeg * kRadians) * elementary(1, -pitchDeg * kRadians) * elementary(0, -rollDeg * kRadians);
}

Vec3 eulerAngles(const Rotation& r) {
    // For R = Rz(c) Ry(b) Rx(a) with a = -roll, b = -pitch, c = yaw: R[2][0] = -sin b,
    // R[2][1] = cos b sin a, R[2][2] = cos b cos a, R[1][0] = sin c cos b, R[0][0] = cos c cos b.
    const double sinB = std::clamp(-r.x.z, -1.0, 1.0);
    const double b = std::asin(sinB);
    double a = 0.0;
    double c = 0.0;
    // Near the poles cos b vanishes and both atan2 calls would see only rounding noise. The limit
    // is about 0.0001 degrees from vertical.
    if (std::fabs(sinB) < 1.0 - 1e-12) {
        a = std::atan2(r.y.z, r.z.z);
        c = std::atan2(r.x.y, r.x.x);
    } else {
        // Pitch of +-90: only the sum of roll and yaw is defined; roll 0 takes it all.
        c = std::atan2(-r.y.x, r.y.y);
    }
    return Vec3{static_cast<float>(unsignedZero(-a / kRadians)), static_cast<float>(unsignedZero(-b / kRadians)),
                static_cast<float>(unsignedZero(c / kRadians))};
}

// forward must not be zero, or x and y come out zero.
Rotation rotationFromForward(const Vector& forward, const Vector& up) {
    const Vector x = normalized(forward);
    Vector z = up - x * dot(up, x);
    if (length(z) < 1e-12) {
        // up along forward: any perpendicular will do; take the one nearest to world up.
        z = Vector{0, 0, 1} - x * x.z;
        // Forward is vertical too, so world up fails as well; -x serves. For forward (0, 0, 1)
        // this gives the same axes as turn(0, 90, 0).
        if (length(z) < 1e-12) z = Vector{-1, 0, 0} - x * (-x.x);
    }
    z = normalized(z);
    return Rotation{x, cross(z, x), z};
}

Rotation rotationFromUp(const Vector& up, const Vector& forward) {
    // The swapped arguments make up the exact axis. Exchanging x and z alone would mirror the
    // frame, so y is recomputed with the opposite sign.
    const Rotation r = rotationFromForward(up, forward);
    // r has x along up and z along forward's perpendicular part: turn its axes into place.
    return Rotation{r.z, cross(r.x, r.z), r.x};
}

Rotation slerp(const Rotation& a, const Rotation& b, double t) {
    const Quat qa = toQuat(a);
    Quat qb = toQuat(b);
    double d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // q and -q are the same rotation; flipping one takes the shorter way round.
    if (d < 0.0) {
        qb = Quat{-qb.w, -qb.x, -qb.y, -qb.z};
        d = -d;
    }
    double wa = 1.0 - t;
    double wb = t;
    // Below about 0.05 degrees of rotation sin(th) nears zero, so the linear weights stay.
    if (d < 0.9999999) {
        const double th = std::acos(std::min(d, 1.0));
        wa = std::sin((1.0 - t) * th) / std::sin(th);
        wb = std::sin(t * th) / std::sin(th);
    }
    return fromQuat(Quat{wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z});
}

double angleBetween(const Rotation& a, const Rotation& b) {
    const Rotation r = a.transposed() * b;
    // The trace is 1 + 2 cos(angle): a quarter turn has trace 1, so c = 0 and the result is 90.
    // The result lies in 0 to 180 and carries no direction.
    const double c = std::clamp((r.x.x + r.y.y + r.z.z - 1.0) * 0.5, -1.0, 1.0);
    return std::acos(c) / kRadians;
}

Frame Frame::inverse() const {
    // The transpose is the inverse only while the axes are perpendicular and of unit length.
    const Rotation t = rotation.transposed();
    return Frame{-(t * position), t};
}

Frame toFrame(const Pose6& pose) { return Frame{toVector(pose.position), eulerRotation(pose.rotation)}; }

Pose6 toPose6(const Frame& frame) { return Pose6{toVec3(frame.position), eulerAngles(frame.rotation)}; }

double clamp01(double u) { return std::clamp(u, 0.0, 1.0); }

// Clamping lets callers pass times before or after a transition and get exactly 0 or 1. At u =
// 0.25 the result is about 0.104.
double smootherstep(double u) {
    u = clamp01(u);
    return u * u * u * (u * (u * 6.0 - 15.0) + 10.0);
}

}  // namespace quorvelin::motions
