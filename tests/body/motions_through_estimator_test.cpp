// The motions through the estimator: its device loop and fusion must carry every device onto the true
// joint it is worn on (the headset and controllers through the estimator's own device offsets, the
// trackers through their saved binds), and every motion runs through the whole frame in every device
// set without a NaN.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Motion;
using motions::MotionInfo;
using motions::Placement;

class EveryMotionAndDeviceSet : public ::testing::TestWithParam<MotionCase> {};

// Compares each worn device's fused joint with the true joint it sits on, from the second frame on (the
// first frame's offsets come from the proportions the main loop computes before it knows the height).
void expectDevicesLandOnTheirJoints(const Motion& motion, DeviceSet devices) {
    MotionRunOptions options;
    options.devices = devices;
    // The distance rule measures from the centre of gravity, which the seat solver estimates; here only
    // the offsets are judged. A T-pose would calibrate (the head levelled, the floor captured again and
    // the trackers' offsets measured against the estimated body; the calibration's own tests judge that):
    // the forward-reach style has no pose that starts one.
    options.settings = [](SettingsManager& s) {
        changeSetting(s, "Distance", false);
        changeSetting(s, "Calibration Style", std::string("Cluster (Forward Reach)"));
    };
    const MotionRun run = runMotion(motion, options);
    ASSERT_EQ(run.fromDevices.size(), run.truth.frames.size());

    int faults = 0;
    for (const motions::SimulatedDevice& d : motion.worn(devices)) {
        for (size_t f = 1; f < run.fromDevices.size() && faults < 5; ++f) {
            const DeviceRecord& fused = run.fromDevices[f][static_cast<BodyRole>(d.role)];
            const Pose6& truth = run.skeletons[f][d.joint];
            const auto position = isNear(fused.position, truth.position, 0.02f);
            // Euler angles in float lose a few hundredths of a degree near a pitch of 90.
            const auto rotation = isSameRotation(fused.rotation, truth.rotation, 1e-3f);
            if (!position || !rotation || fused.status != StatusTracked) {
                ADD_FAILURE() << run.label << ": " << d.serial << " at frame " << f << " (" << run.truth.timeOf(f)
                              << " s) lands off " << motions::jointName(d.joint) << ": " << position.message() << " "
                              << rotation.message() << " status " << fused.status;
                ++faults;
            }
        }
    }
}

TEST_P(EveryMotionAndDeviceSet, DevicesLandOnTheirJoints) {
    expectDevicesLandOnTheirJoints(Motion(GetParam().motion.kind), GetParam().devices);
}

class EveryMotion : public ::testing::TestWithParam<MotionInfo> {};

// Turned and moved, with every device worn.
TEST_P(EveryMotion, TurnedAndMovedDevicesLandOnTheirJoints) {
    const Placement placement{181.0f, Vec3{350.0f, -220.0f, 0.0f}};
    expectDevicesLandOnTheirJoints(Motion(GetParam().kind, motions::SimulatedUser{}, placement),
                                   DeviceSet::ElbowsAndKnees);
}

// Every motion runs through the whole frame with the settings' defaults, in every device set, without a
// NaN in what the estimator publishes or smooths.
TEST_P(EveryMotionAndDeviceSet, RunsWithoutNaN) {
    MotionRunOptions options;
    options.devices = GetParam().devices;
    const MotionRun run = runMotion(Motion(GetParam().motion.kind), options);
    EXPECT_TRUE(bodyIsSound(checkFinite(run.published)));
    EXPECT_TRUE(bodyIsSound(checkFinite(run.smoothed)));
}

INSTANTIATE_TEST_SUITE_P(Motions, EveryMotionAndDeviceSet, ::testing::ValuesIn(everyMotionAndDeviceSet()), caseName);
INSTANTIATE_TEST_SUITE_P(Motions, EveryMotion, ::testing::ValuesIn(motions::motionList()),
                         [](const ::testing::TestParamInfo<MotionInfo>& row) { return testName(row.param); });

}  // namespace
}  // namespace quorvelin::test
