// The leg posture logic: stepping (the feet stay planted until the body's support point drifts away,
// then one foot steps and the next step goes to the other; a foot the stance leaves beyond its leg's reach
// steps in once the body stands still), the foot pitch, the lying and seated poses
// (lying_and_seated_legs.cpp) and the eased output the feet solver reads.
#include "estimation/posture/leg_posture.h"

#include <algorithm>
#include <cmath>

#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"
#include "estimation/posture/support_functions.h"

namespace quorvelin {

namespace {

// The step formulas use this rounded e.
constexpr float kE = 2.718f;
// How far the hips may turn from the planted feet before the feet step round after them: about the turn
// of one step of a person turning on the spot.
constexpr float kFeetTurnedAwayDeg = 45.0f;
// The least time a step takes to carry its foot from where it stood to its target: about the swing of a
// walking step. The step's phase alone gives it no time: it starts at whatever the support point's
// distance from the other foot says, at a hand-over or as the feet come unstuck often 1 already, and it
// races to 1 in a few frames when the body slows while its support point lies off the feet (the lean
// shrinks under a constant distance), as in a deep crouch or a low lunge. The target would then jump most
// of its step in a frame, and the eased foot after it by a sixth of that a frame.
constexpr float kShortestStepS = 0.35f;
// A recovery step takes an unhurried step's time, and starts once the body has stood still on its stance
// for a moment: the stance also holds the support point for a few frames at the hand-over of a step and as
// a kick lands, and there the next step follows by itself.
constexpr float kRecoveryStepS = 0.4f;
constexpr float kStandBeforeRecoveryS = 0.2f;

Vec3 flattened(const Vec3& v) { return v.multiply(kHorizontal); }

Side leftIf(bool left) { return left ? Side::Left : Side::Right; }

// The body stands still: its realign offset, the eased speed of its centre, is a few centimetres at most.
bool bodyStill(const SolverFrame& frame, const LegPostureInputs& in) {
    return length(in.realignOffset) < frame.body.eyeLevel * 0.035f;
}

// How high a step lifts its foot, 0 to 1: up in the middle of the step (s 0 to 1), down at its ends.
float stepArch(float s) { return clampf(smoothstep(s < 0.5f ? 2.0f * s : 2.0f - 2.0f * s, 0.0f, 1.0f), 0.0f, 1.0f); }

// The share of the full lift (a fifth of the leg) that a step of this length takes: a short step barely lifts.
float liftShare(float stride, float legLength) {
    return lerpf(1.0f, clampf(stride / nonZero(legLength) * 0.5f, 0.0f, 1.0f), 0.98f);
}

}  // namespace

void LegPostureSettings::bind(SettingsReader& settings) {
    noStickMode = settings.boolSetting("No Stick Mode");
    poses.bind(settings);
}

void sanitize(LegPostureState& state) {
    for (Side side : kSides) {
        sanitizePose6(state.plantedFeet[side]);
        sanitizePose6(state.footPoses[side]);
        sanitizePose6(state.estimatedFeet[side]);
    }
    sanitizeFloat(state.stepSideTimer);
    sanitizeFloat(state.stepPhase);
    sanitizeFloat(state.stepProgress);
    sanitizeFloat(state.stillStanding);
    sanitizeFloat(state.recoveryProgress);
}

LegPosesReport LegPosture::solve(const SolverFrame& frame, const LegPostureInputs& in,
                                 const LegPostureSettings& settings, const SolvedJoints& working,
                                 std::array<CustomPose, 10>& customPoses) {
    stepFeet(frame, in, settings, working);
    pitchFeet(frame, in, working);
    const LegPosesReport report = poses.solve(frame, in.poses, settings.poses, working, customPoses,
                                              LegPosesFeet{state.footPoses, state.plantedFeet});

    const float dt = frame.dt;
    PerSide<Pose6>& estimated = state.estimatedFeet;
    const PerSide<Pose6>& feet = state.footPoses;
    estimated.left.position = approachVec3(estimated.left.position, feet.left.position, dt, 20.0f);
    estimated.right.position = approachVec3(estimated.right.position, feet.right.position, dt, 20.0f);
    estimated.left.rotation = approachRotation(estimated.left.rotation, feet.left.rotation, dt, 20.0f);
    estimated.right.rotation = approachRotation(estimated.right.rotation, feet.right.rotation, dt, 20.0f);
    return report;
}

void LegPosture::seedStanding(const Pose6& left, const Pose6& right) {
    // The working poses too: their easing keeps part of the last ones, which would otherwise pull the
    // feet toward the origin for the first frames.
    state.plantedFeet.left = state.estimatedFeet.left = state.footPoses.left = left;
    state.plantedFeet.right = state.estimatedFeet.right = state.footPoses.right = right;
}

// The stepping stage: which foot is planted and which steps, and this frame's working foot poses.
void LegPosture::stepFeet(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                          const SolvedJoints& working) {
    LegPostureState& legs = state;
    const float dt = frame.dt;
    const Vec3& hipsRotation = working[JointHips].rotation;
    const PerSide<Pose6>& hipPoints = in.poses.hipPoints;

    legs.legsStuck = legStickTest(frame, in, settings, working, in.supportPoint);

    const Vec3 hipsForward = flattened(rotatedAxisX(hipsRotation)).normalized();
    const Vec3 a = inverseRotateVector(in.realignOffset, in.realignDirection);
    const Vec3 b = inverseRotateVector(in.realignOffset, lookRotationZUp(hipsForward));
    const Side leanSide = leftIf((a.y < 0.0f) == (b.x > 0.0f));
    const Side wanted =
        leftIf((b.y <= 0.0f) == (in.realignOffset.horizontalLength() >= in.realignOffsetPrev.horizontalLength()));

    if (wanted != legs.steppingTarget) {
        legs.stepSideTimer += dt;
        if (legs.stepSideTimer >= 0.07f) {
            legs.steppingTarget = otherSide(legs.steppingTarget);
            legs.stepSideTimer = 0.0f;
        }
    } else {
        legs.stepSideTimer = 0.0f;
    }

    const float reach = in.realignOffset.horizontalLength();
    const float threshold = lerpf(1.0f, 0.5f, inverseLerp(in.standUpPercent, 0.5f, 0.8f, true));

    // A foot the stance keeps beyond its leg's reach once the body stands still (the trailing foot of a
    // walk's last step, a foot a side step left out) takes a recovery step to below its hip point: the
    // stance would hold it there, on a straight leg and on its toes, for as long as the support point lies
    // between the feet. The step goes by time, not by the support point, which does not move.
    const bool recovering = legs.recoveryProgress > 0.0f;
    const bool standingStill =
        legs.legsStuck && !recovering && bodyStill(frame, in) && !(in.layingBlend > 0.0f) && !frame.firstFrame;
    legs.stillStanding = standingStill ? legs.stillStanding + dt : 0.0f;
    const std::optional<Side> beyondReach = standingStill && legs.stillStanding >= kStandBeforeRecoveryS
                                                ? footBeyondReach(frame, in, hipsForward)
                                                : std::nullopt;

    bool landed = false;
    if (recovering) {
        landed = advanceRecovery(frame, in, settings, working);
    } else if (beyondReach) {
        startRecovery(*beyondReach, dt);
    } else if (legs.legsStuck) {
        legs.steppingFoot = legs.steppingTarget;
    } else if (legs.stepPhase >= threshold && leanSide != legs.steppingFoot && !(in.layingBlend > 0.0f)) {
        Pose6 target = computeLegTarget(frame, in, working);
        target.position.z = 0.0f;
        legs.plantedFeet[legs.steppingFoot] = target;
        legs.steppingFoot = otherSide(legs.steppingFoot);
        legs.stepProgress = 0.0f;  // the other foot's step starts where that foot stands
        // The lean's debounced wish starts again from the hand-over: the stance often holds the support
        // point for a frame right after a step, and that frame would hand the step straight back to the
        // foot that has just landed, which then lands again a step further on.
        legs.steppingTarget = legs.steppingFoot;
        legs.stepSideTimer = 0.0f;
    }

    const float maxPlanted = frame.body.legLength * 1.07f;
    for (Side side : kSides) {
        Pose6& planted = legs.plantedFeet[side];
        planted.position = clampDistance(hipPoints[side].position, planted.position, maxPlanted);
        planted.position.z = 0.0f;
    }

    const Vec3& planted = working[footJoint(otherSide(legs.steppingFoot))].position;
    legs.stepPhase =
        reach == 0.0f ? 0.0f : clampf(horizontalDistance(in.supportPoint, planted) * 0.5f / reach, 0.0f, 1.0f);

    // No step while the feet stick, nor on a recovery step's landing, where both feet stand where they
    // are planted: the next step starts from its planted foot. A recovery step goes by its own time.
    StepTarget step{legs.plantedFeet[legs.steppingFoot], 0.0f};
    if (recovering && !landed) {
        step.pose = recoveryTarget(frame, in);
    } else if (!legs.legsStuck && !landed) {
        step = stepTarget(frame, in, working);
    }
    legs.stepProgress = step.progress;
    const Pose6& left = legs.steppingFoot == Side::Left ? step.pose : legs.plantedFeet.left;
    const Pose6& right = legs.steppingFoot == Side::Right ? step.pose : legs.plantedFeet.right;
    // The target moved back toward last frame's pose by the approach fraction: a light smoothing.
    legs.footPoses.left = approachPose(left, legs.footPoses.left, dt, 15.0f);
    legs.footPoses.right = approachPose(right, legs.footPoses.right, dt, 15.0f);

    const float maxFoot = frame.body.legLength * 1.03f;
    for (Side side : kSides) {
        legs.footPoses[side].position = clampDistance(hipPoints[side].position, legs.footPoses[side].position, maxFoot);
    }
}

// The foot pitch stage: a foot under a straight leg turns with the leg; a foot under a bent leg takes
// the pitch that reaches from below the hip to the floor; a toe below the floor lifts its foot.
void LegPosture::pitchFeet(const SolverFrame& frame, const LegPostureInputs& in, const SolvedJoints& working) {
    const BodyProportions& body = frame.body;
    const Vec3& hipsRotation = working[JointHips].rotation;

    const float straighten = inverseLerp(in.standUpPercent, 0.35f, 1.0f, true);
    const Vec3 half = rotatedAxisY(hipsRotation) * body.hipWidth / 2.0f;
    const PerSide<Vec3> points{in.realignCentre - half, in.realignCentre + half};

    PerSide<float> upness;
    for (Side side : kSides) {
        Pose6& foot = state.footPoses[side];
        const Vec3 legRotation = lookRotation(directionTo(foot.position, points[side]), rotatedAxisX(foot.rotation));
        upness[side] = clampf(dot(rotatedAxisZ(legRotation), kUp), 0.0f, 1.0f);
        foot.rotation =
            slerpRotation(foot.rotation, legRotation,
                          smoothstep(inverseLerp(upness[side], 1.0f, 0.98f, true), 0.0f, 1.0f) * straighten);
    }
    for (Side side : kSides) {
        Pose6& foot = state.footPoses[side];
        const Vec3& hipPoint = in.poses.hipPoints[side].position;
        const float pitchKeep = smoothstep(inverseLerp(upness[side], 1.0f, 0.8f, true), 0.0f, 1.0f);
        const float heightMix = smoothstep(inverseLerp(upness[side], 0.0f, 1.0f, true), 0.0f, 1.0f);
        const float h = lerpf(clampf(hipPoint.z - body.legLength, 0.0f, 10000.0f), foot.position.z, heightMix);
        const Vec3 p{hipPoint.x, hipPoint.y, h};
        const Vec3 g = heightOffsetHelper(body.footLength * 0.5f, foot.rotation, p, 0.0f, 0.7f);
        const Vec3 r = lookRotationTurned(directionTo(p, g), rotatedAxisZ(foot.rotation));
        foot.rotation.y = lerpf(r.y, foot.rotation.y, pitchKeep);
    }
    for (Side side : kSides) {
        Pose6& foot = state.footPoses[side];
        const Vec3 toe = foot.position + rotatedAxisX(foot.rotation) * body.footLength;
        foot.position.z += clampf(-toe.z, 0.0f, 1000.0f) * 0.5f;
    }
}

bool LegPosture::legStickTest(const SolverFrame& frame, const LegPostureInputs& in, const LegPostureSettings& settings,
                              const SolvedJoints& working, const Vec3& p) const {
    const Pose6& left = state.plantedFeet.left;
    const Pose6& right = state.plantedFeet.right;
    const Vec3 mid = midpoint(left.position, right.position);
    const Vec3 across = flattened(left.position - right.position).normalized();
    const float feetApart = horizontalDistance(left.position, right.position);

    // A: the point lies inside the stance, measured narrower front to back the straighter the user stands.
    // "No Stick Mode" switches this rule off outright rather than through a division by zero.
    bool a = false;
    if (!settings.noStickMode) {
        const Vec3 local = inverseRotateVector(p - mid, directionToEuler(across));
        const Vec3 scale{1.0f, lerpf(1.0f, 0.5f, clampf(inverseLerp(in.standUpPercent, 0.4f, 1.0f, false), 0.0f, 1.0f)),
                         1.0f};
        a = local.divide(scale).horizontalLength() <= feetApart * 0.5f;
    }

    // B and C: the point lies beside the planted foot, on the side of the foot that would step.
    const Vec3 yawFrame{0.0f, 0.0f, in.predictedHipsYaw};
    const Vec3 dirL = inverseRotateVector(p - left.position, yawFrame).normalized();
    const Vec3 dirR = inverseRotateVector(p - right.position, yawFrame).normalized();
    const float angL = std::fabs(std::atan2(dirL.y, dirL.x) * kDegreesPerRadian) / 90.0f;
    const float angR = std::fabs(std::atan2(dirR.y, dirR.x) * kDegreesPerRadian) / 90.0f;
    const bool near = horizontalDistance(mid, p) <= 0.75f * feetApart;
    const bool b = angL >= 0.5f && angL <= 1.5f && dirL.y < 0.0f && state.steppingFoot == Side::Right && near;
    const bool c = angR >= 0.5f && angR <= 1.5f && dirR.y > 0.0f && state.steppingFoot == Side::Left && near;

    // D: the body is still and the head has turned far from the feet. The yaws are compared across the
    // +-180 seam, so a user facing -x is not read as turned all the way round.
    const float feetYaw = slerpRotation(left.rotation, right.rotation, 0.5f).z;
    const bool d = bodyStill(frame, in) && std::fabs(angleDelta(feetYaw, working[JointHead].rotation.z)) > 60.0f;

    // E: feet planted facing opposite ways never stick.
    const bool oppositeFeet = dot(rotatedAxisX(left.rotation), rotatedAxisX(right.rotation)) <= -0.5f;

    // Nor do feet the body has turned away from. Turning on the spot moves no support point, so A holds
    // all the way round: without this the feet would stay behind while the hips, which take part of
    // their heading from the feet, flip to the other side at the half turn. Released, the feet step
    // round onto the hips' heading one after the other. Not while lying, where no step starts, nor on
    // the first frame, before the hips have a heading to predict from.
    const bool turnedAway = !(in.layingBlend > 0.0f) && !frame.firstFrame &&
                            std::fabs(angleDelta(feetYaw, in.predictedHipsYaw)) > kFeetTurnedAwayDeg;

    return (a || b || c || d) && !oppositeFeet && !turnedAway;
}

Pose6 LegPosture::computeLegTarget(const SolverFrame& frame, const LegPostureInputs& in,
                                   const SolvedJoints& working) const {
    return stepTarget(frame, in, working).pose;
}

LegPosture::StepTarget LegPosture::stepTarget(const SolverFrame& frame, const LegPostureInputs& in,
                                              const SolvedJoints& working) const {
    const Pose6& other = state.plantedFeet[otherSide(state.steppingFoot)];
    const Pose6& stepping = state.plantedFeet[state.steppingFoot];
    const float footLength = frame.body.footLength;
    const float legLength = frame.body.legLength;
    const float dt = frame.dt;

    // The spot the support point is heading for, seen from the planted foot: the part of the way it has
    // come so far (stepPhase) scaled up to the whole way.
    const float n = state.stepPhase == 0.0f ? 0.001f : state.stepPhase;
    Vec3 p = (in.supportPoint - other.position) / n + other.position;
    const float d = (p - other.position).horizontalLength();
    if (d < footLength) {
        const Vec3 v = flattened(p - other.position).normalized();
        const float k = (0.5f + 0.5f * std::pow(kE, -1.2f * (1.0f - d / footLength))) * footLength;
        p.x = other.position.x + v.x * k;
        p.y = other.position.y + v.y * k;
    }

    // A quick walk finishes the step sooner. Without time passing, or before there is a last frame, there
    // is no speed. (The leg length is 0 only while a new estimator has no settings yet.)
    const Vec3 motion = lerpVec3(working[JointHead].position - frame.last[JointHead].position,
                                 working[JointHips].position - frame.last[JointHips].position, in.hipsDeviceWeight);
    const float speed =
        dt > 0.0f && !frame.firstFrame
            ? smoothstep(clampf(motion.horizontalLength() / dt / nonZero(legLength * 2.0f), 0.0f, 1.0f), 0.0f, 1.0f)
            : 0.0f;
    const Vec3 hipsForward = flattened(rotatedAxisX(working[JointHips].rotation)).normalized();
    const float o = clampf(dot(in.realignOffset.normalized(), hipsForward), 0.0f, 1.0f);
    const float s = state.stepPhase;
    const float phaseProgress =
        smoothstep(1.0f - std::pow(1.0f - s, lerpf(0.9f, 2.0f, speed) * lerpf(1.0f, 1.25f, o)), 0.0f, 1.0f);
    // The foot travels no faster than a step; it turns toward the hips' heading as the phase says (a turn
    // does not move it, and the hips take part of their heading from the feet).
    const float progress = std::min(phaseProgress, state.stepProgress + dt / kShortestStepS);

    StepTarget target;
    target.progress = progress;
    Pose6& result = target.pose;
    result.position = lerpVec3(stepping.position, p, progress);
    result.rotation = slerpRotation(stepping.rotation, Vec3{0.0f, 0.0f, in.predictedHipsYaw}, phaseProgress);

    // The stepping foot lifts in the middle of its step; a forward lean lifts it early, in a short bump.
    float g = stepArch(s);
    const float bump = clampf(std::pow(kE, -0.5f * (s + 3.0f) * (s + 3.0f)) * (1.0f - s) * s * 1000.0f, 0.0f, 1.0f);
    g = lerpf(g, bump, o);
    const float k = liftShare(in.realignOffset.horizontalLength(), legLength);
    result.position.z += k * 0.2f * legLength * g;
    return target;
}

// The planted foot left beyond its leg's reach, the further of the two from its hip point (the left on a
// tie), if any. Beyond reach is further from the hip point than the leg is long, with the foot either a
// stride ahead of or behind that point (further along the hips' heading than the shortest step, 0.65 foot
// lengths) or beyond what the IK's lengthened leg spans (1.05 leg lengths) and more than half a foot from
// below it. A foot out to the side within the lengthened leg is a stance, such as the free foot of a weight
// shift, and a foot below its hip point does not step when the hips rise to the leg's length (on tiptoes,
// at the top of a hop, after a calibration).
std::optional<Side> LegPosture::footBeyondReach(const SolverFrame& frame, const LegPostureInputs& in,
                                                const Vec3& hipsForward) const {
    const BodyProportions& body = frame.body;
    float farthest = body.legLength;
    std::optional<Side> found;
    for (Side side : kSides) {
        const Vec3& hip = in.poses.hipPoints[side].position;
        const Vec3& foot = state.plantedFeet[side].position;
        const float d = Vec3::distance(hip, foot);
        const bool stride = std::fabs(dot(flattened(foot - hip), hipsForward)) > body.footLength * 0.65f;
        const bool outOfReach = d > body.legLength * 1.05f && horizontalDistance(hip, foot) > body.footLength * 0.5f;
        if (d > farthest && (stride || outOfReach)) {
            farthest = d;
            found = side;
        }
    }
    return found;
}

// Where a recovery step of the foot lands: on the floor below its hip point, facing the hips' way.
Pose6 LegPosture::recoveryLanding(const LegPostureInputs& in, Side side) const {
    Pose6 landing{in.poses.hipPoints[side].position, Vec3{0.0f, 0.0f, in.predictedHipsYaw}};
    landing.position.z = 0.0f;
    return landing;
}

// The recovering foot on its way from where it stood to its landing, lifted in the middle of the step.
Pose6 LegPosture::recoveryTarget(const SolverFrame& frame, const LegPostureInputs& in) const {
    const Pose6& from = state.plantedFeet[state.steppingFoot];
    const Pose6 landing = recoveryLanding(in, state.steppingFoot);
    const float legLength = frame.body.legLength;
    const float s = state.recoveryProgress;
    const float progress = smoothstep(s, 0.0f, 1.0f);
    Pose6 result;
    result.position = lerpVec3(from.position, landing.position, progress);
    result.rotation = slerpRotation(from.rotation, landing.rotation, progress);
    const float k = liftShare(horizontalDistance(from.position, landing.position), legLength);
    result.position.z += k * 0.2f * legLength * stepArch(s);
    return result;
}

// A recovery step of the foot: it moves from the next frame on, from where it stands.
void LegPosture::startRecovery(Side side, float dt) {
    state.steppingFoot = side;
    state.recoveryProgress = dt / kRecoveryStepS;
}

bool LegPosture::advanceRecovery(const SolverFrame& frame, const LegPostureInputs& in,
                                 const LegPostureSettings& settings, const SolvedJoints& working) {
    LegPostureState& legs = state;
    const float dt = frame.dt;
    legs.legsStuck = false;
    legs.recoveryProgress = std::min(1.0f, legs.recoveryProgress + dt / kRecoveryStepS);
    if (legs.recoveryProgress < 1.0f) return false;
    // The landing plants the foot and hands the next step to the other foot, as a step does.
    legs.plantedFeet[legs.steppingFoot] = recoveryLanding(in, legs.steppingFoot);
    legs.steppingFoot = otherSide(legs.steppingFoot);
    legs.steppingTarget = legs.steppingFoot;
    legs.stepSideTimer = 0.0f;
    legs.recoveryProgress = 0.0f;
    // A stance that leaves the still body's support point outside would start a step of the other foot on
    // the lean of a body that does not move: the other foot steps in below its hip point too, unless it
    // stands there.
    const Side other = legs.steppingFoot;
    if (bodyStill(frame, in) && !legStickTest(frame, in, settings, working, in.supportPoint) &&
        horizontalDistance(in.poses.hipPoints[other].position, legs.plantedFeet[other].position) >
            frame.body.footLength * 0.25f) {
        startRecovery(other, dt);
    }
    return true;
}

}  // namespace quorvelin
