// EyeHeightEstimator: guesses the user's eye height from the head's height while "User Height" is 0.
// The guess is the highest head height held steadily for more than half a second, or the mean head
// height until there is one, eased at rate 2 per second.
#pragma once

#include <cstdint>

namespace quorvelin {

struct EyeHeightEstimator {
    float runningMax = 0.0f;  // highest steady head height seen
    float rawEstimate = 0.0f;
    float estimate = 0.0f;  // the result
    float lastZ = 0.0f;
    int32_t steadyFrames = 0;  // consecutive samples moving at most 20 cm/s
    float mean = 0.0f;
    int32_t samples = 0;

    // z: head height in cm; a z of 0 or less changes nothing. Returns the smoothed estimate.
    float update(float z, float dt);
};

}  // namespace quorvelin
