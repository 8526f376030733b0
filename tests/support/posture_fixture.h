// A fixture for the leg posture logic and the lying and seated leg poses: an estimator with the posture
// settings at their defaults and the body of a 180 cm user, on which a test places what the torso
// solvers would leave for the postures (hips and hip points, head, realign state, lying values, seat
// values, planted feet) and then runs the posture stage alone.
//
// StandInTorso plays the torso solvers over a whole motion, roughly: the hips hang below the head, the
// realign centre and its eased velocity give the support point, and the head's height gives the standing,
// lying and floor values. It lets a motion of the head run through the postures before the real torso
// solvers are in the frame; it is not their formulas.
#pragma once

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tools/simulation/estimator/settings_default_body.h"

namespace quorvelin::test {

struct PostureFixture {
    EstimatorHarness h;
    BodyEstimator& est = *h.est;

    // User height 180: eye level 168.3, hip width 21.72, leg 90.89, torso 53.38, neck 16.29, foot 27.15,
    // shin 41.0 (all cm).
    explicit PostureFixture(float eyeHeight = 168.3f) {
        h.defaults();
        live("Sit Depth", 0.0f);
        live("Sit Spread", 0.0f);
        live("Lay Depth", 1.0f);
        live("Lay Spread", 0.7f);
        live("Seat Depth", 0.2f);
        live("Seat Spread", 0.7f);
        h.setString("Cross Preference", "Right");
        h.setBool("Use Custom Poses", false);
        h.setBool("No Stick Mode", false);
        BodyProportions& p = est.proportions;
        p = settingsDefaultProportions();
        p.update(eyeHeight);
        est.frameDt = 1.0f / 120.0f;
        est.hips.layTorsoLength = p.torsoLength + p.neckLength;
        est.hips.layHipsHeight = p.hipWidth * 0.7f;
        est.hips.layPull = 0.0001f;
        est.seat.standUpPercent = 0.95f;
    }

    // A live value, as the easing leaves a settled setting.
    void live(const std::string& name, float v) {
        h.setFloat(name, v);
        est.floatSettings[name] = v;
    }

    float halfHipWidth() const { return est.proportions.hipWidth * 0.5f; }

    // The solved hips, and the hip points half the hip width to each side, as the hips solver leaves them.
    void placeHips(const Vec3& position, const Vec3& rotation) {
        DeviceRecord& hips = est.working[JointHips];
        hips.position = position;
        hips.rotation = rotation;
        const Pose6 pose{position, rotation};
        est.hips.hipPointLeft = transformPoint(Vec3{0.0f, -halfHipWidth(), 0.0f}, pose);
        est.hips.hipPointRight = transformPoint(Vec3{0.0f, halfHipWidth(), 0.0f}, pose);
    }

    void placeHead(const Vec3& position, const Vec3& rotation = Vec3{}) {
        est.working[JointHead].position = position;
        est.working[JointHead].rotation = rotation;
        est.workingCopy[JointHead].position = position;
        est.workingCopy[JointHead].rotation = rotation;
    }

    // Both feet standing where the posture logic and the feet solver last left them.
    void plantFeet(const Pose6& left, const Pose6& right) {
        LegPostureState& legs = est.legs;
        legs.plantedFootLeft = legs.footPoseLeft = legs.estimatedFootLeft = left;
        legs.plantedFootRight = legs.footPoseRight = legs.estimatedFootRight = right;
        est.working[JointFootL].position = left.position;
        est.working[JointFootL].rotation = left.rotation;
        est.working[JointFootR].position = right.position;
        est.working[JointFootR].rotation = right.rotation;
    }

    // The realign state of a body whose centre has drifted by offset and keeps drifting so.
    void realign(const Vec3& centre, const Vec3& offset) {
        HipsState& hips = est.hips;
        hips.realignCentre = centre;
        hips.realignOffset = offset;
        hips.realignOffsetPrev = offset;
        hips.realignDirection = directionToEuler(offset.multiply(Vec3{1.0f, 1.0f, 0.0f}));
        hips.supportPoint = centre + offset;
        hips.supportPoint.z = 0.0f;
    }

    void lying(float layFlatValue, float layPull) {
        est.hips.layFlatValue = layFlatValue;
        est.hips.layPull = layPull;
    }

    void seatAt(const Vec3& point, float yaw, float sitBlend) {
        est.seat.seatPoint = point;
        est.seat.seatRotation = Vec3{0.0f, 0.0f, yaw};
        est.seat.sitBlend = sitBlend;
    }

    // The torso frame and sit-to-lay value as many frames of a held posture leave them.
    void settleTorso() {
        const Vec3& hp = est.working[JointHips].position;
        est.legPoses.torsoLookRotation = lookRotation(directionTo(hp, est.working[JointHead].position),
                                                      rotatedAxisX(est.working[JointHips].rotation));
        est.legPoses.sitLayValue = clampf(inverseLerp(est.hips.layFlatValue, 0.0f, 0.45f, false), 0.0f, 1.0f);
    }
};

// The torso solvers' part of one frame, roughly, from the head and hands alone.
struct StandInTorso {
    float lastYaw = 0.0f;
    bool first = true;

    // Runs before the postures: head, hips, hip points, realign state, standing and lying values.
    void before(PostureFixture& f, const Vec3& head, float headYaw, float dt) {
        BodyEstimator& est = f.est;
        const BodyProportions& p = est.proportions;
        const float tn = p.neckLength + p.torsoLength;
        est.frameDt = dt;
        est.workingCopy[JointHead] = est.working[JointHead];
        est.workingCopy[JointHips] = est.working[JointHips];
        est.working[JointHead].position = head;
        est.working[JointHead].rotation = Vec3{0.0f, 0.0f, headYaw};
        if (first) est.workingCopy[JointHead] = est.working[JointHead];

        // Hips: straight below the head while it is high; as it comes down further they stay above the
        // floor, ahead of the head, so the torso reclines toward lying on the back.
        const float hipsZ = maxOf(head.z - tn, 8.0f);
        const float drop = head.z - hipsZ;
        const float ahead = std::sqrt(maxOf(tn * tn - drop * drop, 0.0f));
        const Vec3 forward = rotatedAxisX(Vec3{0.0f, 0.0f, headYaw});
        const Vec3 hips = Vec3{head.x, head.y, hipsZ} + forward * ahead;
        const Vec3 up = directionTo(hips, head);
        f.placeHips(hips, lookRotation(up, forward));
        est.working[JointHips].trackingType = TrackingVirtual;

        HipsState& hs = est.hips;
        const Vec3 centre = weighted(head, hips);
        Vec3 v = first || dt <= 0.0f ? Vec3{} : (centre - hs.realignCentre) / dt / 3.4f;
        const float lim = std::fabs(head.z) * 0.5f;
        if (length(v) > lim) v = v.normalized() * lim;
        hs.realignCentre = centre;
        hs.realignOffsetPrev = hs.realignOffset;
        hs.realignOffset = approachVec3(hs.realignOffset, v, dt, 10.0f);
        hs.supportPoint = hs.realignCentre + hs.realignOffset;
        hs.supportPoint.z = 0.0f;
        hs.realignDirection = approachRotation(
            hs.realignDirection, directionToEuler(hs.realignOffset.multiply(Vec3{1.0f, 1.0f, 0.0f}).normalized()), dt,
            20.0f);
        hs.layingBlend = 1.0f - clampf((head.z - tn) / (p.hipWidth * 0.7f), 0.0f, 1.0f);
        hs.layFlatValue = 1.0f - clampf(dot(up, Vec3{0.0f, 0.0f, 1.0f}), 0.0f, 1.0f);
        hs.layTorsoLength = tn;
        hs.layHipsHeight = p.hipWidth * 0.7f;
        hs.layPull = 1.0f;

        // A plain difference, as the seat stage takes it: across the seam it is a whole number of turns off.
        SeatEstimationState& seat = est.seat;
        seat.standUpPercent = clampf(head.z / (p.eyeLevel + p.headOffsetZ + 1.0f), 0.001f, 0.999f);
        seat.predictedHipsYaw = first ? headYaw : headYaw + 6.0f * (headYaw - lastYaw);
        seat.pelvisRotation = Vec3{0.0f, 0.0f, headYaw};
        lastYaw = headYaw;
        first = false;
    }

    // Runs after the postures: the feet solver's estimate configuration and its floor collision.
    static void after(PostureFixture& f) {
        BodyEstimator& est = f.est;
        for (int side = 0; side < 2; ++side) {
            const Pose6& estimated = side == 0 ? est.legs.estimatedFootLeft : est.legs.estimatedFootRight;
            DeviceRecord& foot = est.working[side == 0 ? JointFootL : JointFootR];
            foot.position = estimated.position;
            foot.rotation = estimated.rotation;
            if (foot.position.z <= 0.0f) foot.position.z = 0.0f;
        }
    }

    static Vec3 weighted(const Vec3& head, const Vec3& hips) { return (head * 1.0f + hips * 1.5f) / 2.5f; }
};

}  // namespace quorvelin::test
