// The true body of the simulated user at one moment: every joint's pose in the estimator's frame, and
// which feet stand still on the floor. Also the placement that turns a whole motion about the vertical
// axis and moves it across the room.
//
// Joint frames, as the estimator's joints use them: the head, chest, hips and feet face forward along
// their x axis with z up (the foot's z points from the sole up through the ankle; the foot joint lies on
// the floor under the ankle); a knee's z axis points up the thigh to the hip point and its x axis the
// way the kneecap faces; an elbow's z axis points up the upper arm to the shoulder and its x axis toward
// the inside of the bend; a hand's x axis points along the forearm to the fingers, its z axis to the
// thumb side. The chest lies three quarters of the torso up the spine, the neck at its top; the hip
// points lie half the hip width to each side of the hips, the shoulders half the shoulder width to each
// side of the neck.
#pragma once

#include <array>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/math/vec3.h"

namespace quorvelin::motions {

enum class Joint : int {
    Head,
    Neck,
    Chest,
    Hips,
    HipPointLeft,
    HipPointRight,
    ShoulderLeft,
    ShoulderRight,
    ElbowLeft,
    ElbowRight,
    HandLeft,
    HandRight,
    KneeLeft,
    KneeRight,
    AnkleLeft,
    AnkleRight,
    FootLeft,
    FootRight,
};
constexpr int kSkeletonJointCount = 18;

const char* jointName(Joint joint);

struct Skeleton {
    std::array<Pose6, kSkeletonJointCount> joints;
    // Left, right: the foot stands on the floor and does not move.
    std::array<bool, 2> footPlanted{};

    const Pose6& operator[](Joint j) const { return joints[static_cast<size_t>(j)]; }
    Pose6& operator[](Joint j) { return joints[static_cast<size_t>(j)]; }

    // The joints the estimator solves, in its solved order (head, chest, hips, shoulders, elbows, hands,
    // knees, feet; the two spare records stay new).
    SolvedJoints solvedJoints() const;
};

// A turn about the vertical axis through the origin, then a move.
struct Placement {
    float yawDeg = 0.0f;
    Vec3 offset;  // cm
};

Vec3 placePoint(const Vec3& point, const Placement& placement);
// Directions and velocities turn without moving.
Vec3 placeDirection(const Vec3& direction, const Placement& placement);
Pose6 placePose(const Pose6& pose, const Placement& placement);
Skeleton placeSkeleton(const Skeleton& skeleton, const Placement& placement);

}  // namespace quorvelin::motions
