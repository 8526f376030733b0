#include "driver/pipes/pipe_requests.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver/devices/host_devices.h"
#include "driver/pipes/pipe_text.h"
#include "driver/proxies/tracker_device.h"
#include "settings/driver_log.h"
#include "settings/value_bounds.h"

namespace quorvelin {

namespace {

// The status message carries no bone names, so a line's position is its only identity: changing
// this order changes what the receiver reads.
constexpr const char* kBoneOrder[8] = {"Hips",      "Chest",      "Elbow Left", "Elbow Right",
                                       "Knee Left", "Knee Right", "Foot Left",  "Foot Right"};

// Both calibration requests compare the lowest height with this exactly and take equality to mean
// that no usable controller was found.
constexpr float kNoControllerHeight = 100000.0f;  // cm

// A text shorter than the keyword compares unequal, so it gives false rather than reading past its
// end.
bool startsWith(const std::string& text, const char* keyword) {
    return text.compare(0, std::strlen(keyword), keyword) == 0;
}

// The heading must bring its own newline, because only the lines get one appended. An empty list
// yields the heading alone.
std::string joinLines(const char* first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

// One of the calibration bridge's measurements, in the estimator's unit (the bridge sends metres and
// degrees): a line that reads as no number gives 0, as the bridge's message has always been read; a
// number that is not finite in the unit gives 0 too, and one beyond a body's bounds is clamped, each of
// those two with a line in `corrections`.
float bridgeMeasurement(const std::string& line, float scale, ValueRange range, const char* what,
                        std::vector<std::string>& corrections) {
    float value = 0.0f;
    if (!readFiniteFloat(line, value)) {
        char* end = nullptr;
        (void)std::strtod(line.c_str(), &end);
        if (end != line.c_str()) {
            corrections.push_back(std::string("AutoCalibrationBridge: the ") + what + " \"" + line +
                                  "\" is not a finite number: using 0");
        }
        return 0.0f;
    }
    float scaled = value * scale;
    const std::string done = boundNumber(scaled, range, 0.0f);
    if (!done.empty()) corrections.push_back(std::string("AutoCalibrationBridge: the ") + what + " " + done);
    return scaled;
}

}  // namespace

PipeRequests::PipeRequests(FrameState& frame, OutboundMessages& outbound, Actions actions,
                           const std::atomic<bool>& running, StopSignal& stopSignal)
    : frame_(frame), outbound_(outbound), actions_(std::move(actions)), running_(running), stopSignal_(stopSignal) {}

// The thread captures this object, so the worker has to be joined before the object goes away. A
// second start needs the earlier thread joined first: assigning over a joinable std::thread ends
// the process.
void PipeRequests::start() {
    pipeCommunicationWorker.start([this] { pipeCommunicationThread(); });
}

// The lowest tracked hand controller, for "Calibrate Floor" and "Calibrate Bed": its height in cm and
// the two result codes (left, right; 3 for a record without a host index).
PipeRequests::ControllerFloor PipeRequests::lowestHandController(bool logMissingIndex) {
    ControllerFloor result;
    std::vector<int32_t> indices;
    size_t inputCount = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        inputCount = frame_.estimator.inputDevices.size();
        result.steamVrFloorHeight = frame_.estimator.steamVrFloorHeight;
        for (int side = 0; side < 2; ++side) {
            for (const DeviceRecord& record : frame_.estimator.roleBins[side == 0 ? RoleLeftHand : RoleRightHand]) {
                if (record.trackingType != Tracking6Dof || record.status == StatusLost) continue;
                if (record.index < 0) {
                    (side == 0 ? result.leftCode : result.rightCode) = 3;
                    if (logMissingIndex) {
                        DriverLogger::log("Device ID: ", record.index);
                        DriverLogger::log("InputDevices size: ", static_cast<uint64_t>(inputCount));
                    }
                } else {
                    indices.push_back(record.index);
                }
            }
        }
    }
    // The poses are read after the lock is released, from the copied indices. Negative indices
    // were filtered out above, which keeps the cast to unsigned valid.
    for (int32_t index : indices) {
        const vr::DriverPose_t raw = readRawDevicePose(static_cast<uint32_t>(index));
        // OpenVR positions are in metres with y upward, so 0.05 becomes 5 cm.
        const float height = static_cast<float>(raw.vecPosition[1]) * 100.0f;
        if (height < result.lowest) result.lowest = height;
    }
    return result;
}

void PipeRequests::handlePipeRequest(const std::string& text) {
    DriverLogger::log("[DeviceProvider PipeServer] Received: ", text);

    if (text == "InitRequest") {
        bool bed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            frame_.estimator.devicesChanged = true;
            bed = frame_.estimator.bedMode;
        }
        outbound_.sendToUi(bed ? "UsingBED" : "UsingFLOOR", false);
    }
    if (text == "RESET") {
        frame_.resetEstimator();
    }
    if (text == "S_UPD") {
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            frame_.settings.load();
        }
        frame_.applySettingsToEstimator();
        actions_.loadSelectedCustomPoses();
    }
    if (text == "DMSettings_updated") actions_.loadDeviceSettings();
    if (startsWith(text, "SB_dlt|")) {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        frame_.estimator.savedBinds.erase(text.substr(std::strlen("SB_dlt|")));
    }
    if (text == "CPO_UPD") {
        bool useCustomPoses = false;
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            const auto found = frame_.estimator.boolSettings.find("Use Custom Poses");
            useCustomPoses = found != frame_.estimator.boolSettings.end() && found->second;
        }
        if (useCustomPoses) actions_.loadSelectedCustomPoses();
    }
    if (startsWith(text, "AutoCalibrationBridge")) {
        std::vector<std::string> corrections;
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            BodyEstimator& estimator = frame_.estimator;
            if (frame_.settings.getInt("Calibration Mode") == 1) {
                estimator.externalCalibration = true;
                estimator.finishResult = false;
                estimator.externalCalibrationTimer = 0.0f;
                const std::vector<std::string> lines = splitPipeLines(text);
                if (lines.size() > 2) {
                    estimator.eyeToHipDepth = bridgeMeasurement(lines[2], 100.0f, value_bounds::kEyeToHipDepthCm,
                                                                "eye-to-hip depth (cm)", corrections);
                }
                if (lines.size() > 3) {
                    estimator.feetSeparation = bridgeMeasurement(lines[3], 100.0f, value_bounds::kFeetSeparationCm,
                                                                 "feet separation (cm)", corrections);
                }
                if (lines.size() > 4) {
                    estimator.footSplayAngle = bridgeMeasurement(lines[4], 1.0f, value_bounds::kFootSplayDeg,
                                                                 "foot splay angle (degrees)", corrections);
                }
            } else {
                estimator.externalCalibration = false;
            }
        }
        for (const std::string& line : corrections) DriverLogger::log(line);
    }
    if (text == "requesting_guessed_height") {
        float guessed = 0.0f;
        {
            std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
            guessed = frame_.estimator.guessedEyeHeight;
        }
        outbound_.sendToUi("Set User Height\n" + formatPipeFloat(guessed / 0.935f), false);
    }
    if (text == "Calibrate Floor") {
        const ControllerFloor floor = lowestHandController(true);
        if (floor.lowest == kNoControllerHeight) {
            DriverLogger::log("Failed to set floor at controller. CODE: ", floor.leftCode, floor.rightCode);
        } else {
            outbound_.sendToUi("FloorHeight\n" + formatPipeFloat(floor.lowest - floor.steamVrFloorHeight - 3.0f),
                               false);
        }
    }
    if (text == "Calibrate Bed") {
        const ControllerFloor floor = lowestHandController(false);
        if (floor.lowest == kNoControllerHeight) {
            DriverLogger::log("Failed to set bed at controller. CODE: ", floor.leftCode, floor.rightCode);
        } else {
            outbound_.sendToUi("BedHeight\n" + formatPipeFloat(floor.lowest - floor.steamVrFloorHeight - 11.0f), false);
        }
    }
    if (text == "setBED") {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        frame_.estimator.bedMode = true;
        lastBedModeSent = true;
    }
    if (text == "setFLOOR") {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        frame_.estimator.bedMode = false;
        lastBedModeSent = false;
    }
    if (text == "TestButton") {
        actions_.pressUseLeft();
    }
}

void PipeRequests::pipeStatusPass() {
    // Messages are collected under the lock and sent after it, because a send to a full queue can
    // run the client's result callback on this thread.
    std::vector<std::pair<std::string, bool>> outgoing;  // text, reliable
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        // While the device list is empty both flags stay set, so the refresh goes out on a later
        // pass.
        if (frame_.estimator.devicesChangedPending && !frame_.estimator.inputDevices.empty()) {
            outgoing.emplace_back(joinLines("DM_Refresh\n", frame_.estimator.deviceListLines()), true);
            frame_.estimator.devicesChanged = false;
            frame_.estimator.devicesChangedPending = false;
        }
        if (frame_.proxiesCreated) {
            std::string status = "QrvlProxyStatus\n";
            for (const char* bone : kBoneOrder) {
                const auto proxy = frame_.proxies.find(bone);
                // A bone without a proxy is reported as 0, which keeps the message at eight lines.
                const int32_t category = proxy != frame_.proxies.end() ? proxy->second->renderCategory.load() : 0;
                status += std::to_string(category) + "\n";
            }
            // Sent without retries, since the next pass repeats it; the device list and bed mode
            // are sent on change and so go reliably.
            outgoing.emplace_back(status, false);
        }
        if (frame_.estimator.bedMode != lastBedModeSent) {
            outgoing.emplace_back(frame_.estimator.bedMode ? "UsingBED" : "UsingFLOOR", true);
            lastBedModeSent = frame_.estimator.bedMode;
            frame_.estimator.resetReference = true;
        }
        if (frame_.settings.getBool("Send Debug Config Strings")) {
            outgoing.emplace_back(joinLines("ConfigsDebug\n", frame_.estimator.debugConfigLines()), false);
        }
    }
    for (const auto& [message, reliable] : outgoing) outbound_.sendToUi(message, reliable);
}

void PipeRequests::pipeCommunicationThread() {
    DriverLogger::log("[PipeCommunication] Starting...");
    // A false result means the provider is stopping, so the thread ends without a pass.
    if (!stopSignal_.waitWhileRunning(std::chrono::seconds(4), running_)) return;
    while (running_.load()) {
        pipeStatusPass();
        if (!stopSignal_.waitWhileRunning(std::chrono::milliseconds(500), running_)) return;
    }
}

}  // namespace quorvelin
