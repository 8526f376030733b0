// VRChat's log as any bytes: split into lines as the tailer splits them, filtered, and searched for the
// two measurement lines. The scanners must find exactly what the regular expressions they replace find;
// the expressions recurse per character, so the comparison is made on short lines only.
#include "driver/vrchat/log_line_splitter.h"
#include "driver/vrchat/vrchat_log_lines.h"
#include "tests/driver/vrchat/vrchat_line_expressions.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

constexpr size_t kComparedBytes = 512;

void searchLine(std::string_view line) {
    using namespace quorvelin;
    const LogLinePatternMatch height = scanPlayerHeight(line);
    const LogLinePatternMatch neck = scanEyeToNeck(line);
    (void)matchesPlayerHeight(line);
    (void)matchEyeToNeck(line);
    if (line.size() <= kComparedBytes) {
        fuzz::require(test::sameMatch(height, test::searchExpression(line, test::playerHeightExpression())));
        fuzz::require(test::sameMatch(neck, test::searchExpression(line, test::eyeToNeckExpression())));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::string input = fuzz::text(data, size);
    // The whole input as one line, as an unfinished line is delivered after the idle wait.
    searchLine(input);
    std::string pending = input;
    size_t delivered = 0;
    deliverCompleteLogLines(
        pending,
        [&](std::string_view line) {
            fuzz::require(!line.empty() && line.find_first_of("\r\n") == std::string_view::npos);
            ++delivered;
            searchLine(line);
        },
        [](std::string_view line) { return isCalibrationLogLine(line); });
    fuzz::require(pending.size() <= input.size() && pending.find_first_of("\r\n") == std::string::npos);
    (void)delivered;
    return 0;
}
