// The simulated user's devices: which are worn in each device set, where each sits on its joint, and
// what the driver keeps beside them so that the trackers are bound.
//
// The headset and the controllers sit where the estimator's built-in device offsets carry them onto the
// true head and hands. Trackers are strapped on with a mount (the tracker's pose in its joint's frame):
// the hips tracker on the front of the belt, the foot trackers on the laces, the elbow trackers on the
// outside of the upper arms (role "Upper Arm") and the knee trackers on the front of the thighs (role
// "Thigh"); each has a saved bind with its role and the inverse of its mount, as a bind made while the
// true body was known would hold it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "estimation/body/device_record.h"
#include "tools/simulation/motions/simulated_user.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::motions {

enum class DeviceSet : int {
    HeadsetAndControllers,  // "headset"
    HipsAndFeet,            // "hips-feet": plus hips and foot trackers
    ElbowsAndKnees,         // "elbows-knees": plus upper-arm and thigh trackers
};

struct DeviceSetInfo {
    DeviceSet set;
    const char* name;  // for command lines
    const char* description;
};

const std::array<DeviceSetInfo, 3>& deviceSets();
const DeviceSetInfo& deviceSetInfo(DeviceSet set);
// nullptr for a name that is not one of the sets.
const DeviceSetInfo* findDeviceSet(std::string_view name);

struct SimulatedDevice {
    std::string serial;
    int32_t index;       // host device index
    int32_t deviceType;  // DeviceType
    int32_t role;        // BodyRole the device stands for
    Joint joint;         // the true joint it is worn on
    Pose6 mount;         // the device's pose in the joint's frame
};

// In host index order: headset 0, controllers 1 and 2, then the set's trackers.
std::vector<SimulatedDevice> devicesOf(DeviceSet set, const SimulatedUser& user);

// By serial, as BodyEstimator::savedBinds holds them: the trackers' roles and offsets (the joint's pose in
// the tracker's frame). The headset and controllers need none: their type binds them.
std::unordered_map<std::string, SavedBind> savedBindsOf(DeviceSet set, const SimulatedUser& user);

}  // namespace quorvelin::motions
