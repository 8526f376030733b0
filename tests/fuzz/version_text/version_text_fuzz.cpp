// The settings file's version text: any text reads as a number or as unusable. A head of hundreds of
// digits reads as infinity (or NaN, from two infinite parts), which compares as another version, so the
// file is rewritten with ours like any other: the run checks for undefined behaviour and crashes only,
// and that a trailing digit run too large to read is the one thing refused.
#include <cctype>

#include "settings/version_text.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    std::string text = fuzz::text(data, size);
    const std::optional<double> value = parseVersion(text);
    if (!value) fuzz::require(text.find_first_of("0123456789") != std::string::npos);
    trimWhitespace(text);
    return 0;
}
