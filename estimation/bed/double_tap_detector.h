// DoubleTapDetector: the state of one hand's double-tap detection (fast vertical moves just after the
// hand reversed its vertical direction), used to toggle bed mode.
#pragma once

#include <cstdint>

#include "estimation/math/vec3.h"

namespace quorvelin {

struct DoubleTapDetector {
    float threshold = 10000.0f;  // minimum |vertical speed| / dt
    float window = 0.4f;         // seconds within which the next tap must come
    float minInterval = 0.06f;   // minimum seconds between two taps
    float lastSign = 1.0f;       // sign of the vertical speed on the last update
    float sinceFlip = 0.0f;      // seconds since the vertical speed changed sign
    int32_t tapCount = 0;
    float sinceTap = 0.0f;  // seconds since the last tap

    // One frame of the hand: velocity in cm/s (only z is used), dt in seconds. The speed is divided by
    // dt, so a frame of dt 0 with any vertical speed reads as fast enough.
    void update(const Vec3& velocity, float dt);
};

}  // namespace quorvelin
