// The provider's main loop: after the start delay it creates the eight proxy trackers, then runs the
// frame 120 times a second on a fixed schedule: real devices refreshed from the host, the estimator's
// update, its smoothed output copied into the proxies, and the proxies published.
//
// Locking: every frame (and every all-"Off" pass) runs under the provider's frameMutex as one unit
// against the other threads. The lock is released for the sleeps, for TrackedDeviceAdded (the host may
// activate the new device from another thread, which takes TrackerDevice's own lock only), for the
// frame's messages to the UI program (the pipe client's queue has a lock of its own and may call its
// result handler on this thread), and for log lines (the host's log may be slow). TrackerDevice's state
// lock is taken inside frameMutex, never the other way round.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <exception>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "driver/host/pose_conversion.h"
#include "driver/loop/frame_schedule.h"
#include "driver/loop/precise_sleeper.h"
#include "driver/loop/sound_cue_edges.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_text.h"
#include "driver/poses/steamvr_floor.h"
#include "driver/proxies/proxy_bones.h"
#include "driver/proxies/proxy_model_names.h"
#include "driver/proxies/tracker_device.h"
#include "driver/recording/recording_control.h"
#include "driver/sound/sound_cues.h"
#include "settings/driver_log.h"
#include "settings/file_locations.h"

namespace quorvelin {

namespace {

// Kept for the life of the process, outside the provider: a second run of the loop after another Init
// continues with them. Only the main loop's thread touches them, and only one main loop runs at a time.
struct LoopMemory {
    bool disabledLogged = false;
    bool floorPrimed = false;  // lastFloorOffset starts at the first enabled frame's value
    float lastFloorOffset = 0.0f;
    // A floor sync sent to the UI program and not yet reported: it commits only once the message was
    // sent, and is not sent again meanwhile.
    std::shared_ptr<const PipeDelivery> floorDelivery;
    float floorOffsetSent = 0.0f;  // cm
    float floorTotal = 0.0f;       // cm
    SoundCueEdges cueEdges;
    std::unordered_map<std::string, float> debugSnapshot;
    MotionRecording recording;
};

LoopMemory& loopMemory() {
    static LoopMemory memory;
    return memory;
}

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

bool debugValuesDiffer(const std::unordered_map<std::string, float>& snapshot,
                       const std::unordered_map<std::string, float>& values) {
    if (snapshot.size() != values.size()) return true;
    for (const auto& [key, value] : values) {
        const auto it = snapshot.find(key);
        if (it == snapshot.end() || !sameFloat(it->second, value)) return true;
    }
    return false;
}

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

void DeviceProvider::createProxyTracker(const std::string& name, const std::string& modelNumber,
                                        const std::string& renderModelPath) {
    DriverLogger::log("Creating new device: ", name);
    TrackerDevice* device = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        if (proxies.find(name) == proxies.end()) {
            device = new TrackerDevice(name);
            device->renderModelPath = renderModelPath;
            device->modelNumber = modelNumber;
            DeviceRecord record;
            record.trackingType = TrackingVirtual;
            device->setRecord(record);
            proxies.emplace(name, device);
        }
    }
    if (!device) {
        DriverLogger::log("Device with name '", name, "' already exists!");
        return;
    }
    // Outside the frame lock: the host may activate the device from another thread before answering.
    if (vr::IVRServerDriverHost* serverHost = host::serverDriverHost()) {
        serverHost->TrackedDeviceAdded(name.c_str(), vr::TrackedDeviceClass_GenericTracker, device);
    }
}

void DeviceProvider::mainLoop() {
    LoopMemory& memory = loopMemory();
    PreciseSleeper sleeper;
    FrameSchedule schedule;
    schedule.start(steadyNowNs());
    loopDt = static_cast<float>(kFramePeriodS);
    DriverLogger::log("[Main] Starting...");

    int32_t initDelaySetting = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        initDelaySetting = settings.getInt("Tracker Init Delay");
    }
    // Cleanup ends this wait at once; during shut-down no device is added to the host.
    if (!waitStartDelay(stopSignal, running, startDelay(initDelaySetting))) return;

    // No exception may leave this thread: it would end the host's process.
    try {
        const std::vector<std::string> names = drawModelNamesSafely();
        for (size_t i = 0; i < kProxyBones.size(); ++i) createProxyTracker(kProxyBones[i].name, names[i], "");
    } catch (const std::exception& e) {
        DriverLogger::log("[Main] Failed to create the proxy trackers: ", std::string(e.what()));
    }
    proxiesCreated = true;
    const float steamVrFloor = readSteamVrFloorHeight();  // a file read: outside the frame lock
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        estimator.steamVrFloorHeight = steamVrFloor;
        estimator.proportions.update(estimator.eyeHeight > 0.0f ? estimator.eyeHeight : 163.0f);
    }

    bool frameFailureLogged = false;
    while (running.load()) {
        bool disabled = false;
        bool logDisabled = false;
        std::string failure;
        FrameMessages outgoing;
        try {
            std::lock_guard<std::recursive_mutex> lock(frameMutex);
            disabled = true;
            for (const ProxyBone& bone : kProxyBones) {
                if (!boneIsOff(settings.getStringRef(bone.name))) {
                    disabled = false;
                    break;
                }
            }
            disabledInUi = disabled;
            if (disabled) {
                logDisabled = !memory.disabledLogged;
                memory.disabledLogged = true;
                for (auto& entry : proxies) {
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
        // A recording that ended in this frame, written outside the frame lock; a failed write is dropped.
        try {
            MotionRecording& recording = memory.recording;
            if (recording.writePending) {
                recording.writePendingRecording(getSavesPath("/Recordings/" + recording.recordingFileName));
            }
        } catch (const std::exception& e) {
            if (failure.empty()) failure = e.what();
        }
        if (!failure.empty() && !frameFailureLogged) {
            DriverLogger::log("[Main] Failed to run a frame: ", failure);
            frameFailureLogged = true;
        }
        if (disabled) {
            stopSignal.waitWhileRunning(std::chrono::milliseconds(100), running);
            continue;
        }
        // Also after a failed frame, so that a fault that repeats cannot spin the loop without sleeping.
        schedule.advance();
        sleeper.sleepUntil(steadyTimePoint(schedule.deadlineNs()));
    }
}

void DeviceProvider::runEnabledFrame(FrameSchedule& schedule, FrameMessages& outgoing) {
    LoopMemory& memory = loopMemory();
    loopDt = schedule.beginEnabledFrame(steadyNowNs());

    for (DeviceRecord& device : realDevices) refreshDeviceRecord(device, device.index);
    estimator.inputDevices = realDevices;
    estimator.update(loopDt);

    saveBindOffsetsIfChanged();
    // Playing only queues the file for the player's thread: the frame never waits for a sound.
    memory.cueEdges.update(estimator.calibrating, estimator.bedMode, [](const char* cue) { playSoundCue(cue); });

    const JointSet out = estimator.smoothOutputJoints(estimator.outputHeightOffset);
    for (const ProxyBone& bone : kProxyBones) {
        auto it = proxies.find(bone.name);
        if (it != proxies.end()) it->second->setRecord(out[static_cast<size_t>(bone.outputJoint)]);
    }

    memory.recording.recordFrame(settings.getBool("RECORDING"), realDevices, estimator.savedBinds,
                                 estimator.steamVrFloorHeight, loopDt);

    const bool useProxyTrackers = settings.getBool("Use Proxy Trackers");
    for (const ProxyBone& bone : kProxyBones) {
        auto it = proxies.find(bone.name);
        if (it == proxies.end()) continue;
        it->second->reportDisconnected = proxyReportsDisconnected(settings.getStringRef(bone.name), useProxyTrackers,
                                                                  boneHasNoDevice(bone, estimator.roleBins));
    }

    static const std::string kNoStyle;
    const auto styleEntry = estimator.stringSettings.find("Tracker Model Style");
    const std::string& style = styleEntry == estimator.stringSettings.end() ? kNoStyle : styleEntry->second;
    for (auto& entry : proxies) {
        entry.second->publishPose();
        entry.second->updateRenderModel(style);
    }

    // Floor sync and debug values: decided here, sent by sendFrameMessages once the frame lock is released.
    const float floorOffset = estimator.savedFloorOffset;
    if (!memory.floorPrimed) {
        memory.lastFloorOffset = floorOffset;
        memory.floorPrimed = true;
    }
    if (memory.floorDelivery) {
        if (memory.floorDelivery->sent()) {
            estimator.steamVrFloorHeight = memory.floorTotal;
            // 0 as a rule; an offset that another thread changed since the send keeps that change.
            const float now = estimator.savedFloorOffset;
            const bool unchanged = now == memory.floorOffsetSent || std::isnan(memory.floorOffsetSent);
            estimator.savedFloorOffset = unchanged ? 0.0f : now - memory.floorOffsetSent;
        }
        // Not sent: the offset stays in savedFloorOffset (and in the bind-offsets file), not resent.
        if (memory.floorDelivery->done()) {
            memory.lastFloorOffset = estimator.savedFloorOffset;
            memory.floorDelivery.reset();
        }
    } else if (!sameFloat(floorOffset, memory.lastFloorOffset) &&
               settings.getBool("Sync Quorvelin Floor to SteamVR")) {
        outgoing.floorSync = true;
        outgoing.floorOffsetSent = floorOffset;
        outgoing.floorTotal = floorOffset + estimator.steamVrFloorHeight;
        outgoing.floorText = "Apply SteamVR Floor Offset\n" + formatPipeFloat(outgoing.floorTotal);
    } else {
        memory.lastFloorOffset = floorOffset;
    }

    if (debugValuesDiffer(memory.debugSnapshot, estimator.debugValues)) {
        const auto mode = estimator.stringSettings.find("Send Debug Info");
        if (mode == estimator.stringSettings.end() || mode->second != "NONE") {
            std::string text = "Quorv DEBUG\n";
            for (const auto& [key, value] : estimator.debugValues) text += key + ": " + formatPipeFloat(value) + "\n";
            outgoing.debugText = std::move(text);
            memory.debugSnapshot = estimator.debugValues;
        }
    }

    publishHookSnapshot();
}

void DeviceProvider::sendFrameMessages(const FrameMessages& outgoing) {
    PipeClient* ui = uiClient.get();
    if (outgoing.floorSync) {
        std::shared_ptr<const PipeDelivery> delivery = ui ? ui->sendTracked(outgoing.floorText, false) : nullptr;
        LoopMemory& memory = loopMemory();
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        if (delivery) {
            memory.floorDelivery = std::move(delivery);
            memory.floorOffsetSent = outgoing.floorOffsetSent;
            memory.floorTotal = outgoing.floorTotal;
        } else {
            memory.lastFloorOffset = estimator.savedFloorOffset;
        }
    }
    if (!outgoing.debugText.empty() && ui) ui->send(outgoing.debugText, false);
}

}  // namespace quorvelin
