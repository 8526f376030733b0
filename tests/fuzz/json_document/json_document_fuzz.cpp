// The JSON reader every file of the driver goes through: anything it accepts is written back by the
// writer the save files use, and reads again as the same value.
#include <nlohmann/json.hpp>

#include "settings/json_document.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    nlohmann::json value;
    try {
        parseJsonDocument(fuzz::text(data, size), value);
    } catch (const std::exception&) {
        return 0;
    }
    const std::string written = value.dump(4, ' ', false, nlohmann::json::error_handler_t::strict);
    nlohmann::json again;
    parseJsonDocument(written, again);
    fuzz::require(again == value);
    return 0;
}
