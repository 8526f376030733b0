// The steady-state frame allocates nothing from the heap. A program of its own: it links the counting
// operator new of tests/support/allocation_counter.cpp.
#include <gtest/gtest.h>

#include <string>

#include "estimation/estimator/body_estimator.h"
#include "tools/simulation/allocations/allocation_counter.h"
#include "tools/simulation/estimator/calibration_scenario.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin {
namespace {

long allocationsOver(BodyEstimator& est, scenario::RealDevices& real, int& frame, int count) {
    testing::startCountingAllocations();
    for (int i = 0; i < count; ++i) scenario::frame(est, real, frame++);
    return testing::stopCountingAllocations();
}

TEST(FrameAllocations, SteadyFramesAllocateNothingInEveryDebugMode) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    int frame = 0;
    for (const char* mode : {"NONE", "General", "Step Logic", "Seat Estimation", "NONE"}) {
        SCOPED_TRACE(mode);
        est.stringSettings["Send Debug Info"] = mode;
        for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);  // settle: binds, weights, easing
        EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    }
    // The scenario is the intended one: every device bound and tracked, and the output published.
    EXPECT_TRUE(est.publishEnabled);
    EXPECT_EQ(est.fromDevices[RoleHips].trackingType, Tracking6Dof);
    EXPECT_EQ(est.fromDevices[RoleRightFoot].status, StatusTracked);
    EXPECT_EQ(est.fromDevices[RoleLeftHand].status, StatusTracked);
    // The solvers ran on what the trackers give.
    EXPECT_EQ(est.solverSlots[SlotHips].target(), "Hips 6DOF");
    EXPECT_EQ(est.solverSlots[SlotChest].target(), "NeckAtlas");
    EXPECT_EQ(est.solverSlots[SlotFootL].target(), "Foot 6DOF");
    EXPECT_EQ(est.solverSlots[SlotFootR].target(), "Foot 6DOF");
}

TEST(FrameAllocations, SteadyFramesOfAHeadsetAndControllersAloneAllocateNothing) {
    // Without trackers the hips, chest and feet are estimated from the head.
    EstimatorPersistentState state;
    BodyEstimator est(state);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    real.devices.resize(3);
    int frame = 0;
    for (const char* mode : {"NONE", "General", "Seat Estimation"}) {
        SCOPED_TRACE(mode);
        est.stringSettings["Send Debug Info"] = mode;
        for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);
        EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    }
    EXPECT_TRUE(est.publishEnabled);
    EXPECT_EQ(est.solverSlots[SlotHips].target(), "Chest");
    EXPECT_EQ(est.solverSlots[SlotFootL].target(), "Hip");
}

TEST(FrameAllocations, BedModeAndARunningCalibrationAllocateNothing) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    test::bedSettings(est);
    int frame = 0;
    est.bedMode = true;
    for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);
    EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    EXPECT_TRUE(est.bedMode);
    // The calibration goes on with the arms up, recomputing the binds every frame.
    test::calibrateWithArmsRaised(est, real);
    for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);
    EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    EXPECT_TRUE(est.calibrating);
}

TEST(FrameAllocations, HeadAndHandsWithCustomPosesAllocateNothing) {
    // Feet without trackers run every posture branch: stepping, the floor poses and the four custom
    // floor poses and the custom seat, whose slot names (longer than a short string) are copied each frame.
    EstimatorPersistentState state;
    BodyEstimator est(state);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    real.devices.resize(3);  // the headset and the two controllers
    est.boolSettings["Use Custom Poses"] = true;
    const char* names[5] = {"A Rather Long Seat Pose Name", "Cross Legged On The Floor", "Face Down, Arms Under",
                            "On The Left Side, Knees Bent", "Flat On The Back, Legs Apart"};
    for (int i = 0; i < 5; ++i) est.customPoses[static_cast<size_t>(i)].name = names[i];
    int frame = 0;
    for (int i = 0; i < 600; ++i) scenario::frame(est, real, frame++);
    EXPECT_EQ(allocationsOver(est, real, frame, 1200), 0);
    EXPECT_EQ(est.customPoses[6].name, names[1]);  // the smoothed slots follow their sources
}

TEST(FrameAllocations, TheCounterSeesAllocations) {
    testing::startCountingAllocations();
    auto* p = new std::string(100, 'x');
    EXPECT_GE(testing::stopCountingAllocations(), 1);
    delete p;
}

}  // namespace
}  // namespace quorvelin
