// Part modes, automatic binding and the role rotation of position-only devices.
#include "estimation/binding/part_modes_and_binding.h"

#include <string_view>

#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

// A part setting and the fused records it stands for; role 0 fills an unused place.
struct PartRecords {
    std::string_view setting;
    std::array<BodyRole, 2> roles;
};

// Indices into kPartRecords and PartModeSettings::modes.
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
void addLimbCandidates(std::array<Candidate, kCandidateCount>& out, int& n, const SolvedJoints& w, const Vec3& hipPoint,
                       Side side) {
    const bool left = side == Side::Left;
    const Vec3& shoulder = w[shoulderJoint(side)].position;
    const Vec3& elbow = w[elbowJoint(side)].position;
    const Vec3& hand = w[handJoint(side)].position;
    const Vec3& knee = w[kneeJoint(side)].position;
    const Vec3& foot = w[footJoint(side)].position;
    const int elbowPart = left ? PartElbowLeft : PartElbowRight;
    const int kneePart = left ? PartKneeLeft : PartKneeRight;
    out[n++] = {upperArmRole(side), elbowPart, lerpVec3(shoulder, elbow, 0.75f), elbow};
    out[n++] = {forearmRole(side), elbowPart, elbow, lerpVec3(hand, elbow, 0.75f)};
    out[n++] = {thighRole(side), kneePart, lerpVec3(hipPoint, knee, 0.75f), knee};
    out[n++] = {shinRole(side), kneePart, lerpVec3(foot, knee, 0.8f), lerpVec3(foot, knee, 0.75f)};
    out[n++] = {footRole(side), left ? PartFootLeft : PartFootRight, foot, foot};
}

}  // namespace

void PartModeSettings::bind(SettingsReader& settings) {
    for (size_t i = 0; i < modes.size(); ++i) modes[i] = settings.stringSetting(kPartRecords[i].setting);
}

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

void applyEstimatedPartModes(const PartModeSettings& parts, RoleJoints& fused) {
    for (size_t i = 0; i < kPartRecords.size(); ++i) {
        if (parts.modes[i].value() != kModeEstimated) continue;
        for (const BodyRole role : kPartRecords[i].roles) {
            if (role != RoleUnbound) fused[role].trackingType = TrackingVirtual;
        }
    }
}

int32_t autoBindTracker(const DeviceRecord& device, float linkRange, const PartModeSettings& parts,
                        const SolvedJoints& solved, const PerSide<Pose6>& hipPoints) {
    if (device.role == RoleHead || device.role == RoleLeftHand || device.role == RoleRightHand) return device.role;
    if (device.status == StatusFallback || device.status == StatusLost) return RoleUnbound;

    const SolvedJoints& w = solved;
    std::array<Candidate, kCandidateCount> candidates;
    int n = 0;
    candidates[n++] = {RoleChest, PartChest, w[JointChest].position, w[JointChest].position};
    candidates[n++] = {RoleHips, PartHips, w[JointHips].position, w[JointHips].position};
    addLimbCandidates(candidates, n, w, hipPoints.left.position, Side::Left);
    addLimbCandidates(candidates, n, w, hipPoints.right.position, Side::Right);

    float best = 10000.0f;
    int32_t result = RoleUnbound;
    for (const Candidate& c : candidates) {
        if (parts.modes[static_cast<size_t>(c.part)].value() != kModeDynamic) continue;
        const float d = distanceToSegment(c.start, c.end, device.position);
        // A distance equal to the range is in range; of two candidates at the same distance the later wins.
        if (d > linkRange || d > best) continue;
        result = c.role;
        best = d;
    }
    return result;
}

Vec3 roleRotation(int32_t role, const SolvedJoints& published) {
    const int joint = solvedJointOfRole(role);
    return joint >= 0 ? published[static_cast<size_t>(joint)].rotation : Vec3{};
}

}  // namespace quorvelin
