// What the driver reads in VRChat's log lines: the six phrases that let a line through to the automatic
// calibration, and the two measurement lines with their number conversion. VRChat's files are outside
// input: nothing here throws, recurses or allocates per character, so a line of any length is searched
// on any thread's stack in time linear in its length. Host-free.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorvelin {

// True when the line holds one of the calibration phrases (case-sensitive, anywhere in the line).
bool isCalibrationLogLine(std::string_view line);

// The captured number as a float: false (out untouched) when the capture is empty (it did not take part),
// holds no number or is outside the float range. Independent of the process's locale.
bool subMatchToFloat(std::string_view captured, float& out);

// Where a measurement line was found: the whole match and its numbers as views into the searched line.
// The rules are those of the two ECMAScript expressions the measurement lines were first described by
// (kept beside the tests, which compare them with these scanners); matching is unanchored, and the
// leftmost match counts, as with a regex search:
//   Changed player height.*?tracking scale:(N)\s+eye height:(N)
//   eyeToNeck:\([^)]*\)\s+scaled:\(\s*(N)\s*,\s*(N)\s*,\s*(N)\s*\)
// where N is [+-]?\d+(?:\.\d+)?, \s is one of space, tab, LF, VT, FF, CR, and "." is any byte but CR and LF.
struct LogLinePatternMatch {
    bool matched = false;
    std::size_t begin = 0;  // the whole match: line.substr(begin, length)
    std::size_t length = 0;
    std::array<std::string_view, 3> numbers{};  // the captures in order; the player height line has two
};

LogLinePatternMatch scanPlayerHeight(std::string_view line);
LogLinePatternMatch scanEyeToNeck(std::string_view line);

// The "Changed player height ... tracking scale: ... eye height: ..." line.
bool matchesPlayerHeight(std::string_view line);

struct EyeToNeckMatch {
    bool matched = false;    // the pattern matched
    bool converted = false;  // and all three scaled numbers converted
    std::array<float, 3> scaled{};
};

// The "eyeToNeck:(...) scaled:(a, b, c)" line; the numbers are converted in order, stopping at the first
// that fails.
EyeToNeckMatch matchEyeToNeck(std::string_view line);

// The scaled numbers (a, b, c, metres) as the estimator takes them: the eye-to-neck offset (c, a, b) in cm
// and the eye-to-hip depth -c x 100 x 0.9. False, with the values untouched, when a number is not finite
// in cm: the whole line is then not used. A component beyond value_bounds::kEyeToNeckCm is clamped (the
// depth follows the clamped one). `corrections` gets one text per number not taken as it stood.
struct EyeToNeckMeasurement {
    std::array<float, 3> eyeToNeckCm{};  // forward, sideways, vertical
    float eyeToHipDepthCm = 0.0f;
};
bool measureEyeToNeck(const std::array<float, 3>& scaled, EyeToNeckMeasurement& out,
                      std::vector<std::string>& corrections);

}  // namespace quorvelin
