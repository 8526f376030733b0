// Lying, floor-sitting and seat leg poses: a leg pose per leg built from the hips and the torso, shaped
// by the user's sit, lay and seat settings and the crossing preference, optionally replaced by the
// user's custom poses, faded in by how low the head is (the floor) and by the seat blend; and the hips
// pose correction that goes with the pose.
#include "estimation/posture/lying_and_seated_legs.h"

#include <algorithm>
#include <cmath>

#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"
#include "estimation/posture/support_functions.h"

namespace quorvelin {

namespace {

// Custom pose slots: the loader fills 0 to 4; the leg poses keep their smoothed copies in 5 to 9.
constexpr size_t kSeatSlot = 0;
constexpr size_t kSittingSlot = 1;
constexpr size_t kLayFrontSlot = 2;
constexpr size_t kLaySideSlot = 3;
constexpr size_t kLayBackSlot = 4;
constexpr size_t kSmoothedOffset = 5;

// How the torso lies, from the hips' axes.
struct Posture {
    float front = 0.0f;       // + on the back, - face down
    float faceUp = 0.0f;      // 0 to 1
    float faceDown = 0.0f;    // 0 to 1
    float sideAmount = 0.0f;  // + lying on the left side (the hips' right side up)
    float sideAbs = 0.0f;
};

// What every step of one solve reads.
struct Poses {
    const SolverFrame& frame;
    const LegPosesInputs& in;
    const LegPosesSettings& settings;
    LegPosesState& state;
    std::array<CustomPose, 10>& customPoses;
    LegPosesFeet feet;
};

bool crossesLeft(const LegPosesSettings& settings) { return settings.crossPreference.value() == "Left"; }

bool nameIsNone(const CustomPose& pose) { return pose.name == "None"; }

// The smoothed slot follows its source.
void followSource(CustomPose& smoothed, const CustomPose& source, float dt) {
    smoothed.hips = approachPose(smoothed.hips, source.hips, dt, 10.0f);
    smoothed.left = approachPose(smoothed.left, source.left, dt, 10.0f);
    smoothed.right = approachPose(smoothed.right, source.right, dt, 10.0f);
}

// A custom leg pose: its position is in leg lengths.
Pose6 scaledLeg(const Pose6& leg, float legLength) { return Pose6{leg.position * legLength, leg.rotation}; }

Pose6 mirroredLeg(const Pose6& leg, float legLength) {
    Pose6 p = scaledLeg(leg, legLength);
    p.position.y = -p.position.y;
    return p;
}

// Measures the posture, and eases the torso frame and the sit-to-lay value.
Posture measurePosture(const Poses& p, const Vec3& hipsPosition, const Vec3& hipsRotation, const Vec3& head) {
    Posture m;
    const float up = dot(rotatedAxisY(hipsRotation), kUp);
    const float fwd = dot(rotatedAxisX(hipsRotation), kUp);
    const float side = signOf(up) * inverseLerp(std::fabs(up), 0.1f, 0.9f, true);
    // Face down counts only once the hips' forward axis points well down.
    m.front = fwd < 0.0f ? signOf(fwd) * inverseLerp(std::fabs(fwd), 0.6f, 0.9f, true)
                         : signOf(fwd) * inverseLerp(std::fabs(fwd), 0.0f, 1.0f, true);
    m.faceUp = clampf(m.front, 0.0f, 1.0f);
    m.faceDown = clampf(-m.front, 0.0f, 1.0f);
    m.sideAmount = lerpf(0.0f, side, p.in.layPull);
    m.sideAbs = std::fabs(m.sideAmount);

    const float dt = p.frame.dt;
    LegPosesState& s = p.state;
    const Vec3 torso = lookRotation(directionTo(hipsPosition, head), rotatedAxisX(hipsRotation));
    // The eased torso frame starts on the torso rather than on the room's +x direction.
    s.torsoLookRotation = p.frame.firstFrame ? torso : approachRotation(s.torsoLookRotation, torso, dt, 8.0f);
    s.sitLayValue =
        expApproach(s.sitLayValue, clampf(inverseLerp(p.in.layFlatValue, 0.0f, 0.45f, false), 0.0f, 1.0f), dt, 7.0f);
    return m;
}

// The direction the legs reach along the floor: the torso's forward while sitting up, away from the
// head while lying. Leaning forward, those two point opposite ways, and their blend would pass through
// zero and turn the legs round behind the hips; there the lying term counts only as far as the user lies
// face down. Lying on the back the two agree, and on the side (or rolling about the body's long axis)
// they stand square to each other, so those poses keep the plain blend.
Vec3 legDirection(const LegPosesState& s, const Posture& m) {
    const Vec3 sitting = rotatedAxisX(s.torsoLookRotation).multiply(kHorizontal);
    const Vec3 lying = rotatedAxisZ(s.torsoLookRotation).multiply(Vec3{-1.0f, -1.0f, 0.0f});
    const float opposing = clampf(-dot(sitting.normalized(), lying.normalized()), 0.0f, 1.0f);
    const float lyingWeight = s.sitLayValue * lerpf(1.0f, m.faceDown, opposing);
    return lerpVec3(sitting, lying, lyingWeight).normalized();
}

// The floor leg poses of both legs: sitting up, lying, on the side.
void floorLegPoses(const Poses& p, const Posture& m, const Vec3& hp, const Vec3& hr, Pose6& fl, Pose6& fr) {
    const BodyProportions& body = p.frame.body;
    const PerSide<Pose6>& hipPoints = p.in.hipPoints;
    const float sitLay = p.state.sitLayValue;
    const float layFlat = p.in.layFlatValue;
    const float sitDepth = p.settings.sitDepth;
    const float sitSpread = p.settings.sitSpread;
    const float layDepth = p.settings.layDepth;
    const float laySpread = p.settings.laySpread;

    const Vec3 d = legDirection(p.state, m);
    const float layDepthFaceDown = lerpf(layDepth, maxOf(layDepth, 1.0f), m.faceDown);
    const float depth = lerpf(sitDepth, layDepthFaceDown * lerpf(0.75f, 1.0f, layFlat), sitLay);
    const float reach = clampf(lerpf(0.3f, 1.0f, depth * 1.1f), 0.0f, 1.5f) * body.legLength;
    Vec3 f = hp + d * reach;
    f.z = 0.0f;

    // A negative spread crosses the legs.
    const float s1 = inverseLerp(lerpf(sitSpread, laySpread, sitLay), 0.1f, 1.0f, false);
    const float s2 = lerpf(s1, inverseLerp(s1, -1.2f, 1.0f, false), m.faceDown);
    const float spread = lerpf(lerpf(-1.0f, 2.0f, s2), 0.2f, m.sideAbs) * body.hipWidth * 0.5f;
    const Vec3 right = rotatedAxisY(hr);
    fl.position = f - right * spread;
    fr.position = f + right * spread;
    const Vec3 back = (rotatedAxisX(hr).multiply(kHorizontal).normalized() * body.hipWidth * 1.5f).negated();

    // Lying on the side the upper leg is raised and the lower one drawn toward its knee point.
    const float raiseBand = inverseLerp(layFlat, 0.6f, 0.8f, true);
    const auto raise = [&](Pose6& leg, float upperSide) {
        const double r = static_cast<double>(lerpf(raiseBand * clampf(upperSide, 0.0f, 1.0f), 1.0f, m.faceDown));
        leg.position.z =
            static_cast<float>(static_cast<double>(leg.position.z) + static_cast<double>(body.hipWidth) * 0.3 * r);
    };
    const Vec3 kneeR = lerpVec3(fr.position, hp, 0.7f) + back;
    raise(fr, m.sideAmount);
    fr.position = lerpVec3(fr.position, kneeR, clampf(-m.sideAmount, 0.0f, 1.0f) * (1.0f - layFlat));
    const Vec3 kneeL = lerpVec3(fl.position, hp, 0.7f) + back;
    raise(fl, -m.sideAmount);
    fl.position = lerpVec3(fl.position, kneeL, clampf(m.sideAmount, 0.0f, 1.0f) * (1.0f - layFlat));

    const float sd = clampf(sitDepth, 0.0f, 1.0f);
    const float ld = clampf(layDepth, 0.0f, 1.0f);
    const float ss = clampf(sitSpread, 0.0f, 1.0f);
    const float ls = clampf(laySpread, 0.0f, 1.0f);
    const float mm = maxOf(inverseLerp(m.front, -1.0f, 1.0f, false), 1.0f - sitLay);
    const float rollSitting = lerpf(lerpf(72.0f, 10.0f, sd), lerpf(0.0f, 25.0f, sd), ss);
    const float pitchSitting = clampf(inverseLerp(sd, 0.6f, 0.9f, false), 0.0f, 1.0f) * lerpf(-70.0f, 80.0f, mm);
    const float rollLying =
        lerpf(lerpf(lerpf(80.0f, 5.0f, ld), lerpf(15.0f, 25.0f, ld), ls), lerpf(3.0f, 10.0f, ld), m.sideAbs);
    const float pitchLying =
        lerpf(clampf(inverseLerp(ld, 0.6f, 0.9f, false), 0.0f, 1.0f) * lerpf(-70.0f, 80.0f, mm), -30.0f, m.sideAbs);
    const float roll = lerpf(rollSitting, rollLying, sitLay);
    const float pitch = lerpf(pitchSitting, pitchLying, sitLay);

    const Vec3 pelvisForward = rotatedAxisX(lookRotation(rotatedAxisZ(p.in.pelvisRotation), rotatedAxisX(hr)));
    const auto rotateLeg = [&](Pose6& leg, const Vec3& hipPoint, float w) {
        Vec3 a = lookRotationZUp(directionTo(hipPoint, leg.position));
        const Vec3 b = lookRotation(directionTo(leg.position, hipPoint), pelvisForward);
        a = slerpRotation(a, b, maxOf(m.sideAbs, m.faceDown));
        leg.rotation = combineRotations(Vec3{0.0f, pitch, 0.0f}, combineRotations(Vec3{w * roll, 0.0f, 0.0f}, a));
    };
    rotateLeg(fl, hipPoints.left.position, -1.0f);
    rotateLeg(fr, hipPoints.right.position, 1.0f);

    const float cross = lerpf(1.0f - inverseLerp(sitSpread, 0.4f, 0.6f, true),
                              m.faceUp * (1.0f - inverseLerp(laySpread, 0.4f, 0.6f, true)), sitLay) *
                        body.footLength * 0.5f;
    Pose6& crossing = crossesLeft(p.settings) ? fl : fr;
    crossing.position += rotatedAxisX(crossing.rotation) * cross;
}

// The custom floor poses replace the built-in ones by their weights, and bring their hips. Their
// smoothed slots follow their sources whether or not the floor poses are in use (placed is false while
// they have no weight, and then the legs are not built), so that a pose fades in from where its source
// stands, not from where it stood. Returns whether the custom sitting pose is in use.
bool customFloorPoses(const Poses& p, const Posture& m, const Vec3& hp, const Vec3& hr, bool placed, Pose6& fl,
                      Pose6& fr) {
    Pose6& correction = p.state.hipsPoseCorrection;
    correction = Pose6{};
    if (!p.settings.useCustomPoses) return false;

    const BodyProportions& body = p.frame.body;
    const float dt = p.frame.dt;
    const float sitLay = p.state.sitLayValue;
    const float w = signOf(m.sideAmount) * m.sideAbs * m.sideAbs * m.sideAbs;
    const float y = std::fabs(w);
    const Vec3 awayFromHead = rotatedAxisZ(p.state.torsoLookRotation).multiply(Vec3{-1.0f, -1.0f, 0.0f});
    const Vec3 torsoForward = rotatedAxisX(p.state.torsoLookRotation).multiply(kHorizontal);

    struct CustomFloorPose {
        size_t source;
        float weight;  // unused for the sitting pose, which blends by the sit-to-lay value
        Vec3 baseDirection;
        Vec3 parentUp;
        bool sitting;
    };
    const CustomFloorPose postures[4] = {
        {kLayFrontSlot, std::min(1.0f - y, -m.front), awayFromHead, kDown, false},
        {kLayBackSlot, std::min(1.0f - y, m.front), awayFromHead, kUp, false},
        {kLaySideSlot, y, awayFromHead, rotatedAxisX(hr), false},
        {kSittingSlot, 0.0f, torsoForward, kUp, true},
    };
    bool sitLayShown = false;
    for (const CustomFloorPose& pose : postures) {
        const CustomPose& source = p.customPoses[pose.source];
        CustomPose& smoothed = p.customPoses[pose.source + kSmoothedOffset];
        smoothed.name = source.name;
        if (nameIsNone(smoothed)) continue;
        followSource(smoothed, source, dt);
        // The sitting pose in full while the torso is upright. Its hips count even where the legs have no
        // weight: the fade below leaves the correction at zero then, but with the sign of a zero that
        // depends on these hips.
        const float t = pose.sitting ? 1.0f - sitLay : clampf(pose.weight, 0.0f, 1.0f);
        correction = lerpPose(correction, smoothed.hips, t);
        if (pose.sitting) sitLayShown = true;
        if (!placed) continue;

        const Vec3 base = hp + pose.baseDirection.normalized() * body.legLength * 0.05f;
        const Vec3 half = rotatedAxisY(hr) * body.hipWidth * 0.5f;
        const Vec3 pL = base - half;
        const Vec3 pR = base + half;
        const Vec3 rL = lookRotation(pose.parentUp, directionTo(p.in.hipPoints.left.position, pL));
        const Vec3 rR = lookRotation(pose.parentUp, directionTo(p.in.hipPoints.right.position, pR));
        Pose6 cL = scaledLeg(smoothed.left, body.legLength);
        Pose6 cR = scaledLeg(smoothed.right, body.legLength);
        // On the left side the legs swap: the pose is kept as it was recorded for the right side.
        if (pose.source == kLaySideSlot && w > 0.0f) {
            cL = mirroredLeg(smoothed.right, body.legLength);
            cR = mirroredLeg(smoothed.left, body.legLength);
        }
        const Pose6 worldL = composePose(cL, Pose6{pL, rL});
        const Pose6 worldR = composePose(cR, Pose6{pR, rR});
        if (pose.sitting) {
            fl = lerpPose(worldL, fl, sitLay);
            fr = lerpPose(worldR, fr, sitLay);
        } else {
            fl = lerpPose(fl, worldL, t);
            fr = lerpPose(fr, worldR, t);
        }
    }
    return sitLayShown;
}

// How far the floor poses fade in: as the head (or a tracked hips) comes down to the floor.
float floorWeight(const Poses& p, const DeviceRecord& hipsRecord, const Vec3& hp, const Vec3& head) {
    const BodyProportions& body = p.frame.body;
    const float layTorsoLength = body.torsoLength + body.neckLength;
    const double hh = static_cast<double>(p.in.layHipsHeight);
    const double band = static_cast<double>(nonZero(static_cast<float>(1.5 * hh)));
    double height = static_cast<double>(head.z) - static_cast<double>(layTorsoLength) - 0.6 * hh;
    const bool hipsPositionTracked = hipsRecord.trackingType != TrackingVirtual &&
                                     hipsRecord.trackingType != TrackingRotationOnly && !hipsRecord.hidden;
    if (hipsPositionTracked) height = static_cast<double>(hp.z) - 0.6 * hh;
    return smoothstep(1.0f - clampf(static_cast<float>(height / band * 1.9), 0.0f, 1.0f), 0.0f, 1.0f);
}

void blendFloorPoses(const Poses& p, float floor, const Pose6& fl, const Pose6& fr) {
    PerSide<Pose6>& feet = p.feet.footPoses;
    PerSide<Pose6>& planted = p.feet.plantedFeet;
    const float dt = p.frame.dt;
    feet.left.position = lerpVec3(feet.left.position, fl.position, floor);
    feet.left.rotation = slerpRotation(feet.left.rotation, fl.rotation, floor);
    feet.right.position = lerpVec3(feet.right.position, fr.position, floor);
    feet.right.rotation = slerpRotation(feet.right.rotation, fr.rotation, floor);
    p.state.hipsPoseCorrection = lerpPose(Pose6{}, p.state.hipsPoseCorrection, floor);

    // The planted feet follow, so that stepping resumes from the floor pose.
    if (floor != 0.0f) {
        const float rate = 2.0f * floor;
        planted.left.position = approachVec3(planted.left.position, fl.position, dt, rate);
        planted.left.rotation = approachRotation(planted.left.rotation, fl.rotation, dt, rate);
        planted.right.position = approachVec3(planted.right.position, fr.position, dt, rate);
        planted.right.rotation = approachRotation(planted.right.rotation, fr.rotation, dt, rate);
    }
}

// Where a foot of a pose stands when it is planted: below it on the floor, flat, facing its way.
Pose6 onTheFloor(const Pose6& foot) {
    return Pose6{Vec3{foot.position.x, foot.position.y, 0.0f}, Vec3{0.0f, 0.0f, foot.rotation.z}};
}

// The built-in seat leg poses of both legs.
void seatLegPoses(const Poses& p, const Vec3& head, Pose6& sl, Pose6& sr) {
    const BodyProportions& body = p.frame.body;
    const LegPosesInputs& in = p.in;
    const bool left = crossesLeft(p.settings);
    const float seatDepth = p.settings.seatDepth;
    const float seatSpread = p.settings.seatSpread;

    // Leaning forward over the seat draws the feet in, leaning back pushes them out.
    const float l = dot(directionTo(in.seatPoint, head), rotatedAxisX(in.seatRotation));
    const double lean = static_cast<double>(smoothstep(std::fabs(l), 0.0f, 1.0f)) * static_cast<double>(signOf(l));
    const float depth = clampf(static_cast<float>(static_cast<double>(seatDepth) - lean * 0.25), 0.0f, 1.0f);

    const float x = lerpf(lerpf(-40.0f, -14.0f, depth), 40.0f, seatSpread);
    const Vec3 yawL = combineRotations(Vec3{0.0f, 0.0f, -x}, in.seatRotation);
    const Vec3 yawR = combineRotations(Vec3{0.0f, 0.0f, x}, in.seatRotation);
    const float k = inverseLerp(x, -6.0f, -15.0f, true);  // how far the legs cross

    const float out = inverseLerp(depth, lerpf(-0.3f, -0.6f, k), 1.0f, true);
    sl.position = lerpVec3(in.hipPoints.left.position,
                           heightOffsetHelper(body.legLength, yawL, in.hipPoints.left.position, 0.0f, 0.0f), out);
    sr.position = lerpVec3(in.hipPoints.right.position,
                           heightOffsetHelper(body.legLength, yawR, in.hipPoints.right.position, 0.0f, 0.0f), out);
    const float raised = body.shinLength * k * 0.25f;
    sl.position.z = left ? 0.0f : raised;
    sr.position.z = left ? raised : 0.0f;
    sl.rotation = lookRotation(kUp, rotatedAxisX(yawL));
    sr.rotation = lookRotation(kUp, rotatedAxisX(yawR));
    Pose6& over = left ? sr : sl;
    over.position += rotatedAxisX(over.rotation) * body.legLength * 0.1f * k;

    const float f = depth < 0.5f ? smoothstep(inverseLerp(depth, 0.25f, 0.15f, true), 0.0f, 1.0f) * -25.0f
                                 : smoothstep(inverseLerp(depth, 0.7f, 1.0f, true), 0.0f, 1.0f) * 30.0f;
    sl.rotation = combineRotations(Vec3{0.0f, f, 0.0f}, sl.rotation);
    sr.rotation = combineRotations(Vec3{0.0f, f, 0.0f}, sr.rotation);
}

// The seat pose, faded in by the seat blend. Without weight it is not built (the blends below leave the
// feet as they are), but the smoothed custom seat slot follows its source all the same.
void seatPoses(const Poses& p, const Vec3& hp, const Vec3& head) {
    const BodyProportions& body = p.frame.body;
    const LegPosesInputs& in = p.in;
    PerSide<Pose6>& feet = p.feet.footPoses;
    const float dt = p.frame.dt;
    const float sitBlend = in.sitBlend;
    const bool placed = sitBlend != 0.0f;

    Pose6 sl = feet.left;
    Pose6 sr = feet.right;
    if (placed) seatLegPoses(p, head, sl, sr);

    CustomPose& smoothedSeat = p.customPoses[kSeatSlot + kSmoothedOffset];
    bool customSeat = false;
    if (p.settings.useCustomPoses) {
        smoothedSeat.name = p.customPoses[kSeatSlot].name;
        customSeat = !nameIsNone(smoothedSeat);
    }
    if (customSeat) followSource(smoothedSeat, p.customPoses[kSeatSlot], dt);
    if (customSeat && placed) {
        Vec3 base = hp + rotatedAxisX(in.seatRotation).multiply(kHorizontal).normalized() * body.legLength * 0.05f;
        base.z = in.seatPoint.z;
        const Vec3 half = rotatedAxisY(in.seatRotation) * body.hipWidth * 0.5f;
        const Vec3 pL = base - half;
        const Vec3 pR = base + half;
        const Vec3 rL = lookRotation(kUp, directionTo(in.hipPoints.left.position, pL));
        const Vec3 rR = lookRotation(kUp, directionTo(in.hipPoints.right.position, pR));
        sl = composePose(scaledLeg(smoothedSeat.left, body.legLength), Pose6{pL, rL});
        sr = composePose(scaledLeg(smoothedSeat.right, body.legLength), Pose6{pR, rR});
    }

    feet.left.position = lerpVec3(feet.left.position, sl.position, sitBlend);
    feet.left.rotation = slerpRotation(feet.left.rotation, sl.rotation, sitBlend);
    feet.right.position = lerpVec3(feet.right.position, sr.position, sitBlend);
    feet.right.rotation = slerpRotation(feet.right.rotation, sr.rotation, sitBlend);
    // Only a custom seat pose in use brings hips of its own: the smoothed slot keeps what it last held
    // after the pose is switched off.
    p.state.hipsPoseCorrection =
        lerpPose(p.state.hipsPoseCorrection, customSeat ? smoothedSeat.hips : Pose6{}, sitBlend);

    // Fully seated, the feet stand where the seat pose puts them, so stepping resumes from there: on the
    // floor below them, facing their way. With the pose's pitch and raise the standing feet stayed
    // tipped with their toes through the floor, and the toe lift held them 7 cm up after standing up.
    if (sitBlend == 1.0f) {
        p.feet.plantedFeet.left = onTheFloor(feet.left);
        p.feet.plantedFeet.right = onTheFloor(feet.right);
    }
}

}  // namespace

void LegPosesSettings::bind(SettingsReader& settings) {
    sitDepth = settings.floatSetting("Sit Depth");
    sitSpread = settings.floatSetting("Sit Spread");
    layDepth = settings.floatSetting("Lay Depth");
    laySpread = settings.floatSetting("Lay Spread");
    seatDepth = settings.floatSetting("Seat Depth");
    seatSpread = settings.floatSetting("Seat Spread");
    crossPreference = settings.stringSetting("Cross Preference");
    useCustomPoses = settings.boolSetting("Use Custom Poses");
}

void sanitize(LegPosesState& state) {
    sanitizeVec3(state.torsoLookRotation);
    sanitizeFloat(state.sitLayValue);
    sanitizePose6(state.hipsPoseCorrection);
}

LegPosesReport LyingAndSeatedLegs::solve(const SolverFrame& frame, const LegPosesInputs& in,
                                         const LegPosesSettings& settings, const SolvedJoints& working,
                                         std::array<CustomPose, 10>& customPoses, LegPosesFeet feet) {
    const Poses p{frame, in, settings, state, customPoses, feet};
    const Vec3 hp = working[JointHips].position;
    const Vec3 hr = working[JointHips].rotation;
    const Vec3 head = working[JointHead].position;

    const Posture m = measurePosture(p, hp, hr, head);
    LegPosesReport report;
    report.floorWeight = floorWeight(p, working[JointHips], hp, head);
    // Standing, the floor poses have no weight: the blends then leave the feet as they are, so the poses
    // are not built.
    const bool placed = report.floorWeight != 0.0f;
    Pose6 fl = feet.footPoses.left;
    Pose6 fr = feet.footPoses.right;
    if (placed) floorLegPoses(p, m, hp, hr, fl, fr);
    report.sitLayShown = customFloorPoses(p, m, hp, hr, placed, fl, fr);
    blendFloorPoses(p, report.floorWeight, fl, fr);
    seatPoses(p, hp, head);
    return report;
}

}  // namespace quorvelin
