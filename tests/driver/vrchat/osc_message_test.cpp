// The OSC datagram's bytes: padding of the address, the type tag and the big-endian value.
#include "driver/vrchat/osc_message.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace quorvelin {
namespace {

// Compares whole datagrams from buildOscIntMessage with bytes written out by hand. The expected
// vector starts as the address text from bytesOf, and the padding, type tag and value are appended
// to it. A table of address lengths then checks each region of the datagram by its offset, and the
// last test covers the empty result for an address that is too long.
std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

TEST(OscMessage, UseLeftWithOneIsTheDocumentedTwentyFourBytes) {
    std::vector<uint8_t> expected = bytesOf("/input/UseLeft");
    for (const uint8_t b : std::initializer_list<uint8_t>{0, 0, ',', 'i', 0, 0, 0, 0, 0, 1}) expected.push_back(b);
    EXPECT_EQ(buildOscIntMessage("/input/UseLeft", 1), expected);
}

TEST(OscMessage, AddressPaddingAndValueBytes) {
    struct Case {
        std::size_t addressLength;
        std::size_t nulCount;
    };
    // At least one NUL ends the address and the total is a multiple of four, so nulCount is 4 -
    // length % 4: length 3 takes 1, length 4 takes 4.
    for (const Case c : {Case{0, 4}, Case{1, 3}, Case{3, 1}, Case{4, 4}, Case{15, 1}, Case{16, 4}, Case{127, 1}}) {
        const std::string address(c.addressLength, 'a');
        const std::vector<uint8_t> datagram = buildOscIntMessage(address, -2);
        ASSERT_EQ(datagram.size(), c.addressLength + c.nulCount + 8) << c.addressLength;
        for (std::size_t i = 0; i < c.nulCount; ++i) EXPECT_EQ(datagram[c.addressLength + i], 0) << c.addressLength;
        const std::size_t p = c.addressLength + c.nulCount;
        EXPECT_EQ(p % 4, 0u);
        EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + p, datagram.end()),
                  (std::vector<uint8_t>{',', 'i', 0, 0, 0xff, 0xff, 0xff, 0xfe}))
            << c.addressLength;
    }
    // Four different bytes pin the order, which -2 with its three equal 0xff bytes can't fully do.
    const std::vector<uint8_t> big = buildOscIntMessage("/a", 0x01020304);
    EXPECT_EQ(std::vector<uint8_t>(big.end() - 4, big.end()), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST(OscMessage, AnAddressOverTheLimitBuildsNothing) {
    EXPECT_TRUE(buildOscIntMessage(std::string(128, 'a'), 1).empty());
}

}  // namespace
}  // namespace quorvelin
