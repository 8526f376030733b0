#include "driver/recording/recording_control.h"

namespace quorvelin {

namespace {
// The head and the hands are where the user sees their devices: recorded as the devices are.
bool recordsWithoutOffset(int32_t role) { return role == RoleHead || role == RoleLeftHand || role == RoleRightHand; }
}  // namespace

void RecordingControl::recordFrame(bool rec, const std::vector<DeviceRecord>& devices,
                                   const std::unordered_map<std::string, SavedBind>& savedBinds,
                                   float steamVrFloorHeightCm, float loopDtS) {
    if (rec && !recordingActive) {
        recordingTime = 0.0f;
        recorder.clear();
        recordingFileName = makeRecordingFileName();
        // A recording still pending is dropped here, as clear has just emptied the samples it
        // would have written.
        writePending = false;
    }
    if (rec) {
        for (const DeviceRecord& device : devices) {
            DeviceRecord copy = device;
            const auto bind = savedBinds.find(copy.name);
            if (bind != savedBinds.end() && !recordsWithoutOffset(bind->second.role)) {
                copy.applyOffset(bind->second.offset);
            }
            recorder.append(RecordingSample(copy.index, recordingTime, copy.position.x, copy.position.y,
                                            copy.position.z - steamVrFloorHeightCm, copy.rotation.x, copy.rotation.y,
                                            copy.rotation.z, copy.velocity.x, copy.velocity.y, copy.velocity.z,
                                            copy.status, copy.deviceType));
        }
        // Advanced after the samples, so all devices of a frame share one time stamp and the first
        // frame gets 0: with steps of 0.01 s the stamps run 0, 0.01, 0.02.
        recordingTime += loopDtS;
    }
    if (!rec && recordingActive) writePending = true;
    recordingActive = rec;
}

void RecordingControl::endAtShutDown() {
    if (recordingActive) writePending = true;
    recordingActive = false;
}

bool RecordingControl::writePendingRecording(const std::string& path) {
    if (!writePending) return false;
    // Cleared first: a write that throws is not tried again on every frame.
    writePending = false;
    recorder.finalize();
    return recorder.writeToFile(path);
}

}  // namespace quorvelin
