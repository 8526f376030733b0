// The recorded clips' devices through the estimator: its device loop and fusion carry every controller
// and tracker onto the true joint it is worn on (the controllers through the estimator's own device
// offsets, the trackers through their saved binds), so a clip reaches the estimator in its axes and units
// with the simulated user's device sets. The headset sits at the figure's eyes, and the estimator's head
// offset takes it to a head of its own proportions: it lands within a few centimetres of the true head.
// Where a recorded foot dips under the floor (the figure's feet reach 6 cm below it), the estimator stands
// the tracked foot on the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/recorded_run.h"
#include "tests/support/test_math.h"

namespace quorvelin::test {
namespace {

// The figure's eyes stand 8 cm ahead of and 8 cm above its head joint (the top of the neck); the
// estimator's head offset for the stated height is 8.6 cm back and 6.9 cm down from the headset.
constexpr float kHeadFromTheEyesCm = 2.0f;

class RecordedDevices : public ::testing::TestWithParam<mocap::ClipInfo> {};

TEST_P(RecordedDevices, LandOnTheirJoints) {
    const auto clip = recordedClip(GetParam());
    ASSERT_NE(clip, nullptr);
    const mocap::RecordedMotion motion(clip);
    MotionRunOptions options;
    options.devices = motions::DeviceSet::ElbowsAndKnees;
    // As for the scripted motions: only the offsets are judged, and no pose may start a calibration.
    options.settings = [](SettingsManager& s) {
        changeSetting(s, "Distance", false);
        changeSetting(s, "Calibration Style", std::string("Cluster (Forward Reach)"));
    };
    const MotionRun run = runMotion(motion, options);
    ASSERT_EQ(run.fromDevices.size(), run.skeletons.size());

    int faults = 0;
    for (const motions::SimulatedDevice& d : motion.worn(options.devices)) {
        const bool headset = d.deviceType == DeviceHeadset;
        for (size_t f = 1; f < run.fromDevices.size() && faults < 5; ++f) {
            const DeviceRecord& fused = run.fromDevices[f][static_cast<BodyRole>(d.role)];
            Pose6 truth = run.skeletons[f][d.joint];
            if (d.joint == motions::Joint::FootLeft || d.joint == motions::Joint::FootRight) {
                truth.position.z = std::max(truth.position.z, 0.0f);
            }
            const auto position = isNear(fused.position, truth.position, headset ? kHeadFromTheEyesCm : 0.02f);
            const auto rotation = isSameRotation(fused.rotation, truth.rotation, 1e-3f);
            if (!position || !rotation || fused.status != StatusTracked) {
                ADD_FAILURE() << run.label << ": " << d.serial << " at frame " << f << " lands off "
                              << motions::jointName(d.joint) << ": " << position.message() << " " << rotation.message()
                              << " status " << fused.status;
                ++faults;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClip, RecordedDevices, ::testing::ValuesIn(mocap::clipList()),
                         [](const ::testing::TestParamInfo<mocap::ClipInfo>& row) {
                             std::string name = row.param.name;
                             for (char& c : name) {
                                 if (c == '-') c = '_';
                             }
                             return name;
                         });

}  // namespace
}  // namespace quorvelin::test
