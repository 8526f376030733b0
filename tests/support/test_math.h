// Tolerance helpers for tests of the body-model math and of everything built on it.
//
// expectNear(float|Vec3) compares values; expectSameRotation compares two Euler rotations through their
// rotated axes, so equal rotations written as different Euler triples pass. The axes come from an
// independent double-precision matrix Rz(z) * Ry(-y) * Rx(-x) built here, not from the library under
// test. Each has an isNear / isSameRotation form for EXPECT_TRUE(...) << row. Use SCOPED_TRACE for rows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <ostream>
#include <sstream>
#include <string>

#include "estimation/math/vec3.h"

namespace quorvelin {

inline void PrintTo(const Vec3& v, std::ostream* os) { *os << "(" << v.x << ", " << v.y << ", " << v.z << ")"; }
inline void PrintTo(const Pose6& p, std::ostream* os) {
    *os << "{";
    PrintTo(p.position, os);
    *os << ", ";
    PrintTo(p.rotation, os);
    *os << "}";
}

namespace test {

using Matrix3 = std::array<std::array<double, 3>, 3>;

inline std::string text(const Vec3& v) {
    std::ostringstream os;
    os.precision(9);
    PrintTo(v, &os);
    return os.str();
}

inline Matrix3 multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) r[i][j] += a[i][k] * b[k][j];
    return r;
}

// Ordinary right-handed elementary rotations on column vectors, angle in degrees.
inline Matrix3 elementaryRotation(int axis, double degrees) {
    const double r = degrees * 3.14159265358979323846 / 180.0;
    const double c = std::cos(r), s = std::sin(r);
    switch (axis) {
        case 0:
            return Matrix3{{{1, 0, 0}, {0, c, -s}, {0, s, c}}};
        case 1:
            return Matrix3{{{c, 0, s}, {0, 1, 0}, {-s, 0, c}}};
        default:
            return Matrix3{{{c, -s, 0}, {s, c, 0}, {0, 0, 1}}};
    }
}

// The body model's Euler convention: R = Rz(z) * Ry(-y) * Rx(-x).
inline Matrix3 rotationMatrix(const Vec3& e) {
    const Matrix3 pitchRoll =
        multiply(elementaryRotation(1, -static_cast<double>(e.y)), elementaryRotation(0, -static_cast<double>(e.x)));
    return multiply(elementaryRotation(2, static_cast<double>(e.z)), pitchRoll);
}

inline Vec3 apply(const Matrix3& m, const Vec3& v) {
    const double x = v.x, y = v.y, z = v.z;
    return Vec3{static_cast<float>(m[0][0] * x + m[0][1] * y + m[0][2] * z),
                static_cast<float>(m[1][0] * x + m[1][1] * y + m[1][2] * z),
                static_cast<float>(m[2][0] * x + m[2][1] * y + m[2][2] * z)};
}

// Column i of the matrix: the image of unit axis i.
inline Vec3 axis(const Matrix3& m, int i) {
    return Vec3{static_cast<float>(m[0][i]), static_cast<float>(m[1][i]), static_cast<float>(m[2][i])};
}

inline ::testing::AssertionResult isNear(float actual, float expected, float tol) {
    if (std::fabs(actual - expected) <= tol) return ::testing::AssertionSuccess();
    if (std::isnan(actual) && std::isnan(expected)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << actual << ", expected " << expected << " (tol " << tol << ")";
}

inline ::testing::AssertionResult isNear(const Vec3& actual, const Vec3& expected, float tol) {
    const bool ok = std::fabs(actual.x - expected.x) <= tol && std::fabs(actual.y - expected.y) <= tol &&
                    std::fabs(actual.z - expected.z) <= tol;
    if (ok) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "actual " << text(actual) << ", expected " << text(expected) << " (tol "
                                         << tol << ")";
}

// Two Euler rotations are the same when their three rotated axes agree within tol.
inline ::testing::AssertionResult isSameRotation(const Vec3& actual, const Vec3& expected, float tol) {
    const Matrix3 a = rotationMatrix(actual), b = rotationMatrix(expected);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            if (!(std::fabs(a[j][i] - b[j][i]) <= static_cast<double>(tol))) {
                return ::testing::AssertionFailure()
                       << "rotation " << text(actual) << " differs from " << text(expected) << " in axis "
                       << "xyz"[i] << ": " << text(axis(a, i)) << " vs " << text(axis(b, i)) << " (tol " << tol << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline void expectNear(float actual, float expected, float tol) { EXPECT_TRUE(isNear(actual, expected, tol)); }
inline void expectNear(const Vec3& actual, const Vec3& expected, float tol) {
    EXPECT_TRUE(isNear(actual, expected, tol));
}
inline void expectSameRotation(const Vec3& actual, const Vec3& expected, float tol) {
    EXPECT_TRUE(isSameRotation(actual, expected, tol));
}

}  // namespace test
}  // namespace quorvelin
