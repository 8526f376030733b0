// The estimator's own sine, cosine and arc functions against the C library of the build: the largest
// distance in units in the last place over dense ranges of inputs, and the special values.
#include "estimation/math/trigonometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

namespace quorvelin {
namespace {

// The distance of two finite values of one sign convention in representable steps (0 and -0 are one
// step apart, which the special-value tests below check for themselves).
template <class Float, class Int>
int64_t ulpsOf(Float a, Float b) {
    Int x, y;
    std::memcpy(&x, &a, sizeof(x));
    std::memcpy(&y, &b, sizeof(y));
    if (x < 0) x = std::numeric_limits<Int>::min() - x;
    if (y < 0) y = std::numeric_limits<Int>::min() - y;
    return x > y ? int64_t{x} - y : int64_t{y} - x;
}

int64_t ulps(double a, double b) { return ulpsOf<double, int64_t>(a, b); }
int64_t ulps(float a, float b) { return ulpsOf<float, int32_t>(a, b); }

struct Largest {
    const char* name;
    int64_t ulps = 0;
    double at = 0.0;
    long differing = 0;
    long count = 0;

    void add(double x, int64_t d) {
        ++count;
        if (d != 0) ++differing;
        if (d > ulps) {
            ulps = d;
            at = x;
        }
    }
    // Printed so that the figures can be quoted; the limits are the assertions.
    void report() const {
        std::printf("  %-34s largest %lld ulp (at %.17g), %ld of %ld inputs differ\n", name,
                    static_cast<long long>(ulps), at, differing, count);
    }
};

// Every step-th float from 0 up to limit, with both signs.
template <class F>
void forFloats(float limit, uint32_t step, F&& f) {
    uint32_t end;
    std::memcpy(&end, &limit, sizeof(end));
    for (uint32_t u = 0; u <= end; u += step) {
        float x;
        std::memcpy(&x, &u, sizeof(x));
        f(x);
        f(-x);
    }
}

// Near a zero of the sine or cosine away from 0 (within 1e-3 of a multiple of pi / 2) the C library of
// the windows build is the less accurate one: its x87 reduction works with a 66-bit pi, hundreds of
// units in the last place off there. So those inputs are held to an absolute bound, still far below
// anything a float step could show.
TEST(Trigonometry, DoubleSineAndCosineStayWithinTwoUlpsOfTheCLibrary) {
    // Every rotation angle the estimator turns by lies within a few turns; the step is not a fraction of
    // pi, so the inputs fall anywhere within the quadrants.
    Largest s{"sin"}, c{"cos"};
    double nearZero = 0.0;
    const auto add = [&nearZero](Largest& l, double x, double mine, double theirs) {
        if (std::fabs(theirs) < 1e-3) {
            nearZero = std::max(nearZero, std::fabs(mine - theirs));
        } else {
            l.add(x, ulps(mine, theirs));
        }
    };
    const double limit = 8.0 * 3.141592653589793;
    for (double x = -limit; x <= limit; x += 1.0e-5 * 1.000000123) {
        const trig::SinCos r = trig::own::sinCos(x);
        add(s, x, r.s, std::sin(x));
        add(c, x, r.c, std::cos(x));
    }
    // Tiny angles, where the sine is the angle itself and every library is exact to the unit.
    for (double x = 1e-300; x < 1e-3; x *= 1.37) {
        for (const double v : {x, -x}) {
            const trig::SinCos r = trig::own::sinCos(v);
            s.add(v, ulps(r.s, std::sin(v)));
            c.add(v, ulps(r.c, std::cos(v)));
        }
    }
    s.report();
    c.report();
    std::printf("  near the zeros: largest difference %.3g\n", nearZero);
    EXPECT_LE(s.ulps, 2);
    EXPECT_LE(c.ulps, 2);
    EXPECT_LE(nearZero, 1e-18);
}

// The float functions are evaluated in double and rounded once, so against the double function's result
// rounded to float they differ in next to no input. The C library's float functions are a unit in the
// last place off that value now and then (glibc's atan2f in about one input in six below, its sinf in
// one in a thousand), which is where these and the library part.
TEST(Trigonometry, FloatFunctionsAreTheRoundedDoubleResultAndWithinOneUlpOfTheCLibrary) {
    Largest s{"sinf"}, c{"cosf"}, t{"atanf"}, as{"asinf"}, ac{"acosf"}, t2{"atan2f"};
    Largest rs{"sinf, against the rounded double"}, rc{"cosf, against the rounded double"};
    Largest rt2{"atan2f, against the rounded double"};
    // About a million floats of either sign up to 4 pi (the quaternion conversions take half angles).
    forFloats(12.6f, 1021, [&](float x) {
        const trig::SinCosF r = trig::own::sinCosF(x);
        s.add(x, ulps(r.s, std::sin(x)));
        c.add(x, ulps(r.c, std::cos(x)));
        rs.add(x, ulps(r.s, static_cast<float>(std::sin(static_cast<double>(x)))));
        rc.add(x, ulps(r.c, static_cast<float>(std::cos(static_cast<double>(x)))));
        EXPECT_EQ(trig::own::sinf(x), r.s);
        EXPECT_EQ(trig::own::cosf(x), r.c);
    });
    forFloats(1.0e7f, 1021, [&](float x) { t.add(x, ulps(trig::own::atanf(x), std::atan(x))); });
    forFloats(1.0f, 1021, [&](float x) {
        as.add(x, ulps(trig::own::asinf(x), std::asin(x)));
        ac.add(x, ulps(trig::own::acosf(x), std::acos(x)));
    });
    // atan2f over directions of every quadrant and lengths from a millimetre to a hundred metres.
    for (int i = 0; i < 20000; ++i) {
        const double a = -3.14159 + 6.28318 * i / 20000.0;
        for (const float length : {1e-3f, 0.37f, 1.0f, 163.0f, 1e4f}) {
            const float y = length * static_cast<float>(std::sin(a));
            const float x = length * static_cast<float>(std::cos(a));
            t2.add(a, ulps(trig::own::atan2f(y, x), std::atan2(y, x)));
            const double wide = std::atan2(static_cast<double>(y), static_cast<double>(x));
            rt2.add(a, ulps(trig::own::atan2f(y, x), static_cast<float>(wide)));
        }
    }
    for (const Largest* l : {&s, &c, &t, &as, &ac, &t2, &rs, &rc, &rt2}) {
        l->report();
        EXPECT_LE(l->ulps, 1) << l->name;
    }
}

// Every float from the result's underflow to its overflow (and a little beyond each) in steps of about
// a millionth of the range: the approaches' rates take small negative arguments, the rest keeps the
// scaling by 2^k honest, subnormal results included.
TEST(Trigonometry, ExpIsWithinOneUlpOfTheCLibraryAndOfTheRoundedDoubleResult) {
    Largest e{"expf"}, re{"expf, against the rounded double"};
    const auto add = [&](float x) {
        const float mine = trig::own::expf(x);
        e.add(x, ulps(mine, std::exp(x)));
        re.add(x, ulps(mine, static_cast<float>(std::exp(static_cast<double>(x)))));
    };
    forFloats(110.0f, 1021, add);
    // The ends: the last finite result, the first infinite one, the smallest subnormal and zero.
    for (const float edge : {0x1.62e42ep+6f, 0x1.62e430p+6f, -0x1.9fe368p+6f, -0x1.9fe36ap+6f}) {
        add(edge);
        float x = edge;
        for (int step = 0; step < 64; ++step) add(x = std::nextafter(x, -200.0f));
        x = edge;
        for (int step = 0; step < 64; ++step) add(x = std::nextafter(x, 200.0f));
    }
    e.report();
    re.report();
    EXPECT_LE(e.ulps, 1);
    EXPECT_LE(re.ulps, 1);
    EXPECT_EQ(trig::own::expf(0x1.62e42ep+6f), std::exp(0x1.62e42ep+6f));
    EXPECT_TRUE(std::isinf(trig::own::expf(0x1.62e430p+6f)));
    EXPECT_EQ(trig::own::expf(-0x1.9fe368p+6f), std::numeric_limits<float>::denorm_min());
    EXPECT_EQ(trig::own::expf(-0x1.9fe36ap+6f), 0.0f);
}

// expf's rounding of k: each row's expectation is the nearest integer worked out by hand, ties going to
// the even one. The limit rows show where the form stops being a rounding: above 2^51 the sum's last bit
// is worth 2, below -2^51 it is worth a half.
TEST(Trigonometry, ExpRoundsItsExponentToTheNearestIntegerWithTiesToEven) {
    constexpr double kLimit = 0x1p51;
    const struct {
        double t;
        double nearest;
        bool asNearbyint;  // the C library's nearbyint gives the same value
    } rows[] = {
        {0.5, 0.0, true},
        {1.5, 2.0, true},
        {2.5, 2.0, true},
        {-0.5, 0.0, true},
        {-1.5, -2.0, true},
        {-2.5, -2.0, true},
        {std::nextafter(0.5, 0.0), 0.0, true},
        {std::nextafter(0.5, 1.0), 1.0, true},
        {std::nextafter(-2.5, 0.0), -2.0, true},
        {std::nextafter(-2.5, -3.0), -3.0, true},
        {-3.3, -3.0, true},
        {-3.7, -4.0, true},
        {-0.3, 0.0, true},
        // The ends of expf's range: k for its largest and its smallest argument that is rounded.
        {static_cast<double>(0x1.62e42ep+6f) * 0x1.71547652b82fep+0, 128.0, true},
        {static_cast<double>(-0x1.9fe368p+6f) * 0x1.71547652b82fep+0, -150.0, true},
        // Just inside the form's limit, then just outside it.
        {kLimit - 0.5, kLimit, true},
        {-kLimit + 0.5, -kLimit, true},
        {kLimit + 1.0, kLimit, false},
        {-kLimit - 1.5, -kLimit - 1.5, false},
    };
    for (const auto& row : rows) {
        const double mine = trig::own::nearestInteger(row.t);
        EXPECT_EQ(mine, row.nearest) << "t = " << row.t;
        EXPECT_EQ(mine == std::nearbyint(row.t), row.asNearbyint) << "t = " << row.t;
    }
    // Where nearbyint keeps the sign of a zero, this gives +0: k is 0 either way.
    EXPECT_FALSE(std::signbit(trig::own::nearestInteger(-0.3)));
    EXPECT_TRUE(std::signbit(std::nearbyint(-0.3)));

    // expf and its form with nearbyint agree bit for bit (tools/expf_rounding checks every float).
    long differing = 0;
    forFloats(110.0f, 1021, [&](float x) {
        const float a = trig::own::expf(x);
        const float b = trig::own::expfLibraryRounding(x);
        differing += std::memcmp(&a, &b, sizeof(a)) != 0;
    });
    EXPECT_EQ(differing, 0);
}

TEST(Trigonometry, SpecialValuesFollowTheCLibrary) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Signed zeros: sin keeps the sign, cos is 1.
    EXPECT_TRUE(std::signbit(trig::own::sinCos(-0.0).s));
    EXPECT_FALSE(std::signbit(trig::own::sinCos(0.0).s));
    EXPECT_EQ(trig::own::sinCos(-0.0).c, 1.0);
    EXPECT_TRUE(std::signbit(trig::own::sinf(-0.0f)));
    EXPECT_EQ(trig::own::cosf(-0.0f), 1.0f);
    EXPECT_TRUE(std::isnan(trig::own::sinf(inf)));
    EXPECT_TRUE(std::isnan(trig::own::cosf(nan)));
    EXPECT_TRUE(std::isnan(trig::own::sinCos(std::numeric_limits<double>::infinity()).s));

    // atan2's quadrants and its zeros and infinities, each as the C library gives it.
    const float cases[][2] = {{0.0f, 0.0f},  {-0.0f, 0.0f},  {0.0f, -0.0f}, {-0.0f, -0.0f}, {1.0f, 0.0f}, {-1.0f, 0.0f},
                              {0.0f, -1.0f}, {-0.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}, {inf, 1.0f},  {1.0f, inf},
                              {1.0f, -inf},  {-1.0f, -inf},  {inf, inf},    {-inf, -inf},   {inf, -inf}};
    for (const auto& yx : cases) {
        const float mine = trig::own::atan2f(yx[0], yx[1]);
        const float theirs = std::atan2(yx[0], yx[1]);
        EXPECT_LE(ulps(mine, theirs), 1) << "atan2f(" << yx[0] << ", " << yx[1] << ")";
        EXPECT_EQ(std::signbit(mine), std::signbit(theirs)) << "atan2f(" << yx[0] << ", " << yx[1] << ")";
    }
    EXPECT_TRUE(std::isnan(trig::own::atan2f(nan, 1.0f)));
    EXPECT_TRUE(std::isnan(trig::own::atan2f(1.0f, nan)));
    EXPECT_LE(ulps(trig::own::atanf(inf), std::atan(inf)), 1);
    EXPECT_LE(ulps(trig::own::atanf(-inf), std::atan(-inf)), 1);

    // The arc sine and cosine at their ends, and NaN outside them.
    EXPECT_LE(ulps(trig::own::asinf(1.0f), std::asin(1.0f)), 1);
    EXPECT_LE(ulps(trig::own::asinf(-1.0f), std::asin(-1.0f)), 1);
    EXPECT_EQ(trig::own::acosf(1.0f), 0.0f);
    EXPECT_LE(ulps(trig::own::acosf(-1.0f), std::acos(-1.0f)), 1);
    EXPECT_TRUE(std::isnan(trig::own::asinf(1.0000001f)));
    EXPECT_TRUE(std::isnan(trig::own::acosf(-1.0000001f)));

    // e^0 is 1 exactly whatever the zero's sign; the infinities give infinity and 0.
    EXPECT_EQ(trig::own::expf(0.0f), 1.0f);
    EXPECT_EQ(trig::own::expf(-0.0f), 1.0f);
    EXPECT_EQ(trig::own::expf(inf), inf);
    EXPECT_EQ(trig::own::expf(-inf), 0.0f);
    EXPECT_FALSE(std::signbit(trig::own::expf(-inf)));
    EXPECT_TRUE(std::isnan(trig::own::expf(nan)));
}

}  // namespace
}  // namespace quorvelin
