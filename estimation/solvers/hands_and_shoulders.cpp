// The hands and the shoulders. A hand follows its controller while the controller tracks and otherwise
// hangs at the side; a shoulder has no device of its own and shrugs and swings with its hand. Both are
// solved once per frame and side, hands first, and feed the elbows.
#include "estimation/solvers/hands_and_shoulders.h"

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "estimation/solvers/limb_configurations.h"

namespace quorvelin {

namespace {

constexpr std::string_view kHand6Dof = "Hand 6DOF";
constexpr std::string_view kHandPosition = "Hand Position";
constexpr std::string_view kHandHanging = "Chest";
constexpr std::string_view kShoulderFromHand = "Chest | Hand";

// A solved shoulder is always an estimated joint, tracked, of no role.
const DeviceRecord kVirtualJoint{};

int32_t handRole(int side) { return side == 0 ? RoleLeftHand : RoleRightHand; }
int handJoint(int side) { return side == 0 ? JointHandL : JointHandR; }
int shoulderJoint(int side) { return side == 0 ? JointShoulderL : JointShoulderR; }

const DeviceRecord& handDevice(const JointSet& joints, int side) { return fusedRecord(joints, handRole(side)); }

// The T-pose: the arm straight out sideways from the neck point, or along the controller once the hand
// is lowered. A hand that was not tracked last frame, or an external calibration, takes the exact T.
void tPoseHand(const BodyEstimator& est, int side, DeviceRecord& current) {
    const float w = sideSign(side);
    const Vec3 h = handDevice(est.fromDevices, side).position;
    const bool fixed = current.status != StatusTracked || est.externalCalibration;
    const Pose6& neck = est.seat.neckPose;
    const Vec3 lateral = rotatedAxisY(neck.rotation) * w;
    const Vec3 shoulder = neck.position + lateral * (est.proportions.shoulderWidth * 0.5f);
    const float down = dot(directionTo(neck.position, h), Vec3{0.0f, 0.0f, -1.0f});
    Vec3 dir = lerpVec3(lateral, directionTo(shoulder, h), inverseLerp(down, 0.2f, 0.3f, true));
    if (fixed) dir = lateral;
    current.position = shoulder + dir * est.proportions.armLength;
    current.rotation = lookRotationTurned(dir, rotatedAxisX(neck.rotation));
    current.rotation.x -= w * 43.0f;
}

void handBranch(const BodyEstimator& est, int side, SolverSlot& slot) {
    DeviceRecord& current = slot.current;
    if (slot.target() == kHand6Dof) {
        current = handDevice(est.fromDevices, side);
    } else if (slot.target() == kHandPosition) {
        // Pointing away from the chest, its up axis toward the chest's.
        current = handDevice(est.fromDevices, side);
        const DeviceRecord& chest = est.working[JointChest];
        current.rotation =
            lookRotationTurned(directionTo(chest.position, current.position), rotatedAxisZ(chest.rotation));
    } else if (slot.target() == kHandHanging) {
        // One arm length from last frame's shoulder toward a point beside the hips (the shoulders are
        // solved after the hands), pitched down.
        const DeviceRecord& shoulder = est.working[static_cast<size_t>(shoulderJoint(side))];
        const Vec3 beside = est.working[JointHips].position +
                            rotatedAxisY(shoulder.rotation) * sideSign(side) * (est.proportions.shoulderWidth * 0.75f);
        current.position = shoulder.position + directionTo(shoulder.position, beside) * est.proportions.armLength;
        current.rotation = shoulder.rotation;
        current.rotation.y -= 90.0f;
    } else if (slot.target() == kCalibratingTPose) {
        tPoseHand(est, side, current);
    }
}

// The shoulder point swung about the neck point by where the hand is, in the chest's frame: a high hand
// shrugs, a hand in front pulls the shoulder forward, a hand reaching across the body swings it round
// (forward, or back when the hand was behind the body as it began to cross).
void shoulderPose(BodyEstimator& est, int side, DeviceRecord& current) {
    const float w = sideSign(side);
    const Pose6& neck = est.seat.neckPose;
    const DeviceRecord& hand = est.working[static_cast<size_t>(handJoint(side))];
    Vec3 v = inverseRotateVector(hand.position - neck.position, neck.rotation) / 1.3f / est.proportions.armLength;
    v.y = v.y * w;
    v = clampLength(v, 1.0f);
    const float cross = -clampf(v.y, -1.0f, 0.0f);
    bool& behind = side == 0 ? est.hands.crossBehindLeft : est.hands.crossBehindRight;
    if (cross <= 0.0f) behind = v.x < 0.0f;
    const float base = behind ? 90.0f : -60.0f;

    auto f = [](float u) { return smoothstep(inverseLerp(u, -1.0f, 1.0f, true), 0.0f, 1.0f); };
    const float near = smoothstep(clampf(2.0f * length(v), 0.0f, 1.0f), 0.0f, 1.0f);
    const float roll = lerpf(lerpf(-60.0f, 32.0f, f(v.z)), lerpf(10.0f, -28.0f, f(v.z)), near);
    float yaw = lerpf(lerpf(-64.0f, 96.0f, f(v.x)), lerpf(35.0f, -20.0f, f(v.x)), near);
    yaw = lerpf(yaw, base, smoothstep(cross, 0.0f, 1.0f));

    current.rotation = combineRotations(Vec3{roll * w, 0.0f, yaw * w}, neck.rotation);
    current.position = neck.position + rotatedAxisY(current.rotation) * (est.proportions.shoulderWidth * 0.5f) * w;
}

}  // namespace

std::string_view chooseHandConfig(const JointSet& joints, int side, std::string_view calibrationName) {
    if (!calibrationName.empty()) return calibrationName;
    const DeviceRecord& hand = handDevice(joints, side);
    if (hand.status == StatusTracked && hand.trackingType == Tracking6Dof) return kHand6Dof;
    if (hand.status == StatusTracked && hand.trackingType == TrackingPositionOnly) return kHandPosition;
    return kHandHanging;
}

std::string_view chooseShoulderConfig(const JointSet&, int, std::string_view calibrationName) {
    if (!calibrationName.empty()) return calibrationName;
    return kShoulderFromHand;
}

void BodyEstimator::solveHand(int side) {
    solvePart(
        solverSlots[side == 0 ? SlotHandL : SlotHandR], handJoint(side), handRole(side), handDevice(fromDevices, side),
        [&] { return chooseHandConfig(fromDevices, side, calibrationStateName()); },
        [&](SolverSlot& slot) { handBranch(*this, side, slot); });
}

void BodyEstimator::solveShoulder(int side) {
    solvePart(
        solverSlots[side == 0 ? SlotShoulderL : SlotShoulderR], shoulderJoint(side), RoleUnbound, kVirtualJoint,
        [&] { return chooseShoulderConfig(fromDevices, side, calibrationStateName()); },
        [&](SolverSlot& slot) {
            // During a T-pose the shoulders follow the hands as usual.
            if (slot.target() == kCalibratingTPose) slot.force(kShoulderFromHand);
            if (slot.target() == kShoulderFromHand) shoulderPose(*this, side, slot.current);
        });
}

}  // namespace quorvelin
