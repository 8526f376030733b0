// Text from outside (device serials from other drivers, through the host) written into the save files,
// whose JSON writer accepts only valid UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace quorvelin {

// The replacement character U+FFFD in UTF-8.
inline constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";

// True when the bytes are well-formed UTF-8: no stray continuation bytes, no truncated, overlong or
// surrogate sequences, nothing above U+10FFFF.
bool isValidUtf8(std::string_view text);

// The text with every byte that does not belong to a well-formed sequence replaced by U+FFFD (one
// replacement per such byte); well-formed text comes back unchanged.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace quorvelin
