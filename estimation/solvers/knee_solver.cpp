// The knees. Leg trackers are used as they are where they are worn (limb_configurations); without them
// the knee hangs between the hip point and the ankle point by the two-bone IK, its direction taken from
// the foot and the sideways lean of the leg and eased over a few frames.
#include "estimation/solvers/knee_solver.h"

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "estimation/solvers/limb_configurations.h"
#include "estimation/solvers/two_bone_ik.h"

namespace quorvelin {

namespace {

constexpr LimbConfigNames kKneeNames{
    "Thigh 6DOF | Shin 6DOF",
    "Foot | Thigh 6DOF",
    "Hip | Shin 6DOF",
    "Hip | Foot | Shin Position",
    "Hip | Foot | Thigh Position",
    "Hip | Foot | Shin Rotation",
    "Hip | Foot | Thigh Rotation",
    "Hip | Foot",
};

// "Hip | Foot": no leg tracker. The pole follows the foot, rolled about the leg line by how far the leg
// leans sideways (only once it is more than half stretched), a quarter of the way toward the hip point.
void estimateKnee(const SolverFrame& frame, const KneeInputs& in, float rollOffset, Side side, KneeState& state,
                  const LimbInputs& limb, DeviceRecord& current) {
    const float w = sideSign(side);
    const Pose6& hipPoint = in.hipPoint;
    const Pose6& anklePoint = in.anklePoint;
    const Vec3 leg =
        lookRotationYawMinus90(directionTo(anklePoint.position, hipPoint.position), rotatedAxisY(anklePoint.rotation));
    const float lean = dot(rotatedAxisZ(anklePoint.rotation), rotatedAxisY(leg));
    // A leg length of 0 (the proportions of a settings reload) counts as fully stretched.
    const float stretch = Vec3::distance(hipPoint.position, anklePoint.position) / nonZero(frame.body.legLength);
    const float reach = inverseLerp(stretch, 0.5f, 0.8f, true);
    const float roll = lean * 60.0f * reach + w * rollOffset;
    Vec3 r = combineRotations(Vec3{0.0f, 0.0f, roll}, leg);
    r = slerpRotation(r, hipPoint.rotation, 0.25f);
    Vec3& pole = state.poleRotations[side];
    bool& poleSet = state.poleSet[side];
    // The eased pole starts from the first estimate rather than from the room's +x direction: on the
    // estimator's first frame, and also when the estimate first runs later (knees tracked until a
    // calibration forces the estimate), where the knees swung round from +x at any other heading.
    pole = frame.firstFrame || !poleSet ? r : approachRotation(pole, r, frame.dt, 25.0f);
    poleSet = true;

    const Pose6 pose = kneeIk(limb.root, limb.end, pole, limb.upperLength, limb.lowerLength);
    current.position = pose.position;
    current.rotation = pose.rotation;
    pointLowerBone(current, limb);
}

}  // namespace

std::string_view chooseKneeConfig(const RoleJoints& fused, Side side, std::string_view calibrationName) {
    return chooseLimbConfig(fused[thighRole(side)], fused[shinRole(side)], calibrationName, kKneeNames);
}

void KneeSettings::bind(SettingsReader& settings) {
    rotationRepresents = settings.stringSetting("Knee Rotation Represents");
    rollOffset = settings.floatSetting("Knee Roll Offset");
}

void KneeSolver::solve(const SolverFrame& frame, const KneeInputs& in, const KneeSettings& settings, Side side,
                       SolverSlot& slot, SolvedJoints& working) {
    const DeviceRecord& thigh = frame.fused[thighRole(side)];
    const DeviceRecord& shin = frame.fused[shinRole(side)];
    const std::string& represented = settings.rotationRepresents.value();
    const LimbBone represents = limbBoneNamed(represented, "Thigh", "Shin");
    // Not among the setting's options, but a stored text is used as it is: the knee then carries the
    // shoulder of its side, which has no proxy of its own.
    const bool showShoulder = represented == "Shoulder";
    solvePartReporting(
        frame, slot, working[kneeJoint(side)],
        [&] { return chooseKneeConfig(frame.fused, side, frame.calibrationState); },
        [&](SolverSlot& s) {
            if (s.target() == kCalibratingTPose) s.force(kKneeNames.estimate);
            LimbInputs limb;
            limb.root = in.hipPoint.position;
            limb.end = in.anklePoint.position;
            limb.endJoint = working[footJoint(side)].pose();
            limb.upper = &thigh;
            limb.lower = &shin;
            limb.upperLength = frame.body.thighLength;
            limb.lowerLength = frame.body.shinLength;
            limb.represents = represents;
            limb.ik = kneeIk;
            if (!solveTrackedLimb(s.target(), kKneeNames, limb, s.current) && s.target() == kKneeNames.estimate) {
                estimateKnee(frame, in, settings.rollOffset, side, state_, limb, s.current);
            }
        },
        [&](DeviceRecord& c) {
            if (showShoulder) {
                const DeviceRecord& shoulder = working[shoulderJoint(side)];
                c.position = shoulder.position;
                c.rotation = lookRotation(in.neckPoint - c.position, rotatedAxisZ(shoulder.rotation));
            }
            reportLimbTracking(c, thigh, shin, represents);
        },
        [&](DeviceRecord& c) { assignLimbRole(c, represents, thighRole(side), shinRole(side)); });
}

void sanitize(KneeState& state) {
    sanitizeVec3(state.poleRotations.left);
    sanitizeVec3(state.poleRotations.right);
}

}  // namespace quorvelin
