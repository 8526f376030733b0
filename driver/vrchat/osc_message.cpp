/*
 * Lays out one OSC int message in a single zero-filled buffer, so the padding NULs need no writes
 * of their own.
 */
#include "driver/vrchat/osc_message.h"

namespace quorvelin {

std::vector<uint8_t> buildOscIntMessage(std::string_view address, int32_t value) {
    if (address.size() > kMaxOscAddressBytes) return {};
    // 14 characters pad to 16 bytes, while 16 pad to 20.
    const std::size_t padded = (address.size() / 4 + 1) * 4;  // the OSC string rule: at least one NUL
    std::vector<uint8_t> datagram(padded + 8, 0);
    for (std::size_t i = 0; i < address.size(); ++i) datagram[i] = static_cast<uint8_t>(address[i]);
    datagram[padded] = ',';
    datagram[padded + 1] = 'i';
    const uint32_t bits = static_cast<uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) datagram[padded + 4 + i] = static_cast<uint8_t>(bits >> (24 - 8 * i));
    return datagram;
}

}  // namespace quorvelin
