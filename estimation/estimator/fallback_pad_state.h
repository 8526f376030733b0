// FallbackPadState: the padding hysteresis of one device's fallback decision. A new decision takes
// effect only after it has stayed the same for the padding time.
#pragma once

#include <cstdint>

namespace quorvelin {

struct FallbackPadState {
    int32_t pendingDecision = 3;
    int32_t appliedDecision = 3;
    double stableTime = -1.0;  // seconds; -1 marks a state that has not run yet
};

}  // namespace quorvelin
