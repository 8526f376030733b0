// What the elbow and knee solvers share: a limb with an upper and a lower tracker (upper arm and forearm,
// thigh and shin) between a root and an end that other solvers place (shoulder and hand, hip point and
// ankle point); the choice among its eight configurations, the seven that use trackers, the bone that the
// published rotation follows, and the tracking type and status the limb reports. The estimate without
// trackers is each limb's own (elbow_solver, knee_solver).
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The configuration names of one limb, in the order of the chooser's rules.
struct LimbConfigNames {
    std::string_view bothSixDof;     // midpoint of the two trackers
    std::string_view upperSixDof;    // the upper tracker as it is
    std::string_view lowerSixDof;    // the lower tracker as it is
    std::string_view lowerPosition;  // the lower tracker's position, turned toward root and end
    std::string_view upperPosition;
    std::string_view lowerRotation;  // IK with the lower tracker's y axis as the pole
    std::string_view upperRotation;
    std::string_view estimate;  // IK with an estimated pole
};

// The bone that "Elbow Rotation Represents" / "Knee Rotation Represents" names; Neither for any other text.
enum class LimbBone { Upper, Lower, Neither };

LimbBone limbBoneNamed(std::string_view setting, std::string_view upperName, std::string_view lowerName);

// A non-empty calibration name wins; otherwise each tracker counts by its type while its status is 0:
// both 6DOF, upper 6DOF, lower 6DOF, then position, then rotation (lower before upper), then the estimate.
std::string_view chooseLimbConfig(const DeviceRecord& upper, const DeviceRecord& lower,
                                  std::string_view calibrationName, const LimbConfigNames& names);

using LimbIk = Pose6 (*)(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength,
                         float lowerLength);

struct LimbInputs {
    Vec3 root;       // shoulder or hip point
    Vec3 end;        // hand or ankle point: the IK's target, and where the lower bone points
    Pose6 endJoint;  // the solved hand or foot, which bends the position configurations
    const DeviceRecord* upper = nullptr;
    const DeviceRecord* lower = nullptr;
    float upperLength = 0.0f;  // cm
    float lowerLength = 0.0f;  // cm
    LimbBone represents = LimbBone::Upper;
    LimbIk ik = nullptr;
};

// The rotation turned so that its z axis points from `from` to `to`, its y axis kept as near as that allows.
Vec3 boneToward(const Vec3& from, const Vec3& to, const Vec3& rotation);

// With the lower bone represented, the record's z axis points at the end (the forearm or shin fix).
void pointLowerBone(DeviceRecord& current, const LimbInputs& in);

// Computes `current` for the tracked configurations and returns true; false for the estimate and any
// other target, which the caller handles.
bool solveTrackedLimb(std::string_view target, const LimbConfigNames& names, const LimbInputs& in,
                      DeviceRecord& current);

// With both trackers present, the represented bone's tracker gives both values (Neither: they stay);
// otherwise the larger tracking type and the better (smaller) status of the two.
void reportLimbTracking(DeviceRecord& current, const DeviceRecord& upper, const DeviceRecord& lower,
                        LimbBone represents);

// The role of the represented bone; Neither leaves the record's role as it is.
void assignLimbRole(DeviceRecord& current, LimbBone represents, int32_t upperRole, int32_t lowerRole);

}  // namespace quorvelin
