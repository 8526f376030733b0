// The feet solver: each foot from its tracker, from the leg posture logic's estimate, or a mix of the
// two; the T-pose stance under the hips; the planted feet a tracker stands on; the ankle points.
#include "estimation/solvers/feet_solver.h"

#include "estimation/calibration/calibration.h"
#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// Solves each foot by choosing a configuration from its fused record, then writing the slot's
// current pose inside the callback given to solvePart. Tracker values and the leg posture's
// estimate in legs are mixed there, and a tracked position also moves the planted foot on the
// floor. The ankle point is derived afterwards from the working record. In a T-pose the stance
// comes from the hips' working record and hip points, so those must hold usable values first.
Pose6 onFloor(const Vec3& position, const Vec3& rotation) {
    return Pose6{Vec3{position.x, position.y, 0.0f}, rotation};
}

}  // namespace

std::string_view chooseFootConfig(const JointSet& joints, int side, std::string_view calibrationName) {
    // Role numbers start at 1 while the joint set is indexed from 0, hence the subtraction.
    return chooseConfiguration(joints[side == 0 ? RoleLeftFoot - 1 : RoleRightFoot - 1], calibrationName,
                               ConfigurationNames{kFoot6Dof, kFootFromPosition, kFootFromRotation, kFootEstimated});
}

void BodyEstimator::solveFoot(int side) {
    const bool left = side == 0;
    SolverSlot& slot = solverSlots[left ? SlotFootL : SlotFootR];
    const int joint = left ? JointFootL : JointFootR;
    const int32_t role = left ? RoleLeftFoot : RoleRightFoot;
    const DeviceRecord& device = fromDevices[static_cast<size_t>(role - 1)];
    Pose6& planted = left ? legs.plantedFootLeft : legs.plantedFootRight;
    Pose6& estimated = left ? legs.estimatedFootLeft : legs.estimatedFootRight;
    // Taken before solvePart, so it tells whether the foot was already solved earlier in the
    // frame.
    const bool wasSolved = slot.solvedThisFrame;
    solvePart(
        slot, joint, role, device, [this, side] { return chooseFootConfig(fromDevices, side, calibrationStateName()); },
        [&](SolverSlot& s) {
            DeviceRecord& cur = s.current;
            if (s.target() == kFoot6Dof) {
                cur = device;
                planted = onFloor(device.position, device.rotation);
            } else if (s.target() == kFootFromPosition) {
                cur = device;
                cur.rotation = estimated.rotation;
                // Only the position is planted; the planted rotation keeps its previous value,
                // since this tracker supplies none.
                planted.position = Vec3{device.position.x, device.position.y, 0.0f};
            } else if (s.target() == kFootFromRotation) {
                // Without a tracked position the planted foot stays where it was, here and in the
                // estimated branch.
                cur.position = estimated.position;
                cur.rotation = device.rotation;
            } else if (s.target() == kFootEstimated) {
                cur.position = estimated.position;
                cur.rotation = estimated.rotation;
            } else if (s.target() == kCalibratingTPose) {
                const Pose6 stance = tPoseStance(side);
                cur.position = stance.position;
                cur.rotation = stance.rotation;
                // The solved foot keeps the stance's height, while the planted and estimated feet
                // both restart at z = 0.
                planted = onFloor(stance.position, stance.rotation);
                estimated = planted;
            }
        });
    if (wasSolved) return;
    Pose6& ankle = left ? feet.anklePointLeft : feet.anklePointRight;
    ankle = transformPoint(Vec3{0.0f, 0.0f, proportions.ankleHeight}, working[static_cast<size_t>(joint)].pose());
}

Pose6 BodyEstimator::tPoseStance(int side) {
    const float w = side == 0 ? -1.0f : 1.0f;
    const DeviceRecord& hipsRecord = working[JointHips];
    const Vec3 hipsForward = rotatedAxisX(hipsRecord.rotation);
    const Vec3 yaw = lookRotationZUp(hipsForward);
    Pose6 stance;
    // Half the stance width to each side: a stanceAlignment of 30 puts the left foot at -15 and
    // the right at +15 along the sideways axis.
    stance.position = hipsRecord.position + rotatedAxisY(yaw) * (stanceAlignment * 0.5f) * w;
    stance.position.z -= proportions.legLength;
    stance.position -= hipsForward * proportions.eyeLevel * 0.015f;
    Vec3 turned = (side == 0 ? hips.hipPointLeft : hips.hipPointRight).rotation;
    // The sign mirrors the turn, so a positive rotationAlignment adds yaw on the right and
    // subtracts it on the left.
    turned.z += w * rotationAlignment;
    stance.rotation = lookRotationZUp(rotatedAxisX(turned));
    return stance;
}

void BodyEstimator::seedFeetUnderHips(const Vec3& hipsPoint, const Vec3& heading) {
    const Vec3 side = rotatedAxisY(heading) * (proportions.hipWidth * 0.5f);
    const Pose6 left = onFloor(hipsPoint - side, heading);
    const Pose6 right = onFloor(hipsPoint + side, heading);
    // The leg posture's working poses too: its easing keeps part of the last ones, which would otherwise
    // pull the feet toward the origin for the first frames.
    legs.plantedFootLeft = legs.estimatedFootLeft = legs.footPoseLeft = left;
    legs.plantedFootRight = legs.estimatedFootRight = legs.footPoseRight = right;
    // The hips estimate reads the feet from these working records, so they must agree with the
    // seeded poses.
    working[JointFootL].position = left.position;
    working[JointFootL].rotation = heading;
    working[JointFootR].position = right.position;
    working[JointFootR].rotation = heading;
}

void sanitize(FeetState& s) {
    sanitizePose6(s.anklePointLeft);
    sanitizePose6(s.anklePointRight);
}

}  // namespace quorvelin
