// The simulated user's own geometry, in double precision: vectors, rotation matrices and their Euler
// angles. The true body is built here rather than with the estimator's float math, so that it is exact
// (bones keep their lengths to a few nanometres) and independent of what it is compared with. Axes,
// units and the Euler convention are the body model's (estimation/math/vec3.h): a rotation (x, y, z) in
// degrees is Rz(z) * Ry(-y) * Rx(-x) with the ordinary right-handed elementary matrices.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin::motions {

struct Vector {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vector operator+(const Vector& b) const { return Vector{x + b.x, y + b.y, z + b.z}; }
    Vector operator-(const Vector& b) const { return Vector{x - b.x, y - b.y, z - b.z}; }
    Vector operator*(double s) const { return Vector{x * s, y * s, z * s}; }
    Vector operator-() const { return Vector{-x, -y, -z}; }
    Vector& operator+=(const Vector& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
};

double dot(const Vector& a, const Vector& b);
Vector cross(const Vector& a, const Vector& b);
double length(const Vector& v);
// A zero vector stays zero.
Vector normalized(const Vector& v);
Vector lerp(const Vector& a, const Vector& b, double t);
Vector toVector(const Vec3& v);
Vec3 toVec3(const Vector& v);

// A rotation by its three axes (the matrix's columns): forward, right and up of the rotated frame.
struct Rotation {
    Vector x{1.0, 0.0, 0.0};
    Vector y{0.0, 1.0, 0.0};
    Vector z{0.0, 0.0, 1.0};

    Vector operator*(const Vector& v) const { return x * v.x + y * v.y + z * v.z; }
    // a * b: b applied first, in a's frame.
    Rotation operator*(const Rotation& b) const { return Rotation{*this * b.x, *this * b.y, *this * b.z}; }
    Rotation transposed() const;
};

// Euler degrees (x roll, y pitch, z yaw) of the body model.
Rotation eulerRotation(const Vec3& degrees);
Rotation turn(double rollDeg, double pitchDeg, double yawDeg);
// The Euler angles of a rotation in the form the host's quaternions give (x and z in [-180, 180], y in
// [-90, 90]); at a pitch of +-90 the roll is 0.
Vec3 eulerAngles(const Rotation& r);
// x axis exactly along forward, z axis along the part of up perpendicular to it.
Rotation rotationFromForward(const Vector& forward, const Vector& up);
// z axis exactly along up, x axis along the part of forward perpendicular to it.
Rotation rotationFromUp(const Vector& up, const Vector& forward);
// Spherical interpolation, t = 0 gives a.
Rotation slerp(const Rotation& a, const Rotation& b, double t);
// The angle of the rotation that carries a onto b, degrees.
double angleBetween(const Rotation& a, const Rotation& b);

// A pose in double precision.
struct Frame {
    Vector position;
    Rotation rotation;

    // A point given in this frame, in the world.
    Vector point(const Vector& local) const { return position + rotation * local; }
    // The child pose given in this frame, in the world.
    Frame compose(const Frame& child) const { return Frame{point(child.position), rotation * child.rotation}; }
    Frame inverse() const;
};

Frame toFrame(const Pose6& pose);
Pose6 toPose6(const Frame& frame);

// Ease of a scripted transition: 0 at 0, 1 at 1, with zero speed and acceleration at both ends.
double smootherstep(double u);
double clamp01(double u);

}  // namespace quorvelin::motions
