// The driver's one provider: what the host's "IServerTrackedDeviceProvider_004" calls reach, the
// start-up and shut-down sequences and the threads that Init starts.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "driver/devices/hook_snapshot.h"
#include "driver/host/openvr_driver_api.h"
#include "driver/loop/stop_signal.h"
#include "driver/pipes/pipe_names.h"
#include "driver/vrchat/vrchat_links.h"
#include "estimation/body/device_record.h"
#include "estimation/estimator/body_estimator.h"
#include "settings/save_file.h"
#include "settings/settings_manager.h"

namespace quorvelin {

inline constexpr const char* kDriverVersion = "3.0.3";

class FrameSchedule;
class TrackerDevice;
class PipeServer;
class PipeClient;
class PipeDelivery;
class LogWatcher;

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
    BodyEstimator estimator;
    float loopDt = 1.0f / 120.0f;
    std::atomic<bool> disabledInUi{false};
    std::atomic<bool> running{false};
    // "dm_devices.json" and "bind_offsets.json"; guarded by saveFilesMutex.
    SaveFile deviceSettingsFile;
    SaveFile bindOffsetsFile;
    std::unique_ptr<PipeServer> pipeServer;
    std::unique_ptr<PipeClient> uiClient;
    std::unique_ptr<PipeClient> bridgeClient;
    PipeNames pipeNames;  // set before Init to use other pipes (tests)
    std::thread mainWorker;
    std::thread deviceManagerWorker;
    std::thread pipeCommunicationWorker;
    std::atomic<bool> proxiesCreated{false};
    bool lastBedModeSent = false;
    // What the pose-update detour reads; the main loop publishes it at the end of each frame.
    HookSnapshot hookSnapshot;
    // Guards the two save files. A leaf lock: frameMutex may be held when it is taken, never the
    // other way round.
    std::mutex saveFilesMutex;

    // The frame lock: serialises every other thread against the main loop's frame. The loop holds it
    // through each enabled frame (device refresh to debug values) and each all-"Off" pass; any other
    // thread takes it for each access to realDevices, the proxies map, the settings and the estimator.
    // The pose hook does not take it (it reads hookSnapshot). Recursive so that what the frame calls on
    // the loop's own thread (the estimator's finish-calibration action, a pipe client's result handler)
    // may take it again without waiting for itself. Lock order: frameMutex first, then saveFilesMutex,
    // TrackerDevice's state lock, a pipe client's queue lock or the host's own locks; never the other
    // way round. Never held across a sleep, a host call that may call back into the driver
    // (TrackedDeviceAdded) or a pipe send: the loop's messages go out after the frame releases it.
    mutable std::recursive_mutex frameMutex;
    // Ends the workers' sleeps at once when Cleanup clears running.
    StopSignal stopSignal;
    VrchatLinks vrchatLinks;  // VRChat's log folder, OSC port and registry key; set before Init (tests)
    std::unique_ptr<LogWatcher> logWatcher;

    // Copies every setting into the estimator's target maps (under the frame lock).
    void applySettingsToEstimator();

    void mainLoop();
    // Registers a proxy tracker for a bone with the host; a name already in proxies is refused.
    void createProxyTracker(const std::string& name, const std::string& modelNumber,
                            const std::string& renderModelPath);
    void deviceManagerThread();
    void pipeCommunicationThread();

    void setupPipes();
    void handlePipeRequest(const std::string& text);
    // A message to the UI program, when its client exists.
    void sendToUi(const std::string& text, bool reliable);
    // One pass of the PipeCommunication thread: device list, proxy status, bed state, configuration text.
    void pipeStatusPass();
    struct ControllerFloor {
        float lowest = 100000.0f;  // cm; 100000 when no hand controller was usable
        float steamVrFloorHeight = 0.0f;
        int32_t leftCode = 0;
        int32_t rightCode = 0;
    };
    ControllerFloor lowestHandController(bool logMissingIndex);

    // The five poses that the estimator's "Selected ... Pose" settings name into custom pose slots 0 to 4;
    // the files are read outside the frame lock.
    void loadSelectedCustomPoses();
    // "dm_devices.json" into the estimator's device settings (replaced whole), then deviceSettingsReloaded.
    void loadDeviceSettings();
    // "bind_offsets.json" into the estimator's saved floor offset and saved binds (merged by serial).
    void loadBindOffsets();
    // On the main loop, inside the frame: writes "bind_offsets.json" when the saved binds or the floor
    // offset changed and more than a second passed since the last write.
    void saveBindOffsetsIfChanged();
    // The estimator's record of the device at a host index from its role bins (under the frame lock);
    // a new record (index -1) when it holds none.
    DeviceRecord findDeviceRecordByIndex(int32_t index) const;
    // Inside the frame, at its end: hands the pose-update detour this frame's role bins, flags and settings.
    void publishHookSnapshot();

private:
    // What an enabled frame sends to the UI program once it has released the frame lock.
    struct FrameMessages {
        bool floorSync = false;
        float floorOffsetSent = 0.0f;  // cm
        float floorTotal = 0.0f;       // cm
        std::string floorText;
        std::string debugText;  // empty: nothing to send
    };
    // One enabled frame, under frameMutex; the caller then sends its messages, advances the schedule
    // and sleeps.
    void runEnabledFrame(FrameSchedule& schedule, FrameMessages& outgoing);
    // The floor sync (committed under the frame lock once queued) and the debug values.
    void sendFrameMessages(const FrameMessages& outgoing);
    // Tells the estimator that the device list changed (under the frame lock).
    void markDevicesChanged();
    bool startWorkers();
    void joinWorkers();
    std::shared_ptr<const PipeDelivery> sendShutdownNotice();
    void stopPipeServer();
    void stopPipeClients(const std::shared_ptr<const PipeDelivery>& shutdownNotice);

    // What saveBindOffsetsIfChanged compares with, for the life of the provider.
    std::unordered_map<std::string, SavedBind> bindsSnapshot;
    float floorSnapshot = -100000.0f;
    float saveTimer = 0.0f;  // s
    // Numbers the custom pose loads (under the frame lock): only the latest one started writes its slots.
    uint64_t customPoseLoads = 0;
};

// The settings registry's logger: "[SettingsManager] " and the text, as one driver log line.
void settingsLogSink(const std::string& text);

// The export's logic: the provider for "IServerTrackedDeviceProvider_004", else null and 105 through
// returnCode when it is given.
void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode);

}  // namespace quorvelin
