#include "driver/vrchat/vrchat_log_lines.h"

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "settings/value_bounds.h"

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

constexpr std::string_view kPlayerHeight = "Changed player height";
constexpr std::string_view kTrackingScale = "tracking scale:";
constexpr std::string_view kEyeHeight = "eye height:";
constexpr std::string_view kEyeToNeck = "eyeToNeck:(";
constexpr std::string_view kScaled = "scaled:(";
constexpr std::size_t kNone = std::string_view::npos;

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool textAt(std::string_view line, std::size_t pos, std::string_view text) {
    return pos <= line.size() && line.substr(pos, text.size()) == text;
}

std::size_t skipSpaces(std::string_view line, std::size_t pos) {
    while (pos < line.size() && isSpace(line[pos])) ++pos;
    return pos;
}

// The end of the number [+-]?\d+(?:\.\d+)? at pos, or kNone. Every quantifier takes all it can: in both
// patterns whatever follows a number can never start with a digit or a ".", so a shorter number never
// leads to a match and the expressions' backtracking has nothing else to find.
std::size_t numberEnd(std::string_view line, std::size_t pos) {
    if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) ++pos;
    const std::size_t digits = pos;
    while (pos < line.size() && isDigit(line[pos])) ++pos;
    if (pos == digits) return kNone;
    if (pos + 1 < line.size() && line[pos] == '.' && isDigit(line[pos + 1])) {
        pos += 2;
        while (pos < line.size() && isDigit(line[pos])) ++pos;
    }
    return pos;
}

// "tracking scale:(N)\s+eye height:(N)" at pos; the end of the match, or kNone.
std::size_t playerHeightTail(std::string_view line, std::size_t pos, LogLinePatternMatch& match) {
    if (!textAt(line, pos, kTrackingScale)) return kNone;
    pos += kTrackingScale.size();
    const std::size_t scaleEnd = numberEnd(line, pos);
    if (scaleEnd == kNone) return kNone;
    match.numbers[0] = line.substr(pos, scaleEnd - pos);
    pos = skipSpaces(line, scaleEnd);
    if (pos == scaleEnd || !textAt(line, pos, kEyeHeight)) return kNone;
    pos += kEyeHeight.size();
    const std::size_t heightEnd = numberEnd(line, pos);
    if (heightEnd == kNone) return kNone;
    match.numbers[1] = line.substr(pos, heightEnd - pos);
    return heightEnd;
}

// "\s+scaled:\(\s*(N)\s*,\s*(N)\s*,\s*(N)\s*\)" at pos; the end of the match, or kNone.
std::size_t eyeToNeckTail(std::string_view line, std::size_t pos, LogLinePatternMatch& match) {
    const std::size_t scaled = skipSpaces(line, pos);
    if (scaled == pos || !textAt(line, scaled, kScaled)) return kNone;
    pos = scaled + kScaled.size();
    for (std::size_t i = 0; i < 3; ++i) {
        pos = skipSpaces(line, pos);
        const std::size_t end = numberEnd(line, pos);
        if (end == kNone) return kNone;
        match.numbers[i] = line.substr(pos, end - pos);
        pos = skipSpaces(line, end);
        if (pos >= line.size() || line[pos] != (i < 2 ? ',' : ')')) return kNone;
        ++pos;
    }
    return pos;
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

}  // namespace

bool isCalibrationLogLine(std::string_view line) {
    for (const std::string_view phrase : kCalibrationPhrases) {
        if (line.find(phrase) != std::string_view::npos) return true;
    }
    return false;
}

bool subMatchToFloat(std::string_view captured, float& out) {
    if (captured.empty()) return false;
    double value = 0.0;
    if (!parseDecimal(std::string(captured), value)) return false;
    // Outside the float range (or below its smallest value while not zero) does not convert, as with stof.
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value) || magnitude > static_cast<double>(std::numeric_limits<float>::max())) return false;
    if (magnitude != 0.0 && magnitude < static_cast<double>(std::numeric_limits<float>::denorm_min())) return false;
    out = static_cast<float>(value);
    return true;
}

LogLinePatternMatch scanPlayerHeight(std::string_view line) {
    LogLinePatternMatch match;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = line.find(kPlayerHeight, from);
        if (start == kNone) return LogLinePatternMatch{};
        // ".*?" crosses no CR or LF, and tries the nearest "tracking scale:" first.
        const std::size_t lazyFrom = start + kPlayerHeight.size();
        const std::size_t lineBreak = line.find_first_of("\r\n", lazyFrom);
        const std::size_t lazyEnd = lineBreak == kNone ? line.size() : lineBreak;
        for (std::size_t tail = line.find(kTrackingScale, lazyFrom); tail != kNone && tail < lazyEnd;
             tail = line.find(kTrackingScale, tail + 1)) {
            const std::size_t end = playerHeightTail(line, tail, match);
            if (end != kNone) {
                match.matched = true;
                match.begin = start;
                match.length = end - start;
                return match;
            }
        }
        // A later start before the same line break would try a part of the same positions.
        if (lineBreak == kNone) return LogLinePatternMatch{};
        from = lineBreak + 1;
    }
}

LogLinePatternMatch scanEyeToNeck(std::string_view line) {
    LogLinePatternMatch match;
    std::size_t from = 0;
    for (;;) {
        const std::size_t start = line.find(kEyeToNeck, from);
        if (start == kNone) return LogLinePatternMatch{};
        // "[^)]*\)" ends at the first ")"; every later start before it ends there too, and then fares the
        // same, so the search goes on after it.
        const std::size_t close = line.find(')', start + kEyeToNeck.size());
        if (close == kNone) return LogLinePatternMatch{};
        const std::size_t end = eyeToNeckTail(line, close + 1, match);
        if (end != kNone) {
            match.matched = true;
            match.begin = start;
            match.length = end - start;
            return match;
        }
        from = close + 1;
    }
}

bool matchesPlayerHeight(std::string_view line) {
    const LogLinePatternMatch match = scanPlayerHeight(line);
    if (!match.matched) return false;
    float trackingScale = 0.0f;
    float eyeHeight = 0.0f;
    // Converted as VRChat's announcement of the height, but nothing uses the values.
    (void)subMatchToFloat(match.numbers[0], trackingScale);
    (void)subMatchToFloat(match.numbers[1], eyeHeight);
    return true;
}

EyeToNeckMatch matchEyeToNeck(std::string_view line) {
    EyeToNeckMatch result;
    const LogLinePatternMatch match = scanEyeToNeck(line);
    if (!match.matched) return result;
    result.matched = true;
    for (std::size_t i = 0; i < 3; ++i) {
        if (!subMatchToFloat(match.numbers[i], result.scaled[i])) return result;
    }
    result.converted = true;
    return result;
}

bool measureEyeToNeck(const std::array<float, 3>& scaled, EyeToNeckMeasurement& out,
                      std::vector<std::string>& corrections) {
    const auto& [a, b, c] = scaled;
    std::array<float, 3> cm = {c * 100.0f, a * 100.0f, b * 100.0f};
    constexpr const char* kNames[3] = {"forward", "sideways", "vertical"};
    for (size_t i = 0; i < 3; ++i) {
        if (std::isfinite(cm[i])) continue;
        corrections.push_back(std::string("Failed to use the eyeToNeck line: its ") + kNames[i] + " number " +
                              numberText(static_cast<double>(scaled[(i + 2) % 3])) +
                              " m is not finite in cm; the last measurement stays");
        return false;
    }
    for (size_t i = 0; i < 3; ++i) {
        const std::string done = boundNumber(cm[i], value_bounds::kEyeToNeckCm, 0.0f);
        if (!done.empty()) corrections.push_back(std::string("eyeToNeck ") + kNames[i] + " (cm) " + done);
    }
    out.eyeToNeckCm = cm;
    const float depth = -cm[0];
    out.eyeToHipDepthCm = static_cast<float>(static_cast<double>(depth) * 0.9);
    return true;
}

}  // namespace quorvelin
