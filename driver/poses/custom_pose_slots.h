// The custom pose slots that the settings select: the five poses that the estimator's "Selected ... Pose"
// settings name go into slots 0 to 4. The names are read and the slots written under the frame lock; the
// pose files are read in between, so the main loop never waits for a disk. Used on the host's thread
// (Init) and the pipe server's ("S_UPD", "CPO_UPD").
#pragma once

#include <cstdint>

#include "driver/frame/frame_state.h"

namespace quorvelin {

class CustomPoseSlots {
public:
    explicit CustomPoseSlots(FrameState& frame);
    CustomPoseSlots(const CustomPoseSlots&) = delete;
    CustomPoseSlots& operator=(const CustomPoseSlots&) = delete;

    void loadSelectedCustomPoses();

private:
    FrameState& frame_;
    // Numbers the loads (under the frame lock): only the latest one started writes its slots.
    uint64_t customPoseLoads = 0;
};

}  // namespace quorvelin
