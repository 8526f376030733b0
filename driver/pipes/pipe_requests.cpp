// The message vocabulary of the pipes: the requests that arrive on the inbound pipe and the status
// messages the PipeCommunication thread sends to the UI program twice a second.
//
// Both run beside the main loop. Each request and each status pass reads and writes the estimator under
// the frame lock, so it takes effect as a whole between two frames; messages are only built under the
// lock and sent after it is released (the lock is never held across a pipe operation).
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/devices/device_manager.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_text.h"
#include "driver/proxies/tracker_device.h"
#include "driver/vrchat/osc_sender.h"
#include "settings/driver_log.h"
#include "settings/setting_targets.h"

namespace quorvelin {

namespace {

constexpr const char* kBoneOrder[8] = {"Hips",      "Chest",      "Elbow Left", "Elbow Right",
                                       "Knee Left", "Knee Right", "Foot Left",  "Foot Right"};

constexpr float kNoControllerHeight = 100000.0f;  // cm

bool startsWith(const std::string& text, const char* keyword) {
    return text.compare(0, std::strlen(keyword), keyword) == 0;
}

std::string joinLines(const char* first, const std::vector<std::string>& lines) {
    std::string text = first;
    for (const std::string& line : lines) {
        text += line;
        text += '\n';
    }
    return text;
}

}  // namespace

void DeviceProvider::sendToUi(const std::string& text, bool reliable) {
    if (uiClient) uiClient->send(text, reliable);
}

// The lowest tracked hand controller, for "Calibrate Floor" and "Calibrate Bed": its height in cm and
// the two result codes (left, right; 3 for a record without a host index).
DeviceProvider::ControllerFloor DeviceProvider::lowestHandController(bool logMissingIndex) {
    ControllerFloor result;
    std::vector<int32_t> indices;
    size_t inputCount = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        inputCount = estimator.inputDevices.size();
        result.steamVrFloorHeight = estimator.steamVrFloorHeight;
        for (int side = 0; side < 2; ++side) {
            for (const DeviceRecord& record : estimator.roleBins[side == 0 ? RoleLeftHand : RoleRightHand]) {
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
    for (int32_t index : indices) {
        const vr::DriverPose_t raw = readRawDevicePose(static_cast<uint32_t>(index));
        const float height = static_cast<float>(raw.vecPosition[1]) * 100.0f;
        if (height < result.lowest) result.lowest = height;
    }
    return result;
}

void DeviceProvider::handlePipeRequest(const std::string& text) {
    DriverLogger::log("[DeviceProvider PipeServer] Received: ", text);

    if (text == "InitRequest") {
        bool bed = false;
        {
            std::lock_guard<std::recursive_mutex> lock(frameMutex);
            estimator.devicesChanged = true;
            bed = estimator.bedMode;
        }
        sendToUi(bed ? "UsingBED" : "UsingFLOOR", false);
    }
    if (text == "RESET") {
        // The new estimator keeps the process's persistent state and the installed finish-calibration
        // action. It also gets the registry's settings and the SteamVR floor height at once: left at zero
        // until the next "S_UPD" they would give negative bone lengths and divisions by zero.
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        BodyEstimator fresh(estimator.persistentState());
        fresh.finishCalibrationAction = estimator.finishCalibrationAction;
        fresh.steamVrFloorHeight = estimator.steamVrFloorHeight;
        copySettingsToTargets(settings, fresh.floatTargets, fresh.intTargets, fresh.boolSettings, fresh.stringSettings);
        estimator = std::move(fresh);
    }
    if (text == "S_UPD") {
        {
            std::lock_guard<std::recursive_mutex> lock(frameMutex);
            settings.load();
        }
        applySettingsToEstimator();
        loadSelectedCustomPoses();
    }
    if (text == "DMSettings_updated") loadDeviceSettings();
    if (startsWith(text, "SB_dlt|")) {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        estimator.savedBinds.erase(text.substr(std::strlen("SB_dlt|")));
    }
    if (text == "CPO_UPD") {
        bool useCustomPoses = false;
        {
            std::lock_guard<std::recursive_mutex> lock(frameMutex);
            const auto found = estimator.boolSettings.find("Use Custom Poses");
            useCustomPoses = found != estimator.boolSettings.end() && found->second;
        }
        if (useCustomPoses) loadSelectedCustomPoses();
    }
    if (startsWith(text, "AutoCalibrationBridge")) {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        if (settings.getInt("Calibration Mode") == 1) {
            estimator.externalCalibration = true;
            estimator.finishResult = false;
            estimator.externalCalibrationTimer = 0.0f;
            const std::vector<std::string> lines = splitPipeLines(text);
            if (lines.size() > 2) estimator.eyeToHipDepth = parseScaledFloatOr(lines[2], 100.0f, 0.0f);
            if (lines.size() > 3) estimator.feetSeparation = parseScaledFloatOr(lines[3], 100.0f, 0.0f);
            if (lines.size() > 4) estimator.footSplayAngle = parseFloatOr(lines[4], 0.0f);
        } else {
            estimator.externalCalibration = false;
        }
    }
    if (text == "requesting_guessed_height") {
        float guessed = 0.0f;
        {
            std::lock_guard<std::recursive_mutex> lock(frameMutex);
            guessed = estimator.guessedEyeHeight;
        }
        sendToUi("Set User Height\n" + formatPipeFloat(guessed / 0.935f), false);
    }
    if (text == "Calibrate Floor") {
        const ControllerFloor floor = lowestHandController(true);
        if (floor.lowest == kNoControllerHeight) {
            DriverLogger::log("Failed to set floor at controller. CODE: ", floor.leftCode, floor.rightCode);
        } else {
            sendToUi("FloorHeight\n" + formatPipeFloat(floor.lowest - floor.steamVrFloorHeight - 3.0f), false);
        }
    }
    if (text == "Calibrate Bed") {
        const ControllerFloor floor = lowestHandController(false);
        if (floor.lowest == kNoControllerHeight) {
            DriverLogger::log("Failed to set bed at controller. CODE: ", floor.leftCode, floor.rightCode);
        } else {
            sendToUi("BedHeight\n" + formatPipeFloat(floor.lowest - floor.steamVrFloorHeight - 11.0f), false);
        }
    }
    if (text == "setBED") {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        estimator.bedMode = true;
        lastBedModeSent = true;
    }
    if (text == "setFLOOR") {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        estimator.bedMode = false;
        lastBedModeSent = false;
    }
    if (text == "TestButton") {
        pressOscUseLeft(vrchatLinks.oscPort);
    }
}

void DeviceProvider::pipeStatusPass() {
    std::vector<std::pair<std::string, bool>> outgoing;  // text, reliable
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        if (estimator.devicesChangedPending && !estimator.inputDevices.empty()) {
            outgoing.emplace_back(joinLines("DM_Refresh\n", estimator.deviceListLines()), true);
            estimator.devicesChanged = false;
            estimator.devicesChangedPending = false;
        }
        if (proxiesCreated) {
            std::string status = "QrvlProxyStatus\n";
            for (const char* bone : kBoneOrder) {
                const auto proxy = proxies.find(bone);
                const int32_t category = proxy != proxies.end() ? proxy->second->renderCategory.load() : 0;
                status += std::to_string(category) + "\n";
            }
            outgoing.emplace_back(status, false);
        }
        if (estimator.bedMode != lastBedModeSent) {
            outgoing.emplace_back(estimator.bedMode ? "UsingBED" : "UsingFLOOR", true);
            lastBedModeSent = estimator.bedMode;
            estimator.resetReference = true;
        }
        if (settings.getBool("Send Debug Config Strings")) {
            outgoing.emplace_back(joinLines("ConfigsDebug\n", estimator.debugConfigLines()), false);
        }
    }
    for (const auto& [message, reliable] : outgoing) sendToUi(message, reliable);
}

void DeviceProvider::pipeCommunicationThread() {
    DriverLogger::log("[PipeCommunication] Starting...");
    if (!stopSignal.waitWhileRunning(std::chrono::seconds(4), running)) return;
    while (running.load()) {
        pipeStatusPass();
        if (!stopSignal.waitWhileRunning(std::chrono::milliseconds(500), running)) return;
    }
}

}  // namespace quorvelin
