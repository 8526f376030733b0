// A fixture for the leg posture logic and the lying and seated leg poses: an estimator with the posture
// settings at their defaults and the body of a 180 cm user, on which a test places what the torso
// solvers would leave for the postures (hips and hip points, head, realign state, lying values, seat
// values, planted feet) and then runs the posture stage alone.
#pragma once

#include <cmath>

#include "estimation/estimator/body_estimator.h"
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
        est.hips.state.layTorsoLength = p.torsoLength + p.neckLength;
        est.hips.state.layHipsHeight = p.hipWidth * 0.7f;
        est.hips.state.layPull = 0.0001f;
        est.seat.state.standUpPercent = 0.95f;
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
        est.hips.state.hipPoints.left = transformPoint(Vec3{0.0f, -halfHipWidth(), 0.0f}, pose);
        est.hips.state.hipPoints.right = transformPoint(Vec3{0.0f, halfHipWidth(), 0.0f}, pose);
    }

    void placeHead(const Vec3& position, const Vec3& rotation = Vec3{}) {
        est.working[JointHead].position = position;
        est.working[JointHead].rotation = rotation;
        est.workingCopy[JointHead].position = position;
        est.workingCopy[JointHead].rotation = rotation;
    }

    // Both feet standing where the posture logic and the feet solver last left them.
    void plantFeet(const Pose6& left, const Pose6& right) {
        LegPostureState& legs = est.legs.state;
        legs.plantedFeet.left = legs.footPoses.left = legs.estimatedFeet.left = left;
        legs.plantedFeet.right = legs.footPoses.right = legs.estimatedFeet.right = right;
        est.working[JointFootL].position = left.position;
        est.working[JointFootL].rotation = left.rotation;
        est.working[JointFootR].position = right.position;
        est.working[JointFootR].rotation = right.rotation;
    }

    // The realign state of a body whose centre has drifted by offset and keeps drifting so.
    void realign(const Vec3& centre, const Vec3& offset) {
        HipsState& hips = est.hips.state;
        hips.realignCentre = centre;
        hips.realignOffset = offset;
        hips.realignOffsetPrev = offset;
        hips.realignDirection = directionToEuler(offset.multiply(Vec3{1.0f, 1.0f, 0.0f}));
        hips.supportPoint = centre + offset;
        hips.supportPoint.z = 0.0f;
    }

    void lying(float layFlatValue, float layPull) {
        est.hips.state.layFlatValue = layFlatValue;
        est.hips.state.layPull = layPull;
    }

    void seatAt(const Vec3& point, float yaw, float sitBlend) {
        est.seat.state.seatPoint = point;
        est.seat.state.seatRotation = Vec3{0.0f, 0.0f, yaw};
        est.seat.state.sitBlend = sitBlend;
    }

    // The torso frame and sit-to-lay value as many frames of a held posture leave them.
    void settleTorso() {
        const Vec3& hp = est.working[JointHips].position;
        est.legs.poses.state.torsoLookRotation = lookRotation(directionTo(hp, est.working[JointHead].position),
                                                              rotatedAxisX(est.working[JointHips].rotation));
        est.legs.poses.state.sitLayValue =
            clampf(inverseLerp(est.hips.state.layFlatValue, 0.0f, 0.45f, false), 0.0f, 1.0f);
    }
};

}  // namespace quorvelin::test
