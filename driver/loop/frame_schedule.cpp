/*
 * Turns clock readings into time steps and deadlines. start() must come first, because
 * beginEnabledFrame() and advance() both build on the deadline and last tick it sets.
 */
#include "driver/loop/frame_schedule.h"

namespace quorvelin {

std::chrono::seconds startDelay(int32_t trackerInitDelay) {
    // A setting of -5 sums to -2 and waits 0 s.
    const int64_t seconds = static_cast<int64_t>(trackerInitDelay) + 3;
    return std::chrono::seconds(seconds < 0 ? 0 : seconds);
}

double steadyNowNs() {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
}

void FrameSchedule::start(double nowNs) {
    deadline = nowNs + kFramePeriodNs;
    lastTick = nowNs;
    inOffStretch = false;
}

float FrameSchedule::beginEnabledFrame(double nowNs) {
    float dt = static_cast<float>((nowNs - lastTick) / 1e9);
    if (dt < 0.0f) dt = 0.0f;
    if (dt > kMaxFrameTimeS) dt = kMaxFrameTimeS;
    lastTick = nowNs;
    if (inOffStretch) {
        // advance() then puts this frame's deadline one period after the clock.
        deadline = nowNs;
        inOffStretch = false;
    }
    return dt;
}

double FrameSchedule::advance() {
    // Added to the old deadline, not to the clock, so one late frame does not shift the later
    // ones.
    deadline += kFramePeriodNs;
    return deadline;
}

}  // namespace quorvelin
