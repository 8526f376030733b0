// The feet solver: each foot from its tracker, from the leg posture logic's estimate, or a mix of the
// two; the T-pose stance under the hips; the planted feet a tracker stands on; the ankle points.
#include "estimation/solvers/feet_solver.h"

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// Only the height is dropped; any tilt in the rotation stays.
Pose6 onFloor(const Vec3& position, const Vec3& rotation) {
    return Pose6{Vec3{position.x, position.y, 0.0f}, rotation};
}

}  // namespace

std::string_view chooseFootConfig(const RoleJoints& fused, Side side, std::string_view calibrationName) {
    return chooseConfiguration(fused[footRole(side)], calibrationName,
                               ConfigurationNames{kFoot6Dof, kFootFromPosition, kFootFromRotation, kFootEstimated});
}

void FeetSolver::solve(const SolverFrame& frame, const FootInputs& in, Side side, SolverSlot& slot,
                       SolvedJoints& working, LegFoot legFoot) {
    const SolvedJoint joint = footJoint(side);
    const DeviceRecord& device = frame.fused[footRole(side)];
    Pose6& planted = legFoot.planted;
    Pose6& estimated = legFoot.estimated;
    // Read before solvePart, so that the check at the end tells whether the foot was already
    // solved when this call began.
    const bool wasSolved = slot.solvedThisFrame;
    solvePart(
        frame, slot, working[joint], footRole(side), device,
        [&] { return chooseFootConfig(frame.fused, side, frame.calibrationState); },
        [&](SolverSlot& s) {
            DeviceRecord& cur = s.current;
            if (s.target() == kFoot6Dof) {
                cur = device;
                planted = onFloor(device.position, device.rotation);
            } else if (s.target() == kFootFromPosition) {
                cur = device;
                // Must follow the whole-record copy, which would otherwise overwrite the estimated
                // rotation. The planted foot takes only the tracker's floor position and keeps its
                // own rotation.
                cur.rotation = estimated.rotation;
                planted.position = Vec3{device.position.x, device.position.y, 0.0f};
            } else if (s.target() == kFootFromRotation) {
                // Without a tracked position there is nothing to plant the foot on, so planted
                // stays as the leg posture left it.
                cur.position = estimated.position;
                cur.rotation = device.rotation;
            } else if (s.target() == kFootEstimated) {
                cur.position = estimated.position;
                cur.rotation = estimated.rotation;
            } else if (s.target() == kCalibratingTPose) {
                // The shown foot keeps the stance's height, while planted and estimated both get
                // its floor projection, so the leg posture's feet agree with the calibrated
                // stance.
                const Pose6 stance = tPoseStance(frame, in, side, working);
                cur.position = stance.position;
                cur.rotation = stance.rotation;
                planted = onFloor(stance.position, stance.rotation);
                estimated = planted;
            }
        });
    if (wasSolved) return;
    // Needs the pose solvePart has just written to working. The offset follows the foot's own z
    // axis, so a tilted foot carries its ankle point sideways as well as up.
    state.anklePoints[side] = transformPoint(Vec3{0.0f, 0.0f, frame.body.ankleHeight}, working[joint].pose());
}

Pose6 FeetSolver::tPoseStance(const SolverFrame& frame, const FootInputs& in, Side side, const SolvedJoints& working) {
    const float w = sideSign(side);
    const DeviceRecord& hipsRecord = working[JointHips];
    const Vec3 hipsForward = rotatedAxisX(hipsRecord.rotation);
    const Vec3 yaw = lookRotationZUp(hipsForward);
    Pose6 stance;
    // Each side takes half the alignment with opposite signs: 20 cm puts each foot 10 cm from the
    // hips' centre line.
    stance.position = hipsRecord.position + rotatedAxisY(yaw) * (in.stanceAlignment * 0.5f) * w;
    // The height follows the hips and reaches 0 only when they are exactly legLength above the
    // floor.
    stance.position.z -= frame.body.legLength;
    // Shifts the foot back by 1.5 percent of eye level, 2.4 for 160. hipsForward is not flattened,
    // so pitched hips also change the height a little.
    stance.position -= hipsForward * frame.body.eyeLevel * 0.015f;
    Vec3 turned = in.hipPoint.rotation;
    turned.z += w * in.rotationAlignment;
    // Only the forward axis of the splayed hip rotation is passed on, so the hip point's roll
    // about that axis does not reach the foot.
    stance.rotation = lookRotationZUp(rotatedAxisX(turned));
    return stance;
}

void sanitize(FeetState& s) {
    sanitizePose6(s.anklePoints.left);
    sanitizePose6(s.anklePoints.right);
}

}  // namespace quorvelin
