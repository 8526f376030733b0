// Compares trig::own::expf, which rounds its exponent k by adding and subtracting 1.5 * 2^52, with the
// same function rounding k by the C library's nearbyint, on every float from -LIMIT to LIMIT (default
// 110), bit for bit. Every argument outside [-103.98, 88.73] returns before the rounding (infinity, 0 or
// NaN), so the default range holds every argument whose result the rounding decides, whatever rate and
// frame time an approach multiplies; the estimator's fixed approach rates (2 to 20 per second, with
// frame times up to 0.5 s) give arguments from -10 to 0.
//
//   expf_rounding [LIMIT]
//
// Prints the count of floats compared and the count whose results differ; the run fails unless it is 0.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "estimation/math/trigonometry.h"

namespace {

uint32_t bitsOf(float x) {
    uint32_t u;
    std::memcpy(&u, &x, sizeof(u));
    return u;
}

float floatOf(uint32_t u) {
    float x;
    std::memcpy(&x, &u, sizeof(x));
    return x;
}

}  // namespace

int main(int argc, char** argv) {
    const float limit = argc > 1 ? std::strtof(argv[1], nullptr) : 110.0f;
    if (!(limit >= 0.0f) || !std::isfinite(limit)) {
        std::fprintf(stderr, "expf_rounding: LIMIT must be a finite number, at least 0\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    uint64_t compared = 0;
    uint64_t differing = 0;
    float firstDiffering = NAN;
    // Every float of one sign is a run of bit patterns from +-0 to +-limit.
    const uint32_t end = bitsOf(limit);
    for (const uint32_t sign : {0u, 0x80000000u}) {
        for (uint32_t u = 0;; ++u) {
            const float x = floatOf(sign | u);
            const float a = quorvelin::trig::own::expf(x);
            const float b = quorvelin::trig::own::expfLibraryRounding(x);
            ++compared;
            if (bitsOf(a) != bitsOf(b)) {
                if (differing++ == 0) firstDiffering = x;
            }
            if (u == end) break;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("expf_rounding: %llu floats from %.9g to %.9g compared in %.0f s; %llu results differ\n",
                static_cast<unsigned long long>(compared), static_cast<double>(-limit), static_cast<double>(limit),
                seconds, static_cast<unsigned long long>(differing));
    if (differing != 0) {
        std::printf("expf_rounding: the first at x = %a\n", static_cast<double>(firstDiffering));
        return 1;
    }
    return 0;
}
