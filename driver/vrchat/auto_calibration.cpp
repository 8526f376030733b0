#include "driver/vrchat/auto_calibration.h"

#include <memory>
#include <mutex>
#include <system_error>

#include "driver/device_provider.h"
#include "driver/pipes/pipe_client.h"
#include "driver/sound/sound_cues.h"
#include "driver/vrchat/osc_sender.h"
#include "driver/vrchat/vrchat_log_lines.h"
#include "driver/vrchat/vrchat_registry.h"
#include "settings/driver_log.h"

namespace quorvelin {

bool calibrationAnnounced = false;

namespace {

bool contains(std::string_view line, std::string_view phrase) { return line.find(phrase) != std::string_view::npos; }

}  // namespace

bool vrchatLineFilter(std::string_view line) { return isCalibrationLogLine(line); }

void onVrchatLogLine(DeviceProvider& provider, std::string_view line) { AutoCalibration(provider, line); }

void AutoCalibration(DeviceProvider& provider, std::string_view line) {
    std::lock_guard<std::recursive_mutex> lock(provider.frameMutex);
    BodyEstimator& estimator = provider.estimator;
    if (provider.settings.getInt("Calibration Mode") != 1 || provider.disabledInUi.load()) {
        estimator.externalCalibration = false;
        return;
    }
    if (contains(line, "Calibrate FBT and reload avatar")) calibrationAnnounced = true;
    if (contains(line, "Preparing for calibration")) {
        estimator.externalCalibration = true;
        estimator.finishResult = false;
        estimator.externalCalibrationTimer = 0.0f;
        DriverLogger::log("[AutoCalibration] VRChat entered calibration mode...");
        return;
    }
    // The patterns run only on lines that are wanted, and under the frame lock: their scanners take time
    // linear in the line, which the tailer caps.
    const bool measuring = calibrationAnnounced || estimator.externalCalibration;
    if (measuring && matchesPlayerHeight(line)) return;
    const EyeToNeckMatch eyeToNeck = measuring ? matchEyeToNeck(line) : EyeToNeckMatch{};
    if (eyeToNeck.matched) {
        if (eyeToNeck.converted) {
            const auto& [a, b, c] = eyeToNeck.scaled;
            estimator.eyeToNeck = {c * 100.0f, a * 100.0f, b * 100.0f};
            const float depth = -c * 100.0f;
            estimator.eyeToHipDepth = static_cast<float>(static_cast<double>(depth) * 0.9);
            DriverLogger::log("[AutoCalibration] EyeToHipDepth: ", estimator.eyeToHipDepth);
        }
        return;
    }
    if (contains(line, "Restore tracking") && estimator.externalCalibration) {
        estimator.externalCalibration = false;
        DriverLogger::log("[AutoCalibration] VRChat left calibration mode.");
        calibrationAnnounced = false;
    }
}

bool finishCalibrationAction(DeviceProvider& provider) {
    playSoundCue("End_Calibration");
    pressOscUseLeft(provider.vrchatLinks.oscPort);
    if (!provider.bridgeClient) return false;
    return provider.bridgeClient->send("FinishCalibration", true);
}

LogWatcherConfig vrchatLogWatcherConfig(const std::wstring& directory) {
    LogWatcherConfig config;
    config.directory = directory;
    config.pattern = L"output_log_*.txt";
    config.dirPollMs = 1000;
    config.tailPollMs = 50;
    config.flushIdleMs = 200;
    config.startAtEnd = true;
    return config;
}

bool startVrchatLinks(DeviceProvider& provider) {
    bool configureRegistry = false;
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frameMutex);
        provider.estimator.finishCalibrationAction = [&provider] { return finishCalibrationAction(provider); };
        configureRegistry = provider.settings.getBool("Configure VRChat for Auto Calibration");
    }
    if (configureRegistry) configureVrchatRegistry(provider.vrchatLinks.registryKey);

    // The earlier Init's watcher is stopped (joined) here, on the host's thread.
    if (provider.logWatcher) provider.logWatcher->stop();
    provider.logWatcher = std::make_unique<LogWatcher>(
        vrchatLogWatcherConfig(provider.vrchatLinks.logDirectory),
        [&provider](std::string_view line) { onVrchatLogLine(provider, line); }, vrchatLineFilter);
    try {
        provider.logWatcher->start();
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start the log watcher thread: ", std::string(e.what()));
        return false;
    }
    return true;
}

}  // namespace quorvelin
