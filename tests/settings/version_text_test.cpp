// Version texts: the results listed for the settings file's version check, their order, and inputs
// that used to overflow.
#include "settings/version_text.h"

#include <gtest/gtest.h>

namespace quorvelin {
namespace {

// Pins down how parseVersion() turns a text into one comparable number, when it gives no value,
// and how trimWhitespace() cuts a text in place. The three parts weigh 10000, 100 and 1, and the
// digits after the bar become a fraction scaled by their count: "3.0.3|rc12" gives 30003 + 12/100.
// A part that can't be read ends the sum, so "3.x.4" stays at 30000.
TEST(ParseVersion, ListedResults) {
    struct Case {
        const char* text;
        double expected;
    };
    const Case cases[] = {
        {"3.0.3", 30003.0},
        {"3.0.3|rc12", 30003.12},
        {"3.0.3|beta", 30003.0},
        {" 3.1 ", 30100.0},
        {"\t3.1\t", 30100.0},
        {"2.10.4|build 7", 21004.7},
        {"", 0.0},
        {"abc", 0.0},
        {"3.0.3|rc2", 30003.2},
        {"3.0.100", 30100.0},
        {"3.1.0", 30100.0},
        {"0.0.0", 0.0},
        {"3", 30000.0},
        {"3.x.4", 30000.0},
        {"-1.2.3", -9797.0},
        {"3. 1.2", 30102.0},
        {"3 .1.2", 30000.0},
        {"+3.0.3", 30003.0},
        {"3.0.3|rc2 \n", 30003.2},
        {"|7", 0.7},
        {"3.0.3|rc0005", 30003.0005},
        {"3.0.3|2147483647", 30003.0 + 2147483647.0 / 1e10},
        {"99999999999.0.0", 999999999990000.0},  // a × 10000 beyond int, no overflow
        {"3.99999999999.0", 30000.0 + 9999999999900.0},
        {"3.0.3|x0000000000000000000000000000001", 30003.0 + 1e-34},
    };
    for (const Case& c : cases) {
        const auto value = parseVersion(c.text);
        // Must come before the dereference, since an empty optional has no value to read.
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_DOUBLE_EQ(*value, c.expected) << c.text;
    }
}

// 2147483648 is one more than an int32_t holds; the whole text then yields no value, even though
// 3.0.3 is readable.
TEST(ParseVersion, SuffixesBeyondInt32Fail) {
    for (const char* text : {"3.0.3|rc99999999999", "3.0.3|2147483648", "1|99999999999999999999999999999999"}) {
        EXPECT_FALSE(parseVersion(text).has_value()) << text;
    }
}

TEST(ParseVersion, OrderOfVersions) {
    // rc2 adds 2/10 and rc12 adds 12/100, so 30003.2 is the greater.
    EXPECT_GT(*parseVersion("3.0.3|rc2"), *parseVersion("3.0.3|rc12")) << "a shorter digit run weighs more";
    EXPECT_GT(*parseVersion("3.0.3|rc2"), *parseVersion("3.0.3"));
    EXPECT_EQ(*parseVersion("3.0.100"), *parseVersion("3.1.0"));
    EXPECT_LT(*parseVersion("2.9.9"), *parseVersion("3.0.3"));
    EXPECT_EQ(*parseVersion("3.0.3|beta"), *parseVersion("3.0.3"));
}

// Newlines are kept, and inner spaces stay.
TEST(TrimWhitespace, SpacesAndTabsAtBothEnds) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"  a b\t", "a b"}, Case{"\t \t", ""}, Case{"", ""}, Case{"x", "x"},
                          Case{"\nx\n", "\nx\n"}, Case{" \tx y \t ", "x y"}}) {
        std::string text = c.in;
        trimWhitespace(text);
        EXPECT_EQ(text, c.out) << "[" << c.in << "]";
    }
}

}  // namespace
}  // namespace quorvelin
