// What the setting "RECORDING" controls: the main loop's recorder and the three values that drive it,
// kept by the loop for the life of the provider. The frame samples the real devices under the frame lock; the
// finished recording is written afterwards, once the lock is released, since the recorder belongs to the
// loop's thread alone and a long recording takes a while to write.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "driver/recording/motion_recorder.h"
#include "estimation/body/device_record.h"

namespace quorvelin {

struct RecordingControl {
    MotionRecorder recorder;
    bool recordingActive = false;  // "RECORDING" as seen on the last enabled frame
    std::string recordingFileName;
    float recordingTime = 0.0f;  // s, the time stamp of the next frame's samples
    // The setting went off on the last frame: the recording waits to be finalized and written.
    bool writePending = false;

    // One enabled frame with "RECORDING" = rec: a rising edge starts a new recording (cleared, named,
    // clock 0); while on, one sample per device in list order, with the device's saved bind offset
    // applied unless the bind's role is a head or a hand; a falling edge marks the recording pending.
    void recordFrame(bool rec, const std::vector<DeviceRecord>& devices,
                     const std::unordered_map<std::string, SavedBind>& savedBinds, float steamVrFloorHeightCm,
                     float loopDtS);

    // The main loop stops: a recording still on ends as if "RECORDING" had gone off, so that it is written
    // rather than lost with SteamVR's shut-down.
    void endAtShutDown();

    // When a recording is pending: finalize it and write it to path, its folder made when missing. False
    // when nothing was pending or the write failed (the reason in the recorder's lastError and
    // lastErrorReason).
    bool writePendingRecording(const std::string& path);
};

}  // namespace quorvelin
