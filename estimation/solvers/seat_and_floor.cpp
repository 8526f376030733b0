// The first solver stage: the head into the working set, the centre of gravity, floor collision of the
// device joints, how far the user stands up, the pelvis estimate, and seat detection with its sit blend.
#include "estimation/solvers/seat_and_floor.h"

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// The tracking type a record supplies this frame: its own while tracked and not hidden, else none.
int32_t usableType(const DeviceRecord& r) {
    return r.status == StatusTracked && !r.hidden ? r.trackingType : static_cast<int32_t>(TrackingVirtual);
}

// The device joints that floor collision keeps above the floor; the hands may reach below it.
constexpr int32_t kFloorClampedRoles[] = {
    RoleChest,        RoleHips,      RoleHead,         RoleLeftFoot,  RoleLeftForearm, RoleLeftShin,      RoleLeftThigh,
    RoleLeftUpperArm, RoleRightFoot, RoleRightForearm, RoleRightShin, RoleRightThigh,  RoleRightUpperArm,
};

}  // namespace

void clampToFloor(Vec3& position) {
    if (position.z <= 0.0f) position.z = 0.0f;
}

void BodyEstimator::estimateSeatAndFloor() {
    SeatEstimationState& s = seat;
    const float dt = frameDt;
    s.firstSolverFrame = !s.solversStarted;
    if (publishEnabled) s.solversStarted = true;

    DeviceRecord& head = working[JointHead];
    head = fromDevices[RoleHead - 1];
    const Vec3& hp = head.position;
    // Last frame's head, or this frame's while there is none to measure motion against.
    const Vec3& previousHead = s.firstSolverFrame ? hp : workingCopy[JointHead].position;

    Vec3 sum = hp;
    int count = 1;
    for (int32_t role : {RoleHips, RoleChest, RoleLeftFoot, RoleRightFoot}) {
        const DeviceRecord& r = fromDevices[static_cast<size_t>(role - 1)];
        if (r.status == StatusTracked && r.trackingType != TrackingRotationOnly) {
            sum += r.position;
            ++count;
        }
    }
    s.centerOfGravity = sum / static_cast<float>(count);

    if (boolSetting("Floor Collision")) {
        for (int32_t role : kFloorClampedRoles) clampToFloor(fromDevices[static_cast<size_t>(role - 1)].position);
    }

    s.standUpPercent = clampf(hp.z / (proportions.eyeLevel + headDeviceOffset.position.z + 1.0f), 0.001f, 0.999f);

    // The hips' yaw one tenth of a second ahead, from this and last frame's yaw.
    double yaw = 0.0;
    double lastYaw = 0.0;
    if (fromDevices[RoleHips - 1].trackingType != TrackingVirtual) {
        yaw = static_cast<double>(working[JointHips].rotation.z);
        lastYaw = static_cast<double>(workingCopy[JointHips].rotation.z);
    } else {
        yaw = static_cast<double>(hips.estimatedHipsRotation.z);
        lastYaw = static_cast<double>(hips.lastEstimatedHipsRotation.z);
    }
    s.predictedHipsYaw = static_cast<float>(yaw + 6.0 * (yaw - lastYaw));

    if (s.firstSolverFrame && publishEnabled) seedRestingBody();
    s.feetMeanRotation = halfwayRotation(working[JointFootL].rotation, working[JointFootR].rotation);

    s.legsDeviceTracked = true;
    for (int joint : {JointHips, JointFootL, JointFootR}) {
        const DeviceRecord& r = working[static_cast<size_t>(joint)];
        if (r.trackingType == TrackingVirtual || r.hidden) s.legsDeviceTracked = false;
    }

    const float torso = proportions.torsoLength;
    const float neck = proportions.neckLength;
    const float torsoAndNeck = torso + neck;
    s.neckPose.position = lerpVec3(working[JointHips].position, hp, inverseLerp(torso, 0.0f, torsoAndNeck, true));
    s.neckPose.rotation = working[JointChest].rotation;

    // The pelvis: from the neck and the head, turned toward the arms unless they are lost or the user
    // lies flat.
    PelvisYawEstimator& pelvis = s.pelvisYawEstimator;
    const float u = lerpf(1.0f, 1.0f - legPoses.sitLayValue, hips.layingBlend) * (1.0f - hips.layFlatValue);
    const auto lost = [](const DeviceRecord& r) { return r.status == StatusFallback || r.status == StatusLost; };
    const float handsLost = lost(fromDevices[RoleLeftHand - 1]) || lost(fromDevices[RoleRightHand - 1]) ? 1.0f : 0.0f;
    const float up = clampf(dot(rotatedAxisX(pelvis.baseRotation), Vec3{0.0f, 0.0f, 1.0f}), 0.0f, 1.0f);
    const float armBlock = lerpf(handsLost, 1.0f, up * hips.layFlatValue);
    const float outBlock = lerpf(u, 1.0f, armBlock);
    const Vec3 pelvisTarget =
        pelvis.estimatePelvisYaw(head.rotation, s.neckPose, working[JointHandL].position, working[JointHandR].position,
                                 proportions.armLength, proportions.shoulderWidth, dt, armBlock, outBlock);
    // The eased pelvis starts from the first estimate rather than from the room's +x direction.
    s.pelvisRotation = s.firstSolverFrame ? pelvisTarget : approachRotation(s.pelvisRotation, pelvisTarget, dt, 15.0f);

    // Sit-down trigger: a fast backward-and-down head motion at a sitting-down height.
    const float threshold = lerpf(0.6f, 0.2f, floatSetting("Seat Estimation Trigger Sensitivity"));
    const Vec3 v = inverseRotateVector(hp - previousHead, s.pelvisRotation) / dt;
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

    // Seat sampling: an exponentially weighted mean of the first 0.75 s of samples below the head.
    const Vec3 pelvisForward = rotatedAxisX(s.pelvisRotation);
    const Vec3 sample = hp - Vec3{0.0f, 0.0f, torsoAndNeck} +
                        Vec3{pelvisForward.x, pelvisForward.y, 0.0f}.normalized() * (proportions.hipWidth * 0.6f);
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
    s.seatSampleTime += dt;
    s.seatPoint = approachVec3(s.seatPoint, s.seatSampleSum / s.seatSampleWeight, dt, 5.0f);

    // The seat's yaw follows the pelvis once they are more than 30 degrees apart.
    const float a = angleDelta(s.seatRotation.z, s.pelvisRotation.z);
    const float h = std::fabs(a) > 30.0f ? signOf(a) * (std::fabs(a) - 30.0f) : 0.0f;
    s.seatRotation.z += signOf(h) * 30.0f * smoothstep(std::pow(std::fabs(h) / 30.0f, 10.0f), 0.0f, 1.0f);

    // Two foot trackers without a hips device: the seat faces the knees, from the hips or, when the head
    // leans back behind the hips, from the head.
    if (usableType(fromDevices[RoleLeftFoot - 1]) == Tracking6Dof &&
        usableType(fromDevices[RoleRightFoot - 1]) == Tracking6Dof &&
        usableType(fromDevices[RoleHips - 1]) == TrackingVirtual) {
        const Vec3& hipsPosition = working[JointHips].position;
        const Vec3 kneesMid = midpoint(working[JointKneeL].position, working[JointKneeR].position);
        const Vec3 seatUp = rotatedAxisZ(s.seatRotation);
        const Vec3 fromHead = lookRotation(seatUp, (kneesMid - hp).normalized());
        const Vec3 fromHips = lookRotation(seatUp, (kneesMid - hipsPosition).normalized());
        // 1 while the head is behind the hips.
        const Vec3 pelvisHeading = lookRotationZUp(pelvisForward);
        const float behind = inverseRotateVector(hp - hipsPosition, pelvisHeading).x < 0.0f ? 1.0f : 0.0f;
        s.leanBackBlend = expApproach(s.leanBackBlend, behind, dt, 3.0f);
        // Interpolated as a rotation: the Euler components of the two would swing the seat through 0
        // when their yaws straddle +-180.
        s.seatRotation = slerpRotation(fromHips, fromHead, s.leanBackBlend);
    }

    if (Vec3::distance(s.seatPoint, hp) >= torsoAndNeck * 1.4f) s.sitting = false;

    if (resetReference) {
        resetReference = false;
        s.sitting = false;
        s.seatPoint = working[JointHips].position;
        s.seatSampleSum = s.seatPoint;
        s.seatSampleWeight = 1.0f;
        s.seatSampleTime = 0.0f;
        s.timeSinceReset = 0.0f;
    } else {
        s.timeSinceReset = clampf(s.timeSinceReset + dt, 0.0f, 30.0f);
    }

    // Rising into the seated posture starts slowly and speeds up; leaving it is quick.
    const float target = s.sitting ? 1.0f : inverseLerp(trigger, 0.4f, 1.0f, true);
    const float rate = s.sitBlend > target ? 7.0f : lerpf(1.0f, 7.0f, s.sitBlend);
    s.sitBlend = expApproach(s.sitBlend, target, dt, rate);
    if (!boolSetting("Seat Estimation")) s.sitBlend = 0.0f;
}

void BodyEstimator::seedRestingBody() {
    const DeviceRecord& head = working[JointHead];
    const DeviceRecord& hipsDevice = fromDevices[RoleHips - 1];
    const bool hipsPosition = hipsDevice.status == StatusTracked && (hipsDevice.trackingType == Tracking6Dof ||
                                                                     hipsDevice.trackingType == TrackingPositionOnly);
    const float torso = proportions.torsoLength;
    const float neck = proportions.neckLength;
    const Vec3 hipsPoint = hipsPosition ? hipsDevice.position : head.position - Vec3{0.0f, 0.0f, neck + torso};
    const Vec3 heading = lookRotationZUp(rotatedAxisX(head.rotation));
    const Vec3 up{0.0f, 0.0f, 1.0f};
    const Vec3 right = rotatedAxisY(heading);

    // The neck point, the pelvis and the realign centre read the hips, the chest and the hands of the
    // last frame; the hanging hands read last frame's shoulders.
    DeviceRecord& hipsJoint = working[JointHips];
    hipsJoint.position = hipsPoint;
    hipsJoint.rotation = heading;
    DeviceRecord& chest = working[JointChest];
    chest.position = hipsPoint + up * (torso * 0.75f);
    chest.rotation = heading;
    const Vec3 neckPoint = lerpVec3(hipsPoint, head.position, inverseLerp(torso, 0.0f, torso + neck, true));
    for (int side = 0; side < 2; ++side) {
        const float w = side == 0 ? -1.0f : 1.0f;
        DeviceRecord& shoulder = working[side == 0 ? JointShoulderL : JointShoulderR];
        shoulder.position = neckPoint + right * (w * proportions.shoulderWidth * 0.5f);
        shoulder.rotation = heading;
        DeviceRecord& hand = working[side == 0 ? JointHandL : JointHandR];
        const DeviceRecord& controller =
            fromDevices[static_cast<size_t>((side == 0 ? RoleLeftHand : RoleRightHand) - 1)];
        if (controller.status == StatusTracked &&
            (controller.trackingType == Tracking6Dof || controller.trackingType == TrackingPositionOnly)) {
            hand.position = controller.position;
            hand.rotation = controller.rotation;
        } else {
            // Hanging toward a point beside the hips, as an untracked hand does.
            const Vec3 beside = hipsPoint + right * (w * proportions.shoulderWidth * 0.75f);
            hand.position = shoulder.position + directionTo(shoulder.position, beside) * proportions.armLength;
            hand.rotation = heading;
            hand.rotation.y -= 90.0f;
        }
    }
    seedFeetUnderHips(hipsPoint, heading);
}

void sanitize(SeatEstimationState& s) {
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
