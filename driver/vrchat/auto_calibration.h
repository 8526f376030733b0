// Automatic calibration together with VRChat's own: the log watcher's filter and handler (VRChat's
// calibration mode and its eye-to-neck measurement into the estimator), and the finish-calibration
// action that the estimator calls when an external calibration ends. Windows only.
#pragma once

#include <string_view>

#include "driver/vrchat/log_watcher.h"

namespace quorvelin {

class DeviceProvider;

// Set when VRChat announces a full-body calibration; cleared by "Restore tracking" while an external
// calibration runs. Process-wide; touched only by the one tailer thread (and by tests).
extern bool calibrationAnnounced;

bool vrchatLineFilter(std::string_view line);
// Runs on the tailer thread; takes the provider's frame lock for the settings and the estimator.
void onVrchatLogLine(DeviceProvider& provider, std::string_view line);
void AutoCalibration(DeviceProvider& provider, std::string_view line);

// On the main loop's thread, inside the frame (the frame lock held, never taken here): "/input/UseLeft"
// 1, 150 ms, 0 to VRChat, then "FinishCalibration" to the bridge, reliable. True once that is queued.
bool finishCalibrationAction(DeviceProvider& provider);

// The watcher of VRChat's log folder as Init creates it.
LogWatcherConfig vrchatLogWatcherConfig(const std::wstring& directory);

// Init's part: installs the finish-calibration action, writes VRChat's registry values when "Configure
// VRChat for Auto Calibration" is on, and replaces any earlier watcher by a new, started one. False (and
// a log line) when the watcher's thread could not start.
bool startVrchatLinks(DeviceProvider& provider);

}  // namespace quorvelin
