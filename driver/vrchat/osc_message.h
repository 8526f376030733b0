// The one OSC message the driver sends VRChat: an address, the type tag ",i" and one big-endian int32.
// Host-free; the socket side is osc_sender.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quorvelin {

inline constexpr std::size_t kMaxOscAddressBytes = 127;

// The datagram: the address, 1 to 4 NULs up to the next multiple of 4, ",i\0\0", the value big-endian.
// Empty for an address longer than kMaxOscAddressBytes.
std::vector<uint8_t> buildOscIntMessage(std::string_view address, int32_t value);

}  // namespace quorvelin
