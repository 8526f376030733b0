// A UDP socket on 127.0.0.1 at a port the system picks, standing in for VRChat's OSC input in tests.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace quorvelin::testing {

struct ReceivedDatagram {
    std::vector<uint8_t> bytes;
    int64_t atMs = 0;  // steady clock
};

class UdpReceiver {
public:
    UdpReceiver() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
        socket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        local.sin_port = 0;
        bind(socket_, reinterpret_cast<const sockaddr*>(&local), sizeof(local));
        int length = sizeof(local);
        getsockname(socket_, reinterpret_cast<sockaddr*>(&local), &length);
        port_ = ntohs(local.sin_port);
    }
    ~UdpReceiver() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
        if (started_) WSACleanup();
    }
    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    uint16_t port() const { return port_; }

    // The next datagram, or false after timeoutMs.
    bool receive(ReceivedDatagram& out, int32_t timeoutMs) {
        DWORD timeout = static_cast<DWORD>(timeoutMs);
        setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout), sizeof(timeout));
        char buffer[2048];
        const int got = recv(socket_, buffer, sizeof(buffer), 0);
        if (got < 0) return false;
        out.bytes.assign(buffer, buffer + got);
        out.atMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
                .count();
        return true;
    }

    // The int32 value of a ",i" datagram for "/input/UseLeft" (the last four bytes, big-endian).
    static int32_t value(const ReceivedDatagram& d) {
        if (d.bytes.size() < 4) return INT32_MIN;
        const std::size_t n = d.bytes.size();
        return static_cast<int32_t>((uint32_t{d.bytes[n - 4]} << 24) | (uint32_t{d.bytes[n - 3]} << 16) |
                                    (uint32_t{d.bytes[n - 2]} << 8) | uint32_t{d.bytes[n - 1]});
    }

private:
    bool started_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    uint16_t port_ = 0;
};

}  // namespace quorvelin::testing
