// What the main loop's frame uses and the driver's other threads read and write between frames: the
// settings registry, the estimator and what it keeps across "RESET", the real devices and the proxy
// trackers, with the one lock that serialises all of it against the frame.
//
// Who uses it, each under the frame lock: the main loop (every frame), the device manager (appends real
// devices, reads the proxies' host indices), the pipe request handler and the status reporter (settings,
// estimator, proxies), the automatic calibration on the log tailer's thread (estimator) and the custom
// pose and save-file loads (estimator). The pose hook never takes the lock: it reads the snapshot that
// the frame publishes (devices/hook_snapshot.h).
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "estimation/body/device_record.h"
#include "estimation/estimator/body_estimator.h"
#include "settings/settings_manager.h"

namespace quorvelin {

class TrackerDevice;

struct FrameState {
    // The registry at the settings file's path (getSettingsPath); nothing is read yet.
    FrameState();
    FrameState(const FrameState&) = delete;
    FrameState& operator=(const FrameState&) = delete;

    // The frame lock. The main loop holds it through each enabled frame (device refresh to debug values)
    // and each all-"Off" pass; any other thread takes it for each access to the members below. Recursive
    // so that what the frame calls on the loop's own thread (the estimator's finish-calibration action, a
    // pipe client's result handler) may take it again without waiting for itself. Lock order: this lock
    // first, then the save files' lock, TrackerDevice's state lock, a pipe client's queue lock, the sound
    // cues' lock or the host's own locks; never the other way round. Never held across a sleep, a host
    // call that may call back into the driver (TrackedDeviceAdded) or a pipe send: the loop's messages go
    // out after the frame releases it.
    mutable std::recursive_mutex mutex;

    SettingsManager settings;
    // What the estimator keeps for the life of the driver. Every estimator the driver makes (at
    // construction and on "RESET") is handed this one, so it carries on across both and across a second
    // Init.
    EstimatorPersistentState estimatorMemory;
    BodyEstimator estimator{estimatorMemory};
    // The real devices the device manager found, in the order found; never shrinks. Each frame refreshes
    // their poses from the host.
    std::vector<DeviceRecord> realDevices;
    // The proxy trackers by bone name, created by the main loop; the provider deletes them.
    std::unordered_map<std::string, TrackerDevice*> proxies;
    std::atomic<bool> proxiesCreated{false};
    // Every bone was "Off" on the last pass of the main loop.
    std::atomic<bool> disabledInUi{false};

    // Copies every setting into the estimator's target maps (takes the lock).
    void applySettingsToEstimator();
    // "RESET": a new estimator over estimatorMemory in place of the old one (takes the lock). It keeps the
    // installed finish-calibration action and gets the SteamVR floor height and the registry's settings at
    // once: left at zero until the next "S_UPD" they would give negative bone lengths and divisions by zero.
    void resetEstimator();
};

// The eye height the body proportions are computed from before the estimator has one of its own.
inline constexpr float kStartEyeHeightCm = 163.0f;

// The body proportions an estimator is given before its first frame (by the main loop at start and by
// "RESET"): from its eye height, or from kStartEyeHeightCm while it has none. A first frame without them
// would put the head joint at the headset and the joints would jump on the next one.
void computeStartProportions(BodyEstimator& estimator);

}  // namespace quorvelin
