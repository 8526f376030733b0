// The leg posture logic: stepping (the feet stay planted until the body's support point drifts away,
// then one foot steps and the next step goes to the other), the foot pitch, the lying and seated poses
// (lying_and_seated_legs.cpp) and the eased output the feet solver reads.
#include "estimation/posture/leg_posture.h"

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "estimation/posture/support_functions.h"

namespace quorvelin {

namespace {

constexpr Vec3 kUp{0.0f, 0.0f, 1.0f};
constexpr Vec3 kFlat{1.0f, 1.0f, 0.0f};
constexpr float kDegreesPerRadian = 57.295776f;
// The step formulas use this rounded e.
constexpr float kE = 2.718f;

Vec3 flattened(const Vec3& v) { return v.multiply(kFlat); }

// The stepping stage: which foot is planted and which steps, and this frame's working foot poses.
void stepFeet(BodyEstimator& e) {
    LegPostureState& legs = e.legs;
    const HipsState& hips = e.hips;
    const float dt = e.frameDt;
    const Vec3& hipsRotation = e.working[JointHips].rotation;

    legs.legsStuck = e.legStickTest(hips.supportPoint);

    const Vec3 hipsForward = flattened(rotatedAxisX(hipsRotation)).normalized();
    const Vec3 a = inverseRotateVector(hips.realignOffset, hips.realignDirection);
    const Vec3 b = inverseRotateVector(hips.realignOffset, lookRotationZUp(hipsForward));
    const bool leanSide = (a.y < 0.0f) == (b.x > 0.0f);
    const bool wanted =
        (b.y <= 0.0f) == (hips.realignOffset.horizontalLength() >= hips.realignOffsetPrev.horizontalLength());

    if (wanted != legs.stepSideTarget) {
        legs.stepSideTimer += dt;
        if (legs.stepSideTimer >= 0.07f) {
            legs.stepSideTarget = !legs.stepSideTarget;
            legs.stepSideTimer = 0.0f;
        }
    } else {
        legs.stepSideTimer = 0.0f;
    }

    const float reach = hips.realignOffset.horizontalLength();
    const float threshold = lerpf(1.0f, 0.5f, inverseLerp(e.seat.standUpPercent, 0.5f, 0.8f, true));

    if (legs.legsStuck) {
        legs.stepSide = legs.stepSideTarget;
    } else if (legs.stepPhase >= threshold && leanSide != legs.stepSide && !(hips.layingBlend > 0.0f)) {
        Pose6 target = e.computeLegTarget();
        target.position.z = 0.0f;
        (legs.stepSide ? legs.plantedFootLeft : legs.plantedFootRight) = target;
        legs.stepSide = !legs.stepSide;
    }

    const float maxPlanted = e.proportions.legLength * 1.07f;
    legs.plantedFootLeft.position =
        clampDistance(hips.hipPointLeft.position, legs.plantedFootLeft.position, maxPlanted);
    legs.plantedFootLeft.position.z = 0.0f;
    legs.plantedFootRight.position =
        clampDistance(hips.hipPointRight.position, legs.plantedFootRight.position, maxPlanted);
    legs.plantedFootRight.position.z = 0.0f;

    const Vec3& planted = e.working[legs.stepSide ? JointFootR : JointFootL].position;
    legs.stepPhase =
        reach == 0.0f ? 0.0f : clampf(horizontalDistance(hips.supportPoint, planted) * 0.5f / reach, 0.0f, 1.0f);

    const Pose6 left = legs.legsStuck || !legs.stepSide ? legs.plantedFootLeft : e.computeLegTarget();
    const Pose6 right = legs.legsStuck || legs.stepSide ? legs.plantedFootRight : e.computeLegTarget();
    // The target moved back toward last frame's pose by the approach fraction: a light smoothing.
    legs.footPoseLeft = approachPose(left, legs.footPoseLeft, dt, 15.0f);
    legs.footPoseRight = approachPose(right, legs.footPoseRight, dt, 15.0f);

    const float maxFoot = e.proportions.legLength * 1.03f;
    legs.footPoseLeft.position = clampDistance(hips.hipPointLeft.position, legs.footPoseLeft.position, maxFoot);
    legs.footPoseRight.position = clampDistance(hips.hipPointRight.position, legs.footPoseRight.position, maxFoot);
}

// The foot pitch stage: a foot under a straight leg turns with the leg; a foot under a bent leg takes
// the pitch that reaches from below the hip to the floor; a toe below the floor lifts its foot.
void pitchFeet(BodyEstimator& e) {
    LegPostureState& legs = e.legs;
    const HipsState& hips = e.hips;
    const BodyProportions& body = e.proportions;
    const Vec3& hipsRotation = e.working[JointHips].rotation;

    const float straighten = inverseLerp(e.seat.standUpPercent, 0.35f, 1.0f, true);
    const Vec3 half = rotatedAxisY(hipsRotation) * body.hipWidth / 2.0f;
    Pose6* feet[2] = {&legs.footPoseLeft, &legs.footPoseRight};
    const Vec3 points[2] = {hips.realignCentre - half, hips.realignCentre + half};
    const Pose6* hipPoints[2] = {&hips.hipPointLeft, &hips.hipPointRight};

    float upness[2] = {0.0f, 0.0f};
    for (int side = 0; side < 2; ++side) {
        Pose6& foot = *feet[side];
        const Vec3 legRotation = lookRotation(directionTo(foot.position, points[side]), rotatedAxisX(foot.rotation));
        upness[side] = clampf(dot(rotatedAxisZ(legRotation), kUp), 0.0f, 1.0f);
        foot.rotation =
            slerpRotation(foot.rotation, legRotation,
                          smoothstep(inverseLerp(upness[side], 1.0f, 0.98f, true), 0.0f, 1.0f) * straighten);
    }
    for (int side = 0; side < 2; ++side) {
        Pose6& foot = *feet[side];
        const Vec3& hipPoint = hipPoints[side]->position;
        const float pitchKeep = smoothstep(inverseLerp(upness[side], 1.0f, 0.8f, true), 0.0f, 1.0f);
        const float heightMix = smoothstep(inverseLerp(upness[side], 0.0f, 1.0f, true), 0.0f, 1.0f);
        const float h = lerpf(clampf(hipPoint.z - body.legLength, 0.0f, 10000.0f), foot.position.z, heightMix);
        const Vec3 p{hipPoint.x, hipPoint.y, h};
        const Vec3 g = heightOffsetHelper(body.footLength * 0.5f, foot.rotation, p, 0.0f, 0.7f);
        const Vec3 r = lookRotationTurned(directionTo(p, g), rotatedAxisZ(foot.rotation));
        foot.rotation.y = lerpf(r.y, foot.rotation.y, pitchKeep);
    }
    for (Pose6* foot : feet) {
        const Vec3 toe = foot->position + rotatedAxisX(foot->rotation) * body.footLength;
        foot->position.z += clampf(-toe.z, 0.0f, 1000.0f) * 0.5f;
    }
}

}  // namespace

void sanitize(LegPostureState& state) {
    for (Pose6* p : {&state.plantedFootLeft, &state.plantedFootRight, &state.footPoseLeft, &state.footPoseRight,
                     &state.estimatedFootLeft, &state.estimatedFootRight}) {
        sanitizePose6(*p);
    }
    sanitizeFloat(state.stepSideTimer);
    sanitizeFloat(state.stepPhase);
}

void BodyEstimator::solveLegPosture() {
    stepFeet(*this);
    pitchFeet(*this);
    solveLyingAndSeatedLegs();

    const float dt = frameDt;
    legs.estimatedFootLeft.position =
        approachVec3(legs.estimatedFootLeft.position, legs.footPoseLeft.position, dt, 20.0f);
    legs.estimatedFootRight.position =
        approachVec3(legs.estimatedFootRight.position, legs.footPoseRight.position, dt, 20.0f);
    legs.estimatedFootLeft.rotation =
        approachRotation(legs.estimatedFootLeft.rotation, legs.footPoseLeft.rotation, dt, 20.0f);
    legs.estimatedFootRight.rotation =
        approachRotation(legs.estimatedFootRight.rotation, legs.footPoseRight.rotation, dt, 20.0f);
}

bool BodyEstimator::legStickTest(const Vec3& p) {
    const Pose6& left = legs.plantedFootLeft;
    const Pose6& right = legs.plantedFootRight;
    const Vec3 mid = midpoint(left.position, right.position);
    const Vec3 across = flattened(left.position - right.position).normalized();
    const float feetApart = horizontalDistance(left.position, right.position);

    // A: the point lies inside the stance, measured narrower front to back the straighter the user stands.
    // "No Stick Mode" switches this rule off outright rather than through a division by zero.
    bool a = false;
    if (!boolSetting("No Stick Mode")) {
        const Vec3 local = inverseRotateVector(p - mid, directionToEuler(across));
        const Vec3 scale{
            1.0f, lerpf(1.0f, 0.5f, clampf(inverseLerp(seat.standUpPercent, 0.4f, 1.0f, false), 0.0f, 1.0f)), 1.0f};
        a = local.divide(scale).horizontalLength() <= feetApart * 0.5f;
    }

    // B and C: the point lies beside the planted foot, on the side of the foot that would step.
    const Vec3 yawFrame{0.0f, 0.0f, seat.predictedHipsYaw};
    const Vec3 dirL = inverseRotateVector(p - left.position, yawFrame).normalized();
    const Vec3 dirR = inverseRotateVector(p - right.position, yawFrame).normalized();
    const float angL = std::fabs(std::atan2(dirL.y, dirL.x) * kDegreesPerRadian) / 90.0f;
    const float angR = std::fabs(std::atan2(dirR.y, dirR.x) * kDegreesPerRadian) / 90.0f;
    const bool near = horizontalDistance(mid, p) <= 0.75f * feetApart;
    const bool b = angL >= 0.5f && angL <= 1.5f && dirL.y < 0.0f && !legs.stepSide && near;
    const bool c = angR >= 0.5f && angR <= 1.5f && dirR.y > 0.0f && legs.stepSide && near;

    // D: the body is still and the head has turned far from the feet. The yaws are compared across the
    // +-180 seam, so a user facing -x is not read as turned all the way round.
    const float feetYaw = slerpRotation(left.rotation, right.rotation, 0.5f).z;
    const bool d = length(hips.realignOffset) < proportions.eyeLevel * 0.035f &&
                   std::fabs(angleDelta(feetYaw, working[JointHead].rotation.z)) > 60.0f;

    // E: feet planted facing opposite ways never stick.
    const bool oppositeFeet = dot(rotatedAxisX(left.rotation), rotatedAxisX(right.rotation)) <= -0.5f;

    return (a || b || c || d) && !oppositeFeet;
}

Pose6 BodyEstimator::computeLegTarget() {
    const bool leftSteps = legs.stepSide;
    const Pose6& other = leftSteps ? legs.plantedFootRight : legs.plantedFootLeft;
    const Pose6& stepping = leftSteps ? legs.plantedFootLeft : legs.plantedFootRight;
    const float footLength = proportions.footLength;
    const float legLength = proportions.legLength;
    const float dt = frameDt;

    // The spot the support point is heading for, seen from the planted foot: the part of the way it has
    // come so far (stepPhase) scaled up to the whole way.
    const float n = legs.stepPhase == 0.0f ? 0.001f : legs.stepPhase;
    Vec3 p = (hips.supportPoint - other.position) / n + other.position;
    const float d = (p - other.position).horizontalLength();
    if (d < footLength) {
        const Vec3 v = flattened(p - other.position).normalized();
        const float k = (0.5f + 0.5f * std::pow(kE, -1.2f * (1.0f - d / footLength))) * footLength;
        p.x = other.position.x + v.x * k;
        p.y = other.position.y + v.y * k;
    }

    // A quick walk finishes the step sooner. Without time passing, or before there is a last frame, there
    // is no speed. (The leg length is 0 only while a new estimator has no settings yet.)
    const Vec3 motion = lerpVec3(working[JointHead].position - workingCopy[JointHead].position,
                                 working[JointHips].position - workingCopy[JointHips].position, hips.hipsDeviceWeight);
    const float speed =
        dt > 0.0f && !seat.firstSolverFrame
            ? smoothstep(clampf(motion.horizontalLength() / dt / nonZero(legLength * 2.0f), 0.0f, 1.0f), 0.0f, 1.0f)
            : 0.0f;
    const Vec3 hipsForward = flattened(rotatedAxisX(working[JointHips].rotation)).normalized();
    const float o = clampf(dot(hips.realignOffset.normalized(), hipsForward), 0.0f, 1.0f);
    const float s = legs.stepPhase;
    const float progress =
        smoothstep(1.0f - std::pow(1.0f - s, lerpf(0.9f, 2.0f, speed) * lerpf(1.0f, 1.25f, o)), 0.0f, 1.0f);

    Pose6 result;
    result.position = lerpVec3(stepping.position, p, progress);
    result.rotation = slerpRotation(stepping.rotation, Vec3{0.0f, 0.0f, seat.predictedHipsYaw}, progress);

    // The stepping foot lifts in the middle of its step; a forward lean lifts it early, in a short bump.
    float g = clampf(smoothstep(s < 0.5f ? 2.0f * s : 2.0f - 2.0f * s, 0.0f, 1.0f), 0.0f, 1.0f);
    const float bump = clampf(std::pow(kE, -0.5f * (s + 3.0f) * (s + 3.0f)) * (1.0f - s) * s * 1000.0f, 0.0f, 1.0f);
    g = lerpf(g, bump, o);
    const float k =
        lerpf(1.0f, clampf(hips.realignOffset.horizontalLength() / nonZero(legLength) * 0.5f, 0.0f, 1.0f), 0.98f);
    result.position.z += k * 0.2f * legLength * g;
    return result;
}

}  // namespace quorvelin
