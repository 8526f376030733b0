// The estimator's construction values, its two UI texts, the settings easing and the frame's own steps
// (publish gate, debug values, hips correction, weight distribution, "RESET").
#include "estimation/estimator/body_estimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::EstimatorHarness;
using test::expectNear;

// Shared check for a record no solver or device has touched. Most fields are zero or empty, but
// the index starts at -1, because 0 is a real host index, and the weight starts at 1. The publish
// gate test uses it too, to show that the published joints were never written.
void expectNewRecord(const DeviceRecord& r) {
    EXPECT_TRUE(r.name.empty());
    EXPECT_EQ(r.index, -1);
    EXPECT_EQ(r.role, 0);
    EXPECT_EQ(r.trackingType, 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.influenceWeight, 1.0f);
    EXPECT_EQ(r.position, Vec3{});
}

TEST(BodyEstimatorConstruction, StartsWithTheDocumentedValues) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    EXPECT_TRUE(est.resetReference);
    EXPECT_TRUE(est.publishGateArmed);
    EXPECT_FALSE(est.publishEnabled);
    EXPECT_EQ(est.fallbackBlendSpeed, 1.0f);
    EXPECT_TRUE(est.seat.state.legsDeviceTracked);
    EXPECT_FALSE(est.bedMode);
    EXPECT_EQ(est.elapsedTime, 0.0);
    for (const DeviceRecord& r : est.published) expectNewRecord(r);
    for (const DeviceRecord& r : est.working) expectNewRecord(r);
    for (const DeviceRecord& r : est.fromDevices) expectNewRecord(r);
    for (const CustomPose& p : est.customPoses) {
        EXPECT_EQ(p.name, "None");
        EXPECT_EQ(p.hips, Pose6{});
    }
    for (const SolverSlot& s : est.solverSlots) {
        EXPECT_EQ(s.active(), "None");
        EXPECT_EQ(s.target(), "None");
        EXPECT_EQ(s.requested(), "None");
        EXPECT_EQ(s.blend, 1.0f);
        EXPECT_EQ(s.hold, 0.0f);
        EXPECT_FALSE(s.solvedThisFrame);
        expectNewRecord(s.current);
    }
    for (const SmoothingState& s : est.smoothingStates) {
        EXPECT_TRUE(s.position.reset);
        EXPECT_TRUE(s.vertical.reset);
        EXPECT_TRUE(s.rotation.reset);
    }
    const BodyProportions& p = est.proportions;
    EXPECT_EQ(p.neckRatio, 0.08f);
    EXPECT_EQ(p.shoulderWidthRatio, 0.15f);
    EXPECT_EQ(p.armRatio, 0.25f);
    EXPECT_EQ(p.hipWidthRatio, 0.12f);
    EXPECT_EQ(p.torsoRatio, 0.4f);
    EXPECT_EQ(p.legRatio, 0.6f);
    EXPECT_EQ(p.eyeLevel, 0.0f);
    for (const DoubleTapDetector* t : {&est.bed.state().tapDetectors.left, &est.bed.state().tapDetectors.right}) {
        EXPECT_EQ(t->threshold, 10000.0f);
        EXPECT_EQ(t->window, 0.4f);
        EXPECT_EQ(t->minInterval, 0.06f);
        EXPECT_EQ(t->lastSign, 1.0f);
        EXPECT_EQ(t->tapCount, 0);
    }
    EXPECT_TRUE(est.floatSettings.empty());
    EXPECT_TRUE(est.debugValues.empty());
}

TEST(BodyEstimatorConstruction, PersistentStateStartsAsDocumented) {
    EstimatorPersistentState state;
    // This flag lives outside the estimator so that only the first easing of the driver's life
    // snaps to the targets. An estimator made later on the same state finds it already cleared and
    // glides instead.
    EXPECT_TRUE(state.easeFirstCall);
    EXPECT_FALSE(state.lastArmsRaised);
    EXPECT_EQ(state.lastDebugMode, "NONE");
    EXPECT_TRUE(state.floorCaptureArmed);
    EXPECT_FALSE(state.smoothingWasActive);
    EXPECT_TRUE(state.fallbackPadStates.empty());
    EXPECT_TRUE(state.fusion.weights.empty());
    for (const DeviceRecord& r : state.fusion.previous) expectNewRecord(r);
    const FallbackPadState pad;
    EXPECT_EQ(pad.pendingDecision, 3);
    EXPECT_EQ(pad.appliedDecision, 3);
    EXPECT_EQ(pad.stableTime, -1.0);
}

TEST(BodyEstimatorConstruction, EmptyFinishActionReadsFalse) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    // With no action installed the call must return false and not try to run an empty function.
    EXPECT_FALSE(est.callFinishCalibrationAction());
    int calls = 0;
    // The action captures the counter by reference, so the checks below cover both halves of the
    // contract: its result is passed through, and one call runs it exactly once.
    est.finishCalibrationAction = [&calls] {
        ++calls;
        return true;
    };
    EXPECT_TRUE(est.callFinishCalibrationAction());
    EXPECT_EQ(calls, 1);
}

TEST(BodyEstimatorTexts, NewEstimatorConfigTextHasSeventeenLines) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    // Seventeen is the device heading, a blank line, the solver heading, thirteen solver slots and
    // a closing blank. Device lines go in directly after the first heading, so every later index
    // shifts by the number of devices.
    const std::vector<std::string> expected = {
        "-- Devices [boundInputDevices] --",
        "",
        "-- Active Solver Configs --",
        "HIPS: None",
        "CHEST: None",
        "COG: None",
        "FOOT L: None",
        "FOOT R: None",
        "HAND L: None",
        "HAND R: None",
        "SHOULDER L: None",
        "SHOULDER R: None",
        "ELBOW L: None",
        "ELBOW R: None",
        "KNEE L: None",
        "KNEE R: None",
        "",
    };
    EXPECT_EQ(est.debugConfigLines(), expected);
}

TEST(BodyEstimatorTexts, DevicesSortedByHostIndexWithLostShownAsMinusOne) {
    EstimatorPersistentState state;
    BodyEstimator est(state);
    DeviceRecord right = test::device("CTRL-R", 3, DeviceControllerRight, Vec3{});
    right.role = RoleRightHand;
    DeviceRecord head = test::device("S", 0, DeviceHeadset, Vec3{});
    head.role = RoleHead;
    DeviceRecord loose = test::device("TRK", 5, DeviceOther, Vec3{});
    loose.trackingType = 1;
    DeviceRecord lost = test::device("LOST", 4, DeviceOther, Vec3{});
    lost.role = RoleHips;
    lost.status = StatusLost;
    // The bins are filled out of host index order on purpose. Sorting by index 0, 3, 4, 5 must
    // give S, CTRL-R, LOST, TRK whatever bin each record came from.
    est.roleBins[12].push_back(right);
    est.roleBins[1].push_back(head);
    est.roleBins[0].push_back(loose);
    est.roleBins[3].push_back(lost);

    // The middle field matches the bin the record sits in: 1, 12 and 0. The lost device sits in
    // bin 3 but shows -1, which tells it apart from an unbound one, shown as 0.
    EXPECT_EQ(est.deviceListLines(), (std::vector<std::string>{"S|1|1", "CTRL-R|12|4", "LOST|-1|0", "TRK|0|0"}));

    // Forcing a configuration shows in the text at once, without running a frame.
    est.solverSlots[SlotHips].force("Hips 6DOF");
    const std::vector<std::string> lines = est.debugConfigLines();
    // Four device lines on top of the seventeen fixed ones. They take positions 1 to 4, which
    // moves the blank line to 5, the solver heading to 6 and the hips to 7.
    ASSERT_EQ(lines.size(), 21u);
    EXPECT_EQ(lines[1], "S  |  6DOF  |  Head");
    EXPECT_EQ(lines[2], "CTRL-R  |  6DOF  |  Right Hand");
    // Unlike deviceListLines, this text keeps the role name of a lost device, so a reader can
    // still see what it was bound to.
    EXPECT_EQ(lines[3], "LOST  |  6DOF  |  Hips");
    EXPECT_EQ(lines[4], "TRK  |  Unknown  |  Unbound");
    EXPECT_EQ(lines[7], "HIPS: Hips 6DOF");
}

// --- Settings easing ---------------------------------------------------------------------------------

TEST(SettingsEasing, FirstCallOfTheDriverSnapsThenFloatsGlideAtRateTen) {
    EstimatorHarness h;
    h.est->floatTargets["A"] = 3.5f;
    h.est->intTargets["B"] = 7;
    // At rate 10 a frame of 0.01 s would cover only about a tenth of the way (1 - e^-0.1), so
    // equality with the targets proves that the first call copies them.
    h.est->easeLiveSettings(0.01f, 10.0f);
    EXPECT_EQ(h.est->floatSettings, h.est->floatTargets);
    EXPECT_EQ(h.est->intSettings, h.est->intTargets);
    EXPECT_FALSE(h.state.easeFirstCall);

    h.est->floatTargets["A"] = 13.5f;
    // Time times rate is 0.1 * 10 = 1, so the value covers 1 - e^-1, about 63 %, of the 10 units
    // left and lands near 9.82.
    h.est->easeLiveSettings(0.1f, 10.0f);
    // 3.5 + 10 (1 - e^-1)
    expectNear(h.est->floatSettings["A"], 3.5f + 10.0f * (1.0f - std::exp(-1.0f)), 1e-4f);
    // Two hundred frames are 20 time constants. What is left of the gap is then far smaller than
    // the spacing of floats near 13.5, so the value has to equal the target exactly and not merely
    // come close.
    for (int i = 0; i < 200; ++i) h.est->easeLiveSettings(0.01f, 10.0f);
    EXPECT_EQ(h.est->floatSettings["A"], 13.5f);
}

// One extreme target after the other of the opposite sign makes the exponential step overflow; no live
// float may be left NaN or infinite by it, nor by a target that is not finite. Once a sane target is back
// the value glides to it, from the largest float in under ten seconds (ln(3.4e38 / 0.001) / 10).
TEST(SettingsEasing, NoLiveFloatKeepsAValueThatIsNotFinite) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        const char* what;
        std::vector<float> targets;  // one after the other, 30 frames each
    } rows[] = {
        {"the largest floats, one sign then the other", {3.4e38f, -3.4e38f, 0.63f}},
        {"infinities", {kInf, -kInf, 0.63f}},
        {"NaN", {std::numeric_limits<float>::quiet_NaN(), 0.63f}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EstimatorHarness h;
        h.est->floatTargets["Leg Length"] = 0.63f;
        h.est->easeLiveSettings(1.0f / 120.0f, 10.0f);
        for (const float target : row.targets) {
            h.est->floatTargets["Leg Length"] = target;
            for (int frame = 0; frame < 30; ++frame) {
                h.est->easeLiveSettings(frame == 0 ? 0.5f : 1.0f / 120.0f, 10.0f);
                EXPECT_TRUE(std::isfinite(h.est->floatSettings["Leg Length"])) << target << " frame " << frame;
            }
        }
        for (int frame = 0; frame < 10 * 120; ++frame) h.est->easeLiveSettings(1.0f / 120.0f, 10.0f);
        EXPECT_EQ(h.est->floatSettings["Leg Length"], 0.63f);
    }
    // A live value already NaN (written by anything) is on its target after one frame.
    EstimatorHarness h;
    h.est->easeLiveSettings(1.0f / 120.0f, 10.0f);
    h.est->floatTargets["Leg Length"] = 0.63f;
    h.est->floatSettings["Leg Length"] = std::numeric_limits<float>::quiet_NaN();
    h.est->easeLiveSettings(1.0f / 120.0f, 10.0f);
    EXPECT_EQ(h.est->floatSettings["Leg Length"], 0.63f);
}

// One easing case: the live value, its target and the frame time in seconds. A frame time of 0
// leaves the exponential part no movement at all, which isolates the minimum step.
struct IntEaseRow {
    int32_t from;
    int32_t to;
    float dt;
};

// A hand-edited settings file can hold an int setting at the limits of its type; a long frame then eases
// to a float of exactly 2^31, which must not be converted to int as it is (the sanitizers watch this).
TEST(SettingsEasing, IntsAtTheLimitsOfTheirTypeEaseInRange) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    const IntEaseRow rows[] = {
        {0, kMax, 0.5f},        {0, kMin, 0.5f},   {kMin, kMax, 0.5f}, {kMax, kMin, 0.5f}, {kMax - 1, kMax, 0.5f},
        {kMin + 1, kMin, 0.5f}, {55, kMax, 0.07f}, {kMax, 55, 0.5f},   {0, kMax, 0.0f},    {kMax, kMax - 200, 0.0f},
    };
    for (const IntEaseRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to) + " dt " + std::to_string(row.dt));
        EstimatorHarness h;
        // Uses up the snapping first call while there are no targets yet. Without it the first
        // eased frame would copy the target outright and the row would exercise no easing.
        h.est->easeLiveSettings(row.dt, 10.0f);
        h.est->intSettings["N"] = row.from;
        h.est->intTargets["N"] = row.to;
        int64_t last = row.from;
        for (int frame = 0; frame < 50; ++frame) {
            h.est->easeLiveSettings(row.dt, 10.0f);
            const int64_t now = h.est->intSettings["N"];
            // Toward the target, one way only.
            if (row.to > row.from) {
                // Standing still is allowed here, unlike in the test below, because one step can
                // vanish when the value passes through a float. A wrapped conversion would show up
                // as a jump the wrong way.
                EXPECT_GE(now, last);
            } else {
                EXPECT_LE(now, last);
            }
            last = now;
        }
        // A float cannot tell ints near the limits apart: the value settles where it equals the target
        // as a float, and stays there.
        if (row.dt > 0.0f) {
            // Both sides are compared as floats because kMax - 1 and kMax both round to 2^31, so a
            // value may rest one or more short of its target. The rows with no frame time are left
            // out: fifty frames of minimum steps need not get them there.
            EXPECT_EQ(static_cast<float>(last), static_cast<float>(row.to));
            h.est->easeLiveSettings(row.dt, 10.0f);
            EXPECT_EQ(h.est->intSettings["N"], last);
        }
    }
}

TEST(SettingsEasing, IntsMoveAtLeastOneStepAndNeverOvershoot) {
    const IntEaseRow rows[] = {
        {3, 5, 0.0f}, {3, 5, 1.0f / 120.0f}, {3, 5, 0.5f}, {5, 3, 0.0f}, {5, 3, 0.5f}, {-3, 4, 0.05f}, {0, 100, 0.1f},
    };
    for (const IntEaseRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.to) + " dt " + std::to_string(row.dt));
        EstimatorHarness h;
        h.est->easeLiveSettings(row.dt, 10.0f);  // the driver's first call: nothing to copy yet
        h.est->intSettings["N"] = row.from;
        h.est->intTargets["N"] = row.to;
        int32_t last = row.from;
        // The loop has to stop on arrival, since the checks inside demand a move of at least 1
        // every frame. The longest row is 100 apart, so even single steps finish well within 200
        // frames.
        for (int frame = 0; frame < 200 && last != row.to; ++frame) {
            h.est->easeLiveSettings(row.dt, 10.0f);
            const int32_t now = h.est->intSettings["N"];
            if (row.to > row.from) {
                // Going from 3 to 5 at 1/120 s, the exponential part is about 2 * 0.08 = 0.16,
                // which is lost in an int. The minimum step takes over and gives 4, then 5;
                // without it the setting would stay at 3 for good.
                EXPECT_GE(now, last + 1);
                EXPECT_LE(now, row.to);
            } else {
                EXPECT_LE(now, last - 1);
                EXPECT_GE(now, row.to);
            }
            last = now;
        }
        EXPECT_EQ(last, row.to);
        // One more frame on the target: the minimum step must not push a settled value past it.
        h.est->easeLiveSettings(row.dt, 10.0f);
        EXPECT_EQ(h.est->intSettings["N"], row.to);
    }
}

TEST(SettingsEasing, AfterResetMissingValuesTakeTheTargetAndReadOnesGlide) {
    EstimatorHarness h;
    // Clears the first-call flag in the outside state. The estimator that reset() makes shares
    // that state, so it will ease and not snap.
    h.est->easeLiveSettings(0.01f, 10.0f);
    h.reset();
    // Read before the settings arrive: 0, and added to the map.
    EXPECT_EQ(h.est->floatSetting("Read Early"), 0.0f);
    // Reading adds the name with the value 0, and this is what decides its later path: a name with
    // a live value glides from there, while a name without one takes its target at once.
    EXPECT_EQ(h.est->floatSettings.count("Read Early"), 1u);
    EXPECT_EQ(h.est->intSetting("Read Early Int"), 0);
    h.est->floatTargets = {{"Read Early", 10.0f}, {"Never Read", 4.0f}};
    h.est->intTargets = {{"Read Early Int", 5}, {"Never Read Int", 6}};
    h.est->easeLiveSettings(0.01f, 10.0f);
    EXPECT_EQ(h.est->floatSettings["Never Read"], 4.0f);
    EXPECT_EQ(h.est->intSettings["Never Read Int"], 6);
    EXPECT_GT(h.est->floatSettings["Read Early"], 0.0f);
    EXPECT_LT(h.est->floatSettings["Read Early"], 10.0f);
    // The eased part is 5 * (1 - e^-0.1), about 0.48, so the minimum step of 1 decides the result.
    EXPECT_EQ(h.est->intSettings["Read Early Int"], 1);
}

TEST(SettingsEasing, SettledValuesStillFollowEveryKindOfTargetChange) {
    // Once every live value sits on its target the easing has nothing to do; any change of the targets
    // (in place, rebuilt, renamed) must still reach the live values.
    EstimatorHarness h;
    h.est->floatTargets = {{"A", 1.0f}, {"B", 2.0f}};
    h.est->intTargets = {{"A", 1}, {"B", 2}};
    h.est->easeLiveSettings(0.01f, 10.0f);
    h.est->easeLiveSettings(0.01f, 10.0f);
    // Three hundred frames of 0.01 s at rate 10 are 30 time constants, enough for exact equality
    // at the sizes used here.
    const auto settle = [&] {
        for (int i = 0; i < 300; ++i) h.est->easeLiveSettings(0.01f, 10.0f);
    };
    h.est->floatTargets["A"] = 5.0f;
    h.est->intTargets["B"] = 7;
    settle();
    EXPECT_EQ(h.est->floatSettings["A"], 5.0f);
    EXPECT_EQ(h.est->intSettings["B"], 7);

    // Rebuilt maps hold the same names and the same count as before, and only the float B differs.
    // A shortcut that noticed only a change in size or names would miss it.
    h.est->floatTargets.clear();
    h.est->intTargets.clear();
    h.est->floatTargets = {{"A", 5.0f}, {"B", -3.0f}};
    h.est->intTargets = {{"A", 1}, {"B", 7}};
    settle();
    EXPECT_EQ(h.est->floatSettings["B"], -3.0f);

    // One name goes and another comes, so the size stays at two. The new name has no live value
    // yet and must still get one.
    h.est->floatTargets.erase("A");
    h.est->floatTargets["C"] = 9.0f;
    h.est->intTargets.erase("B");
    h.est->intTargets["D"] = 4;
    settle();
    EXPECT_EQ(h.est->floatSettings["C"], 9.0f);
    EXPECT_EQ(h.est->intSettings["D"], 4);
    EXPECT_EQ(h.est->floatSettings["A"], 5.0f);  // a live value without a target is left alone
}

TEST(SettingsReaders, MissingNamesReadEmptyAndAreAdded) {
    EstimatorHarness h;
    EXPECT_FALSE(h.est->boolSetting("Nothing"));
    EXPECT_EQ(h.est->stringSetting("Nothing"), "");
    // The readers insert what they do not find, so even a read changes the settings maps. Code
    // that compares or counts those maps has to allow for this.
    EXPECT_EQ(h.est->boolSettings.count("Nothing"), 1u);
    EXPECT_EQ(h.est->stringSettings.count("Nothing"), 1u);
    h.est->stringSettings["Mode"] = "General";
    EXPECT_EQ(h.est->stringSetting("Mode"), "General");
}

// --- The frame ---------------------------------------------------------------------------------------

TEST(FrameUpdate, EmptyInputGivesEmptyBinsAndLostJoints) {
    EstimatorHarness h;
    h.defaults();
    h.frames(3);
    // With no devices every bin stays empty, yet fromDevices still has a record for each role,
    // marked lost and virtual, so code that reads it by role needs no check for a missing entry.
    for (const auto& bin : h.est->roleBins) EXPECT_TRUE(bin.empty());
    for (const DeviceRecord& r : h.est->fromDevices) {
        EXPECT_EQ(r.status, StatusLost);
        EXPECT_EQ(r.trackingType, TrackingVirtual);
    }
    EXPECT_FALSE(h.est->publishEnabled);
    EXPECT_NEAR(h.est->elapsedTime, 3.0 * static_cast<double>(1.0f / 120.0f), 1e-12);  // float dt summed in double
}

TEST(FrameUpdate, NothingIsPublishedUntilTheHeadIsTracked) {
    EstimatorHarness h;
    h.defaults();
    DeviceRecord head = test::headset();
    head.status = StatusLost;
    h.est->inputDevices = {head};
    h.frames(30);
    EXPECT_FALSE(h.est->publishEnabled);
    // Thirty frames have run, but the published joints are still as constructed: until the gate
    // opens the frame does not copy its working joints out.
    for (const DeviceRecord& r : h.est->published) expectNewRecord(r);

    h.est->inputDevices[0].status = StatusTracked;
    h.frames(3);  // the lost status leaves on its second frame
    EXPECT_TRUE(h.est->publishEnabled);
    EXPECT_FALSE(h.est->publishGateArmed);
    // Stays on for the life of the estimator, even when the head is lost again.
    h.est->inputDevices[0].status = StatusLost;
    h.frames(5);
    EXPECT_TRUE(h.est->publishEnabled);
}

TEST(FrameUpdate, DebugValuesFollowTheMode) {
    EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::headset()};
    h.frames(2);
    EXPECT_EQ(h.est->debugValues.size(), 3u);
    EXPECT_EQ(h.est->debugValues.count("calculated_eye_level"), 1u);
    EXPECT_EQ(h.est->debugValues.count("foot_layingBlend"), 1u);
    EXPECT_EQ(h.est->debugValues["eyelevel"], h.est->proportions.eyeLevel);

    h.setString("Send Debug Info", "General");
    h.est->calibrating = false;
    h.frames(1);
    const float standUp = h.est->seat.state.standUpPercent;
    EXPECT_GT(standUp, 0.9f);  // the headset at 160 cm over an eye height guessed from it
    EXPECT_EQ(h.est->debugValues, (DebugValuesMap{{"calibrating", 0.0f},
                                                  {"calibrationMode", 1.0f},
                                                  {"standUpPercent", standUp},
                                                  {"sitLayValue", h.est->legs.poses.state.sitLayValue},
                                                  {"layingBlend", h.est->hips.state.layingBlend},
                                                  {"layFlatValue", h.est->hips.state.layFlatValue}}));
    EXPECT_EQ(h.state.lastDebugMode, "General");

    h.setString("Send Debug Info", "Seat Estimation");
    // The head 160 cm above a seat on the floor stands the user up again this frame.
    h.est->seat.state.sitting = true;
    h.est->seat.state.seatPoint = Vec3{};
    h.est->seat.state.sitTriggerCounter = 0.1f;
    h.frames(1);
    EXPECT_EQ(h.est->debugValues, (DebugValuesMap{{"sitting", 0.0f},
                                                  {"sitHeight", h.est->seat.state.sitHeight},
                                                  {"sitBlend", h.est->seat.state.sitBlend},
                                                  {"sitTriggerCounter", h.est->seat.state.sitTriggerCounter}}));

    h.setString("Send Debug Info", "Step Logic");
    h.frames(1);
    EXPECT_EQ(h.est->debugValues, (DebugValuesMap{{"weightDistribution", h.est->weightDistribution}}));

    // The switch clears the values of that frame; the next frame writes them again.
    h.setString("Send Debug Info", "other");
    h.frames(1);
    EXPECT_TRUE(h.est->debugValues.empty());
    h.frames(1);
    EXPECT_EQ(h.est->debugValues.size(), 3u);
    EXPECT_EQ(h.est->debugValues.count("eyelevel"), 1u);
}

TEST(FrameUpdate, DebugValuesReuseClearedEntries) {
    EstimatorHarness h;
    h.est->setDebugValue("first", 1.0f);
    h.est->setDebugValue("second", 2.0f);
    // Clearing empties the map but keeps the two entries aside for reuse. The three writes that
    // follow use both under new names, one longer than the old, and need one fresh entry, so both
    // paths are covered.
    h.est->clearDebugValues();
    EXPECT_TRUE(h.est->debugValues.empty());
    h.est->setDebugValue("a rather long debug value name", 3.0f);
    h.est->setDebugValue("first", 4.0f);
    h.est->setDebugValue("third", 5.0f);
    EXPECT_EQ(h.est->debugValues,
              (DebugValuesMap{{"a rather long debug value name", 3.0f}, {"first", 4.0f}, {"third", 5.0f}}));
    // A copy of the estimator carries the values, not the spare entries.
    BodyEstimator copy = *h.est;
    EXPECT_EQ(copy.debugValues, h.est->debugValues);
}

// A value is written where a lookup by its name would find it, whatever happened to the map since the
// last write: cleared, erased, replaced, or the estimator copied.
TEST(FrameUpdate, DebugValuesLandOnTheirNamesEntry) {
    EstimatorHarness h;
    BodyEstimator& est = *h.est;
    est.setDebugValue("first", 1.0f);
    est.setDebugValue("first", 2.0f);
    EXPECT_EQ(est.debugValues, (DebugValuesMap{{"first", 2.0f}}));
    // Erasing the entry invalidates anything remembered about where "first" was stored. The next
    // write has to find or create the entry by name, and must leave "other" alone.
    est.debugValues.erase("first");
    est.debugValues["other"] = 7.0f;
    est.setDebugValue("first", 3.0f);
    EXPECT_EQ(est.debugValues, (DebugValuesMap{{"first", 3.0f}, {"other", 7.0f}}));
    est.debugValues = DebugValuesMap{{"other", 8.0f}, {"first", 0.0f}};
    est.setDebugValue("first", 4.0f);
    EXPECT_EQ(est.debugValues, (DebugValuesMap{{"first", 4.0f}, {"other", 8.0f}}));
    BodyEstimator copy = est;
    // The copy has a map of its own. If it kept a remembered position from the source, this write
    // would change the original's value instead.
    copy.setDebugValue("first", 5.0f);
    EXPECT_EQ(copy.debugValues.at("first"), 5.0f);
    EXPECT_EQ(est.debugValues.at("first"), 4.0f);
    est.clearDebugValues();
    est.setDebugValue("first", 6.0f);
    EXPECT_EQ(est.debugValues, (DebugValuesMap{{"first", 6.0f}}));
}

// Foot positions and the centre in cm, with the expected balance from -1 to 1. It is positive when
// the centre is nearer the left foot and 0 halfway between the two.
struct WeightRow {
    Vec3 left;
    Vec3 right;
    Vec3 centre;
    float expected;
};

TEST(FrameUpdate, WeightDistributionBetweenTheFeet) {
    // half = horizontal foot distance / 2; clamp(|R - c| / half) - clamp(|L - c| / half).
    const WeightRow rows[] = {
        {{0, -10, 0}, {0, 10, 0}, {0, -5, 0}, 1.0f - 0.5f},
        {{0, -10, 0}, {0, 10, 0}, {0, 0, 0}, 0.0f},
        {{0, -10, 0}, {0, 10, 50}, {0, 10, 0}, 0.0f - 1.0f},
        {{3, 4, 0}, {3, 4, 20}, {0, 0, 0}, 0.0f},  // both feet on one spot: no division by 0
    };
    for (const WeightRow& row : rows) {
        EstimatorHarness h;
        h.defaults();
        h.est->published[JointFootL].position = row.left;
        h.est->published[JointFootR].position = row.right;
        h.est->hips.state.realignCentre = row.centre;
        h.frames(1);
        EXPECT_FLOAT_EQ(h.est->weightDistribution, row.expected);
        EXPECT_FALSE(std::isnan(h.est->weightDistribution));
    }
}

TEST(FrameUpdate, HipsPoseCorrectionMovesTheHipsInTorsoLengthsOutsideCalibration) {
    for (const bool calibrating : {false, true}) {
        EstimatorHarness h;
        h.defaults();
        h.setFloat("User Height", 180.0f);
        // A hips tracker, which the hips solver takes as it is.
        h.est->savedBinds["HIPS"] = SavedBind{RoleHips, Pose6{}};
        h.est->legs.poses.state.hipsPoseCorrection = Pose6{Vec3{0.1f, 0.0f, 0.0f}, Vec3{0.0f, 0.0f, 30.0f}};
        h.est->calibrating = calibrating;
        // The arms stay raised, so the calibration goes on through the frame.
        h.est->inputDevices = {test::headset(), test::device("CTRL-L", 1, DeviceControllerLeft, Vec3{0, -80, 155}),
                               test::device("CTRL-R", 2, DeviceControllerRight, Vec3{0, 80, 155}),
                               test::tracker("HIPS", 3, Vec3{10.0f, 0.0f, 90.0f})};
        h.frames(1);
        ASSERT_EQ(h.est->calibrating, calibrating);
        const float torso = h.est->proportions.torsoLength;
        ASSERT_GT(torso, 0.0f);
        const DeviceRecord& hips = h.est->working[JointHips];
        if (calibrating) {
            // The hips stay as their solver left them.
            const DeviceRecord& solved = h.est->solverSlots[SlotHips].current;
            EXPECT_EQ(hips.position, solved.position);
            EXPECT_EQ(hips.rotation, solved.rotation);
        } else {
            // A hips rotation of 0: the correction frame is the world's.
            expectNear(hips.position, Vec3{10.0f + 0.1f * torso, 0.0f, 90.0f}, 1e-3f);
            test::expectSameRotation(hips.rotation, Vec3{0.0f, 0.0f, 30.0f}, 1e-4f);
        }
    }
}

TEST(FrameUpdate, NanGuardsClearKeptValues) {
    EstimatorHarness h;
    h.defaults();
    const float nan = std::nanf("");
    h.est->published[JointKneeL].position = Vec3{nan, 1.0f, nan};
    h.est->legs.poses.state.hipsPoseCorrection.rotation.y = nan;
    h.est->hips.state.realignCentre.x = nan;
    h.est->customPoses[3].left.position.z = nan;
    h.est->solverSlots[SlotKneeL].current.rotation.x = nan;
    h.frames(1);
    EXPECT_EQ(h.est->working[JointKneeL].position, (Vec3{0.0f, 1.0f, 0.0f}));
    EXPECT_EQ(h.est->legs.poses.state.hipsPoseCorrection.rotation.y, 0.0f);
    EXPECT_EQ(h.est->hips.state.realignCentre.x, 0.0f);
    EXPECT_EQ(h.est->customPoses[3].left.position.z, 0.0f);
    EXPECT_EQ(h.est->solverSlots[SlotKneeL].current.rotation.x, 0.0f);
}

// What outlives "RESET" passes the guards as well: a held fused joint, the stated height last seen, the
// smoothing's last velocity and a padding timer. Left there, any of them would break every estimator
// after it.
TEST(FrameUpdate, NanGuardsClearWhatOutlivesReset) {
    EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::headset()};
    h.frames(2);
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    h.state.fusion.previous[RoleHips].position = Vec3{nan, inf, 90.0f};  // no device holds the hips
    h.state.fusion.previous[RoleChest].velocity.z = -inf;
    h.state.lastUserHeight = nan;
    h.state.lastRightFootVelocity = Vec3{inf, 0.0f, nan};
    h.state.fallbackPadStates[0].stableTime = std::numeric_limits<double>::infinity();
    h.frames(1);
    EXPECT_EQ(h.state.fusion.previous[RoleHips].position, (Vec3{0.0f, 0.0f, 90.0f}));
    EXPECT_EQ(h.state.fusion.previous[RoleChest].velocity.z, 0.0f);
    EXPECT_EQ(h.state.lastUserHeight, 0.0f);
    EXPECT_EQ(h.state.lastRightFootVelocity, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_TRUE(std::isfinite(h.state.fallbackPadStates[0].stableTime));
}

// The floor offsets: the saved one and the SteamVR floor height, which the driver keeps in the estimator
// for its life. One frame clears either when it is not finite, and the output stands on the floor again.
TEST(FrameUpdate, NanGuardsClearTheFloorOffsets) {
    for (const float bad : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        EstimatorHarness h;
        h.defaults();
        h.est->inputDevices = {test::headset()};
        h.frames(2);
        h.est->steamVrFloorHeight = bad;
        h.est->savedFloorOffset = -bad;
        h.frames(1);
        EXPECT_EQ(h.est->steamVrFloorHeight, 0.0f) << bad;
        EXPECT_EQ(h.est->savedFloorOffset, 0.0f) << bad;
        h.frames(1);
        EXPECT_EQ(h.est->outputHeightOffset, 0.0f) << bad;
    }
}

TEST(FrameUpdate, ResetKeepsTheOutsideStateAndStartsTheEstimatorAfresh) {
    EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::headset(), test::tracker("T1", 4, Vec3{0, 0, 90})};
    h.est->armsRaised = true;
    h.frames(5);
    ASSERT_TRUE(h.est->publishEnabled);
    const size_t pads = h.state.fallbackPadStates.size();
    const size_t weights = h.state.fusion.weights.size();
    const DeviceRecord fusedHead = h.state.fusion.previous[RoleHead];
    ASSERT_EQ(pads, 2u);

    h.reset();
    EXPECT_FALSE(h.est->publishEnabled);
    EXPECT_TRUE(h.est->savedBinds.empty());
    EXPECT_TRUE(h.est->floatSettings.empty());
    EXPECT_EQ(h.state.fallbackPadStates.size(), pads);
    EXPECT_EQ(h.state.fusion.weights.size(), weights);
    EXPECT_EQ(h.state.fusion.previous[RoleHead].position, fusedHead.position);
    EXPECT_TRUE(h.state.lastArmsRaised);
    // The falling edge of armsRaised is seen by the new estimator.
    h.est->update(1.0f / 120.0f);
    EXPECT_TRUE(h.est->devicesChanged);
    EXPECT_TRUE(h.est->devicesChangedPending);
}

// Nothing is shared through the process: an estimator built without a state gets one of its own, which
// only its copies share. (The driver hands its one state to every estimator it makes.)
TEST(FrameUpdate, DefaultConstructedEstimatorsEachHaveAStateOfTheirOwn) {
    BodyEstimator a;
    BodyEstimator b;
    EXPECT_NE(&a.persistentState(), &b.persistentState());
    a.update(1.0f / 120.0f);
    EXPECT_FALSE(a.persistentState().easeFirstCall);
    EXPECT_TRUE(b.persistentState().easeFirstCall) << "the other estimator's first easing is still to come";
    BodyEstimator copy = a;
    // Comparing addresses shows that copies share one state object. What one of them changes
    // there, such as the first-easing flag, the other sees too.
    EXPECT_EQ(&copy.persistentState(), &a.persistentState());
}

}  // namespace
}  // namespace quorvelin
