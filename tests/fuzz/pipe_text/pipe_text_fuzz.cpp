// The numbers of the pipe messages as any text: read as a finite float or the fallback, and every float
// written in the pipes' "%f" form reads back within its six decimals.
#include <cmath>
#include <cstring>

#include "driver/pipes/pipe_text.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    const std::string text = fuzz::text(data, size);
    const float value = parseFloatOr(text, 7.0f);
    fuzz::require(std::isfinite(value));
    float read = 3.0f;
    fuzz::require(readFiniteFloat(text, read) ? read == value : read == 3.0f && value == 7.0f);

    if (size >= sizeof(float)) {
        float raw = 0.0f;
        std::memcpy(&raw, data, sizeof raw);
        if (std::isfinite(raw)) {
            const std::string written = formatPipeFloat(raw);
            const double back = std::strtod(written.c_str(), nullptr);
            fuzz::require(std::fabs(back - static_cast<double>(raw)) <= 0.5e-6 + std::fabs(back) * 1e-15);
        }
    }
    return 0;
}
