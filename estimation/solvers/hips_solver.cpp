// The hips solver: a hips tracker used as it is, or the hips estimated from the head in named steps
// (bend, lean, the planted feet, lying, head roll and pitch, the spine chain, the lying rotation, realign
// tilt, heading, sway, seat and counterbalance); then the realign step; and the hip points.
#include "estimation/solvers/hips_solver.h"

#include <cmath>

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"
#include "estimation/posture/support_functions.h"

namespace quorvelin {

struct HipsSolver::Step {
    const SolverFrame& frame;
    const HipsInputs& in;
    const HipsSettings& settings;
    SolvedJoints& working;
    Vec3 layForward;  // the x axis of last frame's lying direction
};

namespace {

// The sit test of a hips device: the realign centre has left the feet at a sitting height.
bool seatedOnDevice(bool hipsOutside, float hipsZ) { return hipsOutside && 40.0f < hipsZ && hipsZ < 75.0f; }

// What the head estimate's steps share: the head, last frame's feet, the body's lengths and last frame's
// lying values.
struct HeadFrame {
    Vec3 head;  // this frame's head position
    Vec3 headRotation;
    Vec3 headX;
    Vec3 headY;
    Vec3 headZ;
    Vec3 footLeft;  // last frame's feet
    Vec3 footRight;
    Vec3 pelvisX;
    float torsoAndNeck = 0.0f;  // cm: the hips' distance from the head
    float legLength = 0.0f;     // cm
    float standUp = 0.0f;       // the seat stage's standUpPercent
    float lying = 0.0f;         // last frame's layingBlend
    float minHipsZ = 0.0f;
};

// Bend with the head height: between straight below the head and the point behind it that a torso of
// length torsoAndNeck needs to reach the head's height from leg height. The bend is a cubic of the stand-up value
// fitted to the estimator's poses (0.2 standing, about 0.41 at its peak near 0.75, negative below 0.44).
void bendWithHeadHeight(const HeadFrame& f, DeviceRecord& cur) {
    const Vec3 straightDown = f.head - Vec3{0.0f, 0.0f, f.torsoAndNeck};
    Vec3 bent = heightOffsetHelper(f.torsoAndNeck, cur.rotation.turnAround(), f.head - Vec3{0.0f, 0.0f, f.legLength},
                                   0.1f, 0.0f);
    bent.z += f.legLength;
    const double su = static_cast<double>(f.standUp);
    const float bend = static_cast<float>(8.051852 * su - 2.296296 - 7.037037 * su * su + 1.481481 * su * su * su);
    const float levelHead = smoothstep(1.0f - std::fabs(dot(f.headY, kUp)), 0.0f, 1.0f);
    cur.position = lerpVec3(straightDown, bent, bend * lerpf(levelHead, 1.0f, 0.4f));
}

// Lean toward the feet (only with "Experimental Lean" and a wide stance); returns how far.
float leanTowardFeet(const HeadFrame& f, bool experimentalLean, HipsState& hips, DeviceRecord& cur) {
    const float stance = inverseLerp(horizontalDistance(f.footLeft, f.footRight) / f.legLength, 0.25f, 1.0f, true);
    const float lean = (1.0f - f.lying) * stance * (experimentalLean ? 1.0f : 0.0f);
    Vec3 leaned = cur.position;
    if (lean != 0.0f) {
        const Vec3 across = lookRotationZUp(directionTo(f.footLeft, f.footRight));
        const Vec3 mid = midpoint(f.footLeft, f.footRight);
        Vec3 l = inverseRotateVector(cur.position - mid, across);
        l = Vec3{0.4f * l.x, 0.0f, l.z};
        Vec3 q = mid + rotateVector(l, across);
        q.z = lerpf(q.z, f.head.z, 0.1f);
        leaned = lerpVec3(cur.position, q, lean);
    }
    hips.leanShift = leaned - cur.position;
    cur.position = f.head + directionTo(f.head, leaned) * f.torsoAndNeck;
    return lean;
}

// Both feet tracked: the hips come over the planted feet as the realign centre leaves them.
void overPlantedFeet(const HeadFrame& f, const PerSide<Pose6>& planted, const Vec3& realignCentre, DeviceRecord& cur) {
    const Vec3& left = planted.left.position;
    const Vec3& right = planted.right.position;
    const Vec3 mid = midpoint(left, right);
    const float feetApart = horizontalDistance(left, right);
    // Over the feet, a fifth of the way out to the edge of the stance, at the height a torso reaching the
    // head from there gives (the squares in double).
    Vec3 over = lerpVec3(mid, clampHorizontalDistance(mid, cur.position, feetApart * 0.5f), 0.2f);
    const double across = static_cast<double>(clampf(horizontalDistance(f.head, over), 0.0f, f.torsoAndNeck));
    const double reach = static_cast<double>(f.torsoAndNeck);
    over.z = clampf(f.head.z - std::sqrt(clampf(static_cast<float>(reach * reach - across * across), 0.0f, 10000.0f)),
                    0.0f, f.legLength);
    // Feet on one spot give no measure of how far the centre has left them.
    const float outside =
        feetApart == 0.0f
            ? 0.0f
            : smoothstep(clampf(horizontalDistance(realignCentre, mid) / feetApart, 0.0f, 1.0f), 0.0f, 1.0f);
    cur.position = lerpVec3(cur.position, over, outside);
    cur.rotation = lookRotation(directionTo(cur.position, f.head), rotatedAxisX(cur.rotation));
    const Vec3 below = f.head - rotateVector(Vec3{0.0f, 0.0f, 0.75f * f.torsoAndNeck}, cur.rotation);
    cur.position = lerpVec3(cur.position, below, clampf(1.0f - f.standUp, 0.0f, 1.0f));
    cur.rotation = combineRotations(Vec3{0.0f, (1.0f - f.standUp) * 15.0f, 0.0f}, cur.rotation);
}

// Lying: toward the lying reference, at torso length from the head.
void towardLyingReference(const HeadFrame& f, const Vec3& hipsReference, float lean, DeviceRecord& cur) {
    cur.position = lerpVec3(cur.position, hipsReference, f.lying);
    cur.position = f.head + directionTo(f.head, cur.position) * f.torsoAndNeck;
    cur.rotation = lookRotation(directionTo(cur.position, f.head), f.pelvisX);
    cur.rotation = slerpRotation(cur.rotation, lookRotationZUp(rotatedAxisX(cur.rotation)), (1.0f - f.standUp) * lean);
}

// Head roll and pitch: the hips pitch with a head that tips forward, less the more the head rolls;
// returns the roll (0 to 1), which the spine and the lying rotation read.
float headRollAndPitch(const HeadFrame& f, const Vec3& layX, DeviceRecord& cur) {
    const Vec3 toHead = directionTo(cur.position, f.head);
    // The spine's line: toward the head, lying turned toward the head's side of the lying direction.
    const Vec3 spineLine = lerpVec3(toHead, layX.negated(), (1.0f - dot(toHead, kUp)) * f.lying).normalized();
    float pitchWeight = smoothstep(inverseLerp(dot(f.headZ, spineLine), 1.0f, 0.1f, false), 0.0f, 1.0f);
    const Vec3 curX = rotatedAxisX(cur.rotation);
    const float roll = std::fabs(dot(f.headY, rotatedAxisZ(cur.rotation)) * dot(f.headX, curX));
    pitchWeight *= 1.0f - roll;
    const float tilt = dot(f.headZ, curX);

    const Vec3 pitched = f.head - rotateVector(Vec3{0.0f, 0.0f, 0.75f * f.torsoAndNeck},
                                               slerpRotation(cur.rotation, f.headRotation, 0.5f));
    // None for a head tilted back.
    const float pitch = clampf(signOf(tilt) * pitchWeight * 15.0f * 0.5f, 0.0f, 360.0f);
    const Vec3 pitchedRotation = combineRotations(Vec3{0.0f, pitch, 0.0f}, cur.rotation);
    cur.position = lerpVec3(cur.position, pitched, clampf(lerpf(pitchWeight, 1.0f, f.lying) * 0.3f, 0.0f, 1.0f));
    cur.position.z = clampf(cur.position.z, f.minHipsZ, 10000.0f);
    cur.rotation = pitchedRotation;
    return roll;
}

// The spine as a chain of three segments turning from the head's rotation to the hips'.
void spineChain(const HeadFrame& f, const Vec3& hipsReference, float roll, DeviceRecord& cur) {
    Vec3 spine = f.head;
    const float segments[3] = {f.torsoAndNeck * 0.19f, f.torsoAndNeck * 0.49f, f.torsoAndNeck * 0.32f};
    for (int i = 1; i <= 3; ++i) {
        spine -=
            rotatedAxisZ(slerpRotation(f.headRotation, cur.rotation, static_cast<float>(i) / 3.0f)) * segments[i - 1];
    }
    spine.z = lerpf(spine.z, hipsReference.z, f.lying * 0.6f);
    cur.position = lerpVec3(cur.position, spine, (1.0f - f.lying) * roll);
    cur.position.z = clampf(cur.position.z, f.minHipsZ, 10000.0f);
}

// Lying, the hips turn flat along the lying direction.
void lyingRotation(const HeadFrame& f, const Vec3& layX, float layFlatValue, float roll, DeviceRecord& cur) {
    const Vec3 flat = lookRotation(layX.negated(), rotatedAxisX(cur.rotation));
    cur.rotation =
        slerpRotation(cur.rotation, flat, lerpf(f.lying * 0.2f * roll, layFlatValue * f.lying * 0.5f, f.lying));
}

// Realign tilt: the hips tip toward where the upper body is moving; returns how far the tilt leads,
// which also mixes the heading.
float realignTilt(const SolverFrame& frame, const HipsInputs& in, HipsState& hips) {
    Vec3 drift = inverseRotateVector(hips.realignOffset, in.pelvisRotation);
    if (drift.x < 0.0f) drift = drift.negated();
    // How far the upper body has moved, from a drift of 0.13 eye levels on.
    const float moved =
        clampf(horizontalDistance(hips.realignOffset, Vec3{}) / (frame.body.eyeLevel * 0.13f) - 0.13f, 0.0f, 1.0f);
    // How much of the drift is forward or back; the tilt leads most for a drift about 45 degrees off.
    const float forward = std::fabs(drift.multiply(kHorizontal).normalized().x);
    const float lead = clampf((1.0f - forward) * 6.0f, 0.0f, 1.0f) * forward * moved;
    const Vec3 tiltTarget = slerpRotation(Vec3{}, directionToEuler(drift), lead);
    hips.realignTilt = approachRotation(hips.realignTilt, tiltTarget, frame.dt, lerpf(0.00001f, 4.0f, moved));
    hips.lastEstimatedHipsRotation = hips.estimatedHipsRotation;
    hips.estimatedHipsRotation = combineRotations(hips.realignTilt, in.pelvisRotation);
    // No yaw velocity before there is a last frame.
    if (frame.firstFrame) hips.lastEstimatedHipsRotation = hips.estimatedHipsRotation;
    return lead;
}

// How far two rotations' level headings agree: 1 within a right angle of each other, falling smoothly to 0 at
// 150 degrees apart and beyond.
float headingAgreement(const Vec3& a, const Vec3& b) {
    const Vec3 fa = rotatedAxisX(a).multiply(kHorizontal).normalized();
    const Vec3 fb = rotatedAxisX(b).multiply(kHorizontal).normalized();
    return smoothstep(inverseLerp(dot(fa, fb), -0.8660254f, 0.0f, true), 0.0f, 1.0f);
}

// Heading: from the feet when standing, from the estimate when crouching or moving. The feet give a heading
// only while they roughly agree, with each other and with the estimate: the halfway heading of two feet that
// point apart by half a turn, and the blend of a heading with one half a turn from it, swing to the other
// side as the angle passes 180 degrees. From a right angle apart on, the estimate takes the feet's share
// over, wholly from 150 degrees. feet: last frame's solved feet.
void heading(const HeadFrame& f, const HipsInputs& in, const HipsState& hips, const PerSide<Vec3>& feet, float tiltLead,
             DeviceRecord& cur) {
    float estimate =
        lerpf(1.0f, lerpf(0.4f, 1.0f, tiltLead), clampf(inverseLerp(f.standUp, 0.4f, 0.6f, false), 0.0f, 1.0f));
    const float feetAgree =
        headingAgreement(feet.left, feet.right) * headingAgreement(in.feetMeanRotation, hips.estimatedHipsRotation);
    if (feetAgree < 1.0f) estimate = lerpf(1.0f, estimate, feetAgree);
    const Vec3 towards = slerpRotation(in.feetMeanRotation, hips.estimatedHipsRotation, estimate);
    cur.rotation = lookRotation(rotatedAxisZ(cur.rotation), rotatedAxisX(towards));
    cur.rotation = slerpRotation(cur.rotation, in.restingHandsHeading, in.handsRest * 0.25f);
}

// Hip sway toward the foot that carries the weight. Seen from the hips, legs that point down give a
// roll near +-180 about the forward axis; the sway is measured from straight down, so that even weight
// gives none.
void hipSway(const HeadFrame& f, float weightDistribution, float amount, DeviceRecord& cur) {
    const Vec3 toFeet = lerpVec3(directionTo(cur.position, f.footLeft), directionTo(cur.position, f.footRight),
                                 (weightDistribution + 1.0f) * 0.5f)
                            .normalized();
    const float legRoll =
        wrapAngle(lookRotation(inverseRotateVector(toFeet, cur.rotation), Vec3{1.0f, 0.0f, 0.0f}).x - 180.0f);
    const float sway =
        clampf(amount, -15.0f, 15.0f) * clampf(inverseLerp(f.standUp, 0.7f, 1.0f, false), 0.0f, 1.0f) * legRoll * -0.2f;
    cur.rotation = combineRotations(Vec3{sway, 0.0f, 0.0f}, cur.rotation);
}

// Seat: onto the seat point, at most torso length from the head, facing the seat's heading and pitched
// back the nearer the head is to the seat.
void onSeat(const HeadFrame& f, const HipsInputs& in, DeviceRecord& cur) {
    cur.position = lerpVec3(cur.position, in.seatPoint, in.sitBlend);
    // 0 with the head at the seat, 1 from torsoAndNeck / 0.9 away.
    const float seatDistance = clampf(Vec3::distance(f.head, in.seatPoint) / f.torsoAndNeck * 0.9f, 0.0f, 1.0f);
    if (Vec3::distance(cur.position, f.head) > f.torsoAndNeck) {
        cur.position = lerpVec3(cur.position, f.head + directionTo(f.head, cur.position) * f.torsoAndNeck, in.sitBlend);
    }
    cur.rotation = slerpRotation(
        cur.rotation, lookRotation(directionTo(cur.position, f.head), rotatedAxisX(in.seatRotation)), in.sitBlend);
    cur.rotation = combineRotations(Vec3{0.0f, lerpf(160.0f, 0.0f, seatDistance) * in.sitBlend, 0.0f}, cur.rotation);
}

// Counterbalance: the hips move against a sudden head movement, at an unchanged distance from the head.
void counterbalance(const SolverFrame& frame, const HeadFrame& f, float amount, HipsState& hips, DeviceRecord& cur) {
    const Vec3& previousHead = frame.firstFrame ? f.head : frame.last[JointHead].position;
    const Vec3 headVelocity = pointVelocity(previousHead, f.head, frame.dt);
    const Vec3 old = hips.smoothedHeadVelocity;
    hips.smoothedHeadVelocity = approachVec3(old, headVelocity, frame.dt, 15.0f);
    hips.counterbalanceOffset =
        approachVec3(hips.counterbalanceOffset, (hips.smoothedHeadVelocity - old) * 0.9f, frame.dt, 10.0f) *
        (1.0f - f.lying);
    const float distance = Vec3::distance(cur.position, f.head);
    cur.position -= hips.counterbalanceOffset * f.standUp * amount;
    cur.position = f.head + directionTo(f.head, cur.position) * distance;
}

bool bothFeetTracked(const RoleJoints& fused) {
    const DeviceRecord& left = fused[RoleLeftFoot];
    const DeviceRecord& right = fused[RoleRightFoot];
    return left.status == StatusTracked && left.trackingType == Tracking6Dof && right.status == StatusTracked &&
           right.trackingType == Tracking6Dof;
}

}  // namespace

std::string_view chooseHipsConfig(const RoleJoints& fused, std::string_view calibrationName) {
    return chooseConfiguration(fused[RoleHips], calibrationName,
                               ConfigurationNames{kHips6Dof, kHipsFromPosition, kHipsFromRotation, kHipsEstimated});
}

void HipsSettings::bind(SettingsReader& settings) {
    experimentalLean = settings.boolSetting("Experimental Lean");
    pushToRealign = settings.boolSetting("Push To Realign");
    hipSwayAmount = settings.floatSetting("Hip Sway Amount");
    hipCounterbalance = settings.floatSetting("Hip Counterbalance");
}

SeatFromHipsDevice HipsSolver::solve(const SolverFrame& frame, const HipsInputs& in, const HipsSettings& settings,
                                     SolverSlot& slot, SolvedJoints& working) {
    const DeviceRecord& device = frame.fused[RoleHips];
    SeatFromHipsDevice seat;
    solvePart(
        frame, slot, working[JointHips], RoleHips, device,
        [&] { return chooseHipsConfig(frame.fused, frame.calibrationState); },
        [&](SolverSlot& s) {
            const Step step{frame, in, settings, working, rotatedAxisX(state.layDirection)};
            seat = solveConfiguration(step, s.current, s.target());
            pushToRealign(step, s.current, s.blend);
        });
    const Pose6 p = working[JointHips].pose();
    const Vec3 side = rotateVector(Vec3{0.0f, frame.body.hipWidth * 0.5f, 0.0f}, p.rotation);
    state.hipPoints.left = Pose6{p.position - side, p.rotation};
    state.hipPoints.right = Pose6{p.position + side, p.rotation};
    return seat;
}

SeatFromHipsDevice HipsSolver::solveConfiguration(const Step& step, DeviceRecord& cur, const std::string& target) {
    const SolverFrame& frame = step.frame;
    const HipsInputs& in = step.in;
    const DeviceRecord& device = frame.fused[RoleHips];
    HipsState& hips = state;
    SeatFromHipsDevice seat;
    using Sitting = SeatFromHipsDevice::Sitting;
    if (target == kCalibratingTPose) {
        // Straight under the head, moved forward by the calibrated depth, facing the head's heading.
        DeviceRecord& head = step.working[JointHead];
        const Vec3 m = head.position + rotatedAxisX(Vec3{0.0f, 0.0f, head.rotation.z}) * in.depthAlignment;
        head.position = m;
        cur.position = m;
        cur.position.z = frame.fused[RoleHead].position.z - frame.body.neckLength - frame.body.torsoLength;
        cur.rotation = lookRotationZUp(rotatedAxisX(head.rotation));
    } else if (target == kHips6Dof) {
        cur = device;
        hips.hipsReference = cur.position;
        hips.hipsWithoutLean = cur.position;
        const bool outside = hipsOutsideFeet(hips.realignCentre, in.plantedFeet.left, in.plantedFeet.right);
        if (seatedOnDevice(outside, cur.position.z) && in.legsDeviceTracked && in.timeSinceReset > 2.0f) {
            seat.sitting = Sitting::Seated;
            seat.seatPoint = cur.position;
            seat.faces = true;
            seat.facing = lookRotationZUp(rotatedAxisX(cur.rotation));
        } else {
            seat.turns = true;
            seat.turnTarget = lookRotationYawMinus90(kUp, rotatedAxisY(cur.rotation));
            if (in.legsDeviceTracked) seat.sitting = Sitting::Standing;
        }
    } else if (target == kHipsFromPosition) {
        estimateHipsFromHead(step, cur);
        cur.position = device.position;
        hips.hipsReference = device.position;
        hips.hipsWithoutLean = cur.position;
        const bool outside = hipsOutsideFeet(hips.realignCentre, in.plantedFeet.left, in.plantedFeet.right);
        if (seatedOnDevice(outside, cur.position.z) && in.legsDeviceTracked) {
            if (in.timeSinceReset > 2.0f) {
                seat.sitting = Sitting::Seated;
                seat.seatPoint = cur.position;
            } else {
                seat.sitting = Sitting::Standing;
            }
        } else if (in.legsDeviceTracked) {
            seat.sitting = Sitting::Standing;
        }
    } else if (target == kHipsFromRotation) {
        estimateHipsFromHead(step, cur);
        cur.rotation = device.rotation;
        Vec3 t = lookRotationZUp(rotatedAxisY(cur.rotation));
        t.z -= 90.0f;
        seat.turns = true;
        seat.turnTarget = t;
    } else if (target == kHipsEstimated) {
        estimateHipsFromHead(step, cur);
    }
    return seat;
}

void HipsSolver::estimateHipsFromHead(const Step& step, DeviceRecord& cur) {
    const SolverFrame& frame = step.frame;
    const HipsInputs& in = step.in;
    HipsState& hips = state;
    HeadFrame f;
    f.head = step.working[JointHead].position;
    f.headRotation = step.working[JointHead].rotation;
    f.headX = rotatedAxisX(f.headRotation);
    f.headY = rotatedAxisY(f.headRotation);
    f.headZ = rotatedAxisZ(f.headRotation);
    f.footLeft = step.working[JointFootL].position;
    f.footRight = step.working[JointFootR].position;
    f.pelvisX = rotatedAxisX(in.pelvisRotation);
    f.torsoAndNeck = frame.body.neckLength + frame.body.torsoLength;
    f.legLength = frame.body.legLength;
    f.standUp = in.standUpPercent;
    f.lying = hips.layingBlend;
    f.minHipsZ = 0.4f * hips.hipsReference.z;

    bendWithHeadHeight(f, cur);
    const float lean = leanTowardFeet(f, step.settings.experimentalLean, hips, cur);
    cur.rotation = lookRotation(directionTo(cur.position, f.head), f.pelvisX);
    if (bothFeetTracked(frame.fused)) overPlantedFeet(f, in.plantedFeet, hips.realignCentre, cur);
    towardLyingReference(f, hips.hipsReference, lean, cur);
    const float roll = headRollAndPitch(f, step.layForward, cur);
    spineChain(f, hips.hipsReference, roll, cur);
    lyingRotation(f, step.layForward, hips.layFlatValue, roll, cur);
    const float tiltLead = realignTilt(frame, in, hips);
    heading(f, in, hips, PerSide<Vec3>{step.working[JointFootL].rotation, step.working[JointFootR].rotation}, tiltLead,
            cur);
    hipSway(f, in.weightDistribution, step.settings.hipSwayAmount, cur);
    onSeat(f, in, cur);
    hips.hipsWithoutLean = cur.position - hips.leanShift;
    counterbalance(frame, f, step.settings.hipCounterbalance, hips, cur);
}

void HipsSolver::pushToRealign(const SolverFrame& frame, const HipsInputs& in, const HipsSettings& settings,
                               SolvedJoints& working, const DeviceRecord& cur, float slotBlend) {
    pushToRealign(Step{frame, in, settings, working, rotatedAxisX(state.layDirection)}, cur, slotBlend);
}

void HipsSolver::pushToRealign(const Step& step, const DeviceRecord& cur, float slotBlend) {
    const SolverFrame& frame = step.frame;
    HipsState& hips = state;
    const DeviceRecord& device = frame.fused[RoleHips];
    const float dt = frame.dt;
    const Vec3& head = step.working[JointHead].position;
    const float hipWidth = frame.body.hipWidth;

    const int32_t type = device.status == StatusTracked ? device.trackingType : static_cast<int32_t>(TrackingVirtual);
    const bool sixDof = type == Tracking6Dof;
    if (slotBlend == 1.0f) {
        hips.hipsDeviceWeight = sixDof ? 1.0f : 0.0f;
    } else {
        hips.hipsDeviceWeight = sixDof ? slotBlend : 1.0f - slotBlend;
    }

    // The realign centre and its eased velocity.
    const Vec3 centre = weightedCentroid(
        {head, hips.hipsWithoutLean, step.working[JointHandL].position, step.working[JointHandR].position},
        {1.0f, 1.5f, 0.1f, 0.1f});
    if (frame.firstFrame) hips.realignCentre = centre;  // no motion before there is a last frame
    Vec3 v = pointVelocity(hips.realignCentre, centre, dt) / 3.4f;
    hips.realignCentre = centre;
    const Vec3 curY = rotatedAxisY(cur.rotation);
    const Vec3 facing = lookRotationZUp(curY);
    const float along = std::fabs(dot(rotatedAxisX(facing), v.multiply(kHorizontal).normalized()));
    Vec3 local = inverseRotateVector(v, facing);
    local.x *= lerpf(1.5f, 1.0f, along);
    v = rotateVector(local, facing);
    const float limit = std::fabs(head.z) * 0.5f;
    if (length(v) > limit) v = v.normalized() * limit;
    hips.realignOffsetPrev = hips.realignOffset;
    hips.realignOffset = approachVec3(hips.realignOffset, v, dt, 10.0f);

    hips.supportPoint = hips.realignCentre + hips.realignOffset;
    hips.supportPoint.z = 0.0f;
    // An offset with no horizontal part has no direction: the eased direction stays where it is rather
    // than turning toward the room's +x direction.
    const Vec3 flatOffset = hips.realignOffset.multiply(kHorizontal);
    if (!(flatOffset == Vec3{})) {
        hips.realignDirection =
            approachRotation(hips.realignDirection, directionToEuler(flatOffset.normalized()), dt, 20.0f);
    }

    // The hands push the lying reference away: a hand within 0.8 hip widths of the point pr (height
    // counting 1 / 0.18 times) moves it to that distance.
    if (step.settings.pushToRealign) {
        Vec3 pr = lerpVec3(hips.hipsReference, head, 0.18f);
        pr.z = hips.hipsReference.z;
        const float r = hipWidth * 0.8f;
        Vec3 pushedPoints[2];
        bool pushed[2] = {false, false};
        const Vec3* handPositions[2] = {&frame.fused[RoleLeftHand].position, &frame.fused[RoleRightHand].position};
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
        // The branches that push say so: a hand that does not push would still seem to differ from pr by
        // the rounding of the height's round trip.
        if (pushed[0] || pushed[1]) {
            Vec3 np =
                pushed[0] && pushed[1] ? midpoint(pushedPoints[0], pushedPoints[1]) : pushedPoints[pushed[0] ? 0 : 1];
            np.z = hips.hipsReference.z;
            hips.hipsReference += np - pr;
        }
    }

    // Last frame's hips: 0 upright, 1 flat or head down.
    hips.layFlatValue = 1.0f - clampf(dot(directionTo(step.working[JointHips].position, head), kUp), 0.0f, 1.0f);

    // Rolling while lying moves the reference sideways.
    const float layRoll = lookRotationTurned(step.layForward, curY).x;
    const float delta = clampf(angleDelta(layRoll, hips.lastLayRoll), -4.0f, 4.0f);
    hips.lastLayRoll = layRoll;
    hips.hipsReference += (rotatedAxisY(hips.layDirection) * delta).multiply(kHorizontal) * hips.layFlatValue *
                          (-0.35f) * (hipWidth * 0.0318f);

    hips.layTorsoLength = frame.body.neckLength + frame.body.torsoLength;
    hips.layHipsHeight = hipWidth * 0.7f;
    if (hips.layHipsHeight == 0.0f) hips.layHipsHeight = 0.01f;
    hips.layingBlend = 1.0f - clampf((head.z - hips.layTorsoLength) / hips.layHipsHeight, 0.0f, 1.0f);
    hips.layDirection = lookRotationTurned((hips.hipsReference - head).multiply(kHorizontal), kUp);

    // Where lying hips lie: behind the head along the lying direction, at the lying hips' height.
    Vec3 lyingHips = heightOffsetHelper(hips.layTorsoLength, hips.layDirection, head, 0.3f, 0.0f);
    lyingHips.z += hips.layHipsHeight;
    hips.layPull =
        clampf(inverseLerp(horizontalDistance(head, hips.hipsReference) / hipWidth, 0.5f, 0.6f, false), 0.0001f, 1.0f);
    hips.hipsReference = approachVec3(hips.hipsReference, lyingHips, dt, hips.layPull * 15.0f);
}

void HipsSolver::seedResting(const DeviceRecord& head, const Vec3& heading, const BodyProportions& body) {
    // The direction of the body's drift starts on the heading.
    state.realignDirection = heading;
    // The lying reference starts one torso length down the head's up axis (under the head while it is
    // upright), at the height the lying hips take, not at the room's origin: drawn toward the origin it
    // would lay a user who lies down, or lies already, toward wherever the origin happens to be.
    const float lyingHipsHeight = body.hipWidth * 0.7f;
    state.hipsReference = head.position - rotatedAxisZ(head.rotation) * (body.torsoLength + body.neckLength);
    state.hipsReference.z = lyingHipsHeight == 0.0f ? 0.01f : lyingHipsHeight;
    state.layDirection = lookRotationTurned((state.hipsReference - head.position).multiply(kHorizontal), kUp);
}

void sanitize(HipsState& s) {
    sanitizeVec3(s.hipsReference);
    sanitizePose6(s.hipPoints.left);
    sanitizePose6(s.hipPoints.right);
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
