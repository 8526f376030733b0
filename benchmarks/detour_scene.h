// The role bins the detour benchmarks publish: ten devices (headset, both hands, hips, chest, feet,
// shins and one locked unbound tracker) at host indices 0 to 9.
#pragma once

#include <string>

#include "estimation/body/device_record.h"

namespace quorvelin::bench {

inline RoleBins tenDevices() {
    RoleBins bins;
    const int32_t roles[] = {RoleHead,     RoleLeftHand,  RoleRightHand, RoleHips,      RoleChest,
                             RoleLeftFoot, RoleRightFoot, RoleLeftShin,  RoleRightShin, RoleUnbound};
    for (int32_t i = 0; i < 10; ++i) {
        DeviceRecord r;
        r.name = "LHR-0000000" + std::to_string(i);
        r.index = i;
        r.role = roles[i];
        r.deviceType = i == 0 ? DeviceHeadset : DeviceOther;
        r.lockRole = i == 9;
        addToRoleBin(bins, r);
    }
    return bins;
}

}  // namespace quorvelin::bench
