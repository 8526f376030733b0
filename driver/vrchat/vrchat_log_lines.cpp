#include "driver/vrchat/vrchat_log_lines.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace quorvelin {

namespace {

constexpr std::string_view kCalibrationPhrases[] = {
    "Calibrate FBT and reload avatar",
    "Preparing for calibration",
    "[IK Debug Log] Calibrating trackers",
    "Changed player height",
    "eyeToNeck",
    "Restore tracking",
};

const std::regex& playerHeightRegex() {
    static const std::regex pattern(
        R"(Changed player height.*?tracking scale:([+-]?\d+(?:\.\d+)?)\s+eye height:([+-]?\d+(?:\.\d+)?))",
        std::regex::ECMAScript);
    return pattern;
}

const std::regex& eyeToNeckRegex() {
    static const std::regex pattern(
        R"(eyeToNeck:\([^)]*\)\s+scaled:\(\s*([+-]?\d+(?:\.\d+)?)\s*,\s*([+-]?\d+(?:\.\d+)?)\s*,\s*([+-]?\d+(?:\.\d+)?)\s*\))",
        std::regex::ECMAScript);
    return pattern;
}

// The captured text holds only digits, signs and one '.', so the locale's decimal point is swapped in
// before strtod: the host process may have set a locale that writes decimals with a comma.
bool parseDecimal(std::string text, double& out) {
    const char* point = std::localeconv()->decimal_point;
    if (point && point[0] != '\0' && point[0] != '.') {
        for (char& c : text) {
            if (c == '.') c = point[0];
        }
    }
    errno = 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE) return false;
    out = value;
    return true;
}

bool searchBounded(std::string_view line, std::match_results<std::string_view::const_iterator>& match,
                   const std::regex& pattern) {
    if (line.size() > kMaxPatternLineBytes) return false;
    try {
        return std::regex_search(line.begin(), line.end(), match, pattern);
    } catch (const std::exception&) {
        return false;  // regex_error on complexity, bad_alloc: the line is simply not a measurement
    }
}

}  // namespace

bool isCalibrationLogLine(std::string_view line) {
    for (const std::string_view phrase : kCalibrationPhrases) {
        if (line.find(phrase) != std::string_view::npos) return true;
    }
    return false;
}

bool subMatchToFloat(const LogLineSubMatch& subMatch, float& out) {
    if (!subMatch.matched) return false;
    double value = 0.0;
    if (!parseDecimal(subMatch.str(), value)) return false;
    // Outside the float range (or below its smallest value while not zero) does not convert, as with stof.
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude > static_cast<double>(std::numeric_limits<float>::max())) return false;
    if (magnitude != 0.0 && magnitude < static_cast<double>(std::numeric_limits<float>::denorm_min())) return false;
    out = static_cast<float>(value);
    return true;
}

bool matchesPlayerHeight(std::string_view line) {
    std::match_results<std::string_view::const_iterator> match;
    if (!searchBounded(line, match, playerHeightRegex())) return false;
    float trackingScale = 0.0f;
    float eyeHeight = 0.0f;
    // Converted as VRChat's announcement of the height, but nothing uses the values.
    (void)subMatchToFloat(match[1], trackingScale);
    (void)subMatchToFloat(match[2], eyeHeight);
    return true;
}

EyeToNeckMatch matchEyeToNeck(std::string_view line) {
    EyeToNeckMatch result;
    std::match_results<std::string_view::const_iterator> match;
    if (!searchBounded(line, match, eyeToNeckRegex())) return result;
    result.matched = true;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!subMatchToFloat(match[i + 1], result.scaled[i])) return result;
    }
    result.converted = true;
    return result;
}

}  // namespace quorvelin
