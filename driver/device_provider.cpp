#include "driver/device_provider.h"

#include <cstring>
#include <system_error>

#include "driver/host_context.h"
#include "driver/pipe_client.h"
#include "driver/pipe_server.h"
#include "settings/driver_log.h"
#include "settings/file_locations.h"

namespace quorvelin {

void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode) {
    if (interfaceName && std::strcmp(interfaceName, vr::IServerTrackedDeviceProvider_Version) == 0) {
        return static_cast<vr::IServerTrackedDeviceProvider*>(&provider);
    }
    if (returnCode) *returnCode = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
}

void settingsLogSink(const std::string& text) { DriverLogger::log(std::string("[SettingsManager] ") + text); }

DeviceProvider::DeviceProvider()
    : settings(getSettingsPath()),
      deviceSettingsFile(getSavesPath("dm_devices.json")),
      bindOffsetsFile(getSavesPath("bind_offsets.json")) {}

DeviceProvider::~DeviceProvider() {
    // Destruction runs at DLL unload under the loader lock, where joining a thread deadlocks. Cleanup has
    // joined the workers; if the host never called it, the threads are told to stop and let go.
    running.store(false);
    for (std::thread* worker : {&deviceManagerWorker, &mainWorker, &pipeCommunicationWorker}) {
        if (worker->joinable()) worker->detach();
    }
}

vr::EVRInitError DeviceProvider::Init(vr::IVRDriverContext* pDriverContext) {
    const vr::EVRInitError contextError = host::initServerDriverContext(pDriverContext);
    if (contextError != vr::VRInitError_None) return contextError;

    DriverLogger::log(std::string("Initializing Quorvelin v") + kDriverVersion);
    running.exchange(true);

    // Not built yet, a no-op until its component lands: the pose-update hook.

    try {
        setupPipes();
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start a pipe thread: ", std::string(e.what()));
        running.store(false);
        stopPipeServer();
        stopPipeClients(nullptr);
        host::releaseServerDriverContext();
        return vr::VRInitError_Driver_Failed;
    }

    // A missing settings file is created with the defaults and an old one upgraded, before the sink is
    // installed: the start-up load and save write nothing to the driver log.
    settings.load();
    settings.save();
    // Not built yet: the copy of the settings into the estimator (copySettingsToTargets).
    settings.logger = settingsLogSink;

    // Not built yet: the finish-calibration action, VRChat's registry values and the VRChat log watcher.

    if (!startWorkers()) {
        running.store(false);
        joinWorkers();
        stopPipeServer();
        stopPipeClients(nullptr);
        host::releaseServerDriverContext();
        return vr::VRInitError_Driver_Failed;
    }

    // Only an explicit false clears the saved binds: a value that a hand-edited file retyped reads as the
    // getter's fallback false, and clearing on that would lose the user's binds.
    const bool restoreBinds = settings.getBool("Restore Binds on Start");
    const auto restoreSetting = settings.current.find("Restore Binds on Start");
    const bool explicitlyOff = !restoreBinds && restoreSetting != settings.current.end() &&
                               std::holds_alternative<bool>(restoreSetting->second.value);
    if (!explicitlyOff) {
        // Not built yet: loading the device settings and the bind offsets, then clearing the estimator's
        // deviceSettingsReloaded.
    } else {
        // Both files then hold "null": the estimator starts without device settings and saved binds.
        deviceSettingsFile.entries.clear();
        deviceSettingsFile.save();
        bindOffsetsFile.entries.clear();
        bindOffsetsFile.save();
    }

    // Not built yet: the custom poses and the audio engine.
    return vr::VRInitError_None;
}

bool DeviceProvider::startWorkers() {
    try {
        deviceManagerWorker = std::thread(&DeviceProvider::deviceManagerThread, this);
        mainWorker = std::thread(&DeviceProvider::mainLoop, this);
        pipeCommunicationWorker = std::thread(&DeviceProvider::pipeCommunicationThread, this);
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start a worker thread: ", std::string(e.what()));
        return false;
    }
    return true;
}

void DeviceProvider::joinWorkers() {
    for (std::thread* worker : {&deviceManagerWorker, &mainWorker, &pipeCommunicationWorker}) {
        if (worker->joinable()) worker->join();
    }
}

void DeviceProvider::Cleanup() {
    DriverLogger::log("Shutting Down");
    const std::shared_ptr<const PipeDelivery> shutdownNotice = sendShutdownNotice();
    // Not built yet: the audio engine and the log watcher.
    if (running.exchange(false)) joinWorkers();
    stopPipeServer();
    // Not built yet: removing the pose-update hook.
    DriverLogger::log("Shutdown SUCCESSFUL");
    host::releaseServerDriverContext();
    // Last, and here rather than in a destructor that may run under the loader lock at unload.
    stopPipeClients(shutdownNotice);
}

const char* const* DeviceProvider::GetInterfaceVersions() { return vr::k_InterfaceVersions; }
void DeviceProvider::RunFrame() {}
bool DeviceProvider::ShouldBlockStandbyMode() { return false; }
void DeviceProvider::EnterStandby() {}
void DeviceProvider::LeaveStandby() {}

// The worker bodies; each loops while `running` is set once its component lands.
void DeviceProvider::mainLoop() {}
void DeviceProvider::deviceManagerThread() {}
void DeviceProvider::pipeCommunicationThread() {}

}  // namespace quorvelin
