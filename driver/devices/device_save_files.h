// The two save files of per-device data: "dm_devices.json" (device settings by serial, written by the UI
// program) and "bind_offsets.json" (saved bind offsets by serial and the saved floor offset, written by
// the driver). File work happens under the files' own lock alone; the estimator is written under the
// frame lock afterwards, so the main loop never waits for a disk read.
//
// Used on the host's thread (Init), the pipe server's thread ("DMSettings_updated") and the main loop's
// (the bind-offset write inside the frame).
#pragma once

#include <mutex>
#include <string>
#include <unordered_map>

#include "driver/frame/frame_state.h"
#include "estimation/body/device_record.h"
#include "settings/save_file.h"

namespace quorvelin {

// One saved bind as "bind_offsets.json" holds it under the device's serial: "role", "posX" to "posZ",
// "rotX" to "rotZ".
SaveValue bindOffsetValue(const SavedBind& bind);

class DeviceSaveFiles {
public:
    // Both files in the saves folder (getSavesPath); nothing is read yet.
    explicit DeviceSaveFiles(FrameState& frame);
    DeviceSaveFiles(const DeviceSaveFiles&) = delete;
    DeviceSaveFiles& operator=(const DeviceSaveFiles&) = delete;

    // "dm_devices.json" into the estimator's device settings (replaced whole), then deviceSettingsReloaded.
    void loadDeviceSettings();
    // "bind_offsets.json" into the estimator's saved floor offset and saved binds (merged by serial).
    void loadBindOffsets();
    // On the main loop, inside the frame (the frame lock held): writes "bind_offsets.json" when the saved
    // binds or the floor offset changed and more than a second passed since the last write; loopDtS is the
    // frame's time.
    void saveBindOffsetsIfChanged(float loopDtS);
    // Init's answer to "Restore Binds on Start" off: both files then hold the JSON text null.
    void clearBoth();

    // Guarded by saveFilesMutex. A leaf lock: the frame lock may be held when it is taken, never the other
    // way round.
    SaveFile deviceSettingsFile;
    SaveFile bindOffsetsFile;
    std::mutex saveFilesMutex;

private:
    FrameState& frame_;
    // What saveBindOffsetsIfChanged compares with, for the life of the provider; the main loop's alone.
    std::unordered_map<std::string, SavedBind> bindsSnapshot;
    float floorSnapshot = -100000.0f;
    float saveTimer = 0.0f;  // s
};

}  // namespace quorvelin
