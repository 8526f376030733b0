// The knees. Leg trackers are used as they are where they are worn (limb_configurations); without them
// the knee hangs between the hip point and the ankle point by the two-bone IK, its direction taken from
// the foot and the sideways lean of the leg and eased over a few frames.
#include "estimation/solvers/knee_solver.h"

#include "estimation/estimator/body_estimator.h"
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

int32_t thighRole(int side) { return side == 0 ? RoleLeftThigh : RoleRightThigh; }
int32_t shinRole(int side) { return side == 0 ? RoleLeftShin : RoleRightShin; }

// "Hip | Foot": no leg tracker. The pole follows the foot, rolled about the leg line by how far the leg
// leans sideways (only once it is more than half stretched), a quarter of the way toward the hip point.
void estimateKnee(BodyEstimator& est, int side, const Pose6& hipPoint, const Pose6& anklePoint, const LimbInputs& in,
                  DeviceRecord& current) {
    const float w = sideSign(side);
    const Vec3 leg = lookRotationThenYawMinus90(directionTo(anklePoint.position, hipPoint.position),
                                                rotatedAxisY(anklePoint.rotation));
    const float lean = dot(rotatedAxisZ(anklePoint.rotation), rotatedAxisY(leg));
    // A leg length of 0 (the proportions of a settings reload) counts as fully stretched.
    const float stretch = Vec3::distance(hipPoint.position, anklePoint.position) / nonZero(est.proportions.legLength);
    const float reach = inverseLerp(stretch, 0.5f, 0.8f, true);
    const float roll = lean * 60.0f * reach + w * est.floatSetting("Knee Roll Offset");
    Vec3 r = combineRotations(Vec3{0.0f, 0.0f, roll}, leg);
    r = slerpRotation(r, hipPoint.rotation, 0.25f);
    Vec3& pole = side == 0 ? est.knees.kneePoleRotationLeft : est.knees.kneePoleRotationRight;
    bool& poleSet = side == 0 ? est.knees.kneePoleSetLeft : est.knees.kneePoleSetRight;
    // The eased pole starts from the first estimate rather than from the room's +x direction: on the
    // estimator's first frame, and also when the estimate first runs later (knees tracked until a
    // calibration forces the estimate), where the knees swung round from +x at any other heading.
    pole = est.seat.firstSolverFrame || !poleSet ? r : approachRotation(pole, r, est.frameDt, 25.0f);
    poleSet = true;

    const Pose6 pose = kneeIk(in.root, in.end, pole, in.upperLength, in.lowerLength);
    current.position = pose.position;
    current.rotation = pose.rotation;
    pointLowerBone(current, in);
}

}  // namespace

void sanitize(KneeState& state) {
    sanitizeVec3(state.kneePoleRotationLeft);
    sanitizeVec3(state.kneePoleRotationRight);
}

std::string_view chooseKneeConfig(const JointSet& joints, int side, std::string_view calibrationName) {
    return chooseLimbConfig(fusedRecord(joints, thighRole(side)), fusedRecord(joints, shinRole(side)), calibrationName,
                            kKneeNames);
}

void BodyEstimator::solveKnee(int side) {
    const DeviceRecord& thigh = fusedRecord(fromDevices, thighRole(side));
    const DeviceRecord& shin = fusedRecord(fromDevices, shinRole(side));
    const std::string& setting = stringSetting("Knee Rotation Represents");
    const LimbBone represents = limbBoneNamed(setting, "Thigh", "Shin");
    // Not among the setting's options, but a stored text is used as it is: the knee then carries the
    // shoulder of its side, which has no proxy of its own.
    const bool showShoulder = setting == "Shoulder";
    const Pose6& hipPoint = side == 0 ? hips.hipPointLeft : hips.hipPointRight;
    const Pose6& anklePoint = side == 0 ? feet.anklePointLeft : feet.anklePointRight;
    solvePartReporting(
        solverSlots[side == 0 ? SlotKneeL : SlotKneeR], side == 0 ? JointKneeL : JointKneeR,
        [&] { return chooseKneeConfig(fromDevices, side, calibrationStateName()); },
        [&](SolverSlot& s) {
            if (s.target() == kCalibratingTPose) s.force(kKneeNames.estimate);
            LimbInputs in;
            in.root = hipPoint.position;
            in.end = anklePoint.position;
            in.endJoint = working[side == 0 ? JointFootL : JointFootR].pose();
            in.upper = &thigh;
            in.lower = &shin;
            in.upperLength = proportions.thighLength;
            in.lowerLength = proportions.shinLength;
            in.represents = represents;
            in.ik = kneeIk;
            if (!solveTrackedLimb(s.target(), kKneeNames, in, s.current) && s.target() == kKneeNames.estimate) {
                estimateKnee(*this, side, hipPoint, anklePoint, in, s.current);
            }
        },
        [&](DeviceRecord& c) {
            if (showShoulder) {
                const DeviceRecord& shoulder = working[side == 0 ? JointShoulderL : JointShoulderR];
                c.position = shoulder.position;
                c.rotation = lookRotation(seat.neckPose.position - c.position, rotatedAxisZ(shoulder.rotation));
            }
            reportLimbTracking(c, thigh, shin, represents);
        },
        [&](DeviceRecord& c) { assignLimbRole(c, represents, thighRole(side), shinRole(side)); });
}

}  // namespace quorvelin
