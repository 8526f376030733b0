#include "driver/vrchat/auto_calibration.h"

#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/vrchat/osc_sender.h"
#include "driver/vrchat/vrchat_log_lines.h"
#include "driver/vrchat/vrchat_registry.h"
#include "settings/driver_log.h"

namespace quorvelin {

namespace {

bool contains(std::string_view line, std::string_view phrase) { return line.find(phrase) != std::string_view::npos; }

}  // namespace

bool vrchatLineFilter(std::string_view line) { return isCalibrationLogLine(line); }

LogWatcherConfig vrchatLogWatcherConfig(const std::wstring& directory) {
    LogWatcherConfig config;
    config.directory = directory;
    config.pattern = L"output_log_*.txt";
    config.dirPollMs = 1000;
    // The folder is looked at every 1000 ms and the followed file every 50 ms, while an unfinished
    // last line waits for 200 ms without new data.
    config.tailPollMs = 50;
    config.flushIdleMs = 200;
    // Lines already in a log when it is opened are skipped, so an old calibration is not replayed.
    config.startAtEnd = true;
    return config;
}

AutoCalibration::AutoCalibration(FrameState& frame, OutboundMessages& outbound,
                                 std::function<void(const char*)> playSoundCue)
    : frame_(frame), outbound_(outbound), playSoundCue_(std::move(playSoundCue)) {}

void AutoCalibration::onVrchatLogLine(std::string_view line) {
    std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
    BodyEstimator& estimator = frame_.estimator;
    if (frame_.settings.getInt("Calibration Mode") != 1 || frame_.disabledInUi.load()) {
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
        EyeToNeckMeasurement measured;
        std::vector<std::string> corrections;
        const bool usable = eyeToNeck.converted && measureEyeToNeck(eyeToNeck.scaled, measured, corrections);
        for (const std::string& correction : corrections) DriverLogger::log("[AutoCalibration] ", correction);
        if (usable) {
            estimator.eyeToNeck = measured.eyeToNeckCm;
            estimator.eyeToHipDepth = measured.eyeToHipDepthCm;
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

bool AutoCalibration::finishCalibrationAction() {
    if (playSoundCue_) playSoundCue_("End_Calibration");
    pressUseLeft();
    // The result speaks only for the bridge message; the cue and the press report nothing back.
    return outbound_.sendToBridge("FinishCalibration", true);
}

void AutoCalibration::pressUseLeft() { pressOscUseLeft(vrchatLinks.oscPort); }

bool AutoCalibration::startVrchatLinks() {
    // The setting is copied under the frame lock so that the registry work can run after the lock
    // is released.
    bool configureRegistry = false;
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        frame_.estimator.finishCalibrationAction = [this] { return finishCalibrationAction(); };
        configureRegistry = frame_.settings.getBool("Configure VRChat for Auto Calibration");
    }
    if (configureRegistry) configureVrchatRegistry(vrchatLinks.registryKey);

    // The earlier Init's watcher is stopped (joined) here, on the host's thread.
    if (logWatcher) logWatcher->stop();
    logWatcher = std::make_unique<LogWatcher>(
        vrchatLogWatcherConfig(vrchatLinks.logDirectory), [this](std::string_view line) { onVrchatLogLine(line); },
        vrchatLineFilter);
    // On failure the watcher stays in logWatcher with its running flag false again, so a later
    // stop returns at once.
    try {
        logWatcher->start();
    } catch (const std::system_error& e) {
        DriverLogger::log("Failed to start the log watcher thread: ", std::string(e.what()));
        return false;
    }
    return true;
}

void AutoCalibration::stop() {
    if (logWatcher) logWatcher->stop();
}

void AutoCalibration::releaseRunningWatcher() {
    // Destroying the watcher would run its stop and join, so release gives up ownership and leaves
    // the object alive for its threads. A stopped watcher stays owned.
    if (logWatcher && logWatcher->running.load()) (void)logWatcher.release();
}

}  // namespace quorvelin
