// Automatic calibration together with VRChat's own: the watcher on VRChat's log folder, whose lines
// (through the filter) put VRChat's calibration mode and its eye-to-neck measurement into the estimator,
// and the finish-calibration action that the estimator calls when an external calibration ends.
// Windows only.
//
// Threads: the log lines arrive on the watcher's file tailer thread, which takes the frame lock for the
// settings and the estimator; the finish action runs on the main loop's thread inside the frame; start
// and stop run on the host's thread (Init, Cleanup).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "driver/frame/frame_state.h"
#include "driver/pipes/outbound_messages.h"
#include "driver/vrchat/log_watcher.h"
#include "driver/vrchat/vrchat_links.h"

namespace quorvelin {

bool vrchatLineFilter(std::string_view line);

// The watcher of VRChat's log folder as Init creates it.
LogWatcherConfig vrchatLogWatcherConfig(const std::wstring& directory);

class AutoCalibration {
public:
    // outbound carries "FinishCalibration" to the bridge; playSoundCue plays the end-of-calibration cue.
    AutoCalibration(FrameState& frame, OutboundMessages& outbound, std::function<void(const char*)> playSoundCue);
    AutoCalibration(const AutoCalibration&) = delete;
    AutoCalibration& operator=(const AutoCalibration&) = delete;

    // Init's part: installs the finish-calibration action, writes VRChat's registry values when "Configure
    // VRChat for Auto Calibration" is on, and replaces any earlier watcher by a new, started one. False
    // (and a log line) when the watcher's thread could not start.
    bool startVrchatLinks();
    // Cleanup's part: stops (joins) the watcher and its tailer.
    void stop();
    // At unload without Cleanup, where joining deadlocks: a running watcher is let go with its threads.
    void releaseRunningWatcher();

    // The handler of each line that passed the filter, on the tailer thread; takes the frame lock.
    void onVrchatLogLine(std::string_view line);
    // On the main loop's thread, inside the frame (the frame lock held, never taken here): "/input/UseLeft"
    // 1, 150 ms, 0 to VRChat, then "FinishCalibration" to the bridge, reliable. True once that is queued.
    bool finishCalibrationAction();
    // "TestButton": the same press of "/input/UseLeft" alone.
    void pressUseLeft();

    VrchatLinks vrchatLinks;  // VRChat's log folder, OSC port and registry key; set before Init (tests)
    std::unique_ptr<LogWatcher> logWatcher;
    // Set when VRChat announces a full-body calibration; cleared by "Restore tracking" while an external
    // calibration runs. Touched only by the one tailer thread (and by tests).
    bool calibrationAnnounced = false;

private:
    FrameState& frame_;
    OutboundMessages& outbound_;
    std::function<void(const char*)> playSoundCue_;
};

}  // namespace quorvelin
