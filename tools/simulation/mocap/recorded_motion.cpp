/*
 * Plays a motion-capture clip as the movement of a simulated user. Loading looks up the needed
 * joints by name, works out from the rest pose where the chest point and the eyes lie, and stores
 * a local pose for each motion frame. Asking for a body at some time blends the two neighbouring
 * poses, runs forward kinematics and converts the result to the estimator's axes and centimetres.
 * The motion class then places that body and hangs devices on it, taking velocities from bodies a
 * little before and after. A loaded clip is constant, so several motions can share it.
 */
#include "tools/simulation/mocap/recorded_motion.h"

#include <algorithm>
#include <cmath>

#include "tools/simulation/motions/motion.h"
#include "tools/simulation/motions/worn_devices.h"

namespace quorvelin::mocap {

namespace {

using motions::Frame;
using motions::Joint;
using motions::Rotation;
using motions::Vector;

// framesPerSecond, not the frame time in the file's header, sets the playing speed. The array's
// length is kClipCount, so a new clip has to raise that too.
const std::array<ClipInfo, kClipCount> kClips{{
    {"stand-then-walk", "cmu_16_31_stand_then_walk_daz.bvh", 120.0, 1.0, true,
     "stands a moment, steps off and walks straight ahead (3.4 s)"},
    {"brisk-walk", "cmu_08_08_brisk_walk_daz.bvh", 120.0, 1.0, true,
     "a brisk straight walk at 1.75 m/s on slightly tilted ground (2.3 s)"},
    {"salsa-spins", "cmu_61_07_salsa_spins_on_spot_daz128.bvh", 60.0, 128.0, false,
     "salsa steps with three turns on the spot and two travelling turns (19.9 s)"},
    {"salsa-arms-up", "cmu_61_13_salsa_stand_arms_up_daz128.bvh", 60.0, 128.0, false,
     "stands quietly, then dances with the arms raised for turns (19.9 s)"},
    {"salsa-low-lunge", "cmu_60_02_salsa_low_lunge_daz128.bvh", 60.0, 128.0, false,
     "the lead dancing with turns, then a deep low lunge at 11.4 to 13.2 s (15.0 s)"},
    {"salsa-bend-dip", "cmu_61_14_salsa_bend_dip_daz128.bvh", 60.0, 128.0, false,
     "dances, turns, a deep bend at 7.75 to 8.95 s and a travelling turn (14.9 s)"},
}};

// The file's axes to the estimator's: forward is +Z, right is -X, up is +Y.
Vector bodyAxes(const Vector& v) { return Vector{v.z, -v.x, v.y}; }

}  // namespace

const std::array<ClipInfo, kClipCount>& clipList() { return kClips; }

std::string defaultClipFolder() { return QUORVELIN_MOCAP_DIR; }

// The pointer leads into the constant table above and stays valid for the whole run.
const ClipInfo* findClip(std::string_view name) {
    for (const ClipInfo& clip : kClips) {
        if (name == clip.name) return &clip;
    }
    return nullptr;
}

// Indices into the file's joint list, looked up once in load. In the pairs, 0 is left and 1 is
// right, the order body() counts on.
struct RecordedClip::Joints {
    int hip, chest, neck, head, leftEye, rightEye;
    std::array<int, 2> shoulder, elbow, wrist, thigh, knee, ankle;
};

std::shared_ptr<const RecordedClip> RecordedClip::load(const ClipInfo& clip, const std::string& folder,
                                                       std::string& error) {
    // make_shared cannot reach the private constructor, hence the plain new.
    std::shared_ptr<RecordedClip> out(new RecordedClip);
    out->info_ = clip;
    const std::string path = folder + "/" + clip.file;
    if (!loadBvh(path, out->file_, error)) return nullptr;
    const BvhFile& file = out->file_;
    const size_t first = clip.tPoseFirst ? 1 : 0;
    // body() blends pose k with k + 1, so two poses must remain after the T-pose is dropped; a
    // clip with a T-pose therefore needs three frames.
    if (file.frameCount < first + 2) {
        error = path + ": a clip needs at least two frames of motion";
        return nullptr;
    }

    bool missing = false;
    // Records only the first missing name but lets the remaining lookups run. They may give -1, so
    // no index may be used before the check of missing below.
    const auto find = [&](const char* name) {
        const int j = file.find(name);
        if (j < 0 && !missing) {
            error = path + ": no joint \"" + name + "\"";
            missing = true;
        }
        return j;
    };
    auto joints = std::make_shared<Joints>();
    Joints& j = *joints;
    j.hip = find("hip");
    j.chest = find("chest");
    j.neck = find("neck");
    j.head = find("head");
    j.leftEye = find("leftEye");
    j.rightEye = find("rightEye");
    j.shoulder = {find("lShldr"), find("rShldr")};
    j.elbow = {find("lForeArm"), find("rForeArm")};
    j.wrist = {find("lHand"), find("rHand")};
    j.thigh = {find("lThigh"), find("rThigh")};
    j.knee = {find("lShin"), find("rShin")};
    j.ankle = {find("lFoot"), find("rFoot")};
    if (missing) return nullptr;
    const auto joint = [&](int index) -> const BvhJoint& { return file.joints[static_cast<size_t>(index)]; };
    if (joint(j.neck).parent < 0) {
        error = path + ": \"neck\" is a root";
        return nullptr;
    }

    // The rest pose's spine, from halfway between the hip joints up through the neck's ancestors below
    // the root to the neck: the chest point lies three quarters of its length up.
    BvhPose rest;
    rest.local.resize(file.joints.size());
    // Rotations keep their default, so this is the skeleton as its offsets alone lay it out.
    for (size_t i = 0; i < file.joints.size(); ++i) rest.local[i].position = file.joints[i].offset;
    std::vector<Frame> world;
    forwardKinematics(file, rest, world);
    const auto at = [&](int index) { return world[static_cast<size_t>(index)].position; };
    std::vector<Vector> spine{motions::lerp(at(j.thigh[0]), at(j.thigh[1]), 0.5)};
    std::vector<int> up;
    // Climbs from the neck's parent and stops short of the root, whose parent is -1. The joints
    // come out top first, so the next line adds them in reverse, from the hips upwards.
    for (int a = joint(j.neck).parent; a >= 0 && joint(a).parent >= 0; a = joint(a).parent) up.push_back(a);
    for (auto it = up.rbegin(); it != up.rend(); ++it) spine.push_back(at(*it));
    spine.push_back(at(j.neck));
    double length = 0.0;
    for (size_t i = 1; i < spine.size(); ++i) length += motions::length(spine[i] - spine[i - 1]);
    // The part of the spine's length below "chest". For a spine of 60 with 25 from chest to neck,
    // 35 lies below; three quarters of 60 is 45, so the point sits (45 - 35) / 25 = 0.4 of the way
    // up the ribs. Being a ratio, it needs no scaling to centimetres.
    const double belowRibs = length - motions::length(at(j.neck) - at(j.chest));
    const double ribs = motions::length(at(j.neck) - at(j.chest));
    out->chestAlongRibs_ = ribs > 0.0 ? std::clamp((0.75 * length - belowRibs) / ribs, 0.0, 1.0) : 0.0;
    // The eyes' offsets are taken as they stand, which gives a point in the head's frame as long
    // as both eyes hang directly from "head".
    out->eyesFromHead_ =
        bodyAxes(motions::lerp(joint(j.leftEye).offset, joint(j.rightEye).offset, 0.5)) * clip.cmPerUnit;

    out->poses_.reserve(file.frameCount - first);
    // poses_[0] is the first frame of motion, so time 0 falls there even when the file opens with
    // a T-pose.
    for (size_t f = first; f < file.frameCount; ++f) out->poses_.push_back(poseOf(file, f));
    out->joints_ = std::move(joints);
    return out;
}

// The time between the first and last pose: 61 poses at 60 per second last 1 s.
double RecordedClip::duration() const { return static_cast<double>(poses_.size() - 1) / info_.framesPerSecond; }

motions::TrueBody RecordedClip::body(double timeS, const BodyProportions& proportions) const {
    const double at = std::clamp(timeS * info_.framesPerSecond, 0.0, static_cast<double>(poses_.size() - 1));
    // Held to the last but one pose so that k + 1 exists. With 61 poses at 60 per second, 0.125 s
    // gives 7.5, so k = 7 and the blend is 0.5; at 1 s, k stays 59 and the blend is 1, the last
    // pose itself.
    const size_t k = std::min(static_cast<size_t>(at), poses_.size() - 2);
    std::vector<Frame> world;
    forwardKinematics(file_, blendPoses(poses_[k], poses_[k + 1], at - static_cast<double>(k)), world);

    const Joints& j = *joints_;
    const double cm = info_.cmPerUnit;
    // Positions are scaled to centimetres; the directions below are not, or they would lose their
    // unit length.
    const auto point = [&](int index) { return bodyAxes(world[static_cast<size_t>(index)].position) * cm; };
    // A segment's forward (the file's +Z at rest) and up (+Y) in the estimator's axes.
    const auto forward = [&](int index) { return bodyAxes(world[static_cast<size_t>(index)].rotation.z); };
    // bodyAxes mirrors as well as permutes (its determinant is -1), so converting a rotation's
    // three axes one by one would give a reflection. Converting forward and up, then building the
    // rotation from these two, avoids that.
    const auto turned = [&](int index) {
        return motions::rotationFromForward(forward(index), bodyAxes(world[static_cast<size_t>(index)].rotation.y));
    };

    motions::TrueBody body;
    const Rotation hips = turned(j.hip);
    const Rotation chest = turned(j.chest);
    body[Joint::Hips] = Frame{motions::lerp(point(j.thigh[0]), point(j.thigh[1]), 0.5), hips};
    body[Joint::Chest] = Frame{motions::lerp(point(j.chest), point(j.neck), chestAlongRibs_), chest};
    body[Joint::Neck] = Frame{point(j.neck), turned(j.neck)};
    body[Joint::Head] = Frame{point(j.head), turned(j.head)};
    // Each limb segment turns with the joint at its upper end, so the elbow's frame takes its
    // facing from the shoulder joint and the knee's from the thigh.
    for (size_t s = 0; s < 2; ++s) {
        const bool left = s == 0;
        const Vector hipPoint = point(j.thigh[s]);
        const Vector shoulder = point(j.shoulder[s]);
        const Vector elbow = point(j.elbow[s]);
        const Vector knee = point(j.knee[s]);
        const Vector ankle = point(j.ankle[s]);
        body[left ? Joint::HipPointLeft : Joint::HipPointRight] = Frame{hipPoint, hips};
        body[left ? Joint::ShoulderLeft : Joint::ShoulderRight] = Frame{shoulder, chest};
        body[left ? Joint::ElbowLeft : Joint::ElbowRight] =
            Frame{elbow, motions::rotationFromUp(motions::normalized(shoulder - elbow), forward(j.shoulder[s]))};
        // Along the hand as the forearm points at rest, the thumb forward (the T-pose holds the palms down).
        const Rotation& wrist = world[static_cast<size_t>(j.wrist[s])].rotation;
        // The wrist's offset is the direction from forearm to hand at rest. For a left hand at
        // rest pointing along the file's +X, this gives (0, -1, 0), the estimator's left.
        const Vector along =
            bodyAxes(wrist * motions::normalized(file_.joints[static_cast<size_t>(j.wrist[s])].offset));
        body[left ? Joint::HandLeft : Joint::HandRight] =
            Frame{point(j.wrist[s]), motions::rotationFromForward(along, forward(j.wrist[s]))};
        body[left ? Joint::KneeLeft : Joint::KneeRight] =
            Frame{knee, motions::rotationFromUp(motions::normalized(hipPoint - knee), forward(j.thigh[s]))};
        const Rotation foot = turned(j.ankle[s]);
        body[left ? Joint::AnkleLeft : Joint::AnkleRight] = Frame{ankle, foot};
        // Measured along the foot's own up axis rather than straight down, so the point swings
        // with the foot when the heel lifts.
        body[left ? Joint::FootLeft : Joint::FootRight] =
            Frame{ankle - foot.z * static_cast<double>(proportions.ankleHeight), foot};
    }
    return body;
}

// The clip must not be null. It has been moved into clip_ by the time the body runs, so the eyes
// are read through the member. Devices depend on the user and the set, not on time, so they are
// built once here.
RecordedMotion::RecordedMotion(std::shared_ptr<const RecordedClip> clip, motions::Placement placement)
    : clip_(std::move(clip)), placement_(placement), user_(kFigureHeightCm) {
    const Pose6 atTheEyes{motions::toVec3(clip_->eyesFromHead()), Vec3{}};
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        std::vector<motions::SimulatedDevice> worn = motions::devicesOf(set.set, user_);
        for (motions::SimulatedDevice& d : worn) {
            // Replaces the headset's mount with the recorded figure's own eye point, with no added
            // turn; the other devices keep theirs.
            if (d.deviceType == DeviceHeadset) d.mount = atTheEyes;
        }
        // The set's enum value is the index, so the values must stay within the three slots of
        // worn_; worn() reads by the same rule.
        worn_[static_cast<size_t>(set.set)] = std::move(worn);
    }
}

motions::TrueBody RecordedMotion::body(double timeS) const {
    return motions::placeBody(clip_->body(timeS, user_.proportions), placement_);
}

void RecordedMotion::devices(double timeS, motions::DeviceSet set, std::vector<DeviceRecord>& out,
                             motions::Skeleton& truth) const {
    const motions::TrueBody now = body(timeS);
    // this-> is needed because the local variable hides the method of the same name.
    const std::vector<motions::SimulatedDevice>& worn = this->worn(set);
    motions::placeWornDevices(now, worn, out);
    // Both times are held within the clip, and the interval really spanned is passed on. At time 0
    // the difference therefore runs from 0 to one step ahead, over one step rather than two.
    const double before = std::clamp(timeS - motions::Motion::kVelocityStepS, 0.0, duration());
    const double after = std::clamp(timeS + motions::Motion::kVelocityStepS, 0.0, duration());
    // Has to follow placeWornDevices, which fills the records that receive the velocities.
    motions::addWornVelocities(body(before), body(after), after - before, worn, out);
    truth = motions::toSkeleton(now);
}

// Uses the same user as the worn devices, so binds and mounts agree on the body's height.
std::unordered_map<std::string, SavedBind> RecordedMotion::savedBinds(motions::DeviceSet set) const {
    return motions::savedBindsOf(set, user_);
}

const std::vector<motions::SimulatedDevice>& RecordedMotion::worn(motions::DeviceSet set) const {
    return worn_[static_cast<size_t>(set)];
}

}  // namespace quorvelin::mocap
