// Vec3 and Pose6: the geometric values of the body model, with their member operations.
//
// Body-model frame: x forward, y right, z up (a left-handed frame); the x-y plane is the floor of the
// tracking space. Positions in centimetres, velocities in cm/s, angles in degrees, times in seconds.
// A rotation is three Euler angles (x, y, z) in degrees applied about the fixed x, then y, then z axes:
// R = Rz(z) * Ry(-y) * Rx(-x) with the ordinary right-handed elementary matrices on column vectors.
// Quaternions are stored x, y, z, w. The free functions on these types live in body_math.h.
//
// Lengths and distances are computed in double from the float components and stored as float; only
// normalize() computes its length in float. The estimator's results depend on these precisions.
#pragma once

namespace quorvelin {

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    // Exact float comparison: NaN is never equal, and -0 equals 0.
    bool operator==(const Vec3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Vec3& b) const { return !(*this == b); }

    Vec3 operator+(const Vec3& b) const { return Vec3{x + b.x, y + b.y, z + b.z}; }
    Vec3 operator-(const Vec3& b) const { return Vec3{x - b.x, y - b.y, z - b.z}; }
    Vec3& operator+=(const Vec3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vec3 operator*(float s) const { return Vec3{x * s, y * s, z * s}; }
    Vec3 operator/(float s) const { return Vec3{x / s, y / s, z / s}; }

    // Component-wise product and quotient.
    Vec3 multiply(const Vec3& b) const { return Vec3{x * b.x, y * b.y, z * b.z}; }
    Vec3 divide(const Vec3& b) const { return Vec3{x / b.x, y / b.y, z / b.z}; }
    // Component-wise product in place (not a scalar product).
    Vec3& operator*=(const Vec3& b) {
        x *= b.x;
        y *= b.y;
        z *= b.z;
        return *this;
    }

    // Each sign bit flipped: 0 becomes -0.
    Vec3 negated() const { return Vec3{-x, -y, -z}; }

    // sqrt(x^2 + y^2) in double; z ignored.
    float horizontalLength() const;
    // Length of b - a, in double.
    static float distance(const Vec3& a, const Vec3& b);

    // Divides by the length (computed in float) when it is not 0; returns that length.
    float normalize();
    // Normalised copy; a zero vector stays zero.
    Vec3 normalized() const;

    // For an Euler rotation: combineRotations((0, 180, 0), *this), half a turn about its own y axis.
    Vec3 turnAround() const;
};

// Position followed by Euler rotation: six floats px, py, pz, rx, ry, rz.
struct Pose6 {
    Vec3 position;
    Vec3 rotation;

    // Exact equality of all six floats.
    bool operator==(const Pose6& b) const { return position == b.position && rotation == b.rotation; }
    bool operator!=(const Pose6& b) const { return !(*this == b); }
};

}  // namespace quorvelin
