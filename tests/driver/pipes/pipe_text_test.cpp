/*
 * Feeds fixed values to the pipe text helpers and compares the results exactly: floats to text,
 * text to floats with a fallback given by the caller, and messages to lines.
 */
#include "driver/pipes/pipe_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvelin {
namespace {

TEST(PipeText, FloatsAreWrittenWithSixDecimals) {
    // Six decimals round 1e-7 to zero, while negative zero keeps its sign.
    const std::pair<float, const char*> rows[] = {
        {172.0f, "172.000000"}, {75.0f, "75.000000"}, {-2.5f, "-2.500000"}, {0.0f, "0.000000"},
        {0.1f, "0.100000"},     {1e-7f, "0.000000"},  {-0.0f, "-0.000000"},
    };
    for (const auto& [value, text] : rows) EXPECT_EQ(formatPipeFloat(value), text) << value;
}

TEST(PipeText, ParseFloatOrTakesTheLeadingNumber) {
    struct Row {
        const char* text;
        float expected;
    };
    // The fallback of -1 is no row's real number, so a fallback cannot pass for a parsed value.
    const Row rows[] = {
        {"0.30", 0.30f}, {"  12", 12.0f},  {"0.25\r", 0.25f}, {"1e2xyz", 100.0f}, {"-3.5 m", -3.5f},
        {"word", -1.0f}, {"", -1.0f},      {"  ", -1.0f},     {"nan", -1.0f},     {"inf", -1.0f},
        {"-INF", -1.0f}, {"1e999", -1.0f}, {".", -1.0f},      {"+.5", 0.5f},
    };
    for (const Row& row : rows) EXPECT_EQ(parseFloatOr(row.text, -1.0f), row.expected) << '"' << row.text << '"';
}

TEST(PipeText, AScaledNumberThatOverflowsReadsAsTheFallback) {
    EXPECT_EQ(parseScaledFloatOr("0.45", 100.0f, -1.0f), 45.0f);
    EXPECT_EQ(parseScaledFloatOr("abc", 100.0f, -1.0f), -1.0f);
    // 3e38 still fits a float, whose limit is about 3.4e38, but times 100 it does not: the result
    // has to be checked after scaling.
    EXPECT_EQ(parseScaledFloatOr("3e38", 100.0f, -1.0f), -1.0f) << "finite in metres, infinite in cm";
    EXPECT_EQ(parseScaledFloatOr("-3e38", 100.0f, -1.0f), -1.0f);
}

TEST(PipeText, MessagesSplitAtEveryLineFeed) {
    using Lines = std::vector<std::string>;
    // A message with n line feeds gives n + 1 pieces, so a final line feed leaves an empty last
    // one.
    EXPECT_EQ(splitPipeLines("AutoCalibrationBridge\nx\n0.25\n"), (Lines{"AutoCalibrationBridge", "x", "0.25", ""}));
    EXPECT_EQ(splitPipeLines(""), Lines{""});
    EXPECT_EQ(splitPipeLines("\n\n"), (Lines{"", "", ""}));
    EXPECT_EQ(splitPipeLines("a\r\nb"), (Lines{"a\r", "b"})) << "only LF ends a line";
}

}  // namespace
}  // namespace quorvelin
