// The hands and the shoulders. A hand follows its controller while the controller tracks and otherwise
// hangs at the side; a shoulder has no device of its own and shrugs and swings with its hand.
#include "estimation/solvers/hands_and_shoulders.h"

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

constexpr std::string_view kHand6Dof = "Hand 6DOF";
constexpr std::string_view kHandPosition = "Hand Position";
constexpr std::string_view kHandHanging = "Chest";
constexpr std::string_view kShoulderFromHand = "Chest | Hand";

// A solved shoulder is always an estimated joint, tracked, of no role.
const DeviceRecord kVirtualJoint{};

// The T-pose: the arm straight out sideways from the neck point, or along the controller once the hand
// is lowered. A hand that was not tracked last frame, or an external calibration, takes the exact T.
void tPoseHand(const SolverFrame& frame, const ArmInputs& in, Side side, DeviceRecord& current) {
    const float w = sideSign(side);
    const Vec3 h = frame.fused[handRole(side)].position;
    const bool fixed = current.status != StatusTracked || in.externalCalibration;
    const Pose6& neck = in.neckPose;
    const Vec3 lateral = rotatedAxisY(neck.rotation) * w;
    const Vec3 shoulder = neck.position + lateral * (frame.body.shoulderWidth * 0.5f);
    const float down = dot(directionTo(neck.position, h), kDown);
    Vec3 dir = lerpVec3(lateral, directionTo(shoulder, h), inverseLerp(down, 0.2f, 0.3f, true));
    if (fixed) dir = lateral;
    current.position = shoulder + dir * frame.body.armLength;
    current.rotation = lookRotationTurned(dir, rotatedAxisX(neck.rotation));
    current.rotation.x -= w * 43.0f;
}

void handBranch(const SolverFrame& frame, const ArmInputs& in, Side side, const SolvedJoints& working,
                SolverSlot& slot) {
    DeviceRecord& current = slot.current;
    const DeviceRecord& device = frame.fused[handRole(side)];
    if (slot.target() == kHand6Dof) {
        current = device;
    } else if (slot.target() == kHandPosition) {
        // Pointing away from the chest, its up axis toward the chest's.
        current = device;
        const DeviceRecord& chest = working[JointChest];
        current.rotation =
            lookRotationTurned(directionTo(chest.position, current.position), rotatedAxisZ(chest.rotation));
    } else if (slot.target() == kHandHanging) {
        // One arm length from last frame's shoulder toward a point beside the hips (the shoulders are
        // solved after the hands), pitched down.
        const DeviceRecord& shoulder = working[shoulderJoint(side)];
        const Vec3 beside = working[JointHips].position +
                            rotatedAxisY(shoulder.rotation) * sideSign(side) * (frame.body.shoulderWidth * 0.75f);
        current.position = shoulder.position + directionTo(shoulder.position, beside) * frame.body.armLength;
        current.rotation = shoulder.rotation;
        current.rotation.y -= 90.0f;
    } else if (slot.target() == kCalibratingTPose) {
        tPoseHand(frame, in, side, current);
    }
}

// The shoulder point swung about the neck point by where the hand is, in the chest's frame: a high hand
// shrugs, a hand in front pulls the shoulder forward, a hand reaching across the body swings it round
// (forward, or back when the hand was behind the body as it began to cross).
void shoulderPose(const SolverFrame& frame, const ArmInputs& in, Side side, const SolvedJoints& working, bool& behind,
                  DeviceRecord& current) {
    const float w = sideSign(side);
    const Pose6& neck = in.neckPose;
    const DeviceRecord& hand = working[handJoint(side)];
    Vec3 v = inverseRotateVector(hand.position - neck.position, neck.rotation) / 1.3f / frame.body.armLength;
    v.y = v.y * w;
    v = clampLength(v, 1.0f);
    const float cross = -clampf(v.y, -1.0f, 0.0f);
    if (cross <= 0.0f) behind = v.x < 0.0f;
    const float base = behind ? 90.0f : -60.0f;

    auto f = [](float u) { return smoothstep(inverseLerp(u, -1.0f, 1.0f, true), 0.0f, 1.0f); };
    const float near = smoothstep(clampf(2.0f * length(v), 0.0f, 1.0f), 0.0f, 1.0f);
    const float roll = lerpf(lerpf(-60.0f, 32.0f, f(v.z)), lerpf(10.0f, -28.0f, f(v.z)), near);
    float yaw = lerpf(lerpf(-64.0f, 96.0f, f(v.x)), lerpf(35.0f, -20.0f, f(v.x)), near);
    yaw = lerpf(yaw, base, smoothstep(cross, 0.0f, 1.0f));

    current.rotation = combineRotations(Vec3{roll * w, 0.0f, yaw * w}, neck.rotation);
    current.position = neck.position + rotatedAxisY(current.rotation) * (frame.body.shoulderWidth * 0.5f) * w;
}

}  // namespace

std::string_view chooseHandConfig(const RoleJoints& fused, Side side, std::string_view calibrationName) {
    if (!calibrationName.empty()) return calibrationName;
    const DeviceRecord& hand = fused[handRole(side)];
    if (hand.status == StatusTracked && hand.trackingType == Tracking6Dof) return kHand6Dof;
    if (hand.status == StatusTracked && hand.trackingType == TrackingPositionOnly) return kHandPosition;
    return kHandHanging;
}

std::string_view chooseShoulderConfig(const RoleJoints&, Side, std::string_view calibrationName) {
    if (!calibrationName.empty()) return calibrationName;
    return kShoulderFromHand;
}

void HandsAndShoulders::solveHand(const SolverFrame& frame, const ArmInputs& in, Side side, SolverSlot& slot,
                                  SolvedJoints& working) {
    solvePart(
        frame, slot, working[handJoint(side)], handRole(side), frame.fused[handRole(side)],
        [&] { return chooseHandConfig(frame.fused, side, frame.calibrationState); },
        [&](SolverSlot& s) { handBranch(frame, in, side, working, s); });
}

void HandsAndShoulders::solveShoulder(const SolverFrame& frame, const ArmInputs& in, Side side, SolverSlot& slot,
                                      SolvedJoints& working) {
    solvePart(
        frame, slot, working[shoulderJoint(side)], RoleUnbound, kVirtualJoint,
        [&] { return chooseShoulderConfig(frame.fused, side, frame.calibrationState); },
        [&](SolverSlot& s) {
            // During a T-pose the shoulders follow the hands as usual.
            if (s.target() == kCalibratingTPose) s.force(kShoulderFromHand);
            if (s.target() == kShoulderFromHand) {
                shoulderPose(frame, in, side, working, state_.crossBehind[side], s.current);
            }
        });
}

}  // namespace quorvelin
