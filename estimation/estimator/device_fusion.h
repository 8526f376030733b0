// Device fusion: the sixteen role bins of a frame become one fused record per joint (role order), with
// each device's weight on each joint eased so that devices hand over smoothly when they appear, fall
// back, lose priority or are rebound.
//
// The weights and the previous fused joints live for the life of the driver (FusionState is held by
// EstimatorPersistentState), so a new estimator after "RESET" goes on where the old one stopped.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"

namespace quorvelin {

struct JointWeight {
    float positionWeight = 0.0f;
    float rotationWeight = 0.0f;
};

// Host device index to the device's weight on each joint (indexed by BodyRole). A device's sixteen
// weights start at 0 when the device is first looked up; entries are never removed.
using DeviceWeights = std::unordered_map<int32_t, std::array<JointWeight, kBodyRoleCount>>;

// Devices read in place, in the order of the list.
using DeviceList = std::vector<const DeviceRecord*>;

struct FusionState {
    DeviceWeights weights;
    RoleJoints previous;  // the fused joints of the last frame
    // Reused each frame so that the frame does not allocate: the frame's devices sorted by host index
    // (pointing into its bins, so only valid during the call) and their weight rows.
    DeviceList devices;
    std::vector<std::array<JointWeight, kBodyRoleCount>*> rows;
};

// bins: the frame's role bins; dt: the frame's dt; rate: the estimator's fallbackBlendSpeed.
// Returns the fused joints (state.previous, until the next call).
const RoleJoints& estimateJointsFromDevices(const RoleBins& bins, float dt, float rate, FusionState& state);

// devices: every device of the frame, sorted by host index. A hidden device (at the tracking origin)
// loses all its weight at once instead of fading out, so it never pulls a joint to the origin.
void updateDeviceWeights(const std::vector<DeviceRecord>& devices, DeviceWeights& weights, float dt, float rate);

// joint: a BodyRole 1 to 15. The running weighted mean of the devices' poses; a joint whose devices
// carry no weight holds its previous pose and reports at least fallback status 1.
DeviceRecord estimateJoint(int32_t joint, const std::vector<DeviceRecord>& devices, const DeviceRecord& previous,
                           DeviceWeights& weights);

}  // namespace quorvelin
