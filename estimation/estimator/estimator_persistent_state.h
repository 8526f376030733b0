// EstimatorPersistentState: what the estimator keeps for the life of the driver, outside the
// BodyEstimator object. The driver owns one and hands it to every estimator it makes; "RESET" replaces the
// estimator by a new one over the same persistent state, so the fusion weights, the fallback paddings,
// the edge detectors and the smoothing activity carry on, and a second Init after Cleanup finds them as
// they were.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "estimation/estimator/device_fusion.h"
#include "estimation/estimator/fallback_pad_state.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct EstimatorPersistentState {
    // Fusion: device weights and the previous fused joints.
    FusionState fusion;
    // Host device index to its padding state; an entry is made on first sight and never removed.
    std::unordered_map<int32_t, FallbackPadState> fallbackPadStates;
    // The first easing of the driver's life copies the targets whole.
    bool easeFirstCall = true;
    bool lastArmsRaised = false;
    std::string lastDebugMode = "NONE";

    // User height: the floor offset follows a change of the stated height.
    bool userHeightSeen = false;
    float lastUserHeight = 0.0f;

    // Bed mode.
    float autoLeaveBedTime = 0.0f;
    float bedToggleTime = 0.0f;
    bool lastBedMode = false;

    // Calibration.
    float referenceHandSpan = 0.0f;
    bool floorCaptureArmed = true;
    float manualStanceValue = 0.0f;
    float manualDepthValue = 0.0f;
    float manualRotationValue = 0.0f;

    // Output smoothing.
    bool smoothingWasActive = false;
    Vec3 lastRightFootVelocity;
};

}  // namespace quorvelin
