// The main loop's clock work: a fixed schedule of deadlines 1/120 s apart on the steady clock (in
// nanoseconds held as a double), the frame time clamped to 0..0.5 s, and the start delay. Free of the
// host, so it also builds and tests natively.
#pragma once

#include <chrono>
#include <cstdint>

namespace quorvelin {

inline constexpr double kFramePeriodS = 1.0 / 120.0;
inline constexpr double kFramePeriodNs = kFramePeriodS * 1e9;
inline constexpr float kMaxFrameTimeS = 0.5f;

// "Tracker Init Delay" + 3 whole seconds, added in 64 bits so that no setting value overflows; a
// negative sum waits nothing.
std::chrono::seconds startDelay(int32_t trackerInitDelay);

double steadyNowNs();

class FrameSchedule {
public:
    // The first deadline lies one period after the start, before the start delay: the frames after the
    // delay run back to back until the schedule has caught up (bounded by the delay).
    void start(double nowNs);

    // Begins an enabled frame at nowNs and returns its time step: the time since the last enabled frame
    // (the start at first) clamped to 0..0.5 s. The first frame after a stretch of all-"Off" passes
    // restarts the schedule from the clock instead of running the missed frames back to back.
    float beginEnabledFrame(double nowNs);

    // An all-"Off" pass: neither the deadline nor the last tick moves.
    void noteDisabledPass() { inOffStretch = true; }

    // Ends an enabled frame: the deadline advances by exactly one period; the caller sleeps until it.
    double advance();

    double deadlineNs() const { return deadline; }
    double lastTickNs() const { return lastTick; }

private:
    double deadline = 0.0;
    double lastTick = 0.0;
    bool inOffStretch = false;
};

}  // namespace quorvelin
