/*
 * Builds the datagram and checks the target before starting Winsock, so a refused call has nothing
 * to clean up. After a successful startup, control always reaches the matching cleanup, whether or
 * not a socket was opened.
 */
#include "driver/vrchat/osc_sender.h"

#include <winsock2.h>

#include <chrono>
#include <thread>
#include <vector>

#include "driver/vrchat/osc_message.h"

namespace quorvelin {

namespace {

bool isLoopback(unsigned long networkOrderAddress) {
    return networkOrderAddress != INADDR_NONE && (ntohl(networkOrderAddress) >> 24) == 127;
}

}  // namespace

int sendOscInt(const std::string& address, int32_t value, const std::string& host, uint16_t port) {
    const std::vector<uint8_t> datagram = buildOscIntMessage(address, value);
    const unsigned long target = inet_addr(host.c_str());
    if (datagram.empty() || !isLoopback(target)) return WSAEINVAL;

    WSADATA data;
    const int startup = WSAStartup(MAKEWORD(2, 2), &data);
    if (startup != 0) return startup;
    const SOCKET sock = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (sock != INVALID_SOCKET) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = target;
        (void)sendto(sock, reinterpret_cast<const char*>(datagram.data()), static_cast<int>(datagram.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        closesocket(sock);
    }
    return WSACleanup();
}

void pressOscUseLeft(uint16_t port) {
    (void)sendOscInt(kOscUseLeftAddress, 1, kOscHost, port);
    // The release follows even if the press failed, as neither result is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    (void)sendOscInt(kOscUseLeftAddress, 0, kOscHost, port);
}

}  // namespace quorvelin
