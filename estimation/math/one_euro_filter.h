// One-Euro filters: an adaptive low-pass whose cut-off rises with the signal's speed. They smooth the
// published joints and the elbow roll. The states belong to their callers; a new state (every float 0,
// reset true) or a call with dt <= 0 passes the input through and re-seeds, so smoothing never starts
// from a stale value. A NaN in a state is read as 0.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct OneEuroParams {
    float minCutoff = 0.0f;         // Hz
    float beta = 0.0f;              // cut-off gain per unit of speed
    float derivativeCutoff = 0.0f;  // Hz
};

struct OneEuroPositionState {
    Vec3 lastOutput;
    Vec3 derivative;
    Vec3 lastRaw;
    Vec3 outputVelocity;  // cm/s
    bool reset = true;
};

struct OneEuroScalarState {
    float lastOutput = 0.0f;
    float derivative = 0.0f;
    float lastRaw = 0.0f;
    float outputVelocity = 0.0f;
    bool reset = true;
};

struct OneEuroRotationState {
    Vec3 lastOutput;  // Euler degrees
    Vec3 derivative;
    Vec3 lastRaw;
    bool reset = true;
};

// The three filters of one joint (the output smoothing applies them to a record).
struct SmoothingState {
    OneEuroPositionState position;
    OneEuroScalarState vertical;
    OneEuroRotationState rotation;
};

float oneEuroScalar(float raw, OneEuroScalarState& state, float dt, float minCutoff, float beta,
                    float derivativeCutoff);
Vec3 oneEuroPosition(const Vec3& raw, OneEuroPositionState& state, float dt, const OneEuroParams& params);
// Euler differences are taken unwrapped: a jump across +-180 opens the filter for that frame.
Vec3 oneEuroRotation(const Vec3& raw, OneEuroRotationState& state, float dt, const OneEuroParams& params);

}  // namespace quorvelin
