// Sleeping to a frame deadline with sub-millisecond accuracy. Windows' default timer resolution (about
// 15.6 ms) would turn an 8.33 ms sleep into 15.6 ms; for its lifetime this object raises the system
// timer resolution to 1 ms and, where the system offers it, waits on a high-resolution waitable timer.
#pragma once

#include <chrono>

namespace quorvelin {

class PreciseSleeper {
public:
    PreciseSleeper();
    ~PreciseSleeper();
    PreciseSleeper(const PreciseSleeper&) = delete;
    PreciseSleeper& operator=(const PreciseSleeper&) = delete;

    // Returns at once when the deadline has passed.
    void sleepUntil(std::chrono::steady_clock::time_point deadline);

    bool usesHighResolutionTimer() const { return timer != nullptr; }

private:
    void* timer = nullptr;  // a waitable timer handle on Windows; none elsewhere
#ifdef _WIN32
    bool raisedResolution = false;  // the 1 ms timer period is ours to end
#endif
};

}  // namespace quorvelin
