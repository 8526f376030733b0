// The postures' part of the estimator frame: BodyEstimator::solveLegPosture (stepping, foot pitch, the
// lying, floor-sitting and seat poses, the output easing) alone, on the state the torso solvers would
// leave: a user walking round a circle, and a user sitting on the floor with every custom pose selected.
#include <benchmark/benchmark.h>

#include <cmath>
#include <utility>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"
#include "tools/simulation/estimator/settings_default_body.h"

namespace quorvelin {
namespace {

constexpr float kDt = 1.0f / 120.0f;

// These benchmarks never call BodyEstimator::update, so the settings, proportions and solver
// states are written straight into the estimator here, once, before the first frame.
void setUp(BodyEstimator& est, bool customPoses) {
    // The first pair spells out its type because the element type of a braced list cannot be
    // deduced from nested braces; the other entries convert to it.
    for (const auto& [name, value] : {std::pair<const char*, float>{"Sit Depth", 0.0f},
                                      {"Sit Spread", 0.0f},
                                      {"Lay Depth", 1.0f},
                                      {"Lay Spread", 0.7f},
                                      {"Seat Depth", 0.2f},
                                      {"Seat Spread", 0.7f}}) {
        est.floatSettings[name] = value;
    }
    est.boolSettings["Use Custom Poses"] = customPoses;
    est.boolSettings["No Stick Mode"] = false;
    est.stringSettings["Cross Preference"] = "Right";
    est.stringSettings["Send Debug Info"] = "NONE";
    const char* names[5] = {"Seat", "Sitting", "Lay Front", "Lay Side", "Lay Back"};
    for (int i = 0; i < 5; ++i) {
        CustomPose& p = est.customPoses[static_cast<size_t>(i)];
        // Slot i takes names[i], so the order of the names matters. Without custom poses every
        // slot is named "None", though the offsets below are filled in either way.
        p.name = customPoses ? names[i] : "None";
        p.hips = Pose6{Vec3{0.02f, 0, 0}, Vec3{0, 5, 0}};
        // Left and right mirror each other: the sideways offset (y) and the yaw change sign, the
        // rest is equal.
        p.left = Pose6{Vec3{0.5f, -0.1f, -0.2f}, Vec3{0, 0, 10}};
        p.right = Pose6{Vec3{0.5f, 0.1f, -0.2f}, Vec3{0, 0, -10}};
    }
    BodyProportions& body = est.proportions;
    body = test::settingsDefaultProportions();
    // Must follow the assignment above, which would overwrite its result, and come before the
    // lying torso length and hips height below are read from the proportions.
    body.update(168.3f);
    est.frameDt = kDt;
    est.hips.state.layTorsoLength = body.torsoLength + body.neckLength;
    est.hips.state.layHipsHeight = body.hipWidth * 0.7f;
    est.hips.state.layPull = 1.0f;
    est.seat.state.standUpPercent = 0.95f;
}

// The torso's part of one frame, roughly: head and hips, hip points and the realign state.
void placeBody(BodyEstimator& est, const Vec3& head, const Vec3& hips, float yaw) {
    // Last frame's head and hips are saved before they are overwritten; copied later, both sets
    // would hold the same pose and show no movement between frames.
    est.workingCopy[JointHead] = est.working[JointHead];
    est.workingCopy[JointHips] = est.working[JointHips];
    est.working[JointHead].position = head;
    est.working[JointHead].rotation = Vec3{0, 0, yaw};
    // Built from the hips-to-head direction and the yaw's forward axis, so the hips follow the
    // lean of the torso and still face the heading.
    const Vec3 rotation = lookRotation(directionTo(hips, head), rotatedAxisX(Vec3{0, 0, yaw}));
    est.working[JointHips].position = hips;
    est.working[JointHips].rotation = rotation;
    const Pose6 pose{hips, rotation};
    const float w = est.proportions.hipWidth * 0.5f;
    est.hips.state.hipPoints.left = transformPoint(Vec3{0, -w, 0}, pose);
    est.hips.state.hipPoints.right = transformPoint(Vec3{0, w, 0}, pose);
    HipsState& h = est.hips.state;
    // Weighted centre of the body, the hips counting 1.5 times the head: with the head at 160 and
    // the hips at 90 the height is (160 + 135) / 2.5 = 118.
    const Vec3 centre = (head + hips * 1.5f) / 2.5f;
    h.realignOffsetPrev = h.realignOffset;
    // The centre's velocity divided by 3.4 is the target offset, approached gradually. Walking at
    // 100 cm/s gives about 29 cm ahead of the centre. This needs the previous centre, so
    // realignCentre may only be replaced afterwards.
    h.realignOffset = approachVec3(h.realignOffset, (centre - h.realignCentre) / kDt / 3.4f, kDt, 10.0f);
    h.realignCentre = centre;
    h.supportPoint = Vec3{centre.x + h.realignOffset.x, centre.y + h.realignOffset.y, 0};
    h.realignDirection = approachRotation(h.realignDirection, directionToEuler(h.realignOffset), kDt, 20.0f);
    // 0 with the torso upright, 1 with it horizontal; the clamp keeps it at 1 when the head is
    // below the hips.
    h.layFlatValue = 1.0f - clampf(dot(directionTo(hips, head), Vec3{0, 0, 1}), 0.0f, 1.0f);
    est.seat.state.predictedHipsYaw = yaw;
}

// Call after solveLegPosture: it copies the estimated feet into the working joints, so the next
// frame starts from the feet this one produced.
void solvedFeet(BodyEstimator& est) {
    est.working[JointFootL].position = est.legs.state.estimatedFeet.left.position;
    est.working[JointFootL].rotation = est.legs.state.estimatedFeet.left.rotation;
    est.working[JointFootR].position = est.legs.state.estimatedFeet.right.position;
    est.working[JointFootR].rotation = est.legs.state.estimatedFeet.right.rotation;
}

void BM_LegPostureWalking(benchmark::State& bench) {
    BodyEstimator est;
    setUp(est, false);
    long frame = 0;
    for (auto _ : bench) {
        // Round a circle of 1.5 m at 1 m/s, swaying.
        const float t = static_cast<float>(frame++ % 1131) * kDt;
        // The angle is distance over radius: 1 m/s on 1.5 m. The 1131 frames last 9.425 s, which
        // gives 6.283 radians, one full turn, so the wrap to frame 0 continues the circle almost
        // without a jump.
        const float a = t / 1.5f;
        const Vec3 head{150.0f * std::sin(a), 150.0f - 150.0f * std::cos(a), 160.0f + 1.5f * std::cos(11.3f * t)};
        // The circle's tangent at angle a points along yaw a, so the body faces where it walks;
        // the factor turns radians into degrees.
        placeBody(est, head, head - Vec3{0, 0, 70}, a * 57.29578f);
        est.solveLegPosture();
        solvedFeet(est);
        benchmark::DoNotOptimize(est.legs.state.estimatedFeet.left);
    }
}

void BM_LegPostureFloorWithCustomPoses(benchmark::State& bench) {
    BodyEstimator est;
    setUp(est, true);
    est.seat.state.seatPoint = Vec3{0, 0, 40};
    est.seat.state.sitBlend = 0.5f;
    long frame = 0;
    for (auto _ : bench) {
        // Leaning forward and back and to the side while sitting on the floor.
        const float t = static_cast<float>(frame++ % 1200) * kDt;
        // With z fixed at 1 before normalising, the lean stays below about 31 degrees from
        // vertical, so placeBody's layFlatValue stays under 0.14 and the torso never counts as
        // flat.
        const Vec3 up = Vec3{0.5f * std::sin(t), 0.3f * std::sin(0.7f * t), 1}.normalized();
        const Vec3 hips{0, 0, 9};
        // The head stays 69.7 from the fixed hips whatever the lean, since up has unit length.
        placeBody(est, hips + up * 69.7f, hips, 20.0f * std::sin(0.3f * t));
        est.solveLegPosture();
        solvedFeet(est);
        benchmark::DoNotOptimize(est.legs.state.estimatedFeet.left);
    }
}

BENCHMARK(BM_LegPostureWalking);
BENCHMARK(BM_LegPostureFloorWithCustomPoses);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
