// The settings file's version text: any text reads as a number or as unusable, never as anything that
// compares strangely (NaN or infinity).
#include <cmath>

#include "settings/version_text.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    std::string text = fuzz::text(data, size);
    const std::optional<double> value = parseVersion(text);
    if (value) fuzz::require(std::isfinite(*value));
    trimWhitespace(text);
    return 0;
}
