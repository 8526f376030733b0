// The elbows. Arm trackers are used as they are where they are worn (limb_configurations); without
// them the elbow hangs between the solved shoulder and hand by the two-bone IK, its direction taken
// from the hand's roll about the arm and twist against it, unwrapped across +-180 and filtered.
#include "estimation/solvers/elbow_solver.h"

#include <cmath>

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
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

void sanitizeRollFilter(OneEuroScalarState& f) {
    sanitizeFloat(f.lastOutput);
    sanitizeFloat(f.derivative);
    sanitizeFloat(f.lastRaw);
    sanitizeFloat(f.outputVelocity);
}

// The elbow's direction about the shoulder-to-hand line, in degrees, from the hand: its roll about the
// arm (unwrapped, so a twist through +-180 carries on) and its twist against the arm. Small rolls are
// averaged with the twist, large ones dominate.
float elbowRollAngle(Side side, const Vec3& armRotation, const Vec3& handRotation, float rollOffset,
                     AngleUnwrapper& unwrapper) {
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

    const float u = unwrapper.unwrap(roll);
    const float r = -remapAngle(u, 330.0f, 360.0f, false);
    const float t = -twist;
    const float k = std::fabs(r) <= 5.0f ? inverseLerp(r, -5.0f, 5.0f, true) : (r > 0.0f ? 1.0f : 0.0f);
    const float rollTerm = r * lerpf(0.55f, 0.6f, k) + 13.0f;
    const float twistTerm = t * 0.5f + 13.0f;
    return lerpf(average(rollTerm, twistTerm), rollTerm,
                 smoothstep(clampf(std::fabs(rollTerm) / 270.0f, 0.0f, 1.0f), 0.0f, 1.0f)) +
           rollOffset;
}

// "Shoulder | Hand": no arm tracker.
void estimateElbow(const SolverFrame& frame, const ElbowInputs& in, const ElbowSettings& settings, Side side,
                   const SolvedJoints& working, ElbowState& state, const LimbInputs& limb, DeviceRecord& current) {
    const float w = sideSign(side);
    const DeviceRecord& shoulder = working[shoulderJoint(side)];
    const DeviceRecord& hand = working[handJoint(side)];

    // The shoulder rotation swung onto the shoulder-to-hand line.
    const Vec3 arm = lookAt(limb.root, limb.end, shoulder.rotation);
    float angle = elbowRollAngle(side, arm, hand.rotation, settings.rollOffset, state.rollUnwrappers[side]);
    if (!in.calibrating) angle = oneEuroScalar(angle, state.rollFilters[side], frame.dt, 0.5f, 0.02f, 1.0f);
    Vec3 pole = combineRotations(Vec3{-angle * w, 0.0f, 0.0f}, arm);

    // A hand resting beside the body: the elbow follows the shoulder instead of the hand's roll, unless
    // the user lies flat.
    pole = slerpRotation(pole, combineRotations(Vec3{-15.0f * w, 0.0f, 0.0f}, shoulder.rotation),
                         smoothstep(in.handsRest[side], 0.0f, 1.0f) * (1.0f - in.layFlatValue));

    const Pose6 pose = elbowIk(limb.root, limb.end, pole, limb.upperLength, limb.lowerLength);
    current.position = pose.position;
    current.rotation = pose.rotation;
    // A calibration draws the elbow a fifth of the way toward the shoulder.
    current.position = lerpVec3(current.position, limb.root, 0.2f * state.calibrationPull[side]);
    pointLowerBone(current, limb);
}

}  // namespace

std::string_view chooseElbowConfig(const RoleJoints& fused, Side side, std::string_view calibrationName) {
    return chooseLimbConfig(fused[upperArmRole(side)], fused[forearmRole(side)], calibrationName, kElbowNames);
}

void ElbowSettings::bind(SettingsReader& settings) {
    rotationRepresents = settings.stringSetting("Elbow Rotation Represents");
    rollOffset = settings.floatSetting("Elbow Roll Offset");
}

void ElbowSolver::solve(const SolverFrame& frame, const ElbowInputs& in, const ElbowSettings& settings, Side side,
                        SolverSlot& slot, SolvedJoints& working) {
    if (slot.solvedThisFrame) return;
    DeviceRecord& record = working[elbowJoint(side)];
    // Unlike the other parts, the elbow copies last frame's record before the request, so a switch blends
    // from that record.
    slot.current = record;
    slot.current.velocity = Vec3{};

    // The pull fades in and out over a few frames rather than at once: all at once the elbows jumped 5 cm
    // as a calibration started and again as it ended.
    float& pull = state_.calibrationPull[side];
    pull = expApproach(pull, in.calibrating ? 1.0f : 0.0f, frame.dt, kCalibrationPullRate);

    const DeviceRecord& upper = frame.fused[upperArmRole(side)];
    const DeviceRecord& lower = frame.fused[forearmRole(side)];
    const LimbBone represents = limbBoneNamed(settings.rotationRepresents.value(), "Upper Arm", "Forearm");
    solvePartReporting(
        frame, slot, record, [&] { return chooseElbowConfig(frame.fused, side, frame.calibrationState); },
        [&](SolverSlot& s) {
            if (s.target() == kCalibratingTPose) s.force(kElbowNames.estimate);
            const DeviceRecord& hand = working[handJoint(side)];
            LimbInputs limb;
            limb.root = working[shoulderJoint(side)].position;
            limb.end = hand.position;
            limb.endJoint = hand.pose();
            limb.upper = &upper;
            limb.lower = &lower;
            limb.upperLength = frame.body.upperArmLength;
            limb.lowerLength = frame.body.forearmLength;
            limb.represents = represents;
            limb.ik = elbowIk;
            if (!solveTrackedLimb(s.target(), kElbowNames, limb, s.current) && s.target() == kElbowNames.estimate) {
                estimateElbow(frame, in, settings, side, working, state_, limb, s.current);
            }
        },
        [&](DeviceRecord& c) { reportLimbTracking(c, upper, lower, represents); },
        [&](DeviceRecord& c) { assignLimbRole(c, represents, upperArmRole(side), forearmRole(side)); });
}

void sanitize(ElbowState& state) {
    for (Side side : kSides) {
        sanitize(state.rollUnwrappers[side]);
        sanitizeRollFilter(state.rollFilters[side]);
    }
    for (Side side : kSides) sanitizeFloat(state.calibrationPull[side]);
}

}  // namespace quorvelin
