// Texts and role bins of the body records. The pose operations that need the rotation math
// (applyOffset, applyOffsetParts, interpolateRecords, CustomPose::sanitize) live in device_record_math.cpp.
#include "estimation/body/device_record.h"

namespace quorvelin {

std::string bodyRoleName(int32_t role) {
    static const char* const kNames[kBodyRoleCount] = {
        "Unbound",    "Head",        "Chest",      "Hips",       "Left Upper Arm",  "Left Forearm",
        "Left Hand",  "Left Thigh",  "Left Shin",  "Left Foot",  "Right Upper Arm", "Right Forearm",
        "Right Hand", "Right Thigh", "Right Shin", "Right Foot",
    };
    if (role < 0 || role >= kBodyRoleCount) return "Unknown";
    return kNames[role];
}

std::string trackingTypeName(int32_t trackingType) {
    switch (trackingType) {
        case TrackingVirtual:
            return "Virtual";
        case TrackingRotationOnly:
            return "RotationOnly";
        case TrackingPositionOnly:
            return "PositionOnly";
        case Tracking6Dof:
            return "6DOF";
        default:
            return "Unknown";
    }
}

void addToRoleBin(RoleBins& bins, const DeviceRecord& record) {
    if (record.role < 0 || record.role >= kBodyRoleCount) return;
    bins[static_cast<size_t>(record.role)].push_back(record);
}

}  // namespace quorvelin
