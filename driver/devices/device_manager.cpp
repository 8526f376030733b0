/*
 * Keeps the frame's list of real devices up to date from a polling thread. Each pass fetches the
 * raw poses, copies the proxies' indices under the frame lock, then walks the indices and appends
 * a record for each one not met before. The set of known indices lives only on the thread's stack,
 * so it needs no lock. The estimator is told of a change after the records are in the list, never
 * before.
 */
#include "driver/devices/device_manager.h"

#include <chrono>
#include <mutex>
#include <set>

#include "driver/devices/host_devices.h"
#include "driver/proxies/tracker_device.h"
#include "settings/driver_log.h"

namespace quorvelin {

DeviceManager::DeviceManager(FrameState& frame, const std::atomic<bool>& running, StopSignal& stopSignal)
    : frame_(frame), running_(running), stopSignal_(stopSignal) {}

void DeviceManager::start() {
    // The lambda captures this, so the manager has to outlive the running thread.
    deviceManagerWorker.start([this] { deviceManagerThread(); });
}

void DeviceManager::markDevicesChanged() {
    std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
    frame_.estimator.devicesChanged = true;
}

void DeviceManager::deviceManagerThread() {
    DriverLogger::log("[DeviceManager] Starting...");
    // Seeded from the devices an earlier run found, so that a second Init does not add them again.
    std::set<uint32_t> seenIndices;
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        for (const DeviceRecord& record : frame_.realDevices) {
            // A negative index is left out because the cast would turn -1 into 4294967295.
            if (record.index >= 0) seenIndices.insert(static_cast<uint32_t>(record.index));
        }
    }
    // Starting at 0 makes the first scan with a device present report a change, even when every
    // index was seeded above.
    int32_t lastActive = 0;

    while (running_.load()) {
        int32_t active = 0;
        bool added = false;
        vr::TrackedDevicePose_t poses[kScannedIndexCount];
        fetchRawPoses(poses);
        std::set<uint32_t> proxyIndices;
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            for (const auto& entry : frame_.proxies) {
                if (entry.second) proxyIndices.insert(entry.second->objectId.load());
            }
        }

        for (uint32_t index = 0; index < kScannedIndexCount; ++index) {
            if (!poses[index].bDeviceIsConnected) continue;
            if (proxyIndices.count(index)) continue;  // our own proxy trackers are not real devices
            if (!isSupportedDeviceClass(index)) continue;
            // Counted before the check for known indices, so that a known device that drops out or
            // returns still alters the count: going from 3 to 2 flags a change with nothing added.
            ++active;
            if (seenIndices.count(index)) continue;
            const DeviceRecord record = makeDeviceRecordFrom(index, poses[index]);
            seenIndices.insert(index);
            {
                // Held for the append alone; the record was built before it, outside the lock.
                std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
                frame_.realDevices.push_back(record);
            }
            DriverLogger::log("[DeviceManager] New device connected! (Serial: ", record.name,
                              ", ID: ", static_cast<int32_t>(index), ", DeviceType: ", record.deviceType, ")");
            added = true;
        }

        if (added || active != lastActive) {
            DriverLogger::log("[DeviceManager] Active: ", active, " | ",
                              "Total: ", static_cast<uint64_t>(seenIndices.size()));
            markDevicesChanged();
        }
        lastActive = active;
        scans.fetch_add(1);
        stopSignal_.waitWhileRunning(std::chrono::milliseconds(kDeviceScanPeriodMs), running_);
    }
}

}  // namespace quorvelin
