// The estimator's own sine, cosine and arc functions (see trigonometry.h).
//
// sinCos reduces x by multiples of pi/2 (pi/2 split into three parts, the first two with 33 significant
// bits, so that k * part is exact for the k this range needs), then evaluates the Taylor series of sin
// and cos on |y| <= pi/4 far enough that the truncation lies below a thousandth of a unit in the last
// place. The arc tangent reduces |x| > 1 with atan(x) = pi/2 - atan(1/x), then to |t| <= 1/16 around the
// nearest of nine points c = i/8 with atan(x) = atan(c) + atan((x - c) / (1 + x c)), and sums the series
// of the small remainder. expf splits x into k ln 2 + r with |r| <= ln 2 / 2, sums the series of e^r in
// double and scales it by 2^k, built from its bits; k is rounded by adding and subtracting 1.5 * 2^52,
// since mingw-w64's nearbyint runs on the x87 unit and took a tenth of the DLL's frame.
#include "estimation/math/trigonometry.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace quorvelin::trig {

namespace {

constexpr double kPi = 0x1.921fb54442d18p+1;
constexpr double kHalfPi = 0x1.921fb54442d18p+0;
constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
constexpr double kHalfPiPart1 = 0x1.921fb54400000p+0;
constexpr double kHalfPiPart2 = 0x1.0b4611a600000p-34;
constexpr double kHalfPiPart3 = 0x1.3198a2e037073p-69;
// With |k| below 2^20 every k * part above is exact.
constexpr double kReductionLimit = 1.6e6;

// atan(i / 8) for i = 0 to 8.
constexpr double kAtanOfEighths[9] = {
    0.0,
    0x1.fd5ba9aac2f6ep-4,
    0x1.f5b75f92c80ddp-3,
    0x1.6f61941e4def1p-2,
    0x1.dac670561bb4fp-2,
    0x1.1e00babdefeb4p-1,
    0x1.4978fa3269ee1p-1,
    0x1.700a7c5784634p-1,
    0x1.921fb54442d18p-1,
};

constexpr double kSign[2] = {1.0, -1.0};

// x in quadrant k (x = k pi/2 + y): sin and cos of x from those of y, without a branch.
SinCos toQuadrant(double s, double c, int64_t k) {
    const double v[2] = {s, c};
    const int q = static_cast<int>(k & 3);
    return SinCos{v[q & 1] * kSign[q >> 1], v[(q & 1) ^ 1] * kSign[((q + 1) >> 1) & 1]};
}

// sin and cos of |y| <= pi/4 + a little, the polynomials in z = y^2 evaluated in Estrin's order (pairs,
// then pairs of pairs), which keeps the chain of dependent steps short.
double sinKernel(double y, double z, double z2, double z4) {
    constexpr double s0 = -1.0 / 6.0, s1 = 1.0 / 120.0, s2 = -1.0 / 5040.0, s3 = 1.0 / 362880.0;
    constexpr double s4 = -1.0 / 39916800.0, s5 = 1.0 / 6227020800.0, s6 = -1.0 / 1307674368000.0;
    constexpr double s7 = 1.0 / 355687428096000.0;
    const double p = (s0 + s1 * z) + z2 * (s2 + s3 * z) + z4 * ((s4 + s5 * z) + z2 * (s6 + s7 * z));
    return y + y * z * p;
}

double cosKernel(double z, double z2, double z4) {
    constexpr double c0 = 1.0 / 24.0, c1 = -1.0 / 720.0, c2 = 1.0 / 40320.0, c3 = -1.0 / 3628800.0;
    constexpr double c4 = 1.0 / 479001600.0, c5 = -1.0 / 87178291200.0, c6 = 1.0 / 20922789888000.0;
    const double p = (c0 + c1 * z) + z2 * (c2 + c3 * z) + z4 * ((c4 + c5 * z) + z2 * c6);
    return (1.0 - 0.5 * z) + z2 * p;
}

// The float versions need about 1e-13: two terms fewer each.
double sinKernelF(double y, double z, double z2) {
    constexpr double s0 = -1.0 / 6.0, s1 = 1.0 / 120.0, s2 = -1.0 / 5040.0, s3 = 1.0 / 362880.0;
    constexpr double s4 = -1.0 / 39916800.0, s5 = 1.0 / 6227020800.0;
    const double p = (s0 + s1 * z) + z2 * (s2 + s3 * z) + (z2 * z2) * (s4 + s5 * z);
    return y + y * z * p;
}

double cosKernelF(double z, double z2) {
    constexpr double c0 = 1.0 / 24.0, c1 = -1.0 / 720.0, c2 = 1.0 / 40320.0, c3 = -1.0 / 3628800.0;
    constexpr double c4 = 1.0 / 479001600.0, c5 = -1.0 / 87178291200.0;
    const double p = (c0 + c1 * z) + z2 * (c2 + c3 * z) + (z2 * z2) * (c4 + c5 * z);
    return (1.0 - 0.5 * z) + z2 * p;
}

// atan of 0 <= a <= 1.
double atanUnit(double a) {
    const int i = static_cast<int>(a * 8.0 + 0.5);
    const double c = i * 0.125;
    const double t = i == 0 ? a : (a - c) / (1.0 + a * c);
    const double z = t * t;
    double p = -1.0 / 15.0;
    p = p * z + 1.0 / 13.0;
    p = p * z - 1.0 / 11.0;
    p = p * z + 1.0 / 9.0;
    p = p * z - 1.0 / 7.0;
    p = p * z + 1.0 / 5.0;
    p = p * z - 1.0 / 3.0;
    return kAtanOfEighths[i] + (t + t * z * p);
}

// atan of a >= 0 (infinity gives pi/2).
double atanPositive(double a) { return a <= 1.0 ? atanUnit(a) : kHalfPi - atanUnit(1.0 / a); }

constexpr double kLog2OfE = 0x1.71547652b82fep+0;
constexpr double kLn2 = 0x1.62e42fefa39efp-1;
// Beyond these floats the result is infinite or rounds to zero.
constexpr float kExpOverflow = 0x1.62e42ep+6f;
constexpr float kExpUnderflow = -0x1.9fe368p+6f;
// 1.5 * 2^52: for |t| < 2^51 the sum t + kRoundingShift lies in [2^52, 2^53), where a double has no bit
// below the units, so the addition rounds t to an integer (ties to even, the shift being even) and the
// subtraction gives it back exactly.
constexpr double kRoundingShift = 0x1.8p52;

}  // namespace

namespace own {

SinCos sinCos(double x) {
    const double a = std::fabs(x);
    const double sign = kSign[std::signbit(x) ? 1 : 0];
    if (!(a < kReductionLimit)) return SinCos{std::sin(a) * sign, std::cos(a)};  // huge, infinite or NaN
    const auto k = static_cast<int64_t>(a * kTwoOverPi + 0.5);
    const double kd = static_cast<double>(k);
    const double y = ((a - kd * kHalfPiPart1) - kd * kHalfPiPart2) - kd * kHalfPiPart3;
    const double z = y * y;
    const double z2 = z * z;
    const double z4 = z2 * z2;
    const SinCos r = toQuadrant(sinKernel(y, z, z2, z4), cosKernel(z, z2, z4), k);
    // Computed on |x|, so a negative x (and -0) turns the sine's sign.
    return SinCos{r.s * sign, r.c};
}

SinCosF sinCosF(float x) {
    const double d = static_cast<double>(x);
    const double a = std::fabs(d);
    if (!(a < kReductionLimit)) {
        const SinCos r = sinCos(d);
        return SinCosF{static_cast<float>(r.s), static_cast<float>(r.c)};
    }
    const auto k = static_cast<int64_t>(a * kTwoOverPi + 0.5);
    const double kd = static_cast<double>(k);
    const double y = (a - kd * kHalfPiPart1) - kd * kHalfPiPart2;
    const double z = y * y;
    const double z2 = z * z;
    const SinCos r = toQuadrant(sinKernelF(y, z, z2), cosKernelF(z, z2), k);
    return SinCosF{static_cast<float>(r.s * kSign[std::signbit(x) ? 1 : 0]), static_cast<float>(r.c)};
}

float sinf(float x) { return sinCosF(x).s; }

float cosf(float x) { return sinCosF(x).c; }

double atan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    const double ay = std::fabs(y);
    const double ax = std::fabs(x);
    double r;
    if (ay == 0.0) {
        r = std::signbit(x) ? kPi : 0.0;
    } else if (ax == 0.0) {
        r = kHalfPi;
    } else if (std::isinf(ax)) {
        const double q = std::isinf(ay) ? kHalfPi * 0.5 : 0.0;
        r = std::signbit(x) ? kPi - q : q;
    } else if (std::isinf(ay)) {
        r = kHalfPi;
    } else {
        // The smaller over the larger: a single division, and the series' argument stays within 1.
        const double q = ay <= ax ? atanUnit(ay / ax) : kHalfPi - atanUnit(ax / ay);
        r = std::signbit(x) ? kPi - q : q;
    }
    return std::signbit(y) ? -r : r;
}

float atan2f(float y, float x) { return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x))); }

float atanf(float x) {
    if (std::isnan(x)) return x;
    const double r = atanPositive(std::fabs(static_cast<double>(x)));
    return static_cast<float>(std::signbit(x) ? -r : r);
}

float asinf(float x) {
    const double d = static_cast<double>(x);
    return static_cast<float>(atan2(d, std::sqrt((1.0 - d) * (1.0 + d))));
}

float acosf(float x) {
    const double d = static_cast<double>(x);
    return static_cast<float>(atan2(std::sqrt((1.0 - d) * (1.0 + d)), d));
}

double nearestInteger(double t) {
    // Both steps must stay as written: this relies on the default rounding mode (to nearest, which the
    // driver never changes) and on the compiler neither reassociating (-ffast-math or
    // -fassociative-math would fold the two steps into t) nor contracting expf's product into the sum
    // (an FMA would round once where nearbyint's form rounds twice). The builds set neither flag, and
    // they target x86-64 without FMA, where g++'s default -ffp-contract=fast finds nothing to contract.
    return (t + kRoundingShift) - kRoundingShift;
}

namespace {

double libraryNearest(double t) { return std::nearbyint(t); }

// e to the x with k = x log2(e) rounded to an integer by `nearest`.
template <double (*nearest)(double)>
float expWith(float x) {
    if (std::isnan(x)) return x;
    if (x > kExpOverflow) return std::numeric_limits<float>::infinity();
    if (x < kExpUnderflow) return 0.0f;
    const double d = static_cast<double>(x);
    const double kd = nearest(d * kLog2OfE);
    // |k| <= 150 and ln 2 to 53 bits: the product's rounding stays far below what a float can show.
    const double r = d - kd * kLn2;
    // e^r to about 1e-17 for |r| <= 0.35 (Taylor series to r^12).
    double p = 1.0 / 479001600.0;
    p = p * r + 1.0 / 39916800.0;
    p = p * r + 1.0 / 3628800.0;
    p = p * r + 1.0 / 362880.0;
    p = p * r + 1.0 / 40320.0;
    p = p * r + 1.0 / 5040.0;
    p = p * r + 1.0 / 720.0;
    p = p * r + 1.0 / 120.0;
    p = p * r + 1.0 / 24.0;
    p = p * r + 1.0 / 6.0;
    p = p * r + 0.5;
    p = p * r + 1.0;
    p = p * r + 1.0;
    // 2^k for -150 <= k <= 128 is a normal double.
    const uint64_t bits = static_cast<uint64_t>(static_cast<int64_t>(kd) + 1023) << 52;
    double scale;
    std::memcpy(&scale, &bits, sizeof(scale));
    return static_cast<float>(p * scale);
}

}  // namespace

float expf(float x) { return expWith<nearestInteger>(x); }

float expfLibraryRounding(float x) { return expWith<libraryNearest>(x); }

}  // namespace own

}  // namespace quorvelin::trig
