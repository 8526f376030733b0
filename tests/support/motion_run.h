// Runs a scripted motion through a BodyEstimator as the driver's main loop does: the settings table's
// defaults copied into the estimator's maps (settings/setting_targets.h), the saved binds of the worn
// trackers, the proportions computed once before the first frame, then at 120 Hz the devices copied in,
// update and smoothOutputJoints. Each frame keeps the fused device joints, the published and smoothed
// joints and the true body. A run may take the UI program's "RESET" on its way, as the driver's request
// handler carries it out between two frames.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "estimation/body/body_proportions.h"
#include "estimation/body/device_record.h"
#include "estimation/estimator/body_estimator.h"
#include "settings/settings_manager.h"
#include "tests/support/body_checks.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {

struct MotionRunOptions {
    motions::DeviceSet devices = motions::DeviceSet::HeadsetAndControllers;
    // "User Height" holds the simulated user's height, as for a user who typed it in; off, it keeps the
    // table's default (0) and the estimator guesses the eye height from the headset.
    bool statedUserHeight = true;
    // Changes to the settings (the registry at its defaults) before they are copied in.
    std::function<void(SettingsManager&)> settings;
    int framesPerSecond = 120;
    // Called after each frame's update and smoothing, with the frame's index.
    std::function<void(const BodyEstimator&, size_t frame)> afterFrame;
    // From 0 on: before the first frame at or after this time the estimator is replaced as "RESET" does
    // it in the driver: a new one over the same persistent state, with the old one's finish-calibration
    // action and SteamVR floor height, its proportions computed for an eye height of 163 cm and the
    // settings copied in again. The saved binds are not carried over (the driver does not carry them).
    double resetAtS = -1.0;
};

struct MotionRun {
    std::string label;
    // The estimator's proportions after the last frame.
    BodyProportions proportions;
    // The true body's: the simulated user's bone lengths (the estimator's own for its own body).
    BodyProportions trueProportions;
    // Per frame, the joints fused from the devices.
    std::vector<RoleJoints> fromDevices;
    BodySequence published;
    BodySequence smoothed;  // what the proxies would publish
    BodySequence truth;
    // Per frame, every joint of the true body (the hip points and ankles too).
    std::vector<motions::Skeleton> skeletons;
    // Per frame, where the estimator's leg posture stands each foot (left, right), and which foot steps:
    // none while it keeps both where they stand, else 0 left or 1 right.
    std::vector<std::array<Pose6, 2>> plantedFeet;
    std::vector<int> steppingFoot;
    // Per frame, the foot that a step planted on this frame (0 left, 1 right), or -1.
    std::vector<int> footStepped;
    // Per frame, whether a seated or floor pose was blended into the feet (the seat blend or the floor
    // blend above 0).
    std::vector<bool> legPoseBlended;
    // Per frame, whether a pose calibration ran.
    std::vector<bool> calibrating;
    // Per frame and solver slot: the slot is between two configurations (asked for another one, or
    // blending from the one before, after a calibration or a tracker lost or found), so its part glides
    // from one estimate to the other.
    std::vector<std::array<bool, kSolverSlotCount>> slotSwitching;
    // The first frame of the estimator that "RESET" made, or frame count when there was none.
    size_t resetFrame = 0;
};

// Either motion: a script (motions::Motion) or a recording (tools/simulation/mocap).
MotionRun runMotion(const motions::MotionSource& motion, const MotionRunOptions& options = MotionRunOptions{});

// The true body alone, at the run's frame times.
BodySequence trueBody(const motions::Motion& motion, int framesPerSecond = 120);

// "walking / hips-feet", with the body when it is not the estimator's own ("walking / hips-feet / short")
// and the placement when there is one: "... / turned 90 deg, moved (300, -200, 0) cm".
std::string motionLabel(const motions::MotionSource& motion, motions::DeviceSet devices);

// Sets one registered setting; a name the registry does not hold fails the test.
void changeSetting(SettingsManager& settings, const std::string& name, const SettingValue& value);

// Names of parameterised tests: a motion's name, and a motion's and a device set's ("floor_sit",
// "floor_sit_hips_feet"), as GoogleTest allows them.
std::string testName(const motions::MotionInfo& motion);
std::string testName(const motions::MotionInfo& motion, motions::DeviceSet devices);

// A motion with a device set, worn by one of the bodies: the parameter of the tests that run every motion
// in every set.
struct MotionCase {
    motions::MotionInfo motion;
    motions::DeviceSet devices;
    motions::BodyKind body = motions::BodyKind::EstimatorsOwn;
};
// Every motion in every set, worn by the body with the estimator's own proportions.
std::vector<MotionCase> everyMotionAndDeviceSet();
// The same for each body of the list (bodyList()), the estimator's own first.
std::vector<MotionCase> everyMotionDeviceSetAndBody();
// The case's motion run in its device set by its body with the other options at their defaults; placed
// in the room; with other options (their device set is the case's).
MotionRun runCase(const MotionCase& c);
MotionRun runCase(const MotionCase& c, const motions::Placement& placement);
MotionRun runCase(const MotionCase& c, const motions::Placement& placement, MotionRunOptions options);
// The case's motion as its body makes it, placed.
motions::Motion caseMotion(const MotionCase& c, const motions::Placement& placement = motions::Placement{});
// "floor_sit_hips_feet", and for another body than the estimator's own "floor_sit_hips_feet_short".
std::string caseName(const ::testing::TestParamInfo<MotionCase>& info);

}  // namespace quorvelin::test
