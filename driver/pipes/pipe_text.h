// Text forms of the pipe messages: "%f" (a float widened to double, six decimals) for writing numbers,
// parseFloatOr for the numbers the calibration bridge sends, and the split of a message into its lines.
// readFiniteFloat, the rule under parseFloatOr, also reads the numbers of SteamVR's chaperone file.
#pragma once

#include <string>
#include <vector>

namespace quorvelin {

// 172 gives "172.000000".
std::string formatPipeFloat(float value);

// The longest leading part of the text that reads as a float (leading white space skipped); the fallback
// when nothing reads as a number, the number is out of the float range, or it is not finite ("nan",
// "inf": a bridge line like that is as unreadable as a word).
float parseFloatOr(const std::string& text, float fallback);

// The number times scale (a unit change), read by the same rule; the fallback also when the product is
// not finite: a number near float's limit overflows in the larger unit.
float parseScaledFloatOr(const std::string& text, float scale, float fallback);

// The same rule: true and the number in out when the text starts with a finite float; out untouched
// otherwise.
bool readFiniteFloat(const std::string& text, float& out);

// The message's lines, split at every LF (nothing else ends a line): n LF bytes give n + 1 lines, the
// last one possibly empty.
std::vector<std::string> splitPipeLines(const std::string& text);

}  // namespace quorvelin
