// Well-formed UTF-8 and the repair of text that is not, checked against the JSON writer's own strict
// check, which is what the repair must satisfy.
#include "settings/utf8_text.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>

namespace quorvelin {
namespace {

bool writerAccepts(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
        return true;
    } catch (const nlohmann::json::exception&) {
        return false;
    }
}

TEST(Utf8Text, WellFormedTextStaysAndEachBadByteBecomesOneReplacement) {
    const std::string r(kUtf8Replacement);
    const struct {
        const char* what;
        std::string text;
        std::string repaired;  // empty: unchanged
    } cases[] = {
        {"ASCII", "LHR-1234", ""},
        {"two, three and four bytes", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80", ""},
        {"the highest code point", "\xF4\x8F\xBF\xBF", ""},
        {"a NUL byte", std::string("a\0b", 3), ""},
        {"a stray continuation byte", "a\x80z", "a" + r + "z"},
        {"a byte never used", "\xFF", r},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"cut short at the end", "ok\xE2\x82", "ok" + r + r},
        {"cut short before ASCII", "\xE2\x82x", r + r + "x"},
        {"Latin-1 text",
         "Stra\xDF"
         "e",
         "Stra" + r + "e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const bool valid = c.repaired.empty();
        EXPECT_EQ(isValidUtf8(c.text), valid);
        EXPECT_EQ(writerAccepts(c.text), valid) << "the same rule as the JSON writer";
        EXPECT_EQ(replaceInvalidUtf8(c.text), valid ? c.text : c.repaired);
    }
}

// Random bytes (fixed seed) weighted towards the lead and continuation bytes: the check agrees with the
// writer's, and whatever the repair gives, the writer takes.
TEST(Utf8Text, TheRepairAlwaysSatisfiesTheWriter) {
    std::mt19937 random(8u);
    const unsigned char interesting[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                         0xDF, 0xE0, 0xE1, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF4, 0xF5, 0xFE, 0xFF};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof interesting - 1);
    std::uniform_int_distribution<int> length(0, 8);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += static_cast<char>(interesting[pick(random)]);
        ASSERT_EQ(isValidUtf8(text), writerAccepts(text)) << ::testing::PrintToString(text);
        const std::string repaired = replaceInvalidUtf8(text);
        ASSERT_TRUE(isValidUtf8(repaired));
        ASSERT_TRUE(writerAccepts(repaired));
    }
}

}  // namespace
}  // namespace quorvelin
