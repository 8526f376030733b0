// A request on the inbound pipe as any text. The request handler is a member of the provider, which
// builds only on Windows and has no seam for it alone; this target runs what the handler does with a
// request's text: the keyword checks, the split into lines, and the bridge's three numbers read and
// scaled as the handler scales them, which must stay finite.
#include <cmath>
#include <cstring>

#include "driver/pipes/pipe_text.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::string text = fuzz::text(data, size);
    if (text.compare(0, std::strlen("SB_dlt|"), "SB_dlt|") == 0) (void)text.substr(std::strlen("SB_dlt|"));
    const std::vector<std::string> lines = splitPipeLines(text);
    size_t bytes = 0;
    for (const std::string& line : lines) bytes += line.size() + 1;
    fuzz::require(bytes == text.size() + 1);
    if (text.compare(0, std::strlen("AutoCalibrationBridge"), "AutoCalibrationBridge") == 0) {
        if (lines.size() > 2) fuzz::require(std::isfinite(parseScaledFloatOr(lines[2], 100.0f, 0.0f)));
        if (lines.size() > 3) fuzz::require(std::isfinite(parseScaledFloatOr(lines[3], 100.0f, 0.0f)));
        if (lines.size() > 4) fuzz::require(std::isfinite(parseFloatOr(lines[4], 0.0f)));
    }
    return 0;
}
