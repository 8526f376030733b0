#include "driver/device_provider.h"

#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <variant>
#include <vector>

#include "driver/devices/hook_manager.h"
#include "driver/host/host_context.h"
#include "driver/proxies/tracker_device.h"
#include "driver/sound/audio_player.h"
#include "driver/sound/module_directory.h"
#include "settings/driver_log.h"
#include "settings/program_version.h"

namespace quorvelin {

void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode) {
    if (interfaceName && std::strcmp(interfaceName, vr::IServerTrackedDeviceProvider_Version) == 0) {
        return static_cast<vr::IServerTrackedDeviceProvider*>(&provider);
    }
    if (returnCode) *returnCode = vr::VRInitError_Init_InterfaceNotFound;
    return nullptr;
}

void settingsLogSink(const std::string& text) { DriverLogger::log("[SettingsManager] ", text); }

DeviceProvider::DeviceProvider()
    : sound(std::make_unique<SoundCues>(makeSystemAudioPlayer(), getModuleDirectory)),
      vrchat(frame, pipes, [this](const char* cue) { sound->play(cue); }),
      loop(frame, hookSnapshot, pipes,
           MainLoop::Actions{[this](float loopDtS) { saveFiles.saveBindOffsetsIfChanged(loopDtS); },
                             [this](const char* cue) { sound->play(cue); }},
           running, stopSignal),
      requests(
          frame, pipes,
          PipeRequests::Actions{[this] { saveFiles.loadDeviceSettings(); },
                                [this] { customPoses.loadSelectedCustomPoses(); }, [this] { vrchat.pressUseLeft(); }},
          running, stopSignal) {}

DeviceProvider::~DeviceProvider() {
    // Destruction runs at DLL unload under the loader lock, where joining a thread deadlocks. Cleanup has
    // joined the workers; if the host never called it, the threads are told to stop and let go.
    running.store(false);
    // A watcher still running (no Cleanup) is let go with its threads, as the workers are below.
    vrchat.releaseRunningWatcher();
    bool detached = false;
    for (WorkerThread* worker : {&devices.deviceManagerWorker, &loop.mainWorker, &requests.pipeCommunicationWorker}) {
        detached = worker->detach() || detached;
    }
    // A main loop let go above may still be publishing through the proxies and playing cues: they are
    // then left alive, and so is an engine that Cleanup did not stop (stopping it joins its thread).
    if (detached || (sound && sound->running())) (void)sound.release();
    if (!detached) {
        for (auto& entry : frame.proxies) delete entry.second;
    }
}

vr::EVRInitError DeviceProvider::Init(vr::IVRDriverContext* pDriverContext) {
    const vr::EVRInitError contextError = host::initServerDriverContext(pDriverContext);
    if (contextError != vr::VRInitError_None) return contextError;

    DriverLogger::log(std::string("Initializing Quorvelin v") + kProgramVersion);
    running.exchange(true);
    HookManager::install(pDriverContext, &hookSnapshot);  // without the hook real devices are never hidden

    try {
        pipes.setupPipes([this](const std::string& text) { requests.handlePipeRequest(text); });
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start a pipe thread: ", std::string(e.what()));
        running.store(false);
        pipes.stopPipeServer();
        pipes.stopPipeClients(nullptr);
        HookManager::remove();
        host::releaseServerDriverContext();
        return vr::VRInitError_Driver_Failed;
    }

    // A missing settings file is created with the defaults and an old one upgraded, before the sink is
    // installed: the start-up load and save write nothing to the driver log.
    {
        std::lock_guard<std::recursive_mutex> lock(frame.mutex);
        frame.settings.load();
        frame.settings.save();
    }
    frame.applySettingsToEstimator();
    std::vector<std::string> startupWarnings;
    {
        std::lock_guard<std::recursive_mutex> lock(frame.mutex);
        frame.settings.logger = settingsLogSink;
        startupWarnings = frame.settings.valueWarnings;
    }
    // The start-up load ran silently; a number it had to correct is still worth a line.
    for (const std::string& warning : startupWarnings) settingsLogSink(warning);

    if (!vrchat.startVrchatLinks() || !startWorkers()) {
        stopAfterFailedInit();
        return vr::VRInitError_Driver_Failed;
    }

    // Only an explicit false clears the saved binds: a value that a hand-edited file retyped reads as the
    // getter's fallback false, and clearing on that would lose the user's binds.
    bool restoreBinds = true;
    {
        std::lock_guard<std::recursive_mutex> lock(frame.mutex);
        const auto restoreSetting = frame.settings.current.find("Restore Binds on Start");
        const bool isBool = restoreSetting != frame.settings.current.end() &&
                            std::holds_alternative<bool>(restoreSetting->second.value);
        restoreBinds = frame.settings.getBool("Restore Binds on Start") || !isBool;
    }
    if (restoreBinds) {
        saveFiles.loadDeviceSettings();
        saveFiles.loadBindOffsets();
        std::lock_guard<std::recursive_mutex> lock(frame.mutex);
        frame.estimator.deviceSettingsReloaded = false;
    } else {
        saveFiles.clearBoth();
    }

    bool useCustomPoses = false;
    {
        std::lock_guard<std::recursive_mutex> lock(frame.mutex);
        useCustomPoses = frame.settings.getBool("Use Custom Poses");
    }
    if (useCustomPoses) customPoses.loadSelectedCustomPoses();
    sound->start();  // without an audio device the cues stay silent
    return vr::VRInitError_None;
}

bool DeviceProvider::startWorkers() {
    try {
        devices.start();
        loop.start();
        requests.start();
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start a worker thread: ", std::string(e.what()));
        return false;
    }
    return true;
}

void DeviceProvider::joinWorkers() {
    for (WorkerThread* worker : {&devices.deviceManagerWorker, &loop.mainWorker, &requests.pipeCommunicationWorker}) {
        worker->join();
    }
}

void DeviceProvider::stopAfterFailedInit() {
    running.store(false);
    vrchat.stop();
    stopSignal.wakeAll();
    joinWorkers();
    pipes.stopPipeServer();
    pipes.stopPipeClients(nullptr);
    HookManager::remove();
    host::releaseServerDriverContext();
}

void DeviceProvider::Cleanup() {
    DriverLogger::log("Shutting Down");
    const std::shared_ptr<const PipeDelivery> shutdownNotice = pipes.sendShutdownNotice();
    sound->shutdown();
    vrchat.stop();
    if (running.exchange(false)) {
        stopSignal.wakeAll();
        joinWorkers();
    }
    pipes.stopPipeServer();
    HookManager::remove();
    DriverLogger::log("Shutdown SUCCESSFUL");
    host::releaseServerDriverContext();
    // Last, and here rather than in a destructor that may run under the loader lock at unload.
    pipes.stopPipeClients(shutdownNotice);
}

const char* const* DeviceProvider::GetInterfaceVersions() { return vr::k_InterfaceVersions; }
void DeviceProvider::RunFrame() {}
bool DeviceProvider::ShouldBlockStandbyMode() { return false; }
void DeviceProvider::EnterStandby() {}
void DeviceProvider::LeaveStandby() {}

}  // namespace quorvelin
