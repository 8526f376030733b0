// The first solver stage: the head into the working set, the centre of gravity, how far the user stands
// up, the pelvis estimate, and seat detection with its sit blend; and floor collision of the device
// joints.
#include "estimation/solvers/seat_and_floor.h"

#include <cmath>

#include "estimation/frame/solver_pattern.h"
#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// The tracking type a record supplies this frame: its own while tracked and not hidden, else none.
int32_t usableType(const DeviceRecord& r) {
    return r.status == StatusTracked && !r.hidden ? r.trackingType : static_cast<int32_t>(TrackingVirtual);
}

// The device joints that floor collision keeps above the floor; the hands may reach below it.
constexpr BodyRole kFloorClampedRoles[] = {
    RoleChest,        RoleHips,      RoleHead,         RoleLeftFoot,  RoleLeftForearm, RoleLeftShin,      RoleLeftThigh,
    RoleLeftUpperArm, RoleRightFoot, RoleRightForearm, RoleRightShin, RoleRightThigh,  RoleRightUpperArm,
};

// Last frame's head, or this frame's while there is none to measure motion against.
const Vec3& previousHead(const SolverFrame& frame, const Vec3& head) {
    return frame.firstFrame ? head : frame.last[JointHead].position;
}

}  // namespace

void SeatSettings::bind(SettingsReader& settings) {
    triggerSensitivity = settings.floatSetting("Seat Estimation Trigger Sensitivity");
    seatEstimation = settings.boolSetting("Seat Estimation");
}

void clampDeviceJointsToFloor(RoleJoints& fused) {
    for (BodyRole role : kFloorClampedRoles) clampToFloor(fused[role].position);
}

void SeatAndFloor::measureHead(const SolverFrame& frame, const SeatInputs& in, SolvedJoints& working) {
    SeatState& s = state;
    const RoleJoints& fused = frame.fused;
    DeviceRecord& head = working[JointHead];
    head = fused[RoleHead];
    const Vec3& hp = head.position;

    Vec3 sum = hp;
    int count = 1;
    for (BodyRole role : {RoleHips, RoleChest, RoleLeftFoot, RoleRightFoot}) {
        const DeviceRecord& r = fused[role];
        if (r.status == StatusTracked && r.trackingType != TrackingRotationOnly) {
            sum += r.position;
            ++count;
        }
    }
    s.centerOfGravity = sum / static_cast<float>(count);

    s.standUpPercent = clampf(hp.z / (frame.body.eyeLevel + in.headOffsetZ + 1.0f), 0.001f, 0.999f);
}

void SeatAndFloor::predictHipsYaw(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working) {
    // The hips' yaw one tenth of a second ahead, from this and last frame's yaw. The first frame has no
    // last frame: its hips are the resting body's, which face the head's heading and do not turn (rather
    // than the room's +x direction of hips never solved).
    double yaw = 0.0;
    double lastYaw = 0.0;
    if (frame.firstFrame) {
        yaw = static_cast<double>(working[JointHips].rotation.z);
        lastYaw = yaw;
    } else if (frame.fused[RoleHips].trackingType != TrackingVirtual) {
        yaw = static_cast<double>(working[JointHips].rotation.z);
        lastYaw = static_cast<double>(frame.last[JointHips].rotation.z);
    } else {
        yaw = static_cast<double>(in.estimatedHipsRotation.z);
        lastYaw = static_cast<double>(in.lastEstimatedHipsRotation.z);
    }
    state.predictedHipsYaw = static_cast<float>(yaw + 6.0 * (yaw - lastYaw));
}

void SeatAndFloor::estimateSeat(const SolverFrame& frame, const SeatInputs& in, const SeatSettings& settings,
                                const SolvedJoints& working) {
    SeatState& s = state;
    s.feetMeanRotation = halfwayRotation(working[JointFootL].rotation, working[JointFootR].rotation);

    s.legsDeviceTracked = true;
    for (SolvedJoint joint : {JointHips, JointFootL, JointFootR}) {
        const DeviceRecord& r = working[joint];
        if (r.trackingType == TrackingVirtual || r.hidden) s.legsDeviceTracked = false;
    }

    const Vec3& hp = working[JointHead].position;
    const float torso = frame.body.torsoLength;
    const float neck = frame.body.neckLength;
    s.neckPose.position = lerpVec3(working[JointHips].position, hp, inverseLerp(torso, 0.0f, torso + neck, true));
    s.neckPose.rotation = working[JointChest].rotation;

    estimatePelvis(frame, in, working);
    const float trigger = detectSitDown(frame, settings, hp);
    sampleSeat(frame, hp);
    followPelvisYaw();
    faceTheKnees(frame, working);
    if (Vec3::distance(s.seatPoint, hp) >= (torso + neck) * 1.4f) s.sitting = false;
    resetUnderHips(frame, in, working);
    blendSit(frame, settings, trigger);
}

// The pelvis: from the neck and the head, turned toward the arms unless they are lost or the user lies
// flat.
void SeatAndFloor::estimatePelvis(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working) {
    SeatState& s = state;
    const DeviceRecord& head = working[JointHead];
    PelvisYawEstimator& pelvis = s.pelvisYawEstimator;
    // How upright the user is (1 standing or sitting up, 0 lying flat): the more upright, the less the
    // resting hands turn the pelvis.
    const float upright = lerpf(1.0f, 1.0f - in.sitLayValue, in.layingBlend) * (1.0f - in.layFlatValue);
    const auto lost = [](const DeviceRecord& r) { return r.status == StatusFallback || r.status == StatusLost; };
    const float handsLost = lost(frame.fused[RoleLeftHand]) || lost(frame.fused[RoleRightHand]) ? 1.0f : 0.0f;
    const float up = clampf(dot(rotatedAxisX(pelvis.baseRotation), kUp), 0.0f, 1.0f);
    const float armBlock = lerpf(handsLost, 1.0f, up * in.layFlatValue);
    const float outBlock = lerpf(upright, 1.0f, armBlock);
    const Vec3 pelvisTarget =
        pelvis.estimatePelvisYaw(head.rotation, s.neckPose, working[JointHandL].position, working[JointHandR].position,
                                 frame.body.armLength, frame.body.shoulderWidth, frame.dt, armBlock, outBlock);
    // The eased pelvis starts from the first estimate rather than from the room's +x direction.
    s.pelvisRotation =
        frame.firstFrame ? pelvisTarget : approachRotation(s.pelvisRotation, pelvisTarget, frame.dt, 15.0f);
}

// Sit-down trigger: a fast backward-and-down head motion at a sitting-down height.
float SeatAndFloor::detectSitDown(const SolverFrame& frame, const SeatSettings& settings, const Vec3& head) {
    SeatState& s = state;
    const float dt = frame.dt;
    const float threshold = lerpf(0.6f, 0.2f, settings.triggerSensitivity);
    const Vec3 v = inverseRotateVector(head - previousHead(frame, head), s.pelvisRotation) / dt;
    const float direction = clampf(dot(v.normalized(), Vec3{-2.0f, 0.0f, -1.0f}.normalized()), 0.0f, 1.0f);
    const float speed = clampf(length(v) / 135.0f, 0.0f, 1.0f);
    const float heightWeight = s.standUpPercent >= 0.75f ? inverseLerp(s.standUpPercent, 0.86f, 0.8f, true)
                                                         : inverseLerp(s.standUpPercent, 0.54f, 0.6f, true);
    const float trigger = smoothstep(heightWeight * direction * speed, 0.0f, 1.0f);
    if (trigger >= threshold) {
        s.sitTriggerCounter += dt;
        s.sitTriggerGrace = 0.0f;
    } else if (s.sitTriggerGrace >= 0.02f) {
        s.sitTriggerCounter = 0.0f;
    } else {
        s.sitTriggerGrace += dt;
    }
    if (s.sitTriggerCounter >= 0.2f) {
        if (std::fabs(v.x) <= 100.0f) s.sitting = true;
        s.sitTriggerCounter *= 0.95f;
    }
    return trigger;
}

// Seat sampling: an exponentially weighted mean of the first 0.75 s of samples below the head.
void SeatAndFloor::sampleSeat(const SolverFrame& frame, const Vec3& head) {
    SeatState& s = state;
    const float torsoAndNeck = frame.body.torsoLength + frame.body.neckLength;
    const Vec3 pelvisForward = rotatedAxisX(s.pelvisRotation);
    const Vec3 sample = head - Vec3{0.0f, 0.0f, torsoAndNeck} +
                        Vec3{pelvisForward.x, pelvisForward.y, 0.0f}.normalized() * (frame.body.hipWidth * 0.6f);
    if (s.sitBlend <= 0.01f) {
        s.sitHeight = s.standUpPercent > 0.9f ? 0.2f : s.standUpPercent;
        s.seatSampleSum = sample;
        s.seatSampleWeight = 1.0f;
        s.seatSampleTime = 0.0f;
    }
    if (s.seatSampleTime < 0.75f) {
        s.seatSampleWeight = lerpf(clampf(s.seatSampleWeight + 1.0f, 1.0f, 10000.0f), 1.0f, 0.25f);
        s.seatSampleSum = lerpVec3(s.seatSampleSum + sample, sample, 0.25f);
        s.seatRotation = s.pelvisRotation;
    }
    s.seatSampleTime += frame.dt;
    s.seatPoint = approachVec3(s.seatPoint, s.seatSampleSum / s.seatSampleWeight, frame.dt, 5.0f);
}

// The seat's yaw follows the pelvis once they are more than 30 degrees apart.
void SeatAndFloor::followPelvisYaw() {
    SeatState& s = state;
    const float apart = angleDelta(s.seatRotation.z, s.pelvisRotation.z);
    const float beyond = std::fabs(apart) > 30.0f ? signOf(apart) * (std::fabs(apart) - 30.0f) : 0.0f;
    s.seatRotation.z += signOf(beyond) * 30.0f * smoothstep(std::pow(std::fabs(beyond) / 30.0f, 10.0f), 0.0f, 1.0f);
}

// Two foot trackers without a hips device: the seat faces the knees, from the hips or, when the head leans
// back behind the hips, from the head.
void SeatAndFloor::faceTheKnees(const SolverFrame& frame, const SolvedJoints& working) {
    SeatState& s = state;
    const RoleJoints& fused = frame.fused;
    if (usableType(fused[RoleLeftFoot]) != Tracking6Dof || usableType(fused[RoleRightFoot]) != Tracking6Dof ||
        usableType(fused[RoleHips]) != TrackingVirtual) {
        return;
    }
    const Vec3& hp = working[JointHead].position;
    const Vec3& hipsPosition = working[JointHips].position;
    const Vec3 kneesMid = midpoint(working[JointKneeL].position, working[JointKneeR].position);
    const Vec3 seatUp = rotatedAxisZ(s.seatRotation);
    const Vec3 fromHead = lookRotation(seatUp, (kneesMid - hp).normalized());
    const Vec3 fromHips = lookRotation(seatUp, (kneesMid - hipsPosition).normalized());
    // 1 while the head is behind the hips.
    const Vec3 pelvisHeading = lookRotationZUp(rotatedAxisX(s.pelvisRotation));
    const float behind = inverseRotateVector(hp - hipsPosition, pelvisHeading).x < 0.0f ? 1.0f : 0.0f;
    s.leanBackBlend = expApproach(s.leanBackBlend, behind, frame.dt, 3.0f);
    // Interpolated as a rotation: the Euler components of the two would swing the seat through 0 when
    // their yaws straddle +-180.
    s.seatRotation = slerpRotation(fromHips, fromHead, s.leanBackBlend);
}

// A bed-mode change starts the seat again under the hips.
void SeatAndFloor::resetUnderHips(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working) {
    SeatState& s = state;
    if (in.resetReference) {
        s.sitting = false;
        s.seatPoint = working[JointHips].position;
        s.seatSampleSum = s.seatPoint;
        s.seatSampleWeight = 1.0f;
        s.seatSampleTime = 0.0f;
        s.timeSinceReset = 0.0f;
    } else {
        s.timeSinceReset = clampf(s.timeSinceReset + frame.dt, 0.0f, 30.0f);
    }
}

// Rising into the seated posture starts slowly and speeds up; leaving it is quick.
void SeatAndFloor::blendSit(const SolverFrame& frame, const SeatSettings& settings, float trigger) {
    SeatState& s = state;
    const float target = s.sitting ? 1.0f : inverseLerp(trigger, 0.4f, 1.0f, true);
    const float rate = s.sitBlend > target ? 7.0f : lerpf(1.0f, 7.0f, s.sitBlend);
    s.sitBlend = expApproach(s.sitBlend, target, frame.dt, rate);
    if (!settings.seatEstimation) s.sitBlend = 0.0f;
}

void SeatAndFloor::takeHipsDevice(const SeatFromHipsDevice& hipsDevice, float dt) {
    SeatState& s = state;
    if (hipsDevice.sitting == SeatFromHipsDevice::Sitting::Seated) {
        s.sitting = true;
        s.sitHeight = s.standUpPercent;
        s.seatPoint = hipsDevice.seatPoint;
        s.seatSampleSum = hipsDevice.seatPoint;
        s.seatSampleWeight = 1.0f;
        s.seatSampleTime = 100.0f;
    } else if (hipsDevice.sitting == SeatFromHipsDevice::Sitting::Standing) {
        s.sitting = false;
    }
    if (hipsDevice.faces) s.seatRotation = hipsDevice.facing;
    if (hipsDevice.turns) s.seatRotation = approachRotation(s.seatRotation, hipsDevice.turnTarget, dt, 5.0f);
}

void sanitize(SeatState& s) {
    sanitizeVec3(s.centerOfGravity);
    sanitizeFloat(s.standUpPercent);
    sanitizeFloat(s.predictedHipsYaw);
    sanitizeVec3(s.feetMeanRotation);
    sanitizePose6(s.neckPose);
    sanitizeVec3(s.pelvisRotation);
    sanitize(s.pelvisYawEstimator);
    sanitizeFloat(s.sitTriggerCounter);
    sanitizeFloat(s.sitTriggerGrace);
    sanitizeFloat(s.sitBlend);
    sanitizeFloat(s.sitHeight);
    sanitizeVec3(s.seatPoint);
    sanitizeVec3(s.seatRotation);
    sanitizeVec3(s.seatSampleSum);
    sanitizeFloat(s.seatSampleWeight);
    sanitizeFloat(s.seatSampleTime);
    sanitizeFloat(s.leanBackBlend);
    sanitizeFloat(s.timeSinceReset);
}

}  // namespace quorvelin
