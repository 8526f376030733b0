// The OSC datagrams as a UDP socket on the loopback address receives them, at a test port.
#include "driver/vrchat/osc_sender.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/vrchat/osc_message.h"
#include "tests/driver/vrchat/udp_receiver.h"

namespace quorvelin {
namespace {

using testing::ReceivedDatagram;
using testing::UdpReceiver;

// Sends through real sockets and reads back what arrived, so the return code and the bytes are
// checked separately. Each test opens its own UdpReceiver and passes its port to the sender.
// Datagrams wait in that socket until receive takes them, which lets a test send first and read
// afterwards on the same thread. A receive that times out is the evidence that nothing more came.
TEST(OscSender, OneDatagramWithTheExactBytes) {
    UdpReceiver receiver;
    ASSERT_NE(receiver.port(), 0);
    EXPECT_EQ(sendOscInt("/input/UseLeft", 1, "127.0.0.1", receiver.port()), 0);
    ReceivedDatagram got;
    ASSERT_TRUE(receiver.receive(got, 5000));
    const std::vector<uint8_t> expected = {'/', 'i', 'n', 'p', 'u', 't', '/', 'U', 's', 'e', 'L', 'e',
                                           'f', 't', 0,   0,   ',', 'i', 0,   0,   0,   0,   0,   1};
    EXPECT_EQ(got.bytes, expected);
    EXPECT_FALSE(receiver.receive(got, 200)) << "one datagram per call";
}

TEST(OscSender, PressSendsOneThenZeroAboutAHundredFiftyMsApart) {
    UdpReceiver receiver;
    pressOscUseLeft(receiver.port());
    ReceivedDatagram first;
    ReceivedDatagram second;
    ASSERT_TRUE(receiver.receive(first, 5000));
    ASSERT_TRUE(receiver.receive(second, 5000));
    EXPECT_EQ(first.bytes, buildOscIntMessage("/input/UseLeft", 1));
    EXPECT_EQ(second.bytes, buildOscIntMessage("/input/UseLeft", 0));
    // Both are read after the press returned, so their arrival times say nothing: the press itself waits.
    UdpReceiver timed;
    const auto before = std::chrono::steady_clock::now();
    pressOscUseLeft(timed.port());
    // The bound is a little under the nominal 150 ms, which leaves room for timer granularity.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(140));
}

TEST(OscSender, NothingIsSentToOtherThanLoopbackOrForAnOverlongAddress) {
    UdpReceiver receiver;
    // Even "localhost" is refused, so the host has to be given as an address and not as a name.
    for (const char* host : {"localhost", "", "0.0.0.0", "255.255.255.255", "not an address"}) {
        EXPECT_EQ(sendOscInt("/input/UseLeft", 1, host, receiver.port()), WSAEINVAL) << host;
    }
    EXPECT_EQ(sendOscInt(std::string(128, 'a'), 1, "127.0.0.1", receiver.port()), WSAEINVAL);
    // The longest address accepted: 127 bytes and one NUL make 128, then 8 bytes of type tag and
    // value.
    EXPECT_EQ(sendOscInt(std::string(127, 'a'), 1, "127.0.0.1", receiver.port()), 0);
    ReceivedDatagram got;
    ASSERT_TRUE(receiver.receive(got, 5000));
    EXPECT_EQ(got.bytes.size(), 128u + 8u) << "only the 127-byte address went out";
    EXPECT_FALSE(receiver.receive(got, 200));
}

TEST(OscSender, CallsFromSeveralThreadsAtOnceAllArrive) {
    UdpReceiver receiver;
    constexpr int kThreads = 4;
    constexpr int kEach = 10;  // well inside a loopback socket's receive buffer
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&receiver, t] {
            // The value carries the sender's number in its thousands: thread 3 with i = 7 sends
            // 3007, and 3007 / 1000 gives 3 again. This works while kEach stays at or below 1000.
            for (int i = 0; i < kEach; ++i) sendOscInt("/input/UseLeft", t * 1000 + i, "127.0.0.1", receiver.port());
        });
    }
    for (std::thread& s : senders) s.join();
    std::vector<int> seen(kThreads, 0);
    ReceivedDatagram got;
    // UDP has no end marker, so 500 ms without a datagram ends the count.
    while (receiver.receive(got, 500)) {
        const int32_t v = UdpReceiver::value(got);
        // value() returns INT32_MIN for a datagram under four bytes; stopping here keeps a
        // negative number from becoming an index into seen.
        ASSERT_GE(v, 0);
        ++seen[static_cast<std::size_t>(v / 1000)];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[static_cast<std::size_t>(t)], kEach) << t;
}

}  // namespace
}  // namespace quorvelin
