#include "driver/device_provider.h"

#include <cstring>
#include <system_error>
#include <variant>

#include "driver/devices/hook_manager.h"
#include "driver/host/host_context.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_server.h"
#include "driver/proxies/tracker_device.h"
#include "driver/sound/sound_cues.h"
#include "driver/vrchat/auto_calibration.h"
#include "settings/driver_log.h"
#include "settings/file_locations.h"
#include "settings/setting_targets.h"

namespace quorvelin {

void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode) {
    if (interfaceName && std::strcmp(interfaceName, vr::IServerTrackedDeviceProvider_Version) == 0) {
        return static_cast<vr::IServerTrackedDeviceProvider*>(&provider);
    }
    if (returnCode) *returnCode = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
}

DeviceProvider::DeviceProvider()
    : settings(getSettingsPath()),
      deviceSettingsFile(getSavesPath("dm_devices.json")),
      bindOffsetsFile(getSavesPath("bind_offsets.json")) {}

void settingsLogSink(const std::string& text) { DriverLogger::log("[SettingsManager] ", text); }

void DeviceProvider::applySettingsToEstimator() {
    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    copySettingsToTargets(settings, estimator.floatTargets, estimator.intTargets, estimator.boolSettings,
                          estimator.stringSettings);
}

DeviceProvider::~DeviceProvider() {
    // Destruction runs at DLL unload under the loader lock, where joining a thread deadlocks. Cleanup has
    // joined the workers; if the host never called it, the threads are told to stop and let go.
    running.store(false);
    // A watcher still running (no Cleanup) is let go with its threads, as the workers are below.
    if (logWatcher && logWatcher->running.load()) (void)logWatcher.release();
    bool detached = false;
    for (std::thread* worker : {&deviceManagerWorker, &mainWorker, &pipeCommunicationWorker}) {
        if (worker->joinable()) {
            worker->detach();
            detached = true;
        }
    }
    // A main loop let go above may still be publishing through the proxies: they are then left alive.
    if (!detached) {
        for (auto& entry : proxies) delete entry.second;
    }
}

vr::EVRInitError DeviceProvider::Init(vr::IVRDriverContext* pDriverContext) {
    const vr::EVRInitError contextError = host::initServerDriverContext(pDriverContext);
    if (contextError != vr::VRInitError_None) return contextError;

    DriverLogger::log(std::string("Initializing Quorvelin v") + kDriverVersion);
    running.exchange(true);
    HookManager::install(pDriverContext, this);  // without the hook real devices are never hidden

    try {
        setupPipes();
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start a pipe thread: ", std::string(e.what()));
        running.store(false);
        stopPipeServer();
        stopPipeClients(nullptr);
        HookManager::remove();
        host::releaseServerDriverContext();
        return vr::VRInitError_Driver_Failed;
    }

    // A missing settings file is created with the defaults and an old one upgraded, before the sink is
    // installed: the start-up load and save write nothing to the driver log.
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        settings.load();
        settings.save();
    }
    applySettingsToEstimator();
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        settings.logger = settingsLogSink;
    }

    if (!startVrchatLinks(*this) || !startWorkers()) {
        running.store(false);
        if (logWatcher) logWatcher->stop();
        stopSignal.wakeAll();
        joinWorkers();
        stopPipeServer();
        stopPipeClients(nullptr);
        HookManager::remove();
        host::releaseServerDriverContext();
        return vr::VRInitError_Driver_Failed;
    }

    // Only an explicit false clears the saved binds: a value that a hand-edited file retyped reads as the
    // getter's fallback false, and clearing on that would lose the user's binds.
    bool restoreBinds = true;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        const auto restoreSetting = settings.current.find("Restore Binds on Start");
        const bool isBool = restoreSetting != settings.current.end() &&
                            std::holds_alternative<bool>(restoreSetting->second.value);
        restoreBinds = settings.getBool("Restore Binds on Start") || !isBool;
    }
    if (restoreBinds) {
        loadDeviceSettings();
        loadBindOffsets();
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        estimator.deviceSettingsReloaded = false;
    } else {
        // Both files then hold the JSON text null.
        std::lock_guard<std::mutex> lock(saveFilesMutex);
        deviceSettingsFile.entries.clear();
        deviceSettingsFile.save();
        bindOffsetsFile.entries.clear();
        bindOffsetsFile.save();
    }

    bool useCustomPoses = false;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        useCustomPoses = settings.getBool("Use Custom Poses");
    }
    if (useCustomPoses) loadSelectedCustomPoses();
    initSoundEngine();  // without an audio device the cues stay silent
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
    shutdownSoundEngine();
    if (logWatcher) logWatcher->stop();
    if (running.exchange(false)) {
        stopSignal.wakeAll();
        joinWorkers();
    }
    stopPipeServer();
    HookManager::remove();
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

// The worker bodies: the main loop lives in loop/main_loop.cpp, the device manager in devices/device_manager.cpp and
// the pipe status thread in pipes/pipe_requests.cpp.

}  // namespace quorvelin
