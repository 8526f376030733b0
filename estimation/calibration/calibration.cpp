// Calibration: the pose tests, the head levelling while a calibration runs, and the calibration step of
// the frame (missing-hand mirror, pose hold and start, the external calibration with its finish action,
// the eye height from "User Height", the pose calibration with the floor capture and the alignments).
#include "estimation/calibration/calibration.h"

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

constexpr Vec3 kUp{0.0f, 0.0f, 1.0f};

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

// --- The pose tests ---------------------------------------------------------------------------------

float armsDownValue(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    // Each dot product is the cosine between straight down and the line from head to hand: 1 below
    // the head, 0 level with it. A hand 30 cm out and 40 cm down gives 40 / 50 = 0.8. The larger
    // one counts, so a single lowered hand is enough to read as arms down.
    const Vec3 down{0.0f, 0.0f, -1.0f};
    return maxOf(dot(directionTo(head.position, left.position), down),
                 dot(directionTo(head.position, right.position), down));
}

// Stores the hand positions in the two spare entries of the set whatever the outcome. The speed
// limits are in cm/s, and the head is allowed more than the hands.
bool isStillImpl(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    set[13].position = left.position;
    set[14].position = right.position;
    return length(head.velocity) < 75.0f && length(left.velocity) < 45.0f && length(right.velocity) < 45.0f;
}

bool isStill(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right) {
    isStillImpl(set, head, left, right);
    return false;
}

bool isTPoseHeld(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                 float eyeHeight) {
    // Evaluated first and on its own, so the hand positions are stored even when the pose itself
    // fails.
    const bool still = isStillImpl(set, head, left, right);

    const Vec3 u1 = (right.position - left.position).normalized();
    const Vec3 u2 = (left.position - head.position).normalized();
    const Vec3 u3 = (right.position - head.position).normalized();
    // The side axis is flattened to the horizontal, so a tilted head does not tilt the line the
    // hands must lie on. A limit of 0.95 allows about 18 degrees off that line and 0.9 about 26.
    // The absolute values make the test blind to which hand is on which side; the roll test below
    // tells them apart.
    const Vec3 side = rotatedAxisY(head.rotation).multiply(Vec3{1.0f, 1.0f, 0.0f}).normalized();
    const bool onSideLine =
        std::fabs(dot(u1, side)) > 0.95f && std::fabs(dot(u2, side)) > 0.9f && std::fabs(dot(u3, side)) > 0.9f;

    // The hands' X axes must point more away from each other than along each other.
    const bool opposite = dot(rotatedAxisX(right.rotation), rotatedAxisX(left.rotation)) < 0.0f;

    const float span = Vec3::distance(left.position, right.position);
    // Without an eye height the span is measured against itself, so the ratio is 1 and passes.
    // With an eye height of 170 the accepted span is between 119 and 212.5 cm.
    const float reference = eyeHeight == 0.0f ? span : eyeHeight;
    const float spanRatio = span / reference;
    const bool spanInBand = 0.7f < spanRatio && spanRatio < 1.25f;

    // Allows the head to tilt about 23 degrees from vertical.
    const bool upright = dot(rotatedAxisZ(head.rotation), kUp) >= 0.92f;

    // The head has to be roughly midway between the hands. A right hand exactly at the head
    // divides by 0, and the infinite or NaN ratio fails the band.
    const float reachRatio =
        Vec3::distance(left.position, head.position) / Vec3::distance(right.position, head.position);
    const bool balanced = 0.75f < reachRatio && reachRatio < 1.25f;

    // Only the signs matter: the left hand's Y axis has to point downward and the right hand's
    // upward.
    const bool rolled = -dot(rotatedAxisY(left.rotation), kUp) > 0.0f && dot(rotatedAxisY(right.rotation), kUp) > 0.0f;

    return onSideLine && opposite && spanInBand && upright && balanced && rolled && still;
}

// Maps an adjustment s to a stance: 0 keeps it, 1 narrows it to 3 cm, -1 triples it. For a 20 cm
// stance, 0.5 gives 11.5 and -0.5 gives 40.
float adjustedStance(float stance, float s) {
    return s > 0.0f ? lerpf(stance, 3.0f, s) : lerpf(stance, 3.0f * stance, -s);
}

// --- The frame's calibration steps ------------------------------------------------------------------

void BodyEstimator::endCalibrations() {
    // Ends both kinds of calibration at once. The alignment values are not touched, so the last
    // ones stay in force.
    calibrating = false;
    armsRaised = false;
    recomputeBinds = false;
    externalCalibration = false;
    poseHoldTime = 0.0f;
    externalCalibrationTimer = 0.0f;
    // As after any calibration: the next one measures its own hand span and captures the floor again.
    persistent_->referenceHandSpan = 0.0f;
    persistent_->floorCaptureArmed = true;
}

void BodyEstimator::levelHeadForCalibration() {
    DeviceRecord& head = fromDevices[RoleHead - 1];
    const Vec3 p = head.position;
    const Vec3 r = head.rotation;
    const Vec3& offset = headDeviceOffset.position;
    if (externalCalibration) {
        // Removes the joint offset to get the headset's position, so the levelling turns the head
        // about the headset and not about the head joint.
        Vec3 hmd = p - rotateVector(offset, r);
        // Looking steeply up or down, the top of the head gives the heading.
        const bool steep = std::fabs(r.y) > 30.0f;
        // Near vertical the X axis has little horizontal direction left. The Z axis is used as it
        // is for a negative r.y and reversed for a positive one, so both cases yield the same
        // heading.
        const Vec3 forward = steep ? rotatedAxisZ(r) * signOf(-r.y) : rotatedAxisX(r);
        const Vec3 q = lookRotationZUp(forward);
        const float roll = dot(rotatedAxisY(r), kUp);
        // The height component of the side axis is 0 for a level head, so the shift appears only
        // with a sideways tilt and grows with it.
        const Vec3 neckShift = rotatedAxisY(q) * eyeToNeck[2] * roll;
        if (steep) {
            hmd -= neckShift;
        } else {
            hmd += neckShift;
        }
        head.rotation = q;
        head.position = hmd + rotateVector(offset, q);
    } else if (calibrating) {
        // 0 while the arms are up, which levels the head fully, and 1 from 0.6 on, which leaves it
        // as tracked. At 0.55 it is halfway, so lowering the arms releases the head without a
        // jump.
        const float e = inverseLerp(armsDownLevel, 0.5f, 0.6f, true);
        const Vec3 hmd = p - rotateVector(offset, r);
        const Vec3 level = lookRotationYawMinus90(kUp, rotatedAxisY(r));
        // Interpolated as a rotation: an interpolation of the Euler angles would swing the head about half
        // a turn when the two headings straddle +-180 degrees.
        const Vec3 r2 = slerpRotation(level, r, e);
        head.rotation = r2;
        head.position = lerpVec3(hmd + rotateVector(offset, r2), p, e);
    }
}

void BodyEstimator::runCalibration(const DeviceRecord& fusedHead, float dt) {
    // Heights against the calibrated floor, whatever the bed blend.
    const float lift = outputHeightOffset - (savedFloorOffset + steamVrFloorHeight);
    // Copies: the lift and the mirroring below serve the calibration only and leave the fused
    // joints alone.
    DeviceRecord head = fusedHead;
    DeviceRecord left = fromDevices[RoleLeftHand - 1];
    DeviceRecord right = fromDevices[RoleRightHand - 1];
    head.position.z += lift;
    left.position.z += lift;
    right.position.z += lift;

    // Acts only when exactly one hand is tracked; with both missing, the poses are used as they
    // came.
    if (left.status == StatusTracked && right.status != StatusTracked) {
        mirrorHand(right, left, head);
    } else if (right.status == StatusTracked && left.status != StatusTracked) {
        mirrorHand(left, right, head);
    }

    const std::string& style = stringSetting("Calibration Style");
    bool held = false;
    if (style == kStyleTPose) {
        held = isTPoseHeld(working, head, left, right, eyeHeight);
    } else if (style == kStyleForwardReach) {
        held = isStill(working, head, left, right);
    }
    // One frame out of the pose sets the hold time back to 0, so the pose must be held without a
    // break.
    poseHoldTime = held ? poseHoldTime + dt : 0.0f;
    // A setting of 2.0 requires 1.6 s. At 0.4 or below the difference is not positive, and 0.1 s
    // is used so that a single short frame does not start a calibration.
    const float shortened = floatSetting("Calibration Activation Time") - 0.4f;
    const float threshold = shortened > 0.0f ? shortened : 0.1f;
    if (poseHoldTime >= threshold && !calibrating) {
        calibrating = true;
        armsRaised = true;
        recomputeBinds = true;
    }

    if (externalCalibration) {
        runExternalCalibration(dt);
    } else {
        externalCalibrationTimer = 0.0f;
    }

    // Must come before the pose calibration, whose floor capture subtracts the eye height.
    applyUserHeight();

    if (calibrating) runPoseCalibration(head, left, right, style == kStyleTPose, dt);
    // Tested again instead of using an else, because runPoseCalibration() may just have ended the
    // calibration. The next one then starts with a fresh hand span and floor capture.
    if (!calibrating) {
        persistent_->referenceHandSpan = 0.0f;
        persistent_->floorCaptureArmed = true;
    }
}

void BodyEstimator::runExternalCalibration(float dt) {
    // A separation of 0 stands for no measurement and falls back to the hip width.
    float stance = feetSeparation == 0.0f ? proportions.hipWidth : feetSeparation;
    float depth = eyeToHipDepth - headDeviceOffset.position.x;
    const float rotation = footSplayAngle - floatSetting("Rotation Adjustment Offset");
    stance = adjustedStance(stance, floatSetting("Stance Adjustment Offset"));
    // A setting of 1 with 45 cm arms takes 13.5 cm off the depth.
    depth -= proportions.armLength * floatSetting("Depth Adjustment Offset") * 0.3f;
    stanceAlignment = stance;
    depthAlignment = depth;
    rotationAlignment = rotation;

    const float waitDelay = floatSetting("Auto Calibration Wait Delay");
    // Asked again on every frame until it reports success or the calibration ends.
    if (externalCalibrationTimer > waitDelay && !finishResult) finishResult = callFinishCalibrationAction();
    externalCalibrationTimer += dt;
    // Leaves the finish action a window of 0.2 s. With a delay of 5 it is asked for once the timer
    // passes 5, and the calibration ends past 5.2 whether or not it succeeded.
    if (externalCalibrationTimer > waitDelay + 0.2f) {
        externalCalibration = false;
        externalCalibrationTimer = 0.0f;
    }
}

void BodyEstimator::captureFloor() {
    const DeviceRecord& head = working[JointHead];
    // The offset is turned by a rotation built from up and the head's side axis instead of the
    // tracked one, so nodding does not alter the measured height.
    const Vec3 q = lookRotationThenYawMinus90(kUp, rotatedAxisY(head.rotation));
    const Vec3 hmd = head.position - rotateVector(headDeviceOffset.position, q);
    // The HMD's height above the SteamVR floor.
    const float hmdHeight = outputHeightOffset - steamVrFloorHeight + hmd.z;
    // What the measured height exceeds the eye height by is taken as floor error: 175 measured
    // against 170 stores 5. The capture is therefore only as good as the user's upright stance at
    // this moment.
    savedFloorOffset = hmdHeight - eyeHeight;
    setDebugValue("hmd_to_origin_z", hmdHeight);
    setDebugValue("saved_floor_offset", savedFloorOffset);
    // One capture per calibration; runCalibration() arms it again once calibrating is over.
    persistent_->floorCaptureArmed = false;
}

void BodyEstimator::runPoseCalibration(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                                       bool tPoseStyle, float dt) {
    EstimatorPersistentState& state = *persistent_;
    // 0 marks a span not yet taken, so only the first frame of a calibration sets the reference.
    if (state.referenceHandSpan == 0.0f) state.referenceHandSpan = Vec3::distance(left.position, right.position);
    armsDownLevel = armsDownValue(head, left, right);
    armsRaised = armsDownLevel < 0.6f;
    if (state.floorCaptureArmed) captureFloor();

    const float hipWidth = proportions.hipWidth;
    const float rest =
        boolSetting("Pencil Pose (Feet Together)") && boolSetting("Use Proxy Trackers") ? 8.0f : hipWidth;
    float stance = adjustedStance(hipWidth, floatSetting("Stance Adjustment Offset"));
    float depth = -(proportions.armLength * floatSetting("Depth Adjustment Offset") * 0.3f);
    float rotation = -floatSetting("Rotation Adjustment Offset");

    // Spread compares the hand span with the one at the start: 150 cm then and 127.5 now is 0.85,
    // halfway between 0.7 and 1, so 0.5.
    if (tPoseStyle) {
        // How far the hands are spread against the start, how far in front of the head (in its heading),
        // and how far the controllers point backward.
        const float spread = inverseLerp(
            Vec3::distance(left.position, right.position) / nonZero(state.referenceHandSpan), 0.7f, 1.0f, true);
        const Vec3 heading{0.0f, 0.0f, head.rotation.z};
        // The hands were lifted by runCalibration() and this head was not, but the heading is a
        // pure yaw and only x is used, so the height difference drops out.
        const float reach =
            inverseRotateVector(midpoint(left.position, right.position) - fromDevices[RoleHead - 1].position, heading)
                .x;
        const Vec3 f = rotatedAxisX(heading);
        const float pointing = -average(dot(rotatedAxisX(right.rotation), f), dot(rotatedAxisX(left.rotation), f));
        // The eased values live in the persistent state, so they carry on from frame to frame and
        // into the next calibration.
        state.manualStanceValue = expApproach(state.manualStanceValue, spread, dt, 5.0f);
        state.manualDepthValue = expApproach(state.manualDepthValue, reach, dt, 5.0f);
        state.manualRotationValue = expApproach(state.manualRotationValue, pointing, dt, 5.0f);
    }
    // The manual values replace the offset settings instead of adding to them. With 20 cm hips a
    // spread of 0.5 gives a stance of 34 cm.
    if (boolSetting("Manual Stance Alignment")) stance = lerpf(8.0f, 3.0f * hipWidth, state.manualStanceValue);
    if (boolSetting("Manual Depth Alignment")) depth = state.manualDepthValue;
    // Controllers pointing neither forward nor back give 35 degrees, fully backward 125 and fully
    // forward -55.
    if (boolSetting("Manual Rotation Alignment")) rotation = state.manualRotationValue * 90.0f + 35.0f;

    // As the arms come down the adjusted values fade to the rest stance and to 0.
    const float t = inverseLerp(armsDownLevel, 0.5f, 0.6f, true);
    stanceAlignment = lerpf(stance, rest, t);
    depthAlignment = lerpf(depth, 0.0f, t);
    rotationAlignment = lerpf(rotation, 0.0f, t);

    // The fade is complete at 0.6, well before this limit, so the frame that ends the calibration
    // leaves the rest stance and zero depth and rotation.
    if (armsDownLevel > 0.8f) {
        calibrating = false;
        armsRaised = false;
        recomputeBinds = false;
    }
}

void BodyEstimator::sanitizeCalibration() {
    // A NaN in the external timer would make its comparisons false, and that calibration would not
    // time out.
    for (float* v : {&poseHoldTime, &externalCalibrationTimer, &armsDownLevel, &stanceAlignment, &depthAlignment,
                     &rotationAlignment}) {
        sanitizeFloat(*v);
    }
    EstimatorPersistentState& state = *persistent_;
    // The manual values are eased from their own previous value, so a NaN would not fade out by
    // itself.
    for (float* v :
         {&state.referenceHandSpan, &state.manualStanceValue, &state.manualDepthValue, &state.manualRotationValue}) {
        sanitizeFloat(*v);
    }
}

}  // namespace quorvelin
