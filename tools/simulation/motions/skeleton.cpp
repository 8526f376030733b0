/*
 * Exports a posed skeleton to the estimator's record layout and moves poses rigidly across the
 * room. placementFrame builds the motion that placePoint and placePose apply, and placeSkeleton
 * runs placePose on every joint; placeDirection uses the same turn without the offset. Results are
 * returned as new values, so the inputs stay as they were.
 */
#include "tools/simulation/motions/skeleton.h"

#include "tools/simulation/motions/motion_math.h"
#include "tools/simulation/motions/posture.h"

namespace quorvelin::motions {

const char* jointName(Joint joint) {
    switch (joint) {
        case Joint::Head:
            return "Head";
        case Joint::Neck:
            return "Neck";
        case Joint::Chest:
            return "Chest";
        case Joint::Hips:
            return "Hips";
        case Joint::HipPointLeft:
            return "Hip Point L";
        case Joint::HipPointRight:
            return "Hip Point R";
        case Joint::ShoulderLeft:
            return "Shoulder L";
        case Joint::ShoulderRight:
            return "Shoulder R";
        case Joint::ElbowLeft:
            return "Elbow L";
        case Joint::ElbowRight:
            return "Elbow R";
        case Joint::HandLeft:
            return "Hand L";
        case Joint::HandRight:
            return "Hand R";
        case Joint::KneeLeft:
            return "Knee L";
        case Joint::KneeRight:
            return "Knee R";
        case Joint::AnkleLeft:
            return "Ankle L";
        case Joint::AnkleRight:
            return "Ankle R";
        case Joint::FootLeft:
            return "Foot L";
        case Joint::FootRight:
            return "Foot R";
    }
    // Reached only by a value cast from outside the enumerators, since every enumerator returns
    // above.
    return "Unknown";
}

SolvedJoints Skeleton::solvedJoints() const {
    // The pairs are spelled out because the two enums number their joints differently: of the
    // eighteen joints, the neck, both hip points and both ankles have no solved record, which
    // leaves these thirteen.
    static constexpr std::array<std::pair<SolvedJoint, Joint>, 13> kSolved{{
        {JointHead, Joint::Head},
        {JointChest, Joint::Chest},
        {JointHips, Joint::Hips},
        {JointShoulderL, Joint::ShoulderLeft},
        {JointShoulderR, Joint::ShoulderRight},
        {JointElbowL, Joint::ElbowLeft},
        {JointElbowR, Joint::ElbowRight},
        {JointHandL, Joint::HandLeft},
        {JointHandR, Joint::HandRight},
        {JointKneeL, Joint::KneeLeft},
        {JointKneeR, Joint::KneeRight},
        {JointFootL, Joint::FootLeft},
        {JointFootR, Joint::FootRight},
    }};
    SolvedJoints set;
    for (const auto& [solved, joint] : kSolved) {
        DeviceRecord& r = set[solved];
        r.position = (*this)[joint].position;
        r.rotation = (*this)[joint].rotation;
    }
    return set;
}

Vec3 placePoint(const Vec3& point, const Placement& placement) {
    return toVec3(placementFrame(placement).point(toVector(point)));
}

Vec3 placeDirection(const Vec3& direction, const Placement& placement) {
    return toVec3(turn(0.0, 0.0, static_cast<double>(placement.yawDeg)) * toVector(direction));
}

Pose6 placePose(const Pose6& pose, const Placement& placement) {
    // The placement is the outer frame, so the pose swings about the room's origin instead of
    // turning on its own spot.
    return toPose6(placementFrame(placement).compose(toFrame(pose)));
}

Skeleton placeSkeleton(const Skeleton& skeleton, const Placement& placement) {
    // The copy also carries footPlanted over, which a fixed placement does not change.
    Skeleton placed = skeleton;
    for (Pose6& joint : placed.joints) joint = placePose(joint, placement);
    return placed;
}

// The turn applies before the offset: with a yaw of 180 and an offset of (10, 0, 0), the point
// (100, 0, 0) goes to (-100, 0, 0) and then to (-90, 0, 0).
Frame placementFrame(const Placement& placement) {
    return Frame{toVector(placement.offset), turn(0.0, 0.0, static_cast<double>(placement.yawDeg))};
}

}  // namespace quorvelin::motions
