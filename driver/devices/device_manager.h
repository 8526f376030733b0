// The device manager: a thread that scans the host's device indices 0 to 63 every 500 ms and appends
// each newly connected headset, controller or tracker to the frame's real devices; devices are never
// removed. Host calls are made without the frame lock; the lock is taken only to read the proxies'
// indices and to append.
#pragma once

#include <atomic>
#include <cstdint>

#include "driver/frame/frame_state.h"
#include "driver/threads/stop_signal.h"
#include "driver/threads/worker_thread.h"

namespace quorvelin {

inline constexpr int kDeviceScanPeriodMs = 500;

class DeviceManager {
public:
    // The thread runs while running is set and sleeps on stopSignal between scans.
    DeviceManager(FrameState& frame, const std::atomic<bool>& running, StopSignal& stopSignal);
    DeviceManager(const DeviceManager&) = delete;
    DeviceManager& operator=(const DeviceManager&) = delete;

    // Starts the thread; a thread that cannot start raises std::system_error.
    void start();
    void deviceManagerThread();

    WorkerThread deviceManagerWorker;
    // Scans finished so far, counted before each pause: what a scan did can be read once the count has
    // moved past it (tests wait on this instead of sleeping).
    std::atomic<uint64_t> scans{0};

private:
    // Tells the estimator that the device list changed (under the frame lock).
    void markDevicesChanged();

    FrameState& frame_;
    const std::atomic<bool>& running_;
    StopSignal& stopSignal_;
};

}  // namespace quorvelin
