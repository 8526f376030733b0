// Calibration: the pose tests, the head levelling while a calibration runs, and the calibration step of
// the frame (missing-hand mirror, pose hold and start, the external calibration with its finish action,
// the eye height from "User Height", the pose calibration with the floor capture and the alignments).
#include "estimation/calibration/calibration.h"

#include <cmath>

#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// The eye height of a body of height 1, by which "User Height" becomes the eye height.
constexpr float kEyeHeightPerBodyHeight = 0.935f;

// The other hand's pose, mirrored about the head, for a hand without tracking.
void mirrorHand(DeviceRecord& missing, const DeviceRecord& tracked, const DeviceRecord& head) {
    // The velocity is copied without mirroring, which is enough for the stillness test because
    // that uses only its length. The status of the missing hand is left as it was.
    const Pose6 m = mirrorPose(tracked.pose(), head.pose());
    missing.position = m.position;
    missing.rotation = m.rotation;
    missing.velocity = tracked.velocity;
}

}  // namespace

std::string_view calibrationStateName(bool calibrating, bool externalCalibration, const std::string& style) {
    if (!calibrating && !externalCalibration) return "";
    if (style == kStyleTPose) return kCalibratingTPose;
    if (style == kStyleForwardReach) return kCalibratingReach;
    return "";
}

// --- The pose tests ---------------------------------------------------------------------------------

float armsDownValue(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    return maxOf(dot(directionTo(head.position, left.position), kDown),
                 dot(directionTo(head.position, right.position), kDown));
}

bool isStillImpl(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    set[JointSpare1].position = left.position;
    set[JointSpare2].position = right.position;
    return length(head.velocity) < 75.0f && length(left.velocity) < 45.0f && length(right.velocity) < 45.0f;
}

bool isStill(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    isStillImpl(set, head, left, right);
    return false;
}

bool isTPoseHeld(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                 float eyeHeight) {
    const bool still = isStillImpl(set, head, left, right);

    const Vec3 u1 = (right.position - left.position).normalized();
    const Vec3 u2 = (left.position - head.position).normalized();
    const Vec3 u3 = (right.position - head.position).normalized();
    const Vec3 side = rotatedAxisY(head.rotation).multiply(kHorizontal).normalized();
    const bool onSideLine =
        std::fabs(dot(u1, side)) > 0.95f && std::fabs(dot(u2, side)) > 0.9f && std::fabs(dot(u3, side)) > 0.9f;

    const bool opposite = dot(rotatedAxisX(right.rotation), rotatedAxisX(left.rotation)) < 0.0f;

    const float span = Vec3::distance(left.position, right.position);
    const float reference = eyeHeight == 0.0f ? span : eyeHeight;
    const float spanRatio = span / reference;
    const bool spanInBand = 0.7f < spanRatio && spanRatio < 1.25f;

    const bool upright = dot(rotatedAxisZ(head.rotation), kUp) >= 0.92f;

    const float reachRatio =
        Vec3::distance(left.position, head.position) / Vec3::distance(right.position, head.position);
    const bool balanced = 0.75f < reachRatio && reachRatio < 1.25f;

    const bool rolled = -dot(rotatedAxisY(left.rotation), kUp) > 0.0f && dot(rotatedAxisY(right.rotation), kUp) > 0.0f;

    return onSideLine && opposite && spanInBand && upright && balanced && rolled && still;
}

// Maps an adjustment s to a stance: 0 keeps it, 1 narrows it to 3 cm, -1 triples it. For a 20 cm
// stance, 0.5 gives 11.5 and -0.5 gives 40.
float adjustedStance(float stance, float s) {
    return s > 0.0f ? lerpf(stance, 3.0f, s) : lerpf(stance, 3.0f * stance, -s);
}

// --- The frame's calibration steps ------------------------------------------------------------------

void CalibrationSettings::bind(SettingsReader& settings) {
    style = settings.stringSetting("Calibration Style");
    activationTime = settings.floatSetting("Calibration Activation Time");
    stanceAdjustment = settings.floatSetting("Stance Adjustment Offset");
    depthAdjustment = settings.floatSetting("Depth Adjustment Offset");
    rotationAdjustment = settings.floatSetting("Rotation Adjustment Offset");
    waitDelay = settings.floatSetting("Auto Calibration Wait Delay");
    pencilPose = settings.boolSetting("Pencil Pose (Feet Together)");
    useProxyTrackers = settings.boolSetting("Use Proxy Trackers");
    manualStance = settings.boolSetting("Manual Stance Alignment");
    manualDepth = settings.boolSetting("Manual Depth Alignment");
    manualRotation = settings.boolSetting("Manual Rotation Alignment");
    userHeight = settings.floatSetting("User Height");
}

void Calibration::endCalibrations(CalibrationShared& shared, CalibrationMemory& memory) {
    shared.calibrating = false;
    shared.armsRaised = false;
    shared.recomputeBinds = false;
    shared.externalCalibration = false;
    state.poseHoldTime = 0.0f;
    shared.externalCalibrationTimer = 0.0f;
    // As after any calibration: the next one measures its own hand span and captures the floor again.
    memory.referenceHandSpan = 0.0f;
    memory.floorCaptureArmed = true;
}

void Calibration::levelHead(const CalibrationShared& shared, const CalibrationInputs& in, RoleJoints& fused) const {
    DeviceRecord& head = fused[RoleHead];
    const Vec3 p = head.position;
    const Vec3 r = head.rotation;
    const Vec3& offset = in.headDeviceOffset.position;
    if (shared.externalCalibration) {
        Vec3 hmd = p - rotateVector(offset, r);
        // Looking steeply up or down, the top of the head gives the heading.
        const bool steep = std::fabs(r.y) > 30.0f;
        const Vec3 forward = steep ? rotatedAxisZ(r) * signOf(-r.y) : rotatedAxisX(r);
        const Vec3 q = lookRotationZUp(forward);
        const float roll = dot(rotatedAxisY(r), kUp);
        const Vec3 neckShift = rotatedAxisY(q) * in.eyeToNeck[2] * roll;
        if (steep) {
            hmd -= neckShift;
        } else {
            hmd += neckShift;
        }
        head.rotation = q;
        head.position = hmd + rotateVector(offset, q);
    } else if (shared.calibrating) {
        const float e = inverseLerp(state.armsDownLevel, 0.5f, 0.6f, true);
        const Vec3 hmd = p - rotateVector(offset, r);
        const Vec3 level = lookRotationYawMinus90(kUp, rotatedAxisY(r));
        // Interpolated as a rotation: an interpolation of the Euler angles would swing the head about half
        // a turn when the two headings straddle +-180 degrees.
        const Vec3 r2 = slerpRotation(level, r, e);
        head.rotation = r2;
        head.position = lerpVec3(hmd + rotateVector(offset, r2), p, e);
    }
}

FloorCapture Calibration::run(const CalibrationInputs& in, const CalibrationSettings& settings, const RoleJoints& fused,
                              const DeviceRecord& fusedHead, float dt, CalibrationShared& shared,
                              CalibrationMemory& memory, SolvedJoints& working) {
    // Heights against the calibrated floor, whatever the bed blend.
    const float lift = in.outputHeightOffset - (shared.savedFloorOffset + in.steamVrFloorHeight);
    DeviceRecord head = fusedHead;
    DeviceRecord left = fused[RoleLeftHand];
    DeviceRecord right = fused[RoleRightHand];
    head.position.z += lift;
    left.position.z += lift;
    right.position.z += lift;

    if (left.status == StatusTracked && right.status != StatusTracked) {
        mirrorHand(right, left, head);
    } else if (right.status == StatusTracked && left.status != StatusTracked) {
        mirrorHand(left, right, head);
    }

    const std::string& style = settings.style.value();
    bool held = false;
    if (style == kStyleTPose) {
        held = isTPoseHeld(working, head, left, right, shared.eyeHeight);
    } else if (style == kStyleForwardReach) {
        held = isStill(working, head, left, right);
    }
    state.poseHoldTime = held ? state.poseHoldTime + dt : 0.0f;
    const float shortened = settings.activationTime - 0.4f;
    const float threshold = shortened > 0.0f ? shortened : 0.1f;
    if (state.poseHoldTime >= threshold && !shared.calibrating) {
        shared.calibrating = true;
        shared.armsRaised = true;
        shared.recomputeBinds = true;
    }

    if (shared.externalCalibration) {
        runExternalCalibration(in, settings, dt, shared);
    } else {
        shared.externalCalibrationTimer = 0.0f;
    }

    applyUserHeight(in, settings, shared, memory);

    FloorCapture capture;
    if (shared.calibrating) {
        capture = runPoseCalibration(in, settings, fused, head, left, right, style == kStyleTPose, dt, shared, memory,
                                     working);
    }
    if (!shared.calibrating) {
        memory.referenceHandSpan = 0.0f;
        memory.floorCaptureArmed = true;
    }
    return capture;
}

void Calibration::runExternalCalibration(const CalibrationInputs& in, const CalibrationSettings& settings, float dt,
                                         CalibrationShared& shared) {
    float stance = in.feetSeparation == 0.0f ? in.body.hipWidth : in.feetSeparation;
    float depth = in.eyeToHipDepth - in.headDeviceOffset.position.x;
    const float rotation = in.footSplayAngle - settings.rotationAdjustment;
    stance = adjustedStance(stance, settings.stanceAdjustment);
    depth -= in.body.armLength * settings.depthAdjustment * 0.3f;
    state.stanceAlignment = stance;
    state.depthAlignment = depth;
    state.rotationAlignment = rotation;

    const float waitDelay = settings.waitDelay;
    // Asked again on every frame until it reports success or the calibration ends.
    if (shared.externalCalibrationTimer > waitDelay && !shared.finishResult) {
        shared.finishResult = shared.finishCalibrationAction ? shared.finishCalibrationAction() : false;
    }
    shared.externalCalibrationTimer += dt;
    if (shared.externalCalibrationTimer > waitDelay + 0.2f) {
        shared.externalCalibration = false;
        shared.externalCalibrationTimer = 0.0f;
    }
}

void Calibration::applyUserHeight(const CalibrationInputs& in, const CalibrationSettings& settings,
                                  CalibrationShared& shared, CalibrationMemory& memory) {
    float u = settings.userHeight;
    // 0 (and anything not above it) means: estimate the height.
    if (!(u > 0.0f)) u = 0.0f;
    // The floor follows a change of the stated height once, by the whole change: the live value glides
    // toward the target, and counting each of its steps as a new statement would move the floor by the
    // old height when the user switches to "estimate" (0) before there is a guess.
    float stated = in.statedUserHeight;
    if (!(stated > 0.0f)) stated = 0.0f;
    if (!memory.userHeightSeen) {
        memory.userHeightSeen = true;
        memory.lastUserHeight = stated;
    } else if (stated != memory.lastUserHeight) {
        // "Estimate" stands for the guessed body height; without a guess there is nothing to shift by.
        const auto bodyHeight = [&in](float statedHeight, float& height) {
            if (statedHeight > 0.0f) {
                height = statedHeight;
                return true;
            }
            if (in.guessedEyeHeight > 0.0f) {
                height = in.guessedEyeHeight / kEyeHeightPerBodyHeight;
                return true;
            }
            return false;
        };
        float now = 0.0f;
        float before = 0.0f;
        if (bodyHeight(stated, now) && bodyHeight(memory.lastUserHeight, before)) {
            shared.savedFloorOffset -= now - before;
        }
        memory.lastUserHeight = stated;
    }
    shared.eyeHeight = u == 0.0f ? in.guessedEyeHeight : u * kEyeHeightPerBodyHeight;
}

FloorCapture Calibration::captureFloor(const CalibrationInputs& in, const SolvedJoints& working,
                                       CalibrationShared& shared, CalibrationMemory& memory) {
    const DeviceRecord& head = working[JointHead];
    const Vec3 q = lookRotationYawMinus90(kUp, rotatedAxisY(head.rotation));
    const Vec3 hmd = head.position - rotateVector(in.headDeviceOffset.position, q);
    FloorCapture capture;
    capture.captured = true;
    // The HMD's height above the SteamVR floor.
    capture.hmdHeight = in.outputHeightOffset - in.steamVrFloorHeight + hmd.z;
    shared.savedFloorOffset = capture.hmdHeight - shared.eyeHeight;
    memory.floorCaptureArmed = false;
    return capture;
}

FloorCapture Calibration::runPoseCalibration(const CalibrationInputs& in, const CalibrationSettings& settings,
                                             const RoleJoints& fused, const DeviceRecord& head,
                                             const DeviceRecord& left, const DeviceRecord& right, bool tPoseStyle,
                                             float dt, CalibrationShared& shared, CalibrationMemory& memory,
                                             const SolvedJoints& working) {
    if (memory.referenceHandSpan == 0.0f) memory.referenceHandSpan = Vec3::distance(left.position, right.position);
    state.armsDownLevel = armsDownValue(head, left, right);
    shared.armsRaised = state.armsDownLevel < 0.6f;
    FloorCapture capture;
    if (memory.floorCaptureArmed) capture = captureFloor(in, working, shared, memory);

    const float hipWidth = in.body.hipWidth;
    const float rest = settings.pencilPose && settings.useProxyTrackers ? 8.0f : hipWidth;
    float stance = adjustedStance(hipWidth, settings.stanceAdjustment);
    float depth = -(in.body.armLength * settings.depthAdjustment * 0.3f);
    float rotation = -settings.rotationAdjustment;

    if (tPoseStyle) {
        // How far the hands are spread against the start, how far in front of the head (in its heading),
        // and how far the controllers point backward.
        const float spread = inverseLerp(
            Vec3::distance(left.position, right.position) / nonZero(memory.referenceHandSpan), 0.7f, 1.0f, true);
        const Vec3 heading{0.0f, 0.0f, head.rotation.z};
        const float reach =
            inverseRotateVector(midpoint(left.position, right.position) - fused[RoleHead].position, heading).x;
        const Vec3 f = rotatedAxisX(heading);
        const float pointing = -average(dot(rotatedAxisX(right.rotation), f), dot(rotatedAxisX(left.rotation), f));
        memory.manualStanceValue = expApproach(memory.manualStanceValue, spread, dt, 5.0f);
        memory.manualDepthValue = expApproach(memory.manualDepthValue, reach, dt, 5.0f);
        memory.manualRotationValue = expApproach(memory.manualRotationValue, pointing, dt, 5.0f);
    }
    if (settings.manualStance) stance = lerpf(8.0f, 3.0f * hipWidth, memory.manualStanceValue);
    if (settings.manualDepth) depth = memory.manualDepthValue;
    if (settings.manualRotation) rotation = memory.manualRotationValue * 90.0f + 35.0f;

    // As the arms come down the adjusted values fade to the rest stance and to 0.
    const float t = inverseLerp(state.armsDownLevel, 0.5f, 0.6f, true);
    state.stanceAlignment = lerpf(stance, rest, t);
    state.depthAlignment = lerpf(depth, 0.0f, t);
    state.rotationAlignment = lerpf(rotation, 0.0f, t);

    if (state.armsDownLevel > 0.8f) {
        shared.calibrating = false;
        shared.armsRaised = false;
        shared.recomputeBinds = false;
    }
    return capture;
}

void Calibration::sanitize(CalibrationMemory& memory) {
    for (float* v : {&state.poseHoldTime, &state.armsDownLevel, &state.stanceAlignment, &state.depthAlignment,
                     &state.rotationAlignment}) {
        sanitizeFloat(*v);
    }
    for (float* v : {&memory.referenceHandSpan, &memory.manualStanceValue, &memory.manualDepthValue,
                     &memory.manualRotationValue}) {
        sanitizeFloat(*v);
    }
}

}  // namespace quorvelin
