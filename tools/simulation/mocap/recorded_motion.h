// Recorded human motion as the driver would hand it to the estimator: a motion-capture clip of
// tests/data/mocap played at 120 Hz (the 60 Hz clips interpolated between their frames), its figure's
// true joints in the estimator's axes and units, and the devices of a device set worn on them.
//
// The clips' conventions (tests/data/mocap/README.txt): up +Y, the figure faces +Z with its left at +X;
// so the estimator's forward x is the file's +Z, its right y the file's -X, its up z the file's +Y.
// Every clip puts the same fixed figure in motion; a person of that figure states a "User Height" of
// kFigureHeightCm (its eyes stand 154.7 cm above the floor in the converter's T-pose, and eyes sit at
// 0.935 of a standing body's height, as the estimator takes them).
//
// The true joints, named as the simulated user's (tools/simulation/motions/skeleton.h):
// - Hips: halfway between the two hip joints (the clip's "lThigh" and "rThigh"), turned with the pelvis
//   ("hip"); the hip points are the hip joints.
// - Chest: the point of the rib cage ("chest" to "neck") three quarters of the spine's length up from
//   the hips, as the simulated chest lies three quarters of the torso up; turned with "chest".
// - Neck: "neck"; Head: "head" (the top of the neck), turned with the head.
// - Shoulders: "lShldr" / "rShldr", turned with the chest; elbows "lForeArm" / "rForeArm", their z up
//   the upper arm and their x the way the forearm bends; hands the wrists "lHand" / "rHand", x along the
//   hand, z to the thumb side.
// - Knees: "lShin" / "rShin", z up the thigh, x the way the kneecap faces; ankles "lFoot" / "rFoot";
//   feet: the point the proportions' ankle height below the ankle along the foot's up axis, as the
//   simulated foot lies under its ankle (the foot trackers' binds assume it).
// A recording does not say when a foot stands still: no foot is marked planted.
//
// The devices are those of motions::devicesOf for the stated height, with the same mounts and saved
// binds, except the headset, which sits at the eyes (halfway between "leftEye" and "rightEye", turned
// with the head) rather than where the estimator's own head offset would put it.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/simulation/mocap/bvh_file.h"
#include "tools/simulation/motions/motion_source.h"
#include "tools/simulation/motions/posture.h"

namespace quorvelin::mocap {

struct ClipInfo {
    const char* name;        // for command lines and test names: "stand-then-walk", ...
    const char* file;        // in the clips' folder
    double framesPerSecond;  // the capture's rate (the salsa files' headers say 120; their data is 60 Hz)
    double cmPerUnit;        // 1, or 128 for the files scaled to 1/128
    bool tPoseFirst;         // frame 0 is the converter's T-pose, not motion: skipped
    const char* description;
};

constexpr int kClipCount = 6;
const std::array<ClipInfo, kClipCount>& clipList();
// nullptr for a name that is not one of the clips.
const ClipInfo* findClip(std::string_view name);

// The clips' folder in the source tree this library was built from (tests/data/mocap).
std::string defaultClipFolder();

constexpr float kFigureHeightCm = 165.0f;

// A clip read and turned into the figure's joints at every frame, shared by every placement of it.
class RecordedClip {
public:
    // nullptr with the error when the file cannot be read or lacks a joint the body is built from.
    static std::shared_ptr<const RecordedClip> load(const ClipInfo& clip, const std::string& folder,
                                                    std::string& error);

    const ClipInfo& info() const { return info_; }
    double duration() const;
    // The true body at a time of the clip (held at its ends), unplaced, in the estimator's frame and cm.
    motions::TrueBody body(double timeS, const BodyProportions& proportions) const;
    // The eyes in the head joint's frame, cm.
    const motions::Vector& eyesFromHead() const { return eyesFromHead_; }

private:
    struct Joints;
    RecordedClip() = default;

    ClipInfo info_{};
    BvhFile file_;
    std::vector<BvhPose> poses_;  // the motion's frames
    std::shared_ptr<const Joints> joints_;
    double chestAlongRibs_ = 0.0;  // of the way from "chest" to "neck"
    motions::Vector eyesFromHead_;
};

class RecordedMotion final : public motions::MotionSource {
public:
    explicit RecordedMotion(std::shared_ptr<const RecordedClip> clip, motions::Placement placement = {});

    const char* name() const override { return clip_->info().name; }
    double duration() const override { return clip_->duration(); }
    const motions::SimulatedUser& user() const override { return user_; }
    const motions::Placement& placement() const override { return placement_; }
    void devices(double timeS, motions::DeviceSet set, std::vector<DeviceRecord>& out,
                 motions::Skeleton& truth) const override;
    std::unordered_map<std::string, SavedBind> savedBinds(motions::DeviceSet set) const override;
    const std::vector<motions::SimulatedDevice>& worn(motions::DeviceSet set) const override;

    const RecordedClip& clip() const { return *clip_; }
    // The true body, placed.
    motions::TrueBody body(double timeS) const;

private:
    std::shared_ptr<const RecordedClip> clip_;
    motions::Placement placement_;
    motions::SimulatedUser user_;
    std::array<std::vector<motions::SimulatedDevice>, 3> worn_;
};

}  // namespace quorvelin::mocap
