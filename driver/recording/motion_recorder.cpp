#include "driver/recording/motion_recorder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "settings/file_access.h"

namespace quorvelin {

// The samples go to the file as they lie in memory, in one block: that is only the file's layout on a
// little-endian machine with IEEE floats and this exact field placement.
static_assert(std::numeric_limits<float>::is_iec559, "the file stores IEEE 754 floats");
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the recording file is little-endian; a big-endian build needs a byte-swapping writer"
#endif
static_assert(std::is_trivially_copyable<RecordingSample>::value && std::is_standard_layout<RecordingSample>::value,
              "RecordingSample is written byte for byte");
static_assert(sizeof(RecordingSample) == 52, "52 bytes per sample, no padding");
static_assert(offsetof(RecordingSample, time) == 4 && offsetof(RecordingSample, position) == 8 &&
                  offsetof(RecordingSample, rotation) == 20 && offsetof(RecordingSample, velocity) == 32 &&
                  offsetof(RecordingSample, status) == 44 && offsetof(RecordingSample, deviceType) == 48,
              "field order of the file");

namespace {
constexpr char kMagic[4] = {'M', 'R', 'E', 'C'};
constexpr uint32_t kVersion = 1;

// NaN times sort after every number, so that the order stays a strict weak ordering whatever the input.
bool earlierTime(const RecordingSample& a, const RecordingSample& b) {
    if (std::isnan(a.time)) return false;
    if (std::isnan(b.time)) return true;
    return a.time < b.time;
}
}  // namespace

RecordingSample::RecordingSample(int32_t index_, float time_, float px, float py, float pz, float rx, float ry,
                                 float rz, float vx, float vy, float vz, int32_t status_, int32_t deviceType_)
    : index(index_),
      time(time_),
      position{px, py, pz},
      rotation{rx, ry, rz},
      velocity{vx, vy, vz},
      status(status_),
      deviceType(deviceType_) {}

void MotionRecorder::append(const RecordingSample& sample) {
    samples.push_back(sample);
    finalized = false;
}

void MotionRecorder::clear() {
    samples.clear();
    samplesByIndex.clear();
    finalized = false;
    minTime = 0.0f;
    maxTime = 0.0f;
    lastError.clear();
    lastErrorReason.clear();
}

void MotionRecorder::finalize() {
    samplesByIndex.clear();
    samplesByIndex.reserve(32);
    for (const RecordingSample& sample : samples) samplesByIndex[sample.index].push_back(sample);
    for (auto& entry : samplesByIndex) std::sort(entry.second.begin(), entry.second.end(), earlierTime);

    if (samples.empty()) {
        minTime = 0.0f;
        maxTime = 0.0f;
    } else {
        // NaN times take no part in the span; a span without any number falls back as infinities do.
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (const RecordingSample& sample : samples) {
            if (sample.time < low) low = sample.time;
            if (sample.time > high) high = sample.time;
        }
        minTime = std::isfinite(low) ? low : 0.0f;
        maxTime = std::isfinite(high) ? high : minTime;
    }
    finalized = true;
    lastError.clear();
    lastErrorReason.clear();
}

bool MotionRecorder::writeToFile(const std::string& path) {
    lastError.clear();
    lastErrorReason.clear();
    const auto fail = [this](std::string error, bool withReason) {
        lastError = std::move(error);
        if (withReason) lastErrorReason = file_access::lastFailureReason();
        return false;
    };
    // The "Recordings" folder is made by its first recording: the user need not know of it.
    const std::string folder = file_access::parentFolder(path);
    if (!file_access::createDirectories(folder)) return fail("Failed to create the folder " + folder, true);
    file_access::OutputFile file;
    if (!file.open(path)) return fail("Failed to open file for writing: " + path, true);
    if (!file.write(kMagic, sizeof kMagic)) return fail("Failed to write magic.", true);
    if (!file.write(&kVersion, sizeof kVersion)) return fail("Failed to write version.", true);
    // More samples than a uint32 can count (some 200 GB of them) cannot be described by the header.
    if (samples.size() > std::numeric_limits<uint32_t>::max()) return fail("Failed to write sampleCount.", false);
    const uint32_t count = static_cast<uint32_t>(samples.size());
    if (!file.write(&count, sizeof count)) return fail("Failed to write sampleCount.", true);
    if (count != 0 && !file.write(samples.data(), samples.size() * sizeof(RecordingSample))) {
        return fail("Failed to write samples.", true);
    }
    return true;
}

std::string makeRecordingFileName(const std::tm& localTime) {
    char text[64];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%d_%H-%M-%S", &localTime);
    return "recording_" + std::string(text, length) + ".quorvrec";
}

std::string makeRecordingFileName() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return makeRecordingFileName(local);
}

}  // namespace quorvelin
