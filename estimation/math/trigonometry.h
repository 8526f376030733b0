// The estimator's own sine, cosine and arc functions, the same code in every build.
//
// Why: the Windows build links mingw-w64's maths library, whose sines, cosines and arc functions run on
// the x87 unit and cost 75 to 85 ns a call (natively about 8 to 30 ns), and a frame makes about two
// thousand such calls. These take a few nanoseconds in both builds, and both builds now compute the same
// values.
//
// Accuracy: sinCos is within about one unit in the last place of the double result for |x| below
// 1.6e6 (beyond, it hands over to the standard library); the float functions are evaluated in double and
// rounded once, so they give the correctly rounded float but for inputs whose exact value lies within
// about 1e-16 of a rounding boundary. The results therefore match the standard library's within a unit
// in the last place (tests/estimation/math/trigonometry_test.cpp measures it over dense ranges of
// inputs). Special values (zeros with their signs, infinities, NaN) follow the C library's rules.
#pragma once

namespace quorvelin::trig {

struct SinCos {
    double s;
    double c;
};

// sin and cos of x (radians). Odd and even exactly: sinCos(-x) is {-s, c}.
SinCos sinCos(double x);

struct SinCosF {
    float s;
    float c;
};
SinCosF sinCosF(float x);

float sinf(float x);
float cosf(float x);
double atan2(double y, double x);
float atan2f(float y, float x);
float atanf(float x);
// Inputs outside [-1, 1] give NaN.
float asinf(float x);
float acosf(float x);

}  // namespace quorvelin::trig
