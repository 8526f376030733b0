/*
 * Fills the estimator's pose slots in three steps: copy the selected names under the frame lock,
 * load the files without it, then lock again and store the poses. A ticket drawn with the names
 * lets an overtaken load drop its result.
 */
#include "driver/poses/custom_pose_slots.h"

#include <array>
#include <mutex>

#include "driver/poses/custom_pose_file.h"

namespace quorvelin {
namespace {

struct PoseSelection {
    const char* setting;
    size_t slot;
};

// The slot numbers do not follow the list order: Lay Back comes third here but goes to slot 4.
constexpr std::array<PoseSelection, 5> kPoseSelections{{
    {"Selected Seat Pose", 0},
    {"Selected Sitting Pose", 1},
    {"Selected Lay Back Pose", 4},
    {"Selected Lay Front Pose", 2},
    {"Selected Lay Side Pose", 3},
}};

}  // namespace

CustomPoseSlots::CustomPoseSlots(FrameState& frame) : frame_(frame) {}

void CustomPoseSlots::loadSelectedCustomPoses() {
    std::array<std::string, kPoseSelections.size()> names;
    uint64_t ticket = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        for (size_t i = 0; i < kPoseSelections.size(); ++i) {
            const auto found = frame_.estimator.stringSettings.find(kPoseSelections[i].setting);
            // A missing setting leaves the name empty, which loads as a default pose and so
            // replaces the slot's old one.
            if (found != frame_.estimator.stringSettings.end()) names[i] = found->second;
        }
        ticket = ++customPoseLoads;
    }
    std::array<CustomPose, kPoseSelections.size()> poses;
    for (size_t i = 0; i < kPoseSelections.size(); ++i) poses[i] = loadCustomPose(names[i]);

    std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
    // A load that started later (a newer "S_UPD" on the pipe thread during Init's load) read newer names.
    if (ticket != customPoseLoads) return;
    for (size_t i = 0; i < kPoseSelections.size(); ++i)
        frame_.estimator.customPoses[kPoseSelections[i].slot] = poses[i];
}

}  // namespace quorvelin
