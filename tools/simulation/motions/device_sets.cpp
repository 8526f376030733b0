#include "tools/simulation/motions/device_sets.h"

#include "tools/simulation/motions/motion_math.h"

namespace quorvelin::motions {

namespace {

const std::array<DeviceSetInfo, 3> kDeviceSets{{
    {DeviceSet::HeadsetAndControllers, "headset", "headset and two controllers"},
    {DeviceSet::HipsAndFeet, "hips-feet", "headset, controllers, hips and foot trackers"},
    {DeviceSet::ElbowsAndKnees, "elbows-knees",
     "headset, controllers, hips and foot trackers, upper-arm and thigh trackers"},
}};

// The device pose that the offset (device to joint, in the device's frame) carries onto the joint.
Pose6 mountForOffset(const Pose6& offset) { return toPose6(toFrame(offset).inverse()); }

Pose6 pose(float px, float py, float pz, float rx, float ry, float rz) {
    return Pose6{Vec3{px, py, pz}, Vec3{rx, ry, rz}};
}

}  // namespace

const std::array<DeviceSetInfo, 3>& deviceSets() { return kDeviceSets; }

const DeviceSetInfo& deviceSetInfo(DeviceSet set) { return kDeviceSets[static_cast<size_t>(set)]; }

const DeviceSetInfo* findDeviceSet(std::string_view name) {
    for (const DeviceSetInfo& info : kDeviceSets) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

std::vector<SimulatedDevice> devicesOf(DeviceSet set, const SimulatedUser& user) {
    const BodyProportions& p = user.proportions;
    std::vector<SimulatedDevice> devices{
        {"QVSIM-HMD", 0, DeviceHeadset, RoleHead, Joint::Head, mountForOffset(user.headDeviceOffset)},
        {"QVSIM-CONTROLLER-L", 1, DeviceControllerLeft, RoleLeftHand, Joint::HandLeft,
         mountForOffset(user.leftHandDeviceOffset)},
        {"QVSIM-CONTROLLER-R", 2, DeviceControllerRight, RoleRightHand, Joint::HandRight,
         mountForOffset(user.rightHandDeviceOffset)},
    };
    if (set == DeviceSet::HeadsetAndControllers) return devices;

    // On the front of the belt, tilted with the belly and turned a little.
    devices.push_back({"QVSIM-TRACKER-HIPS", 3, DeviceOther, RoleHips, Joint::Hips, pose(11, 1, 2, 0, -10, 8)});
    // On the laces, pitched down with the top of the foot and turned a little outward.
    const float laces = p.footLength * 0.25f;
    const float top = p.ankleHeight + 2.5f;
    devices.push_back(
        {"QVSIM-TRACKER-FOOT-L", 4, DeviceOther, RoleLeftFoot, Joint::FootLeft, pose(laces, -1, top, 0, -25, -8)});
    devices.push_back(
        {"QVSIM-TRACKER-FOOT-R", 5, DeviceOther, RoleRightFoot, Joint::FootRight, pose(laces, 1, top, 0, -25, 8)});
    if (set == DeviceSet::HipsAndFeet) return devices;

    // Halfway up the upper arm on its outside, facing out; on the front of the thigh, a little outward.
    const float upperArm = p.upperArmLength * 0.5f;
    const float thigh = p.thighLength * 0.45f;
    devices.push_back({"QVSIM-TRACKER-UPPERARM-L", 6, DeviceOther, RoleLeftUpperArm, Joint::ElbowLeft,
                       pose(-1, -5, upperArm, -90, 0, 0)});
    devices.push_back({"QVSIM-TRACKER-UPPERARM-R", 7, DeviceOther, RoleRightUpperArm, Joint::ElbowRight,
                       pose(-1, 5, upperArm, 90, 0, 0)});
    devices.push_back(
        {"QVSIM-TRACKER-THIGH-L", 8, DeviceOther, RoleLeftThigh, Joint::KneeLeft, pose(6.5f, -2, thigh, 0, 5, -15)});
    devices.push_back(
        {"QVSIM-TRACKER-THIGH-R", 9, DeviceOther, RoleRightThigh, Joint::KneeRight, pose(6.5f, 2, thigh, 0, 5, 15)});
    return devices;
}

std::unordered_map<std::string, SavedBind> savedBindsOf(DeviceSet set, const SimulatedUser& user) {
    std::unordered_map<std::string, SavedBind> binds;
    for (const SimulatedDevice& d : devicesOf(set, user)) {
        if (d.deviceType != DeviceOther) continue;
        binds[d.serial] = SavedBind{d.role, toPose6(toFrame(d.mount).inverse())};
    }
    return binds;
}

}  // namespace quorvelin::motions
