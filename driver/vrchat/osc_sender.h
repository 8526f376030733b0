// Sending OSC messages to VRChat over UDP (Winsock 2.2). Each call starts and cleans up the socket
// library itself and keeps no state, so calls from several threads do not interfere. Only loopback
// targets are sent to.
#pragma once

#include <cstdint>
#include <string>

namespace quorvelin {

inline constexpr const char* kOscUseLeftAddress = "/input/UseLeft";
inline constexpr const char* kOscHost = "127.0.0.1";
inline constexpr uint16_t kVrchatOscPort = 9000;

// One datagram of buildOscIntMessage to host:port. Returns WSACleanup's result (0 on a normal run), or
// WSAStartup's error. Nothing is sent for an address over 127 bytes or a host that is not a dotted
// loopback address (127.x.x.x); the result is then WSAEINVAL. Every caller ignores the result.
int sendOscInt(const std::string& address, int32_t value, const std::string& host, uint16_t port);

// VRChat's "/input/UseLeft" pressed and released: 1, 150 ms on this thread, then 0.
void pressOscUseLeft(uint16_t port);

}  // namespace quorvelin
