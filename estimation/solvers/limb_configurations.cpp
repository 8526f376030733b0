// The limb configurations that use trackers, shared by the elbows and the knees.
#include "estimation/solvers/limb_configurations.h"

#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// A tracker that isn't currently tracked becomes virtual here and so matches no rule of
// chooseLimbConfig; the limb then falls back to the other tracker or to the estimate.
int32_t trackedType(const DeviceRecord& r) { return r.status == StatusTracked ? r.trackingType : TrackingVirtual; }

// A tracker's position turned so that its z axis runs up the upper bone and its x axis toward the end
// joint's forward axis as the limb straightens (toward the end itself while it is bent).
Vec3 rotationFromPosition(const Vec3& position, const LimbInputs& in) {
    // Despite its name this is 1 for a straight limb and 0 from a right angle on; a limb turned 60
    // degrees away from straight gives 0.5.
    const float bend =
        clampf(dot(directionTo(position, in.endJoint.position), directionTo(in.root, position)), 0.0f, 1.0f);
    // On a straight limb the offset from the end joint runs along the look direction and cannot
    // fix the roll, so the end joint's x axis takes over.
    const Vec3 up = lerpVec3(position - in.endJoint.position, rotatedAxisX(in.endJoint.rotation), bend);
    return lookRotation(in.root - position, up);
}

}  // namespace

LimbBone limbBoneNamed(std::string_view setting, std::string_view upperName, std::string_view lowerName) {
    if (setting == upperName) return LimbBone::Upper;
    if (setting == lowerName) return LimbBone::Lower;
    return LimbBone::Neither;
}

std::string_view chooseLimbConfig(const DeviceRecord& upper, const DeviceRecord& lower,
                                  std::string_view calibrationName, const LimbConfigNames& names) {
    if (!calibrationName.empty()) return calibrationName;
    const int32_t u = trackedType(upper);
    const int32_t l = trackedType(lower);
    if (u == Tracking6Dof && l == Tracking6Dof) return names.bothSixDof;
    if (u == Tracking6Dof) return names.upperSixDof;
    if (l == Tracking6Dof) return names.lowerSixDof;
    // Reached only when neither tracker is 6DOF. Position on either bone beats rotation: an upper
    // position with a lower rotation gives upperPosition, and the lower rotation goes unused.
    if (l == TrackingPositionOnly) return names.lowerPosition;
    if (u == TrackingPositionOnly) return names.upperPosition;
    if (l == TrackingRotationOnly) return names.lowerRotation;
    if (u == TrackingRotationOnly) return names.upperRotation;
    return names.estimate;
}

Vec3 boneToward(const Vec3& from, const Vec3& to, const Vec3& rotation) {
    return lookRotationYawMinus90(to - from, rotatedAxisY(rotation));
}

void pointLowerBone(DeviceRecord& current, const LimbInputs& in) {
    // Reads the record's position and rotation, so both must be set before this runs.
    if (in.represents == LimbBone::Lower) current.rotation = boneToward(current.position, in.end, current.rotation);
}

bool solveTrackedLimb(std::string_view target, const LimbConfigNames& names, const LimbInputs& in,
                      DeviceRecord& current) {
    if (target == names.bothSixDof) {
        current.position = midpoint(in.upper->position, in.lower->position);
        // With Neither, the rotation already in the record stays.
        if (in.represents == LimbBone::Upper) current.rotation = in.upper->rotation;
        if (in.represents == LimbBone::Lower) current.rotation = in.lower->rotation;
        return true;
    }
    if (target == names.lowerSixDof) {
        // Copies the whole record, role and tracking values included, unlike the position and
        // rotation branches, which set only the pose.
        current = *in.lower;
        if (in.represents == LimbBone::Upper)
            current.rotation = boneToward(current.position, in.root, current.rotation);
        return true;
    }
    if (target == names.upperSixDof) {
        current = *in.upper;
    } else if (target == names.lowerPosition || target == names.upperPosition) {
        current.position = (target == names.lowerPosition ? in.lower : in.upper)->position;
        current.rotation = rotationFromPosition(current.position, in);
    } else if (target == names.lowerRotation || target == names.upperRotation) {
        const DeviceRecord& tracker = *(target == names.lowerRotation ? in.lower : in.upper);
        // Only the tracker's rotation is read, as the pole; the position comes from the two bone
        // lengths. in.ik must be set by the caller.
        const Pose6 pose = in.ik(in.root, in.end, tracker.rotation, in.upperLength, in.lowerLength);
        current.position = pose.position;
        current.rotation = pose.rotation;
    } else {
        // The record is still untouched here, so the caller's estimate starts from what it held
        // before.
        return false;
    }
    pointLowerBone(current, in);
    return true;
}

void reportLimbTracking(DeviceRecord& current, const DeviceRecord& upper, const DeviceRecord& lower,
                        LimbBone represents) {
    // Presence goes by type alone, so a tracker that has lost its status still counts and passes
    // that status on when its bone is represented.
    if (upper.trackingType != TrackingVirtual && lower.trackingType != TrackingVirtual) {
        if (represents == LimbBone::Neither) return;
        const DeviceRecord& source = represents == LimbBone::Upper ? upper : lower;
        current.trackingType = source.trackingType;
        current.status = source.status;
        return;
    }
    // Type and status are picked separately and may come from different trackers; both picks rely
    // on the numeric order of the constants.
    current.trackingType = upper.trackingType > lower.trackingType ? upper.trackingType : lower.trackingType;
    current.status = upper.status < lower.status ? upper.status : lower.status;
}

void assignLimbRole(DeviceRecord& current, LimbBone represents, int32_t upperRole, int32_t lowerRole) {
    // Replaces a role that came with a copied tracker record, such as the lower one's when the
    // upper bone is represented.
    if (represents == LimbBone::Upper) current.role = upperRole;
    if (represents == LimbBone::Lower) current.role = lowerRole;
}

}  // namespace quorvelin
