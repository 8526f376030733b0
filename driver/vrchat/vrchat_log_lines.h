// What the driver reads in VRChat's log lines: the six phrases that let a line through to the automatic
// calibration, and the two measurement patterns with their number conversion. VRChat's files are outside
// input: nothing here throws, and an overlong line is not run through the patterns. Host-free.
#pragma once

#include <array>
#include <cstddef>
#include <regex>
#include <string_view>

namespace quorvelin {

using LogLineSubMatch = std::sub_match<std::string_view::const_iterator>;

// True when the line holds one of the calibration phrases (case-sensitive, anywhere in the line).
bool isCalibrationLogLine(std::string_view line);

// The captured number as a float: false (out untouched) when the group did not take part, holds no
// number or is outside the float range. Independent of the process's locale.
bool subMatchToFloat(const LogLineSubMatch& subMatch, float& out);

// Longer lines are never searched with the patterns: the standard library's regex engine recurses per
// character and would run out of stack on a huge line. VRChat's measurement lines are far shorter.
inline constexpr std::size_t kMaxPatternLineBytes = 4096;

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

}  // namespace quorvelin
