// The custom pose slots that the settings select. The names are read and the slots written under the
// frame lock; the pose files are read in between, so the main loop never waits for a disk.
#include <array>
#include <mutex>

#include "driver/device_provider.h"
#include "driver/poses/custom_pose_file.h"

namespace quorvelin {
namespace {

struct PoseSelection {
    const char* setting;
    size_t slot;
};

constexpr std::array<PoseSelection, 5> kPoseSelections{{
    {"Selected Seat Pose", 0},
    {"Selected Sitting Pose", 1},
    {"Selected Lay Back Pose", 4},
    {"Selected Lay Front Pose", 2},
    {"Selected Lay Side Pose", 3},
}};

}  // namespace

void DeviceProvider::loadSelectedCustomPoses() {
    std::array<std::string, kPoseSelections.size()> names;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frameMutex);
        for (size_t i = 0; i < kPoseSelections.size(); ++i) {
            const auto found = estimator.stringSettings.find(kPoseSelections[i].setting);
            if (found != estimator.stringSettings.end()) names[i] = found->second;
        }
        ticket = ++customPoseLoads;
    }
    std::array<CustomPose, kPoseSelections.size()> poses;
    for (size_t i = 0; i < kPoseSelections.size(); ++i) poses[i] = loadCustomPose(names[i]);

    std::lock_guard<std::recursive_mutex> lock(frameMutex);
    // A load that started later (a newer "S_UPD" on the pipe thread during Init's load) read newer names.
    if (ticket != customPoseLoads) return;
    for (size_t i = 0; i < kPoseSelections.size(); ++i) estimator.customPoses[kPoseSelections[i].slot] = poses[i];
}

}  // namespace quorvelin
