// The tailer's line rules on byte buffers: terminators, pairs, empty lines, what stays pending, the filter.
#include "driver/vrchat/log_line_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvelin {
namespace {

// The handler keeps a pointer to this object, so the object must outlive every delivery. Each view
// is copied into a string, because it points into a buffer that is about to be consumed.
struct Collected {
    std::vector<std::string> lines;
    LogLineHandler handler() {
        return [this](std::string_view line) { lines.emplace_back(line); };
    }
};

// One row: the buffer before the call, the lines expected from it, and what must stay pending.
struct SplitCase {
    const char* name;
    std::string pending;
    std::vector<std::string> lines;
    std::string rest;
};

TEST(LogLineSplitter, CompleteLinesAreDeliveredAndTheUnfinishedOneStays) {
    const std::vector<SplitCase> cases = {
        {"CR LF pair", "abc\r\ndef\n", {"abc", "def"}, ""},
        {"LF CR pair then LF makes an empty line", "abc\n\r\ndef\n", {"abc", "def"}, ""},
        {"CR alone", "abc\rdef\r", {"abc", "def"}, ""},
        {"unfinished last line stays", "abc\nde", {"abc"}, "de"},
        {"no terminator", "abc", {}, "abc"},
        {"only terminators", "\r\n\n\r\r\n", {}, ""},
        {"empty", "", {}, ""},
        {"doubled CR is two terminators", "a\r\rb\n", {"a", "b"}, ""},
        {"bytes pass unchanged", std::string("\xff\x00z\n", 4), {std::string("\xff\x00z", 3)}, ""},
    };
    for (const SplitCase& c : cases) {
        Collected got;
        // Works on a copy because the call removes the delivered part from the buffer it is given.
        std::string pending = c.pending;
        deliverCompleteLogLines(pending, got.handler(), {});
        EXPECT_EQ(got.lines, c.lines) << c.name;
        EXPECT_EQ(pending, c.rest) << c.name;
    }
}

TEST(LogLineSplitter, ATerminatorSplitAcrossReadsMakesOnlyAnEmptyLine) {
    Collected got;
    std::string pending = "abc\r";
    deliverCompleteLogLines(pending, got.handler(), {});
    // The CR already ends "abc", so nothing stays pending. The LF that comes with the next read
    // then ends an empty line, which is dropped, and not a second "abc".
    EXPECT_EQ(pending, "");
    pending += "\ndef\n";
    deliverCompleteLogLines(pending, got.handler(), {});
    EXPECT_EQ(got.lines, (std::vector<std::string>{"abc", "def"}));
}

TEST(LogLineSplitter, TheFilterDecidesWhichLinesReachTheHandler) {
    Collected got;
    std::vector<std::string> seen;
    // Records every line it is asked about, so the test can tell a line that was filtered out from
    // one never offered.
    const LogLineFilter keepX = [&seen](std::string_view line) {
        seen.emplace_back(line);
        return line.find('x') != std::string_view::npos;
    };
    std::string pending = "ax\nb\ncx\n\n";
    deliverCompleteLogLines(pending, got.handler(), keepX);
    EXPECT_EQ(got.lines, (std::vector<std::string>{"ax", "cx"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"ax", "b", "cx"})) << "empty lines never reach the filter";
    EXPECT_EQ(pending, "");

    // Without a handler nothing is delivered, and the buffer is still consumed.
    pending = "ax\n";
    deliverCompleteLogLines(pending, {}, keepX);
    EXPECT_EQ(pending, "");
    deliverLogLine("", got.handler(), {});
    // Still the two lines from before: a single empty line handed over directly is dropped as
    // well.
    EXPECT_EQ(got.lines.size(), 2u);
}

}  // namespace
}  // namespace quorvelin
