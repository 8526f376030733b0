// Motion recordings: the sample of one real device at one moment, the recorder that collects them on the
// main loop's thread while "RECORDING" is on, and the "MREC" file it writes when the recording ends. The
// driver only writes these files; the tools that read them rely on the exact layout below.
//
// File layout, little-endian, floats IEEE 754 single precision, nothing between or after the parts:
//   0   4 bytes   "MREC"
//   4   uint32    version, 1
//   8   uint32    sample count N
//   12  52 x N    the samples in append order, each laid out as RecordingSample (index, time, position,
//                 rotation, velocity, status, device type; 4 bytes per field)
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <unordered_map>
#include <vector>

#include "estimation/math/vec3.h"

namespace quorvelin {

// Stored byte for byte in the file: the layout is checked at compile time in motion_recorder.cpp.
struct RecordingSample {
    int32_t index = -1;  // the device's host index
    float time = 0.0f;   // s since the recording started
    Vec3 position;       // cm; z above the SteamVR floor
    Vec3 rotation;       // Euler degrees
    Vec3 velocity;       // cm/s
    int32_t status = 0;  // TrackingStatus
    int32_t deviceType = 0;

    RecordingSample() = default;
    RecordingSample(int32_t index, float time, float px, float py, float pz, float rx, float ry, float rz, float vx,
                    float vy, float vz, int32_t status, int32_t deviceType);
};

class MotionRecorder {
public:
    // Every sample in the order appended.
    std::vector<RecordingSample> samples;
    // Built by finalize: each device index's samples, sorted by time.
    std::unordered_map<int32_t, std::vector<RecordingSample>> samplesByIndex;
    bool finalized = false;
    float minTime = 0.0f;  // s
    float maxTime = 0.0f;  // s
    // The last failure of writeToFile; empty after a success, finalize and clear.
    std::string lastError;
    // The system's reason for it ("Access is denied, error 5"), empty when there was none.
    std::string lastErrorReason;

    MotionRecorder() = default;

    void append(const RecordingSample& sample);
    void clear();
    void finalize();
    // Writes the file at path (UTF-8), created or truncated, creating its folder when it is missing.
    // False with lastError (and lastErrorReason) set when a step fails; a file cut short by a failed step
    // keeps what was written.
    bool writeToFile(const std::string& path);
};

// "recording_" + the local time as "%Y-%m-%d_%H-%M-%S" + ".quorvrec", to the whole second.
std::string makeRecordingFileName();
// The same name for a given local time.
std::string makeRecordingFileName(const std::tm& localTime);

}  // namespace quorvelin
