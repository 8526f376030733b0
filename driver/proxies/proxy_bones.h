// The eight proxy bones in their fixed order: each is a proxy tracker's name, the name of its string
// setting ("Off", "Estimated" or "Dynamic"), a record of the estimator's output set, and the role bins
// whose devices count as a real device for it. Free of the host, so it also builds and tests natively.
#pragma once

#include <array>
#include <string>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"

namespace quorvelin {

struct ProxyBone {
    const char* name;
    int outputJoint;  // solved order
    std::array<int32_t, 2> roleBins;
    int roleBinCount;
};

inline constexpr std::array<ProxyBone, 8> kProxyBones = {{
    {"Hips", JointHips, {RoleHips, RoleHips}, 1},
    {"Chest", JointChest, {RoleChest, RoleChest}, 1},
    {"Elbow Left", JointElbowL, {RoleLeftUpperArm, RoleLeftForearm}, 2},
    {"Elbow Right", JointElbowR, {RoleRightUpperArm, RoleRightForearm}, 2},
    {"Knee Left", JointKneeL, {RoleLeftThigh, RoleLeftShin}, 2},
    {"Knee Right", JointKneeR, {RoleRightThigh, RoleRightShin}, 2},
    {"Foot Left", JointFootL, {RoleLeftFoot, RoleLeftFoot}, 1},
    {"Foot Right", JointFootR, {RoleRightFoot, RoleRightFoot}, 1},
}};

inline bool boneIsOff(const std::string& boneSetting) { return boneSetting == "Off"; }

// True when every role bin of the bone is empty.
inline bool boneHasNoDevice(const ProxyBone& bone, const RoleBins& bins) {
    for (int i = 0; i < bone.roleBinCount; ++i) {
        if (!bins[static_cast<size_t>(bone.roleBins[static_cast<size_t>(i)])].empty()) return false;
    }
    return true;
}

// An "Off" bone reports disconnected; otherwise, with "Use Proxy Trackers" off, a bone reports
// disconnected exactly when a real device is bound to it (the real device is used in its place).
inline bool proxyReportsDisconnected(const std::string& boneSetting, bool useProxyTrackers, bool noDevice) {
    if (boneIsOff(boneSetting)) return true;
    return !(useProxyTrackers || noDevice);
}

}  // namespace quorvelin
