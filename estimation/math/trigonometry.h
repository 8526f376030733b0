// The sines, cosines and arc functions of the estimator's rotation formulas, and its exponential.
//
// The Windows build links mingw-w64's maths library, whose sines, cosines and arc functions run on the
// x87 unit and cost 75 to 85 ns a call; a frame makes about thirteen hundred such calls, and that build
// is what users run. There the estimator uses its own functions (trig::own), which take a few
// nanoseconds. Natively glibc's functions are faster than these, and the native build keeps exactly
// the results it had, so it calls the C library.
//
// Accuracy of trig::own: sinCos is within two units in the last place of the C library's double result
// for |x| below 1.6e6 (beyond, it hands over to the C library); the float functions are evaluated in
// double and rounded once, so they give the correctly rounded float but for inputs whose exact value
// lies within about 1e-16 of a rounding boundary, and lie within a unit in the last place of the C
// library's (tests/estimation/math/trigonometry_test.cpp measures both over dense ranges of inputs).
// expf (the approaches' rate, about fifty calls a frame) is evaluated in double and rounded once in the
// same way. Special values (zeros with their signs, infinities, NaN) follow the C library's rules.
// scripts/compare-joints shows what the change of functions does to the published joints.
#pragma once

#include <cmath>

#if defined(_WIN32)
#define QUORVELIN_OWN_TRIGONOMETRY 1
#else
#define QUORVELIN_OWN_TRIGONOMETRY 0
#endif

namespace quorvelin::trig {

struct SinCos {
    double s;
    double c;
};

struct SinCosF {
    float s;
    float c;
};

namespace own {

// sin and cos of x (radians). Odd and even exactly: sinCos(-x) is {-s, c}.
SinCos sinCos(double x);
SinCosF sinCosF(float x);
float sinf(float x);
float cosf(float x);
double atan2(double y, double x);
float atan2f(float y, float x);
float atanf(float x);
// Inputs outside [-1, 1] give NaN.
float asinf(float x);
float acosf(float x);
// e to the x: 0 below about -103.97, infinity above about 88.72.
float expf(float x);
// The nearest integer to t, ties to even, as nearbyint gives it in the default rounding mode, for
// |t| < 2^51 (expf's k), but +0 where nearbyint gives -0 (t from -0.5 to -0).
double nearestInteger(double t);
// expf with its k rounded by the C library's nearbyint: the reference that tools/expf_rounding compares
// expf with on every float argument that reaches the rounding.
float expfLibraryRounding(float x);

}  // namespace own

// The C library's functions under the same names.
namespace library {

inline SinCos sinCos(double x) { return SinCos{std::sin(x), std::cos(x)}; }
inline SinCosF sinCosF(float x) { return SinCosF{std::sin(x), std::cos(x)}; }
inline float sinf(float x) { return std::sin(x); }
inline float cosf(float x) { return std::cos(x); }
inline float atan2f(float y, float x) { return std::atan2(y, x); }
inline float atanf(float x) { return std::atan(x); }
inline float asinf(float x) { return std::asin(x); }
inline float acosf(float x) { return std::acos(x); }
inline float expf(float x) { return std::exp(x); }

}  // namespace library

#if QUORVELIN_OWN_TRIGONOMETRY
namespace chosen = own;
#else
namespace chosen = library;
#endif

using chosen::acosf;
using chosen::asinf;
using chosen::atan2f;
using chosen::atanf;
using chosen::cosf;
using chosen::expf;
using chosen::sinCos;
using chosen::sinCosF;
using chosen::sinf;

}  // namespace quorvelin::trig
