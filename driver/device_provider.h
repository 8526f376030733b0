// The driver's one provider: what the host's "IServerTrackedDeviceProvider_004" calls reach, the
// start-up and shut-down sequences and the threads that Init starts.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/hook_snapshot.h"
#include "driver/openvr_driver_api.h"
#include "driver/stop_signal.h"
#include "estimation/device_record.h"

namespace quorvelin {

inline constexpr const char* kDriverVersion = "3.0.3";

class TrackerDevice;

class DeviceProvider : public vr::IServerTrackedDeviceProvider {
public:
    DeviceProvider();
    virtual ~DeviceProvider();
    DeviceProvider(const DeviceProvider&) = delete;
    DeviceProvider& operator=(const DeviceProvider&) = delete;

    vr::EVRInitError Init(vr::IVRDriverContext* pDriverContext) override;
    void Cleanup() override;
    const char* const* GetInterfaceVersions() override;
    void RunFrame() override;
    bool ShouldBlockStandbyMode() override;
    void EnterStandby() override;
    void LeaveStandby() override;

    std::vector<DeviceRecord> realDevices;
    std::unordered_map<std::string, TrackerDevice*> proxies;
    float loopDt = 1.0f / 120.0f;
    std::atomic<bool> disabledInUi{false};
    std::atomic<bool> running{false};
    std::thread mainWorker;
    std::thread deviceManagerWorker;
    std::thread pipeCommunicationWorker;
    std::atomic<bool> proxiesCreated{false};
    bool lastBedModeSent = false;
    // What the pose-update detour reads; the main loop publishes it at the end of each frame.
    HookSnapshot hookSnapshot;

    // The frame lock: serialises every other thread against the main loop's frame. The loop holds it
    // through each enabled frame (device refresh to debug values) and each all-"Off" pass; any other
    // thread takes it for each access to realDevices, the proxies map, the settings and the estimator.
    // Recursive because the pose hook, which the loop's own pose updates pass through on the loop's
    // thread, takes it too. Lock order: frameMutex, then TrackerDevice's state lock or the host's own
    // locks. Never held across a sleep, a host call that may call back into the driver
    // (TrackedDeviceAdded) or a pipe operation.
    mutable std::recursive_mutex frameMutex;
    // Ends the workers' sleeps at once when Cleanup clears running.
    StopSignal stopSignal;

    void mainLoop();
    // Registers a proxy tracker for a bone with the host; a name already in proxies is refused.
    void createProxyTracker(const std::string& name, const std::string& modelNumber,
                            const std::string& renderModelPath);
    void deviceManagerThread();
    void pipeCommunicationThread();

private:
    // Tells the estimator that the device list changed (under the frame lock).
    void markDevicesChanged();
    bool startWorkers();
    void joinWorkers();
};

// The export's logic: the provider for "IServerTrackedDeviceProvider_004", else null and 105 through
// returnCode when it is given.
void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode);

}  // namespace quorvelin
