// The value types every part of the body model exchanges: one tracked device or estimated joint
// (DeviceRecord), its classifications, the role bins and the small records that the driver loads from
// its save files. The two sets of fifteen joints are in joint_sets.h. Axes and units: see vec3.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "estimation/math/vec3.h"

namespace quorvelin {

// Body role of a record; 0 means bound to nothing.
enum BodyRole : int32_t {
    RoleUnbound = 0,
    RoleHead = 1,
    RoleChest = 2,
    RoleHips = 3,
    RoleLeftUpperArm = 4,
    RoleLeftForearm = 5,
    RoleLeftHand = 6,
    RoleLeftThigh = 7,
    RoleLeftShin = 8,
    RoleLeftFoot = 9,
    RoleRightUpperArm = 10,
    RoleRightForearm = 11,
    RoleRightHand = 12,
    RoleRightThigh = 13,
    RoleRightShin = 14,
    RoleRightFoot = 15,
};
constexpr int kBodyRoleCount = 16;

// Which parts of the pose a record supplies. 1 has no meaning of its own.
enum TrackingType : int32_t {
    TrackingVirtual = 0,
    TrackingRotationOnly = 2,
    TrackingPositionOnly = 3,
    Tracking6Dof = 4,
};

// Tracking status; lower is better. As the host side sets it: 0 tracking, 1 degraded, 2 at the tracking
// origin, 3 no data. Inside the estimator after the fallback decision: 0 none, 1 fallback by distance or
// tracking status, 2 complete loss, 3 lost.
enum TrackingStatus : int32_t {
    StatusTracked = 0,
    StatusDegraded = 1,
    StatusFallback = 2,
    StatusLost = 3,
};

// Kind of real device, set once when the device is found.
enum DeviceType : int32_t {
    DeviceOther = 0,
    DeviceHeadset = 1,
    DeviceControllerNoHint = 2,
    DeviceControllerLeft = 3,
    DeviceControllerRight = 4,
};

// A record's name: a std::string whose copy assignment leaves an empty string alone when the source is
// empty too. Most of a frame's record copies are between estimated joints, whose names are empty, and
// each would otherwise call into the string's assignment. DeviceRecord keeps its implicit copies, so
// every field it has, now or later, is copied by them.
class DeviceName : public std::string {
public:
    using std::string::string;
    using std::string::operator=;
    DeviceName() = default;
    DeviceName(const std::string& text) : std::string(text) {}
    DeviceName(std::string&& text) noexcept : std::string(std::move(text)) {}
    DeviceName(const DeviceName&) = default;
    DeviceName(DeviceName&&) noexcept = default;
    DeviceName& operator=(DeviceName&&) noexcept = default;
    DeviceName& operator=(const DeviceName& other) {
        if (!empty() || !other.empty()) std::string::operator=(other);
        return *this;
    }
};

struct DeviceRecord {
    DeviceName name;     // device serial; empty for an estimated joint
    int32_t index = -1;  // host device index, -1 when none
    int32_t role = RoleUnbound;
    bool lockRole = false;
    int32_t deviceType = DeviceOther;
    int32_t trackingType = TrackingVirtual;
    int32_t status = StatusTracked;
    bool hidden = false;  // at the tracking origin or status 2: no fusion weight
    int32_t priority = 0;
    float influenceWeight = 1.0f;
    Vec3 position;  // cm
    Vec3 rotation;  // Euler degrees
    Vec3 velocity;  // cm/s

    Pose6 pose() const { return Pose6{position, rotation}; }

    // The pose becomes composePose(offset, pose): the offset is given in the record's own frame.
    void applyOffset(const Pose6& offset);
    // Rotation replaced first, then the position moved by positionOffset in the new rotation's frame.
    void applyOffsetParts(const Vec3& positionOffset, const Vec3& newRotation);
};

// Role bins: sixteen vectors indexed by BodyRole.
using RoleBins = std::array<std::vector<DeviceRecord>, kBodyRoleCount>;

struct CustomPose {
    std::string name = "None";
    Pose6 hips;
    Pose6 left;
    Pose6 right;

    // Every NaN among the eighteen floats becomes 0.
    void sanitize();
};

struct SavedBind {
    int32_t role = RoleUnbound;
    Pose6 offset;  // the joint's pose in the device's own frame
};

struct DeviceSettings {
    int32_t role = RoleUnbound;
    bool lockRole = false;
    int32_t trackingType = 0;  // file code: 0 6DOF, 1 PositionOnly, 2 and 3 RotationOnly
    bool hidden = false;       // kept for the UI; the estimator does not use it
    int32_t priority = 0;
    float influenceWeight = 1.0f;
};

std::string bodyRoleName(int32_t role);
std::string trackingTypeName(int32_t trackingType);

// Appends a copy of the record to the bin of its role; a role outside 0..15 is dropped.
void addToRoleBin(RoleBins& bins, const DeviceRecord& record);

// Fields from a when t < 0.5, else from b; position, rotation and velocity blended by t.
DeviceRecord interpolateRecords(const DeviceRecord& a, const DeviceRecord& b, float t);

}  // namespace quorvelin
