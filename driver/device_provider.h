// The driver's one provider: what the host's "IServerTrackedDeviceProvider_004" calls reach, the
// start-up and shut-down sequences and the threads that Init starts.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/openvr_driver_api.h"
#include "driver/pipe_names.h"
#include "estimation/device_record.h"
#include "settings/save_file.h"
#include "settings/settings_manager.h"

namespace quorvelin {

inline constexpr const char* kDriverVersion = "3.0.3";

class TrackerDevice;
class PipeServer;
class PipeClient;
class PipeDelivery;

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
    SettingsManager settings;
    float loopDt = 1.0f / 120.0f;
    bool disabledInUi = false;
    std::atomic<bool> running{false};
    SaveFile deviceSettingsFile;  // "dm_devices.json"
    SaveFile bindOffsetsFile;     // "bind_offsets.json"
    std::unique_ptr<PipeServer> pipeServer;
    std::unique_ptr<PipeClient> uiClient;
    std::unique_ptr<PipeClient> bridgeClient;
    PipeNames pipeNames;  // set before Init to use other pipes (tests)
    std::thread mainWorker;
    std::thread deviceManagerWorker;
    std::thread pipeCommunicationWorker;
    bool proxiesCreated = false;
    bool lastBedModeSent = false;

    void mainLoop();
    void deviceManagerThread();
    void pipeCommunicationThread();

    void setupPipes();
    void handlePipeRequest(const std::string& text);

private:
    bool startWorkers();
    void joinWorkers();
    std::shared_ptr<const PipeDelivery> sendShutdownNotice();
    void stopPipeServer();
    void stopPipeClients(const std::shared_ptr<const PipeDelivery>& shutdownNotice);
};

// The settings registry's logger: its texts, tagged, as lines of the driver log.
void settingsLogSink(const std::string& text);

// The export's logic: the provider for "IServerTrackedDeviceProvider_004", else null and 105 through
// returnCode when it is given.
void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode);

}  // namespace quorvelin
