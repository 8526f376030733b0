// One hand's tap counting for the bed-mode double tap.
#include "estimation/bed/double_tap_detector.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin {

void DoubleTapDetector::update(const Vec3& velocity, float dt) {
    const float s = signOf(velocity.z);
    if (s == lastSign) {
        sinceFlip += dt;
    } else {
        sinceFlip = 0.0f;
    }
    lastSign = s;
    if (std::fabs(velocity.z) / dt > threshold && sinceFlip <= 0.1f && sinceTap >= minInterval) {
        ++tapCount;
        // No further tap until the hand reverses again.
        sinceFlip += 100.0f;
        sinceTap = 0.0f;
    } else {
        sinceTap = clampf(sinceTap + dt, 0.0f, window + 10.0f);
    }
    if (sinceTap > window) tapCount = 0;
    sanitizeFloat(threshold);
    sanitizeFloat(window);
    sanitizeFloat(minInterval);
}

}  // namespace quorvelin
