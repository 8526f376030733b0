// SteamVR's chaperone file as any text: a floor is found with a finite height, or not found with 0.
#include <cmath>

#include "driver/poses/steamvr_floor.h"
#include "tests/fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quorvelin;
    float height = 1.0f;
    const ChaperoneFloor result = floorHeightFromChaperone(fuzz::text(data, size), height);
    fuzz::require(result == ChaperoneFloor::Found ? std::isfinite(height) : height == 0.0f);
    return 0;
}
