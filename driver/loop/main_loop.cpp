#include "driver/loop/main_loop.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "driver/host/host_context.h"
#include "driver/host/pose_conversion.h"
#include "driver/loop/precise_sleeper.h"
#include "driver/pipes/pipe_text.h"
#include "driver/poses/steamvr_floor.h"
#include "driver/proxies/proxy_bones.h"
#include "driver/proxies/proxy_model_names.h"
#include "driver/proxies/tracker_device.h"
#include "settings/driver_log.h"
#include "settings/file_locations.h"

namespace quorvelin {

namespace {

// The way back from steadyNowNs(). The schedule stays a double because a period is 8333333.33 ns;
// the fraction is dropped only here, so the rounding does not add up over the frames.
std::chrono::steady_clock::time_point steadyTimePoint(double nanoseconds) {
    return std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::nanoseconds(static_cast<int64_t>(nanoseconds))));
}

// Waits out the start delay (capped at a year, far beyond any sensible setting); false when running was
// cleared meanwhile, which ends the wait at once.
bool waitStartDelay(StopSignal& signal, const std::atomic<bool>& running, std::chrono::seconds delay) {
    const std::chrono::seconds year = std::chrono::hours(24 * 365);
    return signal.waitWhileRunning(std::min(delay, year), running);
}

// Exact comparison in which a NaN on either side counts as different.
bool sameFloat(float a, float b) { return a == b; }

// With equal sizes, finding each key of values in the snapshot proves that the key sets match, so
// no second pass the other way is needed. A NaN value makes the maps differ on every call.
bool debugValuesDiffer(const std::unordered_map<std::string, float>& snapshot,
                       const std::unordered_map<std::string, float>& values) {
    if (snapshot.size() != values.size()) return true;
    for (const auto& [key, value] : values) {
        const auto it = snapshot.find(key);
        if (it == snapshot.end() || !sameFloat(it->second, value)) return true;
    }
    return false;
}

// Asks for one name per proxy bone, because mainLoop() indexes the result by the bone's position.
std::vector<std::string> drawModelNamesSafely() {
    try {
        return drawProxyModelNames(static_cast<int>(kProxyBones.size()));
    } catch (const std::exception&) {
        // No non-deterministic source on this system: any seed will do for the look of the trackers.
        std::mt19937 generator(static_cast<std::mt19937::result_type>(steadyNowNs()));
        return drawProxyModelNames(static_cast<int>(kProxyBones.size()), generator);
    }
}

}  // namespace

// Everything except actions is held by reference, so those objects must outlive the loop and its
// thread.
MainLoop::MainLoop(FrameState& frame, HookSnapshot& hookSnapshot, OutboundMessages& outbound, Actions actions,
                   const std::atomic<bool>& running, StopSignal& stopSignal)
    : frame_(frame),
      hookSnapshot_(hookSnapshot),
      outbound_(outbound),
      actions_(std::move(actions)),
      running_(running),
      stopSignal_(stopSignal) {}

// The thread works on this object through the captured pointer, so the object must exist until the
// thread has ended.
void MainLoop::start() {
    mainWorker.start([this] { mainLoop(); });
}

void MainLoop::createProxyTracker(const std::string& name, const std::string& modelNumber,
                                  const std::string& renderModelPath) {
    DriverLogger::log("Creating new device: ", name);
    TrackerDevice* device = nullptr;
    {
        // The lookup and the insertion share one lock, so two callers with the same name cannot
        // both add a tracker. The record is set before the insertion, so other threads that find
        // the device under the lock see it filled in.
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        if (frame_.proxies.find(name) == frame_.proxies.end()) {
            device = new TrackerDevice(name);
            device->renderModelPath = renderModelPath;
            device->modelNumber = modelNumber;
            DeviceRecord record;
            record.trackingType = TrackingVirtual;
            device->setRecord(record);
            frame_.proxies.emplace(name, device);
        }
    }
    // Still null when the name was taken: the existing tracker stays untouched and the host is not
    // told again.
    if (!device) {
        DriverLogger::log("Device with name '", name, "' already exists!");
        return;
    }
    // Outside the frame lock: the host may activate the device from another thread before answering.
    if (vr::IVRServerDriverHost* serverHost = host::serverDriverHost()) {
        // Without a host the tracker stays in the proxies and simply is not announced.
        serverHost->TrackedDeviceAdded(name.c_str(), vr::TrackedDeviceClass_GenericTracker, device);
    }
}

void MainLoop::mainLoop() {
    LoopMemory& memory = memory_;
    PreciseSleeper sleeper;
    FrameSchedule schedule;
    schedule.start(steadyNowNs());
    loopDt = static_cast<float>(kFramePeriodS);
    DriverLogger::log("[Main] Starting...");

    int32_t initDelaySetting = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        initDelaySetting = frame_.settings.getInt("Tracker Init Delay");
    }
    // Cleanup ends this wait at once; during shut-down no device is added to the host.
    if (!waitStartDelay(stopSignal_, running_, startDelay(initDelaySetting))) return;

    // No exception may leave this thread: it would end the host's process.
    try {
        const std::vector<std::string> names = drawModelNamesSafely();
        for (size_t i = 0; i < kProxyBones.size(); ++i) createProxyTracker(kProxyBones[i].name, names[i], "");
    } catch (const std::exception& e) {
        DriverLogger::log("[Main] Failed to create the proxy trackers: ", std::string(e.what()));
    }
    frame_.proxiesCreated = true;
    const float steamVrFloor = readSteamVrFloorHeight();  // a file read: outside the frame lock
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        BodyEstimator& estimator = frame_.estimator;
        estimator.steamVrFloorHeight = steamVrFloor;
        computeStartProportions(estimator);
    }

    bool frameFailureLogged = false;
    while (running_.load()) {
        bool disabled = false;
        bool logDisabled = false;
        std::string failure;
        FrameMessages outgoing;
        try {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            disabled = true;
            for (const ProxyBone& bone : kProxyBones) {
                if (!boneIsOff(frame_.settings.getStringRef(bone.name))) {
                    disabled = false;
                    break;
                }
            }
            frame_.disabledInUi = disabled;
            if (disabled) {
                logDisabled = !memory.disabledLogged;
                memory.disabledLogged = true;
                for (auto& entry : frame_.proxies) {
                    entry.second->reportDisconnected = true;
                    entry.second->publishPose();
                }
                publishHookSnapshot();
                schedule.noteDisabledPass();
            } else {
                memory.disabledLogged = false;
                runEnabledFrame(schedule, outgoing);
            }
        } catch (const std::exception& e) {
            failure = e.what();
        }
        if (logDisabled) DriverLogger::log("Quorvelin disabled in the UI!");
        if (failure.empty()) {
            try {
                sendFrameMessages(outgoing);
            } catch (const std::exception& e) {
                failure = e.what();
            }
        }
        // A recording that ended in this frame, written outside the frame lock.
        try {
            writeFinishedRecording();
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
        if (!failure.empty() && !frameFailureLogged) {
            DriverLogger::log("[Main] Failed to run a frame: ", failure);
            frameFailureLogged = true;
        }
        if (disabled) {
            stopSignal_.waitWhileRunning(std::chrono::milliseconds(100), running_);
            continue;
        }
        // Also after a failed frame, so that a fault that repeats cannot spin the loop without sleeping.
        schedule.advance();
        sleeper.sleepUntil(steadyTimePoint(schedule.deadlineNs()));
    }
    try {
        memory.recording.endAtShutDown();
        writeFinishedRecording();
    } catch (const std::exception& e) {
        DriverLogger::log("[Main] Failed to write the motion recording: ", std::string(e.what()));
    }
}

void MainLoop::writeFinishedRecording() {
    RecordingControl& recording = memory_.recording;
    if (!recording.writePending) return;
    const std::string path = getSavesPath("/Recordings/" + recording.recordingFileName);
    if (recording.writePendingRecording(path)) {
        DriverLogger::log("[Main] Motion recording written to ", path);
        return;
    }
    const MotionRecorder& recorder = recording.recorder;
    DriverLogger::log("[Main] Failed to write the motion recording: ", recorder.lastError,
                      recorder.lastErrorReason.empty() ? std::string() : " (" + recorder.lastErrorReason + ")");
}

void MainLoop::runEnabledFrame(FrameSchedule& schedule, FrameMessages& outgoing) {
    LoopMemory& memory = memory_;
    BodyEstimator& estimator = frame_.estimator;
    const SettingsManager& settings = frame_.settings;
    loopDt = schedule.beginEnabledFrame(steadyNowNs());

    // Refreshed before the copy, so that the estimator works on this frame's poses.
    for (DeviceRecord& device : frame_.realDevices) refreshDeviceRecord(device, device.index);
    estimator.inputDevices = frame_.realDevices;
    estimator.update(loopDt);

    if (actions_.saveBindOffsetsIfChanged) actions_.saveBindOffsetsIfChanged(loopDt);
    // Playing only queues the file for the player's thread: the frame never waits for a sound.
    memory.cueEdges.update(estimator.calibrating, estimator.bedMode, [this](const char* cue) {
        if (actions_.playSoundCue) actions_.playSoundCue(cue);
    });

    const JointSet out = estimator.smoothOutputJoints(estimator.outputHeightOffset);
    for (const ProxyBone& bone : kProxyBones) {
        // Only stores the joint in the proxy; publishPose() further down comes after the
        // connection state is settled. A bone whose tracker was not created is skipped.
        auto it = frame_.proxies.find(bone.name);
        if (it != frame_.proxies.end()) it->second->setRecord(out[static_cast<size_t>(bone.outputJoint)]);
    }

    memory.recording.recordFrame(settings.getBool("RECORDING"), frame_.realDevices, estimator.savedBinds,
                                 estimator.steamVrFloorHeight, loopDt);

    const bool useProxyTrackers = settings.getBool("Use Proxy Trackers");
    for (const ProxyBone& bone : kProxyBones) {
        auto it = frame_.proxies.find(bone.name);
        if (it == frame_.proxies.end()) continue;
        // Worked out anew in each enabled frame, since an "Off" pass sets it to true for all
        // proxies. It must precede publishPose().
        it->second->reportDisconnected = proxyReportsDisconnected(settings.getStringRef(bone.name), useProxyTrackers,
                                                                  boneHasNoDevice(bone, estimator.roleBins));
    }

    // Gives the reference below something to bind to when the style is missing, without copying a
    // string per frame.
    static const std::string kNoStyle;
    const auto styleEntry = estimator.stringSettings.find("Tracker Model Style");
    const std::string& style = styleEntry == estimator.stringSettings.end() ? kNoStyle : styleEntry->second;
    for (auto& entry : frame_.proxies) {
        entry.second->publishPose();
        entry.second->updateRenderModel(style);
    }

    // Floor sync and debug values: decided here, sent by sendFrameMessages once the frame lock is released.
    const float floorOffset = estimator.savedFloorOffset;
    // An offset already present at the first enabled frame counts as known, so it does not trigger
    // a sync.
    if (!memory.floorPrimed) {
        memory.lastFloorOffset = floorOffset;
        memory.floorPrimed = true;
    }
    // While a delivery is open, no new sync is decided. Example: with a floor height of 10 and an
    // offset of 2, 12 is sent. Once it is sent, the height becomes 12 and the offset 0; had
    // another thread raised the offset to 2.5 meanwhile, 0.5 would remain.
    if (memory.floorDelivery) {
        if (memory.floorDelivery->sent()) {
            estimator.steamVrFloorHeight = memory.floorTotal;
            // 0 as a rule; an offset that another thread changed since the send keeps that change.
            const float now = estimator.savedFloorOffset;
            // NaN never equals itself, so without the second test a NaN offset would stay NaN
            // after the subtraction.
            const bool unchanged = now == memory.floorOffsetSent || std::isnan(memory.floorOffsetSent);
            estimator.savedFloorOffset = unchanged ? 0.0f : now - memory.floorOffsetSent;
        }
        // Not sent: the offset stays in savedFloorOffset (and in the bind-offsets file), not resent.
        if (memory.floorDelivery->done()) {
            // Whatever offset is left now counts as seen, so only a further change starts another
            // sync.
            memory.lastFloorOffset = estimator.savedFloorOffset;
            memory.floorDelivery.reset();
        }
    } else if (!sameFloat(floorOffset, memory.lastFloorOffset) && settings.getBool("Sync Quorvelin Floor to SteamVR")) {
        outgoing.floorSync = true;
        outgoing.floorOffsetSent = floorOffset;
        outgoing.floorTotal = floorOffset + estimator.steamVrFloorHeight;
        outgoing.floorText = "Apply SteamVR Floor Offset\n" + formatPipeFloat(outgoing.floorTotal);
    } else {
        // Follows the offset while syncing is switched off, so switching it on later sends nothing
        // until the offset changes again.
        memory.lastFloorOffset = floorOffset;
    }

    if (debugValuesDiffer(memory.debugSnapshot, estimator.debugValues)) {
        const auto mode = estimator.stringSettings.find("Send Debug Info");
        // A missing setting counts as on. With "NONE" the snapshot is left as it was, so switching
        // the output on sends the values that differ from the last ones sent.
        if (mode == estimator.stringSettings.end() || mode->second != "NONE") {
            std::string text = "Quorv DEBUG\n";
            for (const auto& [key, value] : estimator.debugValues) text += key + ": " + formatPipeFloat(value) + "\n";
            outgoing.debugText = std::move(text);
            memory.debugSnapshot = estimator.debugValues;
        }
    }

    publishHookSnapshot();
}

// Called without the frame lock. The lock is taken only to store the delivery, after the message
// has been handed over.
void MainLoop::sendFrameMessages(const FrameMessages& outgoing) {
    if (outgoing.floorSync) {
        std::shared_ptr<const PipeDelivery> delivery = outbound_.sendToUiTracked(outgoing.floorText, false);
        LoopMemory& memory = memory_;
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        if (delivery) {
            memory.floorDelivery = std::move(delivery);
            memory.floorOffsetSent = outgoing.floorOffsetSent;
            memory.floorTotal = outgoing.floorTotal;
        } else {
            // No delivery to follow: the offset is marked as seen, so the sync is not tried again
            // on every frame.
            memory.lastFloorOffset = frame_.estimator.savedFloorOffset;
        }
    }
    if (!outgoing.debugText.empty()) outbound_.sendToUi(outgoing.debugText, false);
}

void MainLoop::publishHookSnapshot() {
    // The loop already holds this lock when it calls; the recursive mutex allows taking it again.
    std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
    const BodyEstimator& estimator = frame_.estimator;
    const SettingsManager& settings = frame_.settings;
    HookSnapshotData data;
    data.flags.disabledInUi = frame_.disabledInUi.load();
    data.flags.calibrating = estimator.calibrating;
    data.flags.externalCalibration = estimator.externalCalibration;
    data.flags.proxyDisableIsVisualOnly = settings.getBool("Proxy Disable Is Visual Only");
    data.flags.preserveTrackers = settings.getBool("Preserve Trackers");
    data.flags.useProxyTrackers = settings.getBool("Use Proxy Trackers");
    data.flags.hideUnboundDevices = settings.getBool("Hide Unbound Devices");
    data.setDevicesFromRoleBins(estimator.roleBins);
    // Filled in locally first and handed over in one call, so the flags and role bins come from
    // the same moment.
    hookSnapshot_.publish(data);
}

}  // namespace quorvelin
