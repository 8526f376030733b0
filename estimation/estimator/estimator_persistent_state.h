// EstimatorPersistentState: what the estimator keeps for the life of the driver, outside the
// BodyEstimator object. The driver owns one and hands it to every estimator it makes; "RESET" replaces the
// estimator by a new one over the same persistent state, so the fusion weights, the fallback paddings,
// the edge detectors and the smoothing activity carry on, and a second Init after Cleanup finds them as
// they were. The calibration's and bed mode's parts are their units' own types.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "estimation/bed/bed_mode.h"
#include "estimation/calibration/calibration.h"
#include "estimation/estimator/device_fusion.h"
#include "estimation/estimator/fallback_pad_state.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct EstimatorPersistentState : CalibrationMemory, BedMemory {
    // Fusion: device weights and the previous fused joints.
    FusionState fusion;
    // Host device index to its padding state; an entry is made on first sight and never removed.
    std::unordered_map<int32_t, FallbackPadState> fallbackPadStates;
    // The first easing of the driver's life copies the targets whole.
    bool easeFirstCall = true;
    bool lastArmsRaised = false;
    std::string lastDebugMode = "NONE";

    // Output smoothing.
    bool smoothingWasActive = false;
    Vec3 lastRightFootVelocity;
};

}  // namespace quorvelin
