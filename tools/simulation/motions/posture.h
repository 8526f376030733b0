// A posture: the few numbers a motion script sets at one moment (where the hips are and how the spine,
// head, arms and feet are turned), and the true body built from them with the user's bone lengths.
// Arms are built outward from the shoulder; legs reach from the hip point to the ankle above the
// scripted foot with an exact two-bone solution, so that a foot put on the floor stays there.
#pragma once

#include <array>

#include "estimation/body/body_proportions.h"
#include "tools/simulation/motions/motion_math.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::motions {

struct LegPosture {
    Vector foot;            // the foot joint, on the floor under the ankle when standing
    Rotation footRotation;  // world
    // The way the knee bends, in the hips' frame (made perpendicular to the leg line).
    Vector kneeDirection{1.0, 0.0, 0.0};
    bool planted = true;  // stands on the floor without moving
};

// Angles in degrees, mirrored for the left arm so that the same numbers give a mirrored pose.
struct ArmPosture {
    double raiseDeg = 0.0;      // sideways, about the chest's forward axis: 90 holds the arm out in a T
    double swingDeg = 0.0;      // forward about the chest's sideways axis, after the raise; negative: back
    double elbowFlexDeg = 0.0;  // 0 straight
    double wristTwistDeg = 0.0;
};

struct Posture {
    Vector hips;
    Rotation hipsRotation;           // world
    Rotation spineBend;              // the chest relative to the hips
    Rotation headTurn;               // the head relative to the chest
    std::array<LegPosture, 2> legs;  // left, right
    std::array<ArmPosture, 2> arms;  // left, right
};

// u = 0 gives a, 1 gives b; rotations are interpolated on the sphere. A foot counts as planted in
// between only when it stands still in both.
Posture blend(const Posture& a, const Posture& b, double u);

struct TrueBody {
    std::array<Frame, kSkeletonJointCount> joints;
    std::array<bool, 2> footPlanted{};
    // cm by which a leg could not reach its foot (0 for a sound posture).
    double reachShortfall = 0.0;

    const Frame& operator[](Joint j) const { return joints[static_cast<size_t>(j)]; }
    Frame& operator[](Joint j) { return joints[static_cast<size_t>(j)]; }
};

TrueBody buildBody(const Posture& posture, const BodyProportions& proportions);
TrueBody placeBody(const TrueBody& body, const Placement& placement);
Skeleton toSkeleton(const TrueBody& body);
Frame placementFrame(const Placement& placement);

}  // namespace quorvelin::motions
