// Part modes, automatic binding and the role rotation of position-only devices. All three are stateless:
// they read the part settings and last frame's solved joints.
#include "estimation/binding/part_modes_and_binding.h"

#include <array>
#include <string_view>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// A part setting and the fused records (role order) it stands for; role 0 fills an unused place.
struct PartRecords {
    std::string_view setting;
    std::array<int32_t, 2> roles;
};

// Indices into kPartRecords.
enum PartIndex : int {
    PartChest,
    PartHips,
    PartElbowLeft,
    PartKneeLeft,
    PartFootLeft,
    PartElbowRight,
    PartKneeRight,
    PartFootRight,
};

constexpr std::array<PartRecords, 8> kPartRecords{{
    {"Chest", {RoleChest, RoleUnbound}},
    {"Hips", {RoleHips, RoleUnbound}},
    {"Elbow Left", {RoleLeftUpperArm, RoleLeftForearm}},
    {"Knee Left", {RoleLeftThigh, RoleLeftShin}},
    {"Foot Left", {RoleLeftFoot, RoleUnbound}},
    {"Elbow Right", {RoleRightUpperArm, RoleRightForearm}},
    {"Knee Right", {RoleRightThigh, RoleRightShin}},
    {"Foot Right", {RoleRightFoot, RoleUnbound}},
}};

// The part modes the frame asks about. As string_views they compare by length first, in line.
constexpr std::string_view kModeEstimated = "Estimated";
constexpr std::string_view kModeDynamic = "Dynamic";

// One body part a tracker may be bound to: a segment of the last solved body, and the part setting
// (an index into kPartRecords) that lets it be bound.
struct Candidate {
    int32_t role = RoleUnbound;
    int part = PartChest;
    Vec3 start;
    Vec3 end;
};

constexpr int kCandidateCount = 12;

// The limb's five candidates in the binding order: upper arm, forearm, thigh, shin, foot. The arm and
// thigh segments are the quarter next to the elbow or knee; the shin is the short piece one fifth to one
// quarter of the way from the knee to the foot.
void addLimbCandidates(std::array<Candidate, kCandidateCount>& out, int& n, const JointSet& w, const Vec3& hipPoint,
                       int side) {
    const bool left = side == 0;
    const Vec3& shoulder = w[left ? JointShoulderL : JointShoulderR].position;
    const Vec3& elbow = w[left ? JointElbowL : JointElbowR].position;
    const Vec3& hand = w[left ? JointHandL : JointHandR].position;
    const Vec3& knee = w[left ? JointKneeL : JointKneeR].position;
    const Vec3& foot = w[left ? JointFootL : JointFootR].position;
    const int elbowPart = left ? PartElbowLeft : PartElbowRight;
    const int kneePart = left ? PartKneeLeft : PartKneeRight;
    out[n++] = {left ? RoleLeftUpperArm : RoleRightUpperArm, elbowPart, lerpVec3(shoulder, elbow, 0.75f), elbow};
    out[n++] = {left ? RoleLeftForearm : RoleRightForearm, elbowPart, elbow, lerpVec3(hand, elbow, 0.75f)};
    out[n++] = {left ? RoleLeftThigh : RoleRightThigh, kneePart, lerpVec3(hipPoint, knee, 0.75f), knee};
    out[n++] = {left ? RoleLeftShin : RoleRightShin, kneePart, lerpVec3(foot, knee, 0.8f), lerpVec3(foot, knee, 0.75f)};
    out[n++] = {left ? RoleLeftFoot : RoleRightFoot, left ? PartFootLeft : PartFootRight, foot, foot};
}

}  // namespace

int solvedJointOfRole(int32_t role) {
    switch (role) {
        case RoleHead:
            return JointHead;
        case RoleChest:
            return JointChest;
        case RoleHips:
            return JointHips;
        case RoleLeftUpperArm:
        case RoleLeftForearm:
            return JointElbowL;
        case RoleLeftHand:
            return JointHandL;
        case RoleLeftThigh:
        case RoleLeftShin:
            return JointKneeL;
        case RoleLeftFoot:
            return JointFootL;
        case RoleRightUpperArm:
        case RoleRightForearm:
            return JointElbowR;
        case RoleRightHand:
            return JointHandR;
        case RoleRightThigh:
        case RoleRightShin:
            return JointKneeR;
        case RoleRightFoot:
            return JointFootR;
        default:
            return -1;
    }
}

void BodyEstimator::applyEstimatedPartModes(JointSet& joints) {
    for (const PartRecords& part : kPartRecords) {
        if (stringSetting(part.setting) != kModeEstimated) continue;
        for (const int32_t role : part.roles) {
            if (role != RoleUnbound) joints[static_cast<size_t>(role - 1)].trackingType = TrackingVirtual;
        }
    }
}

int32_t BodyEstimator::autoBindTracker(const DeviceRecord& device, float linkRange) {
    if (device.role == RoleHead || device.role == RoleLeftHand || device.role == RoleRightHand) return device.role;
    if (device.status == StatusFallback || device.status == StatusLost) return RoleUnbound;

    const JointSet& w = working;
    std::array<Candidate, kCandidateCount> candidates;
    int n = 0;
    candidates[n++] = {RoleChest, PartChest, w[JointChest].position, w[JointChest].position};
    candidates[n++] = {RoleHips, PartHips, w[JointHips].position, w[JointHips].position};
    addLimbCandidates(candidates, n, w, hips.hipPointLeft.position, 0);
    addLimbCandidates(candidates, n, w, hips.hipPointRight.position, 1);

    float best = 10000.0f;
    int32_t result = RoleUnbound;
    for (const Candidate& c : candidates) {
        if (stringSetting(kPartRecords[static_cast<size_t>(c.part)].setting) != kModeDynamic) continue;
        const float d = distanceToSegment(c.start, c.end, device.position);
        // A distance equal to the range is in range; of two candidates at the same distance the later wins.
        if (d > linkRange || d > best) continue;
        result = c.role;
        best = d;
    }
    return result;
}

// The rotation of the role's own solved joint, for every role. An offset measured against that joint
// (bindOffsetFor) then carries the device back onto it exactly, whatever way the limb turns.
Vec3 BodyEstimator::roleRotation(int32_t role) {
    const int joint = solvedJointOfRole(role);
    return joint >= 0 ? published[static_cast<size_t>(joint)].rotation : Vec3{};
}

}  // namespace quorvelin
