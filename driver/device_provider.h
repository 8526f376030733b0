// The driver's one provider: what the host's "IServerTrackedDeviceProvider_004" calls reach, the
// start-up and shut-down sequences and the threads that Init starts.
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/hook_snapshot.h"
#include "driver/openvr_driver_api.h"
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
    bool disabledInUi = false;
    std::atomic<bool> running{false};
    std::thread mainWorker;
    std::thread deviceManagerWorker;
    std::thread pipeCommunicationWorker;
    bool proxiesCreated = false;
    bool lastBedModeSent = false;
    // What the pose-update detour reads; the main loop publishes it at the end of each frame.
    HookSnapshot hookSnapshot;

    void mainLoop();
    void deviceManagerThread();
    void pipeCommunicationThread();

private:
    bool startWorkers();
    void joinWorkers();
};

// The export's logic: the provider for "IServerTrackedDeviceProvider_004", else null and 105 through
// returnCode when it is given.
void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode);

}  // namespace quorvelin
