// The hips solver: a hips tracker used as it is, or the hips estimated from the head (bend, lean, the
// feet's stance, lying, head roll and pitch, the spine, realign tilt, heading, sway, seat and
// counterbalance); then the realign centre, the hand push and the lying values; and the hip points.
#include "estimation/solvers/hips_solver.h"

#include <cmath>

#include "estimation/calibration/calibration.h"
#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "estimation/posture/support_functions.h"

namespace quorvelin {

namespace {

const Vec3 kUp{0.0f, 0.0f, 1.0f};
const Vec3 kHorizontal{1.0f, 1.0f, 0.0f};

// The sit test of a hips device: the realign centre has left the feet at a sitting height.
bool seatedOnDevice(bool hipsOutside, float hipsZ) { return hipsOutside && 40.0f < hipsZ && hipsZ < 75.0f; }

}  // namespace

std::string_view chooseHipsConfig(const JointSet& joints, std::string_view calibrationName) {
    return chooseConfiguration(joints[RoleHips - 1], calibrationName,
                               ConfigurationNames{kHips6Dof, kHipsFromPosition, kHipsFromRotation, kHipsEstimated});
}

void BodyEstimator::solveHips() {
    SolverSlot& slot = solverSlots[SlotHips];
    const DeviceRecord& device = fromDevices[RoleHips - 1];
    solvePart(
        slot, JointHips, RoleHips, device, [this] { return chooseHipsConfig(fromDevices, calibrationStateName()); },
        [this](SolverSlot& s) {
            solveHipsConfiguration(s);
            pushToRealign(s);
        });
    const Pose6 p = working[JointHips].pose();
    const Vec3 side = rotateVector(Vec3{0.0f, proportions.hipWidth * 0.5f, 0.0f}, p.rotation);
    hips.hipPointLeft = Pose6{p.position - side, p.rotation};
    hips.hipPointRight = Pose6{p.position + side, p.rotation};
}

void BodyEstimator::solveHipsConfiguration(SolverSlot& slot) {
    DeviceRecord& cur = slot.current;
    const DeviceRecord& device = fromDevices[RoleHips - 1];
    SeatEstimationState& s = seat;
    const std::string& target = slot.target();
    if (target == kCalibratingTPose) {
        // Straight under the head, moved forward by the calibrated depth, facing the head's heading.
        DeviceRecord& head = working[JointHead];
        const Vec3 m = head.position + rotatedAxisX(Vec3{0.0f, 0.0f, head.rotation.z}) * depthAlignment;
        head.position = m;
        cur.position = m;
        cur.position.z = fromDevices[RoleHead - 1].position.z - proportions.neckLength - proportions.torsoLength;
        cur.rotation = lookRotationZUp(rotatedAxisX(head.rotation));
    } else if (target == kHips6Dof) {
        cur = device;
        hips.hipsReference = cur.position;
        hips.hipsWithoutLean = cur.position;
        const bool outside = hipsOutsideFeet(hips.realignCentre, legs.plantedFootLeft, legs.plantedFootRight);
        if (seatedOnDevice(outside, cur.position.z) && s.legsDeviceTracked && s.timeSinceReset > 2.0f) {
            s.sitting = true;
            s.sitHeight = s.standUpPercent;
            s.seatPoint = cur.position;
            s.seatRotation = lookRotationZUp(rotatedAxisX(cur.rotation));
            s.seatSampleSum = cur.position;
            s.seatSampleWeight = 1.0f;
            s.seatSampleTime = 100.0f;
        } else {
            s.seatRotation = approachRotation(s.seatRotation, lookRotationYawMinus90(kUp, rotatedAxisY(cur.rotation)),
                                              frameDt, 5.0f);
            if (s.legsDeviceTracked) s.sitting = false;
        }
    } else if (target == kHipsFromPosition) {
        estimateHipsFromHead(slot);
        cur.position = device.position;
        hips.hipsReference = device.position;
        hips.hipsWithoutLean = cur.position;
        const bool outside = hipsOutsideFeet(hips.realignCentre, legs.plantedFootLeft, legs.plantedFootRight);
        if (seatedOnDevice(outside, cur.position.z) && s.legsDeviceTracked) {
            if (s.timeSinceReset > 2.0f) {
                s.sitting = true;
                s.sitHeight = s.standUpPercent;
                s.seatPoint = cur.position;
                s.seatSampleSum = cur.position;
                s.seatSampleWeight = 1.0f;
                s.seatSampleTime = 100.0f;
            } else {
                s.sitting = false;
            }
        } else if (s.legsDeviceTracked) {
            s.sitting = false;
        }
    } else if (target == kHipsFromRotation) {
        estimateHipsFromHead(slot);
        cur.rotation = device.rotation;
        Vec3 t = lookRotationZUp(rotatedAxisY(cur.rotation));
        t.z -= 90.0f;
        s.seatRotation = approachRotation(s.seatRotation, t, frameDt, 5.0f);
    } else if (target == kHipsEstimated) {
        estimateHipsFromHead(slot);
    }
}

void BodyEstimator::estimateHipsFromHead(SolverSlot& slot) {
    DeviceRecord& cur = slot.current;
    const SeatEstimationState& s = seat;
    const float dt = frameDt;
    const Vec3& H = working[JointHead].position;
    const Vec3& headRotation = working[JointHead].rotation;
    const Vec3 headX = rotatedAxisX(headRotation);
    const Vec3 headY = rotatedAxisY(headRotation);
    const Vec3 headZ = rotatedAxisZ(headRotation);
    const Vec3& FL = working[JointFootL].position;
    const Vec3& FR = working[JointFootR].position;
    const Vec3 pelvisX = rotatedAxisX(s.pelvisRotation);
    const float tn = proportions.neckLength + proportions.torsoLength;
    const float L = proportions.legLength;
    const float up = s.standUpPercent;
    const float lb = hips.layingBlend;
    const float minHipsZ = 0.4f * hips.hipsReference.z;

    // Bend with the head height: between straight below the head and the point behind it that a torso
    // of length tn needs to reach the head's height from leg height.
    const Vec3 straightDown = H - Vec3{0.0f, 0.0f, tn};
    Vec3 bent = heightOffsetHelper(tn, cur.rotation.turnAround(), H - Vec3{0.0f, 0.0f, L}, 0.1f, 0.0f);
    bent.z += L;
    const double su = static_cast<double>(up);
    const float bend = static_cast<float>(8.051852 * su - 2.296296 - 7.037037 * su * su + 1.481481 * su * su * su);
    const float levelHead = smoothstep(1.0f - std::fabs(dot(headY, kUp)), 0.0f, 1.0f);
    cur.position = lerpVec3(straightDown, bent, bend * lerpf(levelHead, 1.0f, 0.4f));

    // Lean toward the feet (only with "Experimental Lean" and a wide stance).
    const float stance = inverseLerp(horizontalDistance(FL, FR) / L, 0.25f, 1.0f, true);
    const float lean = (1.0f - lb) * stance * (boolSetting("Experimental Lean") ? 1.0f : 0.0f);
    Vec3 leaned = cur.position;
    if (lean != 0.0f) {
        const Vec3 across = lookRotationZUp(directionTo(FL, FR));
        const Vec3 mid = midpoint(FL, FR);
        Vec3 l = inverseRotateVector(cur.position - mid, across);
        l = Vec3{0.4f * l.x, 0.0f, l.z};
        Vec3 q = mid + rotateVector(l, across);
        q.z = lerpf(q.z, H.z, 0.1f);
        leaned = lerpVec3(cur.position, q, lean);
    }
    hips.leanShift = leaned - cur.position;
    cur.position = H + directionTo(H, leaned) * tn;

    cur.rotation = lookRotation(directionTo(cur.position, H), pelvisX);

    // Both feet tracked: the hips come over the planted feet as the realign centre leaves them.
    const DeviceRecord& leftFoot = fromDevices[RoleLeftFoot - 1];
    const DeviceRecord& rightFoot = fromDevices[RoleRightFoot - 1];
    if (leftFoot.status == StatusTracked && leftFoot.trackingType == Tracking6Dof &&
        rightFoot.status == StatusTracked && rightFoot.trackingType == Tracking6Dof) {
        const Vec3& g1 = legs.plantedFootLeft.position;
        const Vec3& g2 = legs.plantedFootRight.position;
        const Vec3 m = midpoint(g1, g2);
        const float feetApart = horizontalDistance(g1, g2);
        Vec3 c2 = lerpVec3(m, clampHorizontalDistance(m, cur.position, feetApart * 0.5f), 0.2f);
        const double hd = static_cast<double>(clampf(horizontalDistance(H, c2), 0.0f, tn));
        const double wideTn = static_cast<double>(tn);
        c2.z = clampf(H.z - std::sqrt(clampf(static_cast<float>(wideTn * wideTn - hd * hd), 0.0f, 10000.0f)), 0.0f, L);
        // Feet on one spot give no measure of how far the centre has left them.
        const float u =
            feetApart == 0.0f
                ? 0.0f
                : smoothstep(clampf(horizontalDistance(hips.realignCentre, m) / feetApart, 0.0f, 1.0f), 0.0f, 1.0f);
        cur.position = lerpVec3(cur.position, c2, u);
        cur.rotation = lookRotation(directionTo(cur.position, H), rotatedAxisX(cur.rotation));
        const Vec3 below = H - rotateVector(Vec3{0.0f, 0.0f, 0.75f * tn}, cur.rotation);
        cur.position = lerpVec3(cur.position, below, clampf(1.0f - up, 0.0f, 1.0f));
        cur.rotation = combineRotations(Vec3{0.0f, (1.0f - up) * 15.0f, 0.0f}, cur.rotation);
    }

    // Lying: toward the lying reference, at torso length from the head.
    cur.position = lerpVec3(cur.position, hips.hipsReference, lb);
    cur.position = H + directionTo(H, cur.position) * tn;
    cur.rotation = lookRotation(directionTo(cur.position, H), pelvisX);
    cur.rotation = slerpRotation(cur.rotation, lookRotationZUp(rotatedAxisX(cur.rotation)), (1.0f - up) * lean);

    // Head roll and pitch.
    const Vec3 layX = layForward();
    const Vec3 toHead = directionTo(cur.position, H);
    const Vec3 v = lerpVec3(toHead, layX.negated(), (1.0f - dot(toHead, kUp)) * lb).normalized();
    float w = smoothstep(inverseLerp(dot(headZ, v), 1.0f, 0.1f, false), 0.0f, 1.0f);
    const Vec3 curX = rotatedAxisX(cur.rotation);
    const float roll = std::fabs(dot(headY, rotatedAxisZ(cur.rotation)) * dot(headX, curX));
    w *= 1.0f - roll;
    const float tilt = dot(headZ, curX);

    const Vec3 pitched =
        H - rotateVector(Vec3{0.0f, 0.0f, 0.75f * tn}, slerpRotation(cur.rotation, headRotation, 0.5f));
    const float a = clampf(signOf(tilt) * w * 15.0f * 0.5f, 0.0f, 360.0f);  // none for a head tilted back
    const Vec3 r2 = combineRotations(Vec3{0.0f, a, 0.0f}, cur.rotation);
    cur.position = lerpVec3(cur.position, pitched, clampf(lerpf(w, 1.0f, lb) * 0.3f, 0.0f, 1.0f));
    cur.position.z = clampf(cur.position.z, minHipsZ, 10000.0f);
    cur.rotation = r2;

    // The spine as a chain of three segments turning from the head's rotation to the hips'.
    Vec3 spine = H;
    const float segments[3] = {tn * 0.19f, tn * 0.49f, tn * 0.32f};
    for (int i = 1; i <= 3; ++i) {
        spine -=
            rotatedAxisZ(slerpRotation(headRotation, cur.rotation, static_cast<float>(i) / 3.0f)) * segments[i - 1];
    }
    spine.z = lerpf(spine.z, hips.hipsReference.z, lb * 0.6f);
    cur.position = lerpVec3(cur.position, spine, (1.0f - lb) * roll);
    cur.position.z = clampf(cur.position.z, minHipsZ, 10000.0f);

    const Vec3 flat = lookRotation(layX.negated(), rotatedAxisX(cur.rotation));
    cur.rotation = slerpRotation(cur.rotation, flat, lerpf(lb * 0.2f * roll, hips.layFlatValue * lb * 0.5f, lb));

    // Realign tilt: the hips tip toward where the upper body is moving.
    Vec3 drift = inverseRotateVector(hips.realignOffset, s.pelvisRotation);
    if (drift.x < 0.0f) drift = drift.negated();
    const float k =
        clampf(horizontalDistance(hips.realignOffset, Vec3{}) / (proportions.eyeLevel * 0.13f) - 0.13f, 0.0f, 1.0f);
    const float b = std::fabs(drift.multiply(kHorizontal).normalized().x);
    const float g = clampf((1.0f - b) * 6.0f, 0.0f, 1.0f) * b * k;
    const Vec3 tiltTarget = slerpRotation(Vec3{}, directionToEuler(drift), g);
    hips.realignTilt = approachRotation(hips.realignTilt, tiltTarget, dt, lerpf(0.00001f, 4.0f, k));
    hips.lastEstimatedHipsRotation = hips.estimatedHipsRotation;
    hips.estimatedHipsRotation = combineRotations(hips.realignTilt, s.pelvisRotation);
    // No yaw velocity before there is a last frame.
    if (s.firstSolverFrame) hips.lastEstimatedHipsRotation = hips.estimatedHipsRotation;

    // Heading: from the feet when standing, from the estimate when crouching or moving.
    const float h = lerpf(1.0f, lerpf(0.4f, 1.0f, g), clampf(inverseLerp(up, 0.4f, 0.6f, false), 0.0f, 1.0f));
    const Vec3 heading = slerpRotation(s.feetMeanRotation, hips.estimatedHipsRotation, h);
    cur.rotation = lookRotation(rotatedAxisZ(cur.rotation), rotatedAxisX(heading));
    const PelvisYawEstimator& pelvis = s.pelvisYawEstimator;
    cur.rotation = slerpRotation(cur.rotation, pelvis.lastResult, pelvis.restBlendOut * 0.25f);

    // Hip sway toward the foot that carries the weight. Seen from the hips, legs that point down give a
    // roll near +-180 about the forward axis; the sway is measured from straight down, so that even
    // weight gives none.
    const Vec3 toFeet =
        lerpVec3(directionTo(cur.position, FL), directionTo(cur.position, FR), (weightDistribution + 1.0f) * 0.5f)
            .normalized();
    const float legRoll =
        wrapAngle(lookRotation(inverseRotateVector(toFeet, cur.rotation), Vec3{1.0f, 0.0f, 0.0f}).x - 180.0f);
    const float sway = clampf(floatSetting("Hip Sway Amount"), -15.0f, 15.0f) *
                       clampf(inverseLerp(up, 0.7f, 1.0f, false), 0.0f, 1.0f) * legRoll * -0.2f;
    cur.rotation = combineRotations(Vec3{sway, 0.0f, 0.0f}, cur.rotation);

    // Seat: onto the seat point, at most torso length from the head, facing the seat's heading and
    // pitched back the nearer the head is to the seat.
    cur.position = lerpVec3(cur.position, s.seatPoint, s.sitBlend);
    const float n = clampf(Vec3::distance(H, s.seatPoint) / tn * 0.9f, 0.0f, 1.0f);
    if (Vec3::distance(cur.position, H) > tn) {
        cur.position = lerpVec3(cur.position, H + directionTo(H, cur.position) * tn, s.sitBlend);
    }
    cur.rotation = slerpRotation(cur.rotation, lookRotation(directionTo(cur.position, H), rotatedAxisX(s.seatRotation)),
                                 s.sitBlend);
    cur.rotation = combineRotations(Vec3{0.0f, lerpf(160.0f, 0.0f, n) * s.sitBlend, 0.0f}, cur.rotation);

    hips.hipsWithoutLean = cur.position - hips.leanShift;

    // Counterbalance: the hips move against a sudden head movement, at an unchanged distance from the head.
    const Vec3& previousHead = s.firstSolverFrame ? H : workingCopy[JointHead].position;
    const Vec3 headVelocity = (H - previousHead) / dt;
    const Vec3 old = hips.smoothedHeadVelocity;
    hips.smoothedHeadVelocity = approachVec3(old, headVelocity, dt, 15.0f);
    hips.counterbalanceOffset =
        approachVec3(hips.counterbalanceOffset, (hips.smoothedHeadVelocity - old) * 0.9f, dt, 10.0f) * (1.0f - lb);
    const float d0 = Vec3::distance(cur.position, H);
    cur.position -= hips.counterbalanceOffset * up * floatSetting("Hip Counterbalance");
    cur.position = H + directionTo(H, cur.position) * d0;
}

void BodyEstimator::pushToRealign(SolverSlot& slot) {
    const DeviceRecord& cur = slot.current;
    const DeviceRecord& device = fromDevices[RoleHips - 1];
    const float dt = frameDt;
    const Vec3& H = working[JointHead].position;
    const float hipWidth = proportions.hipWidth;

    const int32_t t = device.status == StatusTracked ? device.trackingType : static_cast<int32_t>(TrackingVirtual);
    const bool sixDof = t == Tracking6Dof;
    if (slot.blend == 1.0f) {
        hips.hipsDeviceWeight = sixDof ? 1.0f : 0.0f;
    } else {
        hips.hipsDeviceWeight = sixDof ? slot.blend : 1.0f - slot.blend;
    }

    // The realign centre and its eased velocity.
    const Vec3 c =
        weightedCentroid({H, hips.hipsWithoutLean, working[JointHandL].position, working[JointHandR].position},
                         {1.0f, 1.5f, 0.1f, 0.1f});
    if (seat.firstSolverFrame) hips.realignCentre = c;  // no motion before there is a last frame
    Vec3 v = pointVelocity(hips.realignCentre, c, dt) / 3.4f;
    hips.realignCentre = c;
    const Vec3 curY = rotatedAxisY(cur.rotation);
    const Vec3 facing = lookRotationZUp(curY);
    const float along = std::fabs(dot(rotatedAxisX(facing), v.multiply(kHorizontal).normalized()));
    Vec3 local = inverseRotateVector(v, facing);
    local.x *= lerpf(1.5f, 1.0f, along);
    v = rotateVector(local, facing);
    const float limit = std::fabs(H.z) * 0.5f;
    if (length(v) > limit) v = v.normalized() * limit;
    hips.realignOffsetPrev = hips.realignOffset;
    hips.realignOffset = approachVec3(hips.realignOffset, v, dt, 10.0f);

    hips.supportPoint = hips.realignCentre + hips.realignOffset;
    hips.supportPoint.z = 0.0f;
    hips.realignDirection = approachRotation(
        hips.realignDirection, directionToEuler(hips.realignOffset.multiply(kHorizontal).normalized()), dt, 20.0f);

    // The hands push the lying reference away: a hand within 0.8 hip widths of the point pr (height
    // counting 1 / 0.18 times) moves it to that distance.
    if (boolSetting("Push To Realign")) {
        Vec3 pr = lerpVec3(hips.hipsReference, H, 0.18f);
        pr.z = hips.hipsReference.z;
        const float r = hipWidth * 0.8f;
        Vec3 pushedPoints[2];
        bool pushed[2] = {false, false};
        const Vec3* handPositions[2] = {&fromDevices[RoleLeftHand - 1].position,
                                        &fromDevices[RoleRightHand - 1].position};
        for (int i = 0; i < 2; ++i) {
            const Vec3& hand = *handPositions[i];
            Vec3 d = pr - hand;
            d.z = d.z / 0.18f;
            if (d.z < 0.0f && length(d) < r) {
                d = d.normalized() * r;
                pushed[i] = true;
            }
            if (d.z >= 0.0f && d.horizontalLength() < r) {
                d = d.multiply(kHorizontal).normalized() * r;
                pushed[i] = true;
            }
            d.z = d.z * 0.18f;
            pushedPoints[i] = hand + d;
        }
        // The branches that push say so: a hand that does not push would still seem to differ from pr
        // by the rounding of the height's round trip.
        if (pushed[0] || pushed[1]) {
            Vec3 np =
                pushed[0] && pushed[1] ? midpoint(pushedPoints[0], pushedPoints[1]) : pushedPoints[pushed[0] ? 0 : 1];
            np.z = hips.hipsReference.z;
            hips.hipsReference += np - pr;
        }
    }

    // Last frame's hips: 0 upright, 1 flat or head down.
    hips.layFlatValue = 1.0f - clampf(dot(directionTo(working[JointHips].position, H), kUp), 0.0f, 1.0f);

    // Rolling while lying moves the reference sideways.
    const float x = lookRotationTurned(layForward(), curY).x;
    const float delta = clampf(angleDelta(x, hips.lastLayRoll), -4.0f, 4.0f);
    hips.lastLayRoll = x;
    hips.hipsReference += (rotatedAxisY(hips.layDirection) * delta).multiply(kHorizontal) * hips.layFlatValue *
                          (-0.35f) * (hipWidth * 0.0318f);

    hips.layTorsoLength = proportions.neckLength + proportions.torsoLength;
    hips.layHipsHeight = hipWidth * 0.7f;
    if (hips.layHipsHeight == 0.0f) hips.layHipsHeight = 0.01f;
    hips.layingBlend = 1.0f - clampf((H.z - hips.layTorsoLength) / hips.layHipsHeight, 0.0f, 1.0f);
    hips.layDirection = lookRotationTurned((hips.hipsReference - H).multiply(kHorizontal), kUp);

    Vec3 g = heightOffsetHelper(hips.layTorsoLength, hips.layDirection, H, 0.3f, 0.0f);
    g.z += hips.layHipsHeight;
    hips.layPull =
        clampf(inverseLerp(horizontalDistance(H, hips.hipsReference) / hipWidth, 0.5f, 0.6f, false), 0.0001f, 1.0f);
    hips.hipsReference = approachVec3(hips.hipsReference, g, dt, hips.layPull * 15.0f);
}

const Vec3& BodyEstimator::layForward() {
    if (!layForward_.valid || !(layForward_.of == hips.layDirection)) {
        layForward_.of = hips.layDirection;
        layForward_.axis = rotatedAxisX(hips.layDirection);
        layForward_.valid = true;
    }
    return layForward_.axis;
}

void sanitize(HipsState& s) {
    sanitizeVec3(s.hipsReference);
    sanitizePose6(s.hipPointLeft);
    sanitizePose6(s.hipPointRight);
    sanitizeVec3(s.realignCentre);
    sanitizeVec3(s.realignOffset);
    sanitizeVec3(s.realignOffsetPrev);
    sanitizeVec3(s.supportPoint);
    sanitizeVec3(s.realignDirection);
    sanitizeFloat(s.hipsDeviceWeight);
    sanitizeFloat(s.layingBlend);
    sanitizeFloat(s.layFlatValue);
    sanitizeVec3(s.layDirection);
    sanitizeFloat(s.lastLayRoll);
    sanitizeFloat(s.layTorsoLength);
    sanitizeFloat(s.layHipsHeight);
    sanitizeFloat(s.layPull);
    sanitizeVec3(s.leanShift);
    sanitizeVec3(s.hipsWithoutLean);
    sanitizeVec3(s.smoothedHeadVelocity);
    sanitizeVec3(s.counterbalanceOffset);
    sanitizeVec3(s.realignTilt);
    sanitizeVec3(s.estimatedHipsRotation);
    sanitizeVec3(s.lastEstimatedHipsRotation);
}

}  // namespace quorvelin
