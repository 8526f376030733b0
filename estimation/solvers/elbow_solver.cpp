// The elbows. Arm trackers are used as they are where they are worn (limb_configurations); without
// them the elbow hangs between the solved shoulder and hand by the two-bone IK, its direction taken
// from the hand's roll about the arm and twist against it, unwrapped across +-180 and filtered.
#include "estimation/solvers/elbow_solver.h"

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "estimation/solvers/limb_configurations.h"
#include "estimation/solvers/two_bone_ik.h"

namespace quorvelin {

namespace {

constexpr LimbConfigNames kElbowNames{
    "UpperArm 6DOF | Forearm 6DOF",
    "Hand | UpperArm 6DOF",
    "Shoulder | Forearm 6DOF",
    "Shoulder | Hand | Forearm Position",
    "Shoulder | Hand | UpperArm Position",
    "Shoulder | Hand | Forearm Rotation",
    "Shoulder | Hand | UpperArm Rotation",
    "Shoulder | Hand",
};

// Per second: the pull is 95 per cent in or out after 0.3 s.
constexpr float kCalibrationPullRate = 10.0f;

int32_t upperArmRole(int side) { return side == 0 ? RoleLeftUpperArm : RoleRightUpperArm; }
int32_t forearmRole(int side) { return side == 0 ? RoleLeftForearm : RoleRightForearm; }

void sanitize(AngleUnwrapper& u) {
    sanitizeFloat(u.min);
    sanitizeFloat(u.max);
    sanitizeFloat(u.output);
    sanitizeFloat(u.lastRaw);
    sanitizeFloat(u.offset);
}

void sanitize(OneEuroScalarState& f) {
    sanitizeFloat(f.lastOutput);
    sanitizeFloat(f.derivative);
    sanitizeFloat(f.lastRaw);
    sanitizeFloat(f.outputVelocity);
}

// The elbow's direction about the shoulder-to-hand line, in degrees, from the hand: its roll about the
// arm (unwrapped, so a twist through +-180 carries on) and its twist against the arm. Small rolls are
// averaged with the twist, large ones dominate.
float elbowRollAngle(BodyEstimator& est, int side, const Vec3& armRotation, const Vec3& handRotation) {
    const float w = sideSign(side);
    const Vec3 hx = rotatedAxisX(handRotation);
    const Vec3 hz = rotatedAxisZ(handRotation);
    Vec3 n = inverseRotateVector(hx + hz, armRotation);
    n.x = 0.0f;
    n = n.normalized();
    const float roll = w * lookRotationTurned(Vec3{1.0f, 0.0f, 0.0f}, n).x;

    const float d1 = dot(hx, rotatedAxisX(armRotation));
    const float d2 = dot(hx, rotatedAxisZ(armRotation));
    const float d3 = dot(hx, rotatedAxisY(armRotation));
    const float twist = ((1.0f - d1) / 2.0f) * signOf(d3) * w *
                        smoothstep(clampf(1.0f - std::fabs(d2), 0.0f, 1.0f), 0.0f, 1.0f) * 180.0f;

    AngleUnwrapper& unwrapper = side == 0 ? est.elbows.elbowRollUnwrapperLeft : est.elbows.elbowRollUnwrapperRight;
    const float u = unwrapper.unwrap(roll);
    const float r = -remapAngle(u, 330.0f, 360.0f, false);
    const float t = -twist;
    const float k = std::fabs(r) <= 5.0f ? inverseLerp(r, -5.0f, 5.0f, true) : (r > 0.0f ? 1.0f : 0.0f);
    const float rollTerm = r * lerpf(0.55f, 0.6f, k) + 13.0f;
    const float twistTerm = t * 0.5f + 13.0f;
    return lerpf(average(rollTerm, twistTerm), rollTerm,
                 smoothstep(clampf(std::fabs(rollTerm) / 270.0f, 0.0f, 1.0f), 0.0f, 1.0f)) +
           est.floatSetting("Elbow Roll Offset");
}

// "Shoulder | Hand": no arm tracker.
void estimateElbow(BodyEstimator& est, int side, const LimbInputs& in, DeviceRecord& current) {
    const float w = sideSign(side);
    const DeviceRecord& shoulder = est.working[side == 0 ? JointShoulderL : JointShoulderR];
    const DeviceRecord& hand = est.working[side == 0 ? JointHandL : JointHandR];
    const bool calibrating = est.calibrating || est.externalCalibration;

    // The shoulder rotation swung onto the shoulder-to-hand line.
    const Vec3 arm = lookAt(in.root, in.end, shoulder.rotation);
    float angle = elbowRollAngle(est, side, arm, hand.rotation);
    if (!calibrating) {
        OneEuroScalarState& filter = side == 0 ? est.elbows.elbowRollFilterLeft : est.elbows.elbowRollFilterRight;
        angle = oneEuroScalar(angle, filter, est.frameDt, 0.5f, 0.02f, 1.0f);
    }
    Vec3 pole = combineRotations(Vec3{-angle * w, 0.0f, 0.0f}, arm);

    // A hand resting beside the body: the elbow follows the shoulder instead of the hand's roll, unless
    // the user lies flat.
    const PelvisYawEstimator& pelvis = est.seat.pelvisYawEstimator;
    const float rest = side == 0 ? pelvis.leftHandRest : pelvis.rightHandRest;
    pole = slerpRotation(pole, combineRotations(Vec3{-15.0f * w, 0.0f, 0.0f}, shoulder.rotation),
                         smoothstep(rest, 0.0f, 1.0f) * (1.0f - est.hips.layFlatValue));

    const Pose6 pose = elbowIk(in.root, in.end, pole, in.upperLength, in.lowerLength);
    current.position = pose.position;
    current.rotation = pose.rotation;
    // A calibration draws the elbow a fifth of the way toward the shoulder.
    const float pull = side == 0 ? est.elbows.calibrationPullLeft : est.elbows.calibrationPullRight;
    current.position = lerpVec3(current.position, in.root, 0.2f * pull);
    pointLowerBone(current, in);
}

}  // namespace

void sanitize(ElbowState& state) {
    sanitize(state.elbowRollUnwrapperLeft);
    sanitize(state.elbowRollUnwrapperRight);
    sanitize(state.elbowRollFilterLeft);
    sanitize(state.elbowRollFilterRight);
    sanitizeFloat(state.calibrationPullLeft);
    sanitizeFloat(state.calibrationPullRight);
}

std::string_view chooseElbowConfig(const JointSet& joints, int side, std::string_view calibrationName) {
    return chooseLimbConfig(fusedRecord(joints, upperArmRole(side)), fusedRecord(joints, forearmRole(side)),
                            calibrationName, kElbowNames);
}

void BodyEstimator::solveElbow(int side) {
    SolverSlot& slot = solverSlots[side == 0 ? SlotElbowL : SlotElbowR];
    if (slot.solvedThisFrame) return;
    const int joint = side == 0 ? JointElbowL : JointElbowR;
    // Unlike the other parts, the elbow copies last frame's record before the request, so a switch
    // blends from that record.
    slot.current = working[static_cast<size_t>(joint)];
    slot.current.velocity = Vec3{};

    // The pull fades in and out over a few frames rather than at once: all at once the elbows jumped
    // 5 cm as a calibration started and again as it ended.
    float& pull = side == 0 ? elbows.calibrationPullLeft : elbows.calibrationPullRight;
    pull = expApproach(pull, calibrating || externalCalibration ? 1.0f : 0.0f, frameDt, kCalibrationPullRate);

    const DeviceRecord& upper = fusedRecord(fromDevices, upperArmRole(side));
    const DeviceRecord& lower = fusedRecord(fromDevices, forearmRole(side));
    const LimbBone represents = limbBoneNamed(stringSetting("Elbow Rotation Represents"), "Upper Arm", "Forearm");
    solvePartReporting(
        slot, joint, [&] { return chooseElbowConfig(fromDevices, side, calibrationStateName()); },
        [&](SolverSlot& s) {
            if (s.target() == kCalibratingTPose) s.force(kElbowNames.estimate);
            const DeviceRecord& hand = working[side == 0 ? JointHandL : JointHandR];
            LimbInputs in;
            in.root = working[side == 0 ? JointShoulderL : JointShoulderR].position;
            in.end = hand.position;
            in.endJoint = hand.pose();
            in.upper = &upper;
            in.lower = &lower;
            in.upperLength = proportions.upperArmLength;
            in.lowerLength = proportions.forearmLength;
            in.represents = represents;
            in.ik = elbowIk;
            if (!solveTrackedLimb(s.target(), kElbowNames, in, s.current) && s.target() == kElbowNames.estimate) {
                estimateElbow(*this, side, in, s.current);
            }
        },
        [&](DeviceRecord& c) { reportLimbTracking(c, upper, lower, represents); },
        [&](DeviceRecord& c) { assignLimbRole(c, represents, upperArmRole(side), forearmRole(side)); });
}

}  // namespace quorvelin
