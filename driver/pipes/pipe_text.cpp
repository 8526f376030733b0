/*
 * Turns floats into text and back, and cuts a message into lines. Both fallback parsers go through
 * readFiniteFloat, so they accept and refuse the same texts.
 */
#include "driver/pipes/pipe_text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace quorvelin {

std::string formatPipeFloat(float value) {
    // The longest result is the negative float limit: sign, 39 digits, point and six decimals make
    // 47 characters, which fit with the NUL.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%f", static_cast<double>(value));
    return buf;
}

bool readFiniteFloat(const std::string& text, float& out) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtof sets errno on a range error but never clears it, so an old ERANGE would refuse a good
    // number.
    errno = 0;
    const float value = std::strtof(begin, &end);
    if (end == begin || errno == ERANGE || !std::isfinite(value)) return false;
    out = value;
    return true;
}

float parseFloatOr(const std::string& text, float fallback) {
    float value = fallback;
    return readFiniteFloat(text, value) ? value : fallback;
}

float parseScaledFloatOr(const std::string& text, float scale, float fallback) {
    float value = 0.0f;
    if (!readFiniteFloat(text, value)) return fallback;
    // With scale 100, "1e37" is a finite float but its product is infinite, so the fallback is
    // returned.
    const float scaled = value * scale;
    return std::isfinite(scaled) ? scaled : fallback;
}

std::vector<std::string> splitPipeLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace quorvelin
