// AngleUnwrapper: turns an angle that jumps at +-180 into a continuous one, kept inside a window that
// its owner sets (min, max). Whenever the continued angle would leave the window it falls back to the
// raw input.
#pragma once

namespace quorvelin {

struct AngleUnwrapper {
    float min = 0.0f;
    float max = 0.0f;
    float output = 0.0f;   // last unwrapped angle
    float lastRaw = 0.0f;  // last input
    float offset = 0.0f;   // multiple of 360 added to the input

    // x in degrees; returns the continuous angle (0 instead of NaN).
    float unwrap(float x);
};

// NaN guard of its owner's frame end: every NaN or infinite field becomes 0.
void sanitize(AngleUnwrapper& u);

}  // namespace quorvelin
