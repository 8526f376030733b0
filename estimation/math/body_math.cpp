// The body model's vector, scalar, angle, rotation and pose math (see body_math.h and vec3.h).
#include "estimation/math/body_math.h"

#include <cmath>
#include <cstring>

#include "estimation/math/trigonometry.h"

namespace quorvelin {
namespace {

constexpr float kPi = 3.1415927f;
constexpr float kHalfDegToRad = 0.008726646f;
// Past this magnitude the wrap loops would take thousands of steps (and, for huge floats, never end,
// because adding 360 no longer changes the value), so the input is reduced with fmod first.
constexpr float kWrapLoopLimit = 1e6f;

double wide(float x) { return static_cast<double>(x); }

// The angle form the rotation steps rely on: pi / (180 / angle) in float, which gives 0 for 0.
float rotationRadians(float degrees) { return kPi / (180.0f / degrees); }

float wrapLoops(float x) {
    if (!std::isfinite(x)) return 0.0f;
    if (std::fabs(x) > kWrapLoopLimit) x = std::fmod(x, 360.0f);
    while (x < -180.0f) x += 360.0f;
    while (x > 180.0f) x -= 360.0f;
    return x;
}

using trig::SinCos;

// sin(+-0) is +-0 and cos(+-0) is 1 exactly, so a zero angle needs no call.
SinCos sinCosOf(float degrees) {
    const float radians = rotationRadians(degrees);
    if (radians == 0.0f) return SinCos{wide(radians), 1.0};
    return trig::sinCos(wide(radians));
}

// The sines and cosines of one Euler rotation's three angles, computed once for every vector it turns.
struct EulerTrig {
    SinCos x;
    SinCos y;
    SinCos z;
};

EulerTrig trigOf(const Vec3& e) { return EulerTrig{sinCosOf(e.x), sinCosOf(e.y), sinCosOf(e.z)}; }

// Of the inverse rotation: each angle negated. The radians of a negated angle are the negated radians
// and the sine is odd to the bit (glibc's and the own functions alike), so the inverse shares the
// rotation's sines and cosines.
EulerTrig inverseTrigOf(const Vec3& e) {
    if (!isFinite(e)) return EulerTrig{sinCosOf(-e.x), sinCosOf(-e.y), sinCosOf(-e.z)};
    EulerTrig t = trigOf(e);
    t.x.s = -t.x.s;
    t.y.s = -t.y.s;
    t.z.s = -t.z.s;
    return t;
}

Vec3 rotateBy(const Vec3& v, const EulerTrig& t) {
    const SinCos &rx = t.x, &ry = t.y, &rz = t.z;
    const float y1 = static_cast<float>(wide(v.y) * rx.c + wide(v.z) * rx.s);
    const float z1 = static_cast<float>(wide(v.z) * rx.c - wide(v.y) * rx.s);
    const float x2 = static_cast<float>(wide(v.x) * ry.c - wide(z1) * ry.s);
    const float z2 = static_cast<float>(wide(v.x) * ry.s + wide(z1) * ry.c);
    const float x3 = static_cast<float>(wide(x2) * rz.c - wide(y1) * rz.s);
    const float y3 = static_cast<float>(wide(x2) * rz.s + wide(y1) * rz.c);
    return Vec3{x3, y3, z2};
}

// t: inverseTrigOf the rotation.
Vec3 inverseRotateBy(const Vec3& v, const EulerTrig& t) {
    const SinCos &rx = t.x, &ry = t.y, &rz = t.z;
    const float x1 = static_cast<float>(wide(v.x) * rz.c - wide(v.y) * rz.s);
    const float y1 = static_cast<float>(wide(v.x) * rz.s + wide(v.y) * rz.c);
    const float x2 = static_cast<float>(wide(x1) * ry.c - wide(v.z) * ry.s);
    const float z2 = static_cast<float>(wide(x1) * ry.s + wide(v.z) * ry.c);
    const float y3 = static_cast<float>(wide(y1) * rx.c + wide(z2) * rx.s);
    const float z3 = static_cast<float>(wide(z2) * rx.c - wide(y1) * rx.s);
    return Vec3{x2, y3, z3};
}

// Euler angles that a conversion there and back (to a quaternion, or to the rotated axes and through
// lookRotation) gives back within rounding: inside the ranges both conversions return, away from the
// +-180 seams (where a rounding could flip the sign of a roll or a yaw) and from a pitch of +-90 (where
// roll and yaw trade places).
bool roundTripsToItself(const Vec3& e) {
    constexpr float kSeamMargin = 179.99f;
    constexpr float kPitchMargin = 89.0f;
    return std::fabs(e.x) < kSeamMargin && std::fabs(e.y) < kPitchMargin && std::fabs(e.z) < kSeamMargin;
}

// p then q, in the two cases whose result needs no axes: nothing then q is q, and p then a turn about
// the vertical alone is p with the turn added to its yaw. Each is returned only inside lookRotation's
// ranges (see roundTripsToItself), where the way through the axes would give the same angles within
// rounding.
bool combinedWithoutAxes(const Vec3& p, const Vec3& q, Vec3& out) {
    if (p == Vec3{}) {
        out = q;
        return roundTripsToItself(q);
    }
    if (q.x != 0.0f || q.y != 0.0f || !(std::fabs(q.z) < 360.0f) || !roundTripsToItself(p)) return false;
    out = Vec3{p.x, p.y, wrapLoops(p.z + q.z)};
    return roundTripsToItself(out);
}

constexpr Vec3 kAxisX{1.0f, 0.0f, 0.0f};
constexpr Vec3 kAxisY{0.0f, 1.0f, 0.0f};
constexpr Vec3 kAxisZ{0.0f, 0.0f, 1.0f};

}  // namespace

// --- Vec3 members ----------------------------------------------------------------------------------

float Vec3::horizontalLength() const { return static_cast<float>(std::sqrt(wide(x) * wide(x) + wide(y) * wide(y))); }

float Vec3::distance(const Vec3& a, const Vec3& b) { return length(b - a); }

float Vec3::normalize() {
    const float len = std::sqrt(x * x + y * y + z * z);
    if (len != 0.0f) {
        x /= len;
        y /= len;
        z /= len;
    }
    return len;
}

Vec3 Vec3::normalized() const {
    Vec3 v = *this;
    v.normalize();
    return v;
}

Vec3 Vec3::turnAround() const { return combineRotations(Vec3{0.0f, 180.0f, 0.0f}, *this); }

// --- Vectors ---------------------------------------------------------------------------------------

Vec3 pointVelocity(const Vec3& a, const Vec3& b, float dt) { return (b - a) / dt; }

float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

float length(const Vec3& a) {
    return static_cast<float>(std::sqrt(wide(a.x) * wide(a.x) + wide(a.y) * wide(a.y) + wide(a.z) * wide(a.z)));
}

float horizontalDistance(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float h = static_cast<float>(std::sqrt(wide(dx) * wide(dx) + wide(dy) * wide(dy)));
    return std::isnan(h) ? 0.0f : h;
}

Vec3 directionTo(const Vec3& a, const Vec3& b) { return (b - a).normalized(); }

Vec3 midpoint(const Vec3& a, const Vec3& b) { return (a + b) * 0.5f; }

Vec3 lerpVec3(const Vec3& a, const Vec3& b, float t) {
    return Vec3{lerpf(a.x, b.x, t), lerpf(a.y, b.y, t), lerpf(a.z, b.z, t)};
}

float distanceToSegment(const Vec3& p, const Vec3& q, const Vec3& r) {
    const Vec3 d = q - p;
    const float l = dot(d, d);
    if (l == 0.0f) return length(r - p);
    const float u = clampf(dot(r - p, d) / l, 0.0f, 1.0f);
    return length(r - (p + d * u));
}

Vec3 clampLength(const Vec3& v, float m) { return m < length(v) ? v.normalized() * m : v; }

Vec3 clampDistance(const Vec3& c, const Vec3& p, float m) {
    return m < Vec3::distance(c, p) ? c + (p - c).normalized() * m : p;
}

Vec3 clampHorizontalDistance(const Vec3& c, const Vec3& p, float m) {
    if (horizontalDistance(c, p) <= m) return p;
    const Vec3 n = Vec3{p.x - c.x, p.y - c.y, 0.0f}.normalized();
    return c + n * m;
}

// --- Scalars ---------------------------------------------------------------------------------------

float maxOf(float a, float b) { return a > b ? a : b; }

float average(float a, float b) { return (a + b) * 0.5f; }

float clampf(float x, float lo, float hi) {
    if (x < lo) return lo;
    if (x > hi) return hi;
    return x;
}

float lerpf(float a, float b, float t) { return (b - a) * t + a; }

float inverseLerp(float x, float a, float b, bool clamp) {
    if (a == b) return 0.0f;
    const float r = a > b ? 1.0f - (x - b) / (a - b) : (x - a) / (b - a);
    return clamp ? clampf(r, 0.0f, 1.0f) : r;
}

float smoothstep(float x, float a, float b) {
    const float t = clampf((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

float cosineEase(float x) { return (1.0f - trig::cosf(kPi * clampf(x, 0.0f, 1.0f))) * 0.5f; }

float nonZero(float x) { return x == 0.0f ? 0.001f : x; }

float signOf(float x) { return x >= 0.0f ? 1.0f : -1.0f; }

// --- Guards ----------------------------------------------------------------------------------------
// Infinity is cleared as well as NaN: a value such as 1e999 read from a file must not live on between
// frames.

void sanitizeFloat(float& x) {
    if (!std::isfinite(x)) x = 0.0f;
}

void sanitizeDouble(double& x) {
    if (!std::isfinite(x)) x = 0.0;
}

void sanitizeVec3(Vec3& v) {
    sanitizeFloat(v.x);
    sanitizeFloat(v.y);
    sanitizeFloat(v.z);
}

void sanitizePose6(Pose6& p) {
    sanitizeVec3(p.position);
    sanitizeVec3(p.rotation);
}

bool isFinite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// --- Angles ----------------------------------------------------------------------------------------

float wrapAngle(float x) { return wrapLoops(x); }

float angleDelta(float a, float b) {
    if (a == b) return 0.0f;
    return wrapLoops(b - a);
}

float nearerAngle(float a, float b, float c, float base) {
    if (!std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c) || !std::isfinite(base)) return 0.0f;
    const float ar = wrapLoops(a - base);
    const float br = wrapLoops(b - base);
    const float cr = wrapLoops(c - base);
    const float f = ar == br ? 0.0f : wrapAngle(br - ar);
    const float h = ar == cr ? 0.0f : wrapAngle(cr - ar);
    if (signOf(f) != signOf(h)) return ar + base;
    return std::fabs(f) < std::fabs(h) ? br + base : cr + base;
}

float remapAngle(float x, float lo, float hi, bool smooth) {
    const float m = std::fabs(x);
    const float l = std::fabs(lo);
    const float u = std::fabs(hi);
    float g = 0.0f;
    if (l != u) g = l > u ? 1.0f - (m - u) / (l - u) : (m - l) / (u - l);
    if (smooth) g = smoothstep(g, 0.0f, 1.0f);
    if (l <= m && m <= u) return ((u - 360.0f - l) * g + l) * (x / m);
    return x;
}

// --- Quaternions -----------------------------------------------------------------------------------

Quaternion eulerToQuaternion(const Vec3& e) {
    const float hx = e.x * kHalfDegToRad;
    const float hy = e.y * kHalfDegToRad;
    const float hz = e.z * kHalfDegToRad;
    // A zero half angle: sin(+-0) is +-0 and cos(+-0) is 1 exactly.
    const trig::SinCosF x = hx == 0.0f ? trig::SinCosF{hx, 1.0f} : trig::sinCosF(hx);
    const trig::SinCosF y = hy == 0.0f ? trig::SinCosF{hy, 1.0f} : trig::sinCosF(hy);
    const trig::SinCosF z = hz == 0.0f ? trig::SinCosF{hz, 1.0f} : trig::sinCosF(hz);
    const float cx = x.c, sx = x.s;
    const float cy = y.c, sy = y.s;
    const float cz = z.c, sz = z.s;
    Quaternion q;
    q.x = cx * sy * sz - sx * cy * cz;
    q.y = -cx * sy * cz - sx * cy * sz;
    q.z = cx * cy * sz - sx * sy * cz;
    q.w = sx * sy * sz + cx * cy * cz;
    return q;
}

Vec3 quaternionToEuler(const Quaternion& q) {
    Vec3 e;
    e.x = -trig::atan2f(2.0f * (q.w * q.x + q.y * q.z), 1.0f - 2.0f * q.x * q.x - 2.0f * q.y * q.y) * kDegreesPerRadian;
    // Near a pitch of +-90 rounding can push the argument just past 1.
    e.y = -trig::asinf(clampf(2.0f * (q.w * q.y - q.z * q.x), -1.0f, 1.0f)) * kDegreesPerRadian;
    e.z = trig::atan2f(2.0f * (q.x * q.y + q.w * q.z), 1.0f - 2.0f * q.y * q.y - 2.0f * q.z * q.z) * kDegreesPerRadian;
    return e;
}

void normalizeQuaternion(Quaternion& q) {
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    q.x /= len;
    q.y /= len;
    q.z /= len;
    q.w /= len;
}

// --- Rotations -------------------------------------------------------------------------------------
// Sines and cosines in double, each step's results stored as float: the estimator depends on exactly
// these roundings.

Vec3 rotateVector(const Vec3& v, const Vec3& e) { return rotateBy(v, trigOf(e)); }

Vec3 inverseRotateVector(const Vec3& v, const Vec3& e) { return inverseRotateBy(v, inverseTrigOf(e)); }

Vec3 rotatedAxisX(const Vec3& e) { return rotateBy(kAxisX, trigOf(e)).normalized(); }
Vec3 rotatedAxisY(const Vec3& e) { return rotateBy(kAxisY, trigOf(e)).normalized(); }
Vec3 rotatedAxisZ(const Vec3& e) { return rotateBy(kAxisZ, trigOf(e)).normalized(); }

Vec3 directionToEuler(const Vec3& d) {
    // Also for -0 components, where atan2 would give +-180.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return Vec3{};
    float z = trig::atan2f(d.y, d.x) * kDegreesPerRadian;
    float y = trig::atan2f(d.z, d.horizontalLength()) * kDegreesPerRadian;
    if (std::isnan(y)) y = 0.0f;
    if (std::isnan(z)) z = 0.0f;
    return Vec3{0.0f, y, z};
}

Vec3 eulerTowards(const Vec3& a, const Vec3& b) { return directionToEuler(b - a); }

namespace detail {

Vec3 lookRotationStepwise(const Vec3& up, const Vec3& forward) {
    const Vec3 e = directionToEuler(up);
    Vec3 f = inverseRotateVector(forward, e);
    f.x = 0.0f;
    const Vec3 w = rotateVector(f, e).normalized();
    Vec3 r = directionToEuler(w);
    const Vec3 u = inverseRotateVector(up, r);
    r.x = trig::atan2f(u.y, u.z) * kDegreesPerRadian;
    if (std::isnan(r.x)) r.x = 0.0f;
    return r;
}

}  // namespace detail

// The stepwise form turns forward into the frame of up and back to drop its part along up, then turns
// up into the frame of the result to read the roll: six sines and cosines and five arc tangents, a
// sixth of a frame. Here the same vectors come from a projection and the result's own direction, which
// leaves three arc tangents (the result's angles). The two forms differ by the roundings of the
// stepwise one's intermediate angles, a few units in the last place. Where a projection is short
// (forward almost along up, either vector zero), where the result points almost straight up or down
// (its heading and roll trade places), where its heading is a multiple of 90 degrees exactly (a signed
// zero picks +-180) or where anything is not finite, the stepwise form decides as it always did.
Vec3 lookRotation(const Vec3& up, const Vec3& forward) {
    constexpr double kShortest = 1e-6;      // squared length of the projection against that of forward
    constexpr double kNearVertical = 1e-6;  // squared horizontal length of the unit result
    const double ux = wide(up.x), uy = wide(up.y), uz = wide(up.z);
    const double fx = wide(forward.x), fy = wide(forward.y), fz = wide(forward.z);
    const double uu = ux * ux + uy * uy + uz * uz;
    const double ff = fx * fx + fy * fy + fz * fz;
    const double k = (fx * ux + fy * uy + fz * uz) / uu;
    const double px = fx - k * ux, py = fy - k * uy, pz = fz - k * uz;
    const double pp = px * px + py * py + pz * pz;
    if (!(uu > 0.0) || !(pp > kShortest * ff) || !std::isfinite(pp) || !std::isfinite(ff)) {
        return detail::lookRotationStepwise(up, forward);
    }
    const double pl = std::sqrt(pp);
    const Vec3 w{static_cast<float>(px / pl), static_cast<float>(py / pl), static_cast<float>(pz / pl)};
    const double wx = wide(w.x), wy = wide(w.y), wz = wide(w.z);
    const double hh = wx * wx + wy * wy;
    if (!(hh > kNearVertical) || w.x == 0.0f || w.y == 0.0f) return detail::lookRotationStepwise(up, forward);
    // The roll's sine and cosine, both scaled by the same positive length.
    const double a = (uy * wx - ux * wy) * std::sqrt(hh + wz * wz);
    const double b = uz * hh - (ux * wx + uy * wy) * wz;
    // directionToEuler(w), with its horizontal length from hh.
    Vec3 r{0.0f, trig::atan2f(w.z, static_cast<float>(std::sqrt(hh))) * kDegreesPerRadian,
           trig::atan2f(w.y, w.x) * kDegreesPerRadian};
    if (std::isnan(r.y)) r.y = 0.0f;
    if (std::isnan(r.z)) r.z = 0.0f;
    if (a == 0.0) {
        // up along the z axis (or any up in the plane of the result's x and z axes): the roll is +-0 or
        // +-180, and its sign is the stepwise form's.
        const Vec3 u = inverseRotateVector(up, r);
        r.x = trig::atan2f(u.y, u.z) * kDegreesPerRadian;
    } else {
        r.x = trig::atan2f(static_cast<float>(a), static_cast<float>(b)) * kDegreesPerRadian;
    }
    if (std::isnan(r.x)) r.x = 0.0f;
    return r;
}

namespace {

// tq: trigOf(q).
Vec3 combineWith(const Vec3& p, const EulerTrig& tq) {
    const EulerTrig tp = trigOf(p);
    const Vec3 zp = rotateBy(kAxisZ, tp).normalized();
    const Vec3 xp = rotateBy(kAxisX, tp).normalized();
    return lookRotation(rotateBy(zp, tq), rotateBy(xp, tq));
}

}  // namespace

Vec3 combineRotations(const Vec3& p, const Vec3& q) {
    Vec3 r;
    if (combinedWithoutAxes(p, q, r)) return r;
    return combineWith(p, trigOf(q));
}

namespace {

bool hasNoZero(const Quaternion& q) { return q.x != 0.0f && q.y != 0.0f && q.z != 0.0f && q.w != 0.0f; }

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Vec3 has no padding to compare");
bool sameBits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof(Vec3)) == 0; }

}  // namespace

Vec3 slerpRotation(const Vec3& a, const Vec3& b, float t) {
    // An end is that end's rotation. Given in the Euler form the conversion returns, it is returned as
    // it is: the conversion there and back would only round it (about 1e-5 degrees), at the cost of six
    // sines and cosines and three arc functions, for about a fifth of the frame's slerps.
    if (t == 0.0f && roundTripsToItself(a)) return a;
    if (t == 1.0f && roundTripsToItself(b)) return b;
    // At t = 0 the weights are exactly 1 and +-0, at t = 1 exactly +0 and 1 (also through the sines
    // below), so the sum is the end's own quaternion, or its negation, whose Euler angles are the same
    // bits (each term of quaternionToEuler is a product of two components). Only a zero component of
    // that end takes its sign from the sum with the other end, so only then is the other one needed.
    const bool atEnd = (t == 0.0f || t == 1.0f) && isFinite(a) && isFinite(b);
    Quaternion qa;
    Quaternion qb;
    if (atEnd && t == 1.0f) {
        qb = eulerToQuaternion(b);
        if (hasNoZero(qb)) return quaternionToEuler(qb);
        qa = sameBits(a, b) ? qb : eulerToQuaternion(a);
    } else {
        qa = eulerToQuaternion(a);
        if (atEnd && hasNoZero(qa)) return quaternionToEuler(qa);
        qb = sameBits(a, b) ? qa : eulerToQuaternion(b);
    }
    float d = qa.x * qb.x + qa.y * qb.y + qa.z * qb.z + qa.w * qb.w;
    if (d < 0.0f) {
        qb.x = -qb.x;
        qb.y = -qb.y;
        qb.z = -qb.z;
        qb.w = -qb.w;
        d = -d;
    }
    float wa = 1.0f - t;
    float wb = t;
    if (!(d > 0.9999f)) {
        const float th = trig::acosf(d);
        const float s = trig::sinf(th);
        wa = trig::sinf((1.0f - t) * th) / s;
        wb = trig::sinf(t * th) / s;
    }
    Quaternion q;
    q.x = wa * qa.x + wb * qb.x;
    q.y = wa * qa.y + wb * qb.y;
    q.z = wa * qa.z + wb * qb.z;
    q.w = wa * qa.w + wb * qb.w;
    Vec3 r = quaternionToEuler(q);
    // At either end the result is that end's rotation itself. The corrections below keep the path between
    // a half turn and zero in line with its neighbours; applied to an end they would mirror it (a roll of
    // exactly 180 with a pitch and a yaw comes out pitched the other way), and the first device the fusion
    // hands a joint to, at t = 1, would pop.
    if (t == 0.0f || t == 1.0f) return r;

    // The estimator's sign corrections for half turns against zero, applied as sign-bit flips.
    if ((a.x == 180.0f && b.x == 0.0f) || (b.x == 180.0f && a.x == 0.0f)) {
        if (a.z == 0.0f && b.z == 0.0f)
            r.z = -r.z;
        else
            r.y = -r.y;
        r.x = -r.x;
    }
    if ((a.y == 180.0f && b.y == 0.0f) || (b.y == 180.0f && a.y == 0.0f)) {
        if (a.x == 0.0f && b.x == 0.0f) {
            r.x = -r.x;
            r.y = -r.y;
        } else {
            r.y = -r.y;
            r.z = -r.z;
        }
    }
    if ((a.z == 180.0f && b.z == 0.0f) || (b.z == 180.0f && a.z == 0.0f)) {
        r.y = -r.y;
        r.z = -r.z;
        if (a.y != 0.0f || b.y != 0.0f) {
            r.x = -r.x;
            r.y = -r.y;
        }
    }
    return r;
}

Vec3 halfwayRotation(const Vec3& a, const Vec3& b) { return slerpRotation(a, b, 0.5f); }

Vec3 lookRotationZUp(const Vec3& forward) { return lookRotation(Vec3{0.0f, 0.0f, 1.0f}, forward); }

Vec3 lookRotationYawMinus90(const Vec3& up, const Vec3& right) {
    return combineRotations(Vec3{0.0f, 0.0f, -90.0f}, lookRotation(up, right));
}

Vec3 lookRotationTurned(const Vec3& forward, const Vec3& up) {
    return combineRotations(Vec3{0.0f, 90.0f, 180.0f}, lookRotation(forward, up));
}

Vec3 lookRotationRolledUp(const Vec3& a, const Vec3& b) {
    return combineRotations(Vec3{0.0f, 0.0f, -90.0f}, lookRotation(rotatedAxisZ(a), rotatedAxisY(b)));
}

Vec3 lookAt(const Vec3& a, const Vec3& b, const Vec3& frame) {
    const Vec3 pitchDown{0.0f, 90.0f, 0.0f};
    const Vec3 d = inverseRotateVector(inverseRotateVector(a - b, frame), pitchDown);
    float g = 0.0f;
    float p = 0.0f;
    if (d.x == 0.0f && d.y == 0.0f) {
        // The heading formula divides 0 by 0 here. Coincident points get a zero turn; a target straight
        // along the local z axis needs no heading, only the pitch that points x at it.
        if (d.z != 0.0f) p = d.z > 0.0f ? -90.0f : 90.0f;
    } else {
        g = trig::atanf(d.y / d.x) * kDegreesPerRadian;
        if (d.x >= 0.0f) g += 180.0f;
        const Vec3 dg = inverseRotateVector(d, Vec3{0.0f, 0.0f, g});
        p = trig::atanf(dg.z / dg.x) * kDegreesPerRadian;
    }
    const Vec3 e{-g, p, g};
    return combineRotations(combineRotations(e, pitchDown), frame);
}

// --- Poses -----------------------------------------------------------------------------------------

Pose6 composePose(const Pose6& child, const Pose6& parent) {
    const EulerTrig t = trigOf(parent.rotation);
    Vec3 rotation;
    if (!combinedWithoutAxes(child.rotation, parent.rotation, rotation)) rotation = combineWith(child.rotation, t);
    return Pose6{parent.position + rotateBy(child.position, t), rotation};
}

Pose6 relativePose(const Pose6& pose, const Pose6& parent) {
    const Vec3 up = inverseRotateVector(rotatedAxisZ(pose.rotation), parent.rotation);
    const Vec3 forward = inverseRotateVector(rotatedAxisX(pose.rotation), parent.rotation);
    return Pose6{inverseRotateVector(pose.position - parent.position, parent.rotation), lookRotation(up, forward)};
}

Pose6 transformPoint(const Vec3& point, const Pose6& pose) {
    return Pose6{pose.position + rotateVector(point, pose.rotation), pose.rotation};
}

Pose6 lerpPose(const Pose6& a, const Pose6& b, float t) {
    return Pose6{lerpVec3(a.position, b.position, t), slerpRotation(a.rotation, b.rotation, t)};
}

Pose6 mirrorPose(Pose6 pose, const Pose6& frame) {
    const Vec3 m = lookRotationZUp(rotatedAxisX(frame.rotation));
    const auto mirrored = [&m](const Vec3& v) {
        Vec3 local = inverseRotateVector(v, m);
        local.y = -local.y;
        return rotateVector(local, m);
    };
    pose.position = frame.position + mirrored(pose.position - frame.position);
    const Vec3 forward = mirrored(rotatedAxisX(pose.rotation)).normalized();
    const Vec3 up = mirrored(rotatedAxisZ(pose.rotation)).normalized();
    pose.rotation = lookRotationTurned(forward, up);
    return pose;
}

}  // namespace quorvelin
