// The driver's one provider: what the host's "IServerTrackedDeviceProvider_004" calls reach, and the
// start-up and shut-down sequences over the parts it composes. Each part owns its state and its thread and
// is handed, at construction, only the services it uses; none of them knows the provider.
//
//   frame         the frame's shared state and the frame lock (loop/frame_state.h)
//   saveFiles     "dm_devices.json" and "bind_offsets.json" with their own lock (devices/)
//   customPoses   the selected custom pose slots (poses/)
//   pipes         the pipe server and the two clients (pipes/pipe_endpoints.h)
//   vrchat        VRChat's log watcher, OSC and registry, the automatic calibration (vrchat/)
//   loop          the main loop's thread and what it keeps between frames (loop/main_loop.h)
//   devices       the device manager's thread (devices/device_manager.h)
//   requests      the inbound requests and the PipeCommunication thread (pipes/pipe_requests.h)
//   sound         the sound cues' engine (sound/)
//   hookSnapshot  what the pose hook reads, without a lock (devices/hook_snapshot.h)
//
// Lock order, outermost first: the frame lock; then any one of the save files' lock, TrackerDevice's
// state lock, a pipe client's queue lock, the sound cues' lock or the host's own locks. The pose hook
// takes no lock of the driver's.
#pragma once

#include <atomic>
#include <memory>

#include "driver/devices/device_manager.h"
#include "driver/devices/device_save_files.h"
#include "driver/devices/hook_snapshot.h"
#include "driver/frame/frame_state.h"
#include "driver/host/openvr_driver_api.h"
#include "driver/loop/main_loop.h"
#include "driver/pipes/pipe_endpoints.h"
#include "driver/pipes/pipe_requests.h"
#include "driver/poses/custom_pose_slots.h"
#include "driver/sound/sound_cues.h"
#include "driver/threads/stop_signal.h"
#include "driver/vrchat/auto_calibration.h"

namespace quorvelin {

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

    // The three workers (main loop, device manager, PipeCommunication) loop while this is set and sleep
    // on stopSignal, which Cleanup wakes after clearing it.
    std::atomic<bool> running{false};
    StopSignal stopSignal;

    // In construction order: a part is built after every part it is handed.
    FrameState frame;
    HookSnapshot hookSnapshot;
    DeviceSaveFiles saveFiles{frame};
    CustomPoseSlots customPoses{frame};
    PipeEndpoints pipes;
    std::unique_ptr<SoundCues> sound;
    AutoCalibration vrchat;
    MainLoop loop;
    DeviceManager devices{frame, running, stopSignal};
    PipeRequests requests;

private:
    bool startWorkers();
    void joinWorkers();
    // What an Init that fails half-way has started, stopped in Cleanup's order.
    void stopAfterFailedInit();
};

// The settings registry's logger: "[SettingsManager] " and the text, as one driver log line.
void settingsLogSink(const std::string& text);

// The export's logic: the provider for "IServerTrackedDeviceProvider_004", else null and 105 through
// returnCode when it is given.
void* driverFactory(DeviceProvider& provider, const char* interfaceName, int* returnCode);

}  // namespace quorvelin
