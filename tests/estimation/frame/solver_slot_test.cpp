// Solver slots: two-frame confirmation of a new configuration, the cosine blend, calibration names,
// the configuration choice, and the solver pattern that every part follows.
#include "estimation/frame/solver_slot.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/estimator/body_estimator.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin {
namespace {

using test::expectNear;

constexpr float kDt = 1.0f / 120.0f;

DeviceRecord at(float x) {
    DeviceRecord r;
    r.position = Vec3{x, 0, 0};
    return r;
}

TEST(SolverSlot, TheFirstRequestIsTakenWithoutABlend) {
    SolverSlot s;
    s.request("Hips 6DOF", kDt);
    EXPECT_EQ(s.active(), "Hips 6DOF");
    EXPECT_EQ(s.target(), "Hips 6DOF");
    EXPECT_EQ(s.requested(), "Hips 6DOF");
    EXPECT_EQ(s.blend, 1.0f);
}

TEST(SolverSlot, AlternatingNamesNeverSwitch) {
    SolverSlot s;
    s.request("A", kDt);
    for (int i = 0; i < 50; ++i) {
        s.request(i % 2 == 0 ? "B" : "A", kDt);
        EXPECT_EQ(s.hold, 0.0f);
        EXPECT_EQ(s.target(), "A");
    }
}

TEST(SolverSlot, ANewNameSwitchesOnItsSecondFrameFromTheRecordBefore) {
    SolverSlot s;
    s.request("A", kDt);
    s.current = at(1.0f);
    s.request("B", kDt);
    EXPECT_EQ(s.target(), "A");
    s.current = at(2.0f);
    s.request("B", kDt);
    EXPECT_EQ(s.target(), "B");
    EXPECT_EQ(s.active(), "A");
    EXPECT_EQ(s.previous.position.x, 2.0f);
    EXPECT_EQ(s.blend, 0.0f);
    // Asked for again: nothing more happens, the hold only grows.
    s.request("B", kDt);
    EXPECT_EQ(s.blend, 0.0f);
    EXPECT_GT(s.hold, kDt);
}

TEST(SolverSlot, TheBlendEasesWithACosine) {
    // Rate 3 and dt 1/120: after 0.5 s blend = 1 - e^-1.5 = 0.777, shown (1 - cos(0.777 pi)) / 2 = 0.882.
    SolverSlot s;
    s.request("A", kDt);
    s.current = at(0.0f);
    s.request("B", kDt);
    s.request("B", kDt);
    float shown = 0.0f;
    for (int frame = 1; frame <= 60; ++frame) {
        s.current = at(100.0f);  // the new configuration's result
        s.advance(3.0f, kDt);
        shown = s.current.position.x;
    }
    expectNear(s.blend, 1.0f - std::exp(-1.5f), 2e-3f);
    expectNear(shown, 88.2f, 0.3f);
    EXPECT_EQ(s.active(), "A");
    int frames = 60;
    while (s.active() != "B" && frames < 1000) {
        s.current = at(100.0f);
        s.advance(3.0f, kDt);
        ++frames;
    }
    // blend reaches 0.999 after ln(1000) / 3 = 2.3 s.
    EXPECT_NEAR(static_cast<float>(frames) * kDt, 2.3f, 0.05f);
    s.current = at(100.0f);
    s.advance(3.0f, kDt);
    EXPECT_EQ(s.current.position.x, 100.0f);
}

TEST(SolverSlot, ARateOfZeroCompletesTheSwitchAtOnce) {
    SolverSlot s;
    s.request("A", kDt);
    s.request("B", kDt);
    s.request("B", kDt);
    s.current = at(50.0f);
    s.advance(0.0f, kDt);
    EXPECT_EQ(s.blend, 1.0f);
    EXPECT_EQ(s.active(), "B");
    EXPECT_EQ(s.current.position.x, 50.0f);
}

TEST(SolverSlot, CalibrationNamesSwitchWithoutBlending) {
    SolverSlot s;
    s.request("A", kDt);
    s.request("CALIBRATING_TPOSE", kDt);
    s.request("CALIBRATING_TPOSE", kDt);
    s.current = at(30.0f);
    s.advance(3.0f, kDt);
    EXPECT_EQ(s.active(), "CALIBRATING_TPOSE");
    EXPECT_EQ(s.current.position.x, 30.0f);
    EXPECT_EQ(s.blend, 0.0f);
    // Leaving: the new result shows at once on the switch frame, then blends from the calibration result.
    s.request("A", kDt);
    s.current = at(30.0f);
    s.request("A", kDt);
    s.current = at(80.0f);
    s.advance(3.0f, kDt);
    EXPECT_EQ(s.active(), "A");
    EXPECT_EQ(s.current.position.x, 80.0f);
    s.current = at(80.0f);
    s.advance(3.0f, kDt);
    EXPECT_LT(s.current.position.x, 31.0f);
}

TEST(SolverSlot, ForceSetsEveryName) {
    SolverSlot s;
    s.request("A", kDt);
    s.blend = 0.3f;
    s.force("NeckAtlas");
    EXPECT_EQ(s.active(), "NeckAtlas");
    EXPECT_EQ(s.target(), "NeckAtlas");
    EXPECT_EQ(s.requested(), "NeckAtlas");
    EXPECT_EQ(s.blend, 1.0f);
}

// What the names decide (a first request, a calibration's shortcut) follows every way they change.
TEST(SolverSlot, ForcedNamesDecideLikeRequestedOnes) {
    SolverSlot s;
    s.request("A", kDt);
    s.force("None");
    s.request("B", kDt);  // all three "None" again: taken at once, without a blend
    EXPECT_EQ(s.active(), "B");
    EXPECT_EQ(s.blend, 1.0f);

    s.force("CALIBRATING_REACH");
    s.force("C");
    s.request("D", kDt);
    s.request("D", kDt);
    s.current = at(10.0f);
    s.advance(3.0f, kDt);  // no calibration left: the switch blends
    EXPECT_EQ(s.active(), "C");
    EXPECT_GT(s.blend, 0.0f);
    EXPECT_LT(s.blend, 0.999f);

    // A target naming a calibration anywhere in it is shown at once.
    s.request("Pre CALIBRATING", kDt);
    s.request("Pre CALIBRATING", kDt);
    s.advance(3.0f, kDt);
    EXPECT_EQ(s.active(), "Pre CALIBRATING");
}

TEST(ConfigurationChoice, TrackedTypesPickTheirConfiguration) {
    const ConfigurationNames names{"Hips 6DOF", "Chest | Hips Position", "Chest | Hips Rotation", "Chest"};
    const struct {
        int32_t type;
        int32_t status;
        const char* calibration;
        std::string_view expected;
    } rows[] = {
        {Tracking6Dof, StatusTracked, "", "Hips 6DOF"},
        {TrackingPositionOnly, StatusTracked, "", "Chest | Hips Position"},
        {TrackingRotationOnly, StatusTracked, "", "Chest | Hips Rotation"},
        {TrackingVirtual, StatusTracked, "", "Chest"},
        {1, StatusTracked, "", "Chest"},
        {Tracking6Dof, StatusDegraded, "", "Chest"},
        {Tracking6Dof, StatusTracked, "CALIBRATING_TPOSE", "CALIBRATING_TPOSE"},
    };
    for (const auto& row : rows) {
        DeviceRecord r;
        r.trackingType = row.type;
        r.status = row.status;
        EXPECT_EQ(chooseConfiguration(r, row.calibration, names), row.expected);
    }
}

// --- The solver pattern ------------------------------------------------------------------------------------

struct PatternFixture {
    test::EstimatorHarness h;
    int branchRuns = 0;
    std::string lastBranchTarget;
    PatternFixture() {
        h.defaults();
        h.est->easeLiveSettings(kDt, 10.0f);
        h.est->frameDt = kDt;
        h.est->fallbackBlendSpeed = 3.0f;
    }
    void solve(const char* name, Vec3 result, const DeviceRecord& source) {
        solvePart(
            h.est->solverFrame(), h.est->solverSlots[SlotHips], h.est->working[JointHips], RoleHips, source,
            [name] { return std::string_view(name); },
            [&](SolverSlot& slot) {
                ++branchRuns;
                lastBranchTarget = slot.target();
                slot.current.position = result;
            });
    }
};

TEST(SolverPattern, WithoutPublishingTheRecordOfLastFrameComesBackWithThisFramesStatus) {
    PatternFixture f;
    f.h.est->working[JointHips].position = Vec3{1, 2, 90};
    f.h.est->working[JointHips].velocity = Vec3{9, 9, 9};
    DeviceRecord source;
    source.trackingType = TrackingPositionOnly;
    source.status = StatusDegraded;
    f.solve("Hips 6DOF", Vec3{50, 50, 50}, source);
    EXPECT_EQ(f.branchRuns, 0);
    const DeviceRecord& hips = f.h.est->working[JointHips];
    EXPECT_EQ(hips.position, (Vec3{1, 2, 90}));
    EXPECT_EQ(hips.trackingType, TrackingPositionOnly);
    EXPECT_EQ(hips.status, StatusDegraded);
    EXPECT_EQ(hips.role, RoleHips);
    EXPECT_EQ(hips.velocity, Vec3{});  // no move: velocity 0
    EXPECT_TRUE(f.h.est->solverSlots[SlotHips].solvedThisFrame);
}

TEST(SolverPattern, TheBranchFollowsTheTargetAndRunsOncePerFrame) {
    PatternFixture f;
    f.h.est->publishEnabled = true;
    f.h.est->working[JointHips].position = Vec3{0, 0, 90};
    DeviceRecord source;
    source.trackingType = Tracking6Dof;
    f.solve("Hips 6DOF", Vec3{0, 0.5f, 90}, source);
    EXPECT_EQ(f.branchRuns, 1);
    EXPECT_EQ(f.lastBranchTarget, "Hips 6DOF");
    const DeviceRecord& hips = f.h.est->working[JointHips];
    EXPECT_EQ(hips.position, (Vec3{0, 0.5f, 90}));
    // The velocity comes from the step against last frame's record: 0.5 cm in 1/120 s.
    expectNear(hips.velocity, Vec3{0, 60, 0}, 0.01f);
    f.solve("Hips 6DOF", Vec3{0, 0, 0}, source);
    EXPECT_EQ(f.branchRuns, 1);

    // Next frame the chooser names "Chest": the branch still runs the old target once.
    f.h.est->solverSlots[SlotHips].solvedThisFrame = false;
    f.solve("Chest", Vec3{0, 0, 90}, source);
    EXPECT_EQ(f.lastBranchTarget, "Hips 6DOF");
    f.h.est->solverSlots[SlotHips].solvedThisFrame = false;
    f.solve("Chest", Vec3{0, 0, 90}, source);
    EXPECT_EQ(f.lastBranchTarget, "Chest");
}

TEST(SolverPattern, FloorCollisionOutsideCalibrations) {
    for (const bool calibrating : {false, true}) {
        PatternFixture f;
        f.h.est->publishEnabled = true;
        f.h.est->calibrating = calibrating;
        f.solve("Hips 6DOF", Vec3{0, 0, -4}, DeviceRecord{});
        EXPECT_EQ(f.h.est->working[JointHips].position.z, calibrating ? -4.0f : 0.0f);
        // While calibrating the velocity is always 0.
        if (calibrating) {
            EXPECT_EQ(f.h.est->working[JointHips].velocity, Vec3{});
        }
    }
}

// The frame reads the pattern's settings once for all its parts: a change made between frames reaches
// every part on the next frame, and a solver called on its own after a frame reads them afresh.
TEST(SolverPattern, SettingsChangedBetweenFramesReachEveryPart) {
    BodyEstimator est;
    scenario::RealDevices real;
    scenario::setUp(est, real);
    int frame = 0;
    for (; frame < 240; ++frame) scenario::frame(est, real, frame);
    ASSERT_TRUE(est.publishEnabled);
    constexpr SolvedJoint kParts[] = {JointHips,  JointChest,  JointFootL,  JointFootR, JointHandL,
                                      JointHandR, JointElbowL, JointElbowR, JointKneeL, JointKneeR};
    const auto anyMoving = [&] {
        for (const SolvedJoint j : kParts) {
            if (!(est.working[j].velocity == Vec3{})) return true;
        }
        return false;
    };
    ASSERT_TRUE(anyMoving());
    est.boolSettings["Disable Velocity Math"] = true;
    scenario::frame(est, real, frame++);
    for (const SolvedJoint j : kParts) EXPECT_EQ(est.working[j].velocity, Vec3{}) << j;
    est.boolSettings["Disable Velocity Math"] = false;
    scenario::frame(est, real, frame++);
    EXPECT_TRUE(anyMoving());

    // The left foot's tracker sunk below the floor: held on it only while "Floor Collision" is on.
    for (const bool collision : {false, true, false}) {
        SCOPED_TRACE(collision);
        est.boolSettings["Floor Collision"] = collision;
        real.devices[4].position.z = -30.0f;
        scenario::frame(est, real, frame++);
        if (collision) {
            EXPECT_GE(est.working[JointFootL].position.z, 0.0f);
        } else {
            EXPECT_LT(est.working[JointFootL].position.z, 0.0f);
        }
    }
    est.boolSettings["Floor Collision"] = true;
    est.solverSlots[SlotFootL].solvedThisFrame = false;
    est.solveFoot(Side::Left);
    EXPECT_GE(est.working[JointFootL].position.z, 0.0f);
}

}  // namespace
}  // namespace quorvelin
