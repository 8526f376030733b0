// Output smoothing: one joint's record through its filters (smoothRecord), the height shift, the filter
// parameters, the vertical filter, the reset when smoothing stops, and the state that outlives a "RESET".
#include "estimation/estimator/output_smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "estimation/math/one_euro_filter.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;

// The reference filters and the estimator's frameDt share this step. Many comparisons below are
// exact, so the two sides must not use different steps.
constexpr float kDt = 1.0f / 120.0f;
const float kNan = std::numeric_limits<float>::quiet_NaN();
const OneEuroParams kParams{1.0f, 0.5f, 1.0f};
// The order matters: FilterParametersFollowTheSetting picks the joints with a vertical filter of
// their own by their place here, the first three and the last.
constexpr int kSmoothed[8] = {JointChest, JointElbowL, JointElbowR, JointFootL,
                              JointFootR, JointKneeL,  JointKneeR,  JointHips};

// A few frames of a moving joint, for smoothRecord.
DeviceRecord movingRecord(int frame) {
    DeviceRecord r;
    r.name = "joint";
    r.position = Vec3{frame * 1.0f, 2.0f, 100.0f + frame * 0.5f};
    r.rotation = Vec3{0, 0, frame * 2.0f};
    // This velocity disagrees with the motion on purpose of the checks: x moves 1 per frame, which
    // is 120 per second, so a kept velocity of -1 cannot be mistaken for one the filter worked
    // out.
    r.velocity = Vec3{-1, -2, -3};
    return r;
}

TEST(SmoothRecord, WithoutVerticalParamsZFollowsThePositionFilter) {
    SmoothingState state;
    OneEuroPositionState positionAlone;
    OneEuroRotationState rotationAlone;
    for (int i = 0; i < 10; ++i) {
        DeviceRecord r = movingRecord(i);
        // The expected values are taken first because smoothRecord overwrites the record, and the
        // reference must see the same raw input.
        const Vec3 expectedPosition = oneEuroPosition(r.position, positionAlone, kDt, kParams);
        const Vec3 expectedRotation = oneEuroRotation(r.rotation, rotationAlone, kDt, kParams);
        smoothRecord(r, state, kDt, kParams, false, OneEuroParams{});
        EXPECT_EQ(r.position, expectedPosition) << i;
        EXPECT_EQ(r.rotation, expectedRotation) << i;
        EXPECT_EQ(r.velocity, positionAlone.outputVelocity) << i;
        EXPECT_EQ(r.name, "joint");
    }
    // The vertical state was never touched.
    EXPECT_TRUE(state.vertical.reset);
    EXPECT_EQ(state.vertical.lastOutput, 0.0f);
}

TEST(SmoothRecord, VerticalParamsGiveZAFilterOfItsOwn) {
    const OneEuroParams vertical{0.2f, 0.0f, 1.0f};  // any one value not 0 switches it on
    SmoothingState state;
    OneEuroPositionState positionAlone;
    OneEuroScalarState zAlone;
    for (int i = 0; i < 10; ++i) {
        DeviceRecord r = movingRecord(i);
        // Both reference filters get the raw z. The vertical result replaces the z of the position
        // filter; it is not a second pass over it.
        const float z =
            oneEuroScalar(r.position.z, zAlone, kDt, vertical.minCutoff, vertical.beta, vertical.derivativeCutoff);
        const Vec3 p = oneEuroPosition(r.position, positionAlone, kDt, kParams);
        smoothRecord(r, state, kDt, kParams, false, vertical);
        EXPECT_EQ(r.position, (Vec3{p.x, p.y, z})) << i;
        EXPECT_EQ(r.velocity,
                  (Vec3{positionAlone.outputVelocity.x, positionAlone.outputVelocity.y, zAlone.outputVelocity}))
            << i;
    }
    // The position filter still ran on z, so switching the vertical filter off later finds it warm.
    EXPECT_EQ(state.position.lastOutput.z, positionAlone.lastOutput.z);
}

TEST(SmoothRecord, DisableVelocityKeepsTheRecordsVelocity) {
    SmoothingState state;
    for (int i = 0; i < 5; ++i) {
        DeviceRecord r = movingRecord(i);
        // The vertical filter is on here, so this also shows that z velocity is left alone when
        // the flag is set.
        smoothRecord(r, state, kDt, kParams, true, OneEuroParams{0.2f, 0, 1});
        EXPECT_EQ(r.velocity, (Vec3{-1, -2, -3})) << i;
    }
}

TEST(SmoothRecord, BadValuesInTheRecordAreClearedFirst) {
    SmoothingState state;
    DeviceRecord r = movingRecord(0);
    // A clean record goes first, so the bad one meets filters that already have a history.
    smoothRecord(r, state, kDt, kParams, false, OneEuroParams{});
    DeviceRecord bad = movingRecord(1);
    bad.position.x = kNan;
    bad.rotation.z = std::numeric_limits<float>::infinity();
    bad.velocity.y = kNan;
    // Velocity output is disabled so that the cleaned input velocity stays visible: the NaN in y
    // becomes 0, while x and z keep their values.
    smoothRecord(bad, state, kDt, kParams, true, OneEuroParams{});
    EXPECT_FALSE(std::isnan(bad.position.x));
    EXPECT_TRUE(std::isfinite(bad.rotation.z));
    EXPECT_EQ(bad.velocity, (Vec3{-1, 0, -3}));
    // The cleared component enters the filter as 0, so no NaN or infinity stays behind in the
    // state to spoil later frames.
    EXPECT_EQ(state.position.lastRaw.x, 0.0f);
    EXPECT_EQ(state.rotation.lastRaw.z, 0.0f);
}

// An estimator ready for smoothOutputJoints without a run of update: settings in force, frame time
// set, and a different position for each published joint. Joint 3, for example, stands at (3, 6,
// 50), so a mix-up of joints would show.
struct Smoothing {
    test::EstimatorHarness h;
    explicit Smoothing(float motionSmoothing) {
        h.defaults();
        h.setFloat("Motion Smoothing", motionSmoothing);
        h.est->easeLiveSettings(kDt, 10.0f);  // the first call of the driver: the values are in force
        h.est->frameDt = kDt;
        for (size_t i = 0; i < h.est->published.size(); ++i) {
            h.est->published[i].position = Vec3{static_cast<float>(i), 2.0f * static_cast<float>(i), 50.0f};
            h.est->published[i].velocity = Vec3{1, 2, 3};
        }
    }
    // Moves the input of the smoothing, not its output, so the filters see a sudden step.
    void moveAll(Vec3 step) {
        for (DeviceRecord& r : h.est->published) r.position += step;
    }
};

TEST(OutputSmoothing, ShiftsTheSolvedJointsButNotTheSpares) {
    Smoothing s(0.0f);
    const JointSet out = s.h.est->smoothOutputJoints(2.5f);
    for (size_t i = 0; i < out.size(); ++i) {
        // Indices 0 to 12 are the solved joints and get the height offset; the records after them
        // pass unchanged.
        const float shift = i <= 12 ? 2.5f : 0.0f;
        EXPECT_EQ(out[i].position.z, s.h.est->published[i].position.z + shift) << i;
        EXPECT_EQ(out[i].position.x, s.h.est->published[i].position.x);
        EXPECT_EQ(out[i].velocity, (Vec3{1, 2, 3}));
    }
    EXPECT_FALSE(s.h.state.smoothingWasActive);
}

TEST(OutputSmoothing, RunsWithAFloorOffsetOfZero) {
    // With no floor offset at all the user's smoothing must still apply.
    Smoothing s(5.0f);
    s.h.est->smoothOutputJoints(0.0f);
    EXPECT_TRUE(s.h.state.smoothingWasActive);
    // State 7 belongs to the hips, the last entry of kSmoothed. Its reset flag falls once the
    // filter has run.
    EXPECT_FALSE(s.h.est->smoothingStates[7].position.reset);
    s.moveAll(Vec3{10, 0, 0});
    const JointSet out = s.h.est->smoothOutputJoints(0.0f);
    // The first call started the filter at the old place, so after a step of 10 the output must
    // still trail by more than 1.
    EXPECT_LT(out[JointHips].position.x, s.h.est->published[JointHips].position.x - 1.0f);
    // Head, shoulders and hands are never filtered.
    EXPECT_EQ(out[JointHead].position, s.h.est->published[JointHead].position);
    EXPECT_EQ(out[JointHandR].position, s.h.est->published[JointHandR].position);
}

struct ParamRow {
    float setting;
    float minCutoff;
    float verticalMinCutoff;
};

TEST(OutputSmoothing, FilterParametersFollowTheSetting) {
    // minCutoff = lerp(5, 0.5, t), vertical lerp(20, 10, t), t = clamp(s / 10, 0, 1); beta 0.02 and 0.2.
    const ParamRow rows[] = {{5.0f, 2.75f, 15.0f}, {10.0f, 0.5f, 10.0f}, {25.0f, 0.5f, 10.0f}};
    for (const ParamRow& row : rows) {
        SCOPED_TRACE(row.setting);
        Smoothing s(row.setting);
        // These states live through all 20 frames of a row, as the estimator's own do, and start
        // fresh with the next setting.
        std::array<SmoothingState, 8> reference;
        const OneEuroParams params{row.minCutoff, 0.02f, 1.0f};
        const OneEuroParams vertical{row.verticalMinCutoff, 0.2f, 1.0f};
        for (int frame = 0; frame < 20; ++frame) {
            s.moveAll(Vec3{1.5f, -0.5f, 2.0f});
            for (DeviceRecord& r : s.h.est->published) r.rotation.z += 3.0f;
            const JointSet out = s.h.est->smoothOutputJoints(0.0f);
            for (int k = 0; k < 8; ++k) {
                DeviceRecord expected = s.h.est->published[static_cast<size_t>(kSmoothed[k])];
                // Chest, elbows and hips have the separate vertical filter; for feet and knees z
                // goes through the position filter with x and y.
                const bool apart = k <= 2 || k == 7;
                smoothRecord(expected, reference[static_cast<size_t>(k)], kDt, params, false,
                             apart ? vertical : OneEuroParams{});
                const DeviceRecord& got = out[static_cast<size_t>(kSmoothed[k])];
                // Exact equality is possible because both sides run the same function over the
                // same history, and the height offset is 0.
                ASSERT_EQ(got.position, expected.position) << "joint " << kSmoothed[k] << " frame " << frame;
                ASSERT_EQ(got.rotation, expected.rotation);
                // The right foot's velocity gets a further blend after its filter, which
                // RightFootVelocityBlendsAtDevFloatOne covers.
                if (kSmoothed[k] != JointFootR) {
                    ASSERT_EQ(got.velocity, expected.velocity);
                }
            }
        }
    }
}

TEST(OutputSmoothing, ReducedVerticalSmoothingLetsTheHipsButNotTheFeetRise) {
    Smoothing s(10.0f);
    s.h.est->smoothOutputJoints(0.0f);
    s.moveAll(Vec3{20, 0, 20});
    JointSet out;
    // The joints stay where the single step put them; each call is one more frame of the filters
    // catching up.
    for (int i = 0; i < 5; ++i) out = s.h.est->smoothOutputJoints(0.0f);
    // How far the output has followed the 20 cm step, vertically or forward.
    const auto progress = [&](int joint, bool vertical) {
        // A z that is still 15 short of its target gives 1 - 15 / 20 = 0.25. The step is 20 in
        // both x and z, so the two results can be compared directly.
        const DeviceRecord& p = s.h.est->published[static_cast<size_t>(joint)];
        const DeviceRecord& o = out[static_cast<size_t>(joint)];
        return vertical ? 1.0f - (p.position.z - o.position.z) / 20.0f : 1.0f - (p.position.x - o.position.x) / 20.0f;
    };
    EXPECT_GT(progress(JointHips, true), progress(JointHips, false) + 0.1f);
    EXPECT_GT(progress(JointChest, true), progress(JointChest, false) + 0.1f);
    expectNear(progress(JointFootL, true), progress(JointFootL, false), 1e-3f);
    expectNear(progress(JointKneeR, true), progress(JointKneeR, false), 1e-3f);
}

TEST(OutputSmoothing, ACalibrationPassesTheJointsAndResetsTheFilters) {
    Smoothing s(5.0f);
    s.h.est->smoothOutputJoints(1.0f);
    s.moveAll(Vec3{10, 0, 0});
    s.h.est->smoothOutputJoints(1.0f);
    ASSERT_TRUE(s.h.state.smoothingWasActive);
    s.h.est->calibrating = true;
    // The joints move during the calibration too, so an output that was still filtered would lag
    // and fail the comparison. That comparison uses x because z carries the height offset.
    s.moveAll(Vec3{10, 0, 0});
    const JointSet out = s.h.est->smoothOutputJoints(1.0f);
    EXPECT_EQ(out[JointHips].position.x, s.h.est->published[JointHips].position.x);
    EXPECT_FALSE(s.h.state.smoothingWasActive);
    for (const SmoothingState& st : s.h.est->smoothingStates) {
        EXPECT_TRUE(st.position.reset);
        EXPECT_TRUE(st.vertical.reset);
        EXPECT_TRUE(st.rotation.reset);
    }
    // After the calibration the filters start from the current joints, without a jump.
    s.h.est->calibrating = false;
    // A filter that was reset returns its first input as it is, so smoothing resumes at the
    // current place instead of easing over from the one before the calibration.
    const JointSet again = s.h.est->smoothOutputJoints(1.0f);
    EXPECT_EQ(again[JointHips].position.x, s.h.est->published[JointHips].position.x);
}

TEST(OutputSmoothing, RightFootVelocityBlendsAtDevFloatOne) {
    for (const float rate : {0.0f, 5.0f}) {
        SCOPED_TRACE(rate);
        Smoothing s(5.0f);
        // Set directly on the live value, after the constructor has called easeLiveSettings, which
        // does not run again in this test.
        s.h.est->devFloats[0] = rate;
        SmoothingState reference;
        for (int frame = 0; frame < 4; ++frame) {
            s.moveAll(Vec3{0, 0, 1.0f});
            const JointSet out = s.h.est->smoothOutputJoints(0.0f);
            DeviceRecord foot = s.h.est->published[JointFootR];
            // The foot has no vertical filter, and 2.75 is the cutoff for the setting of 5. This
            // reference is the velocity before any blending.
            smoothRecord(foot, reference, kDt, OneEuroParams{2.75f, 0.02f, 1.0f}, false, OneEuroParams{});
            if (rate == 0.0f) {
                EXPECT_EQ(out[JointFootR].velocity, foot.velocity);
            } else if (frame > 1) {
                EXPECT_NE(out[JointFootR].velocity, foot.velocity);
            }
            // The state keeps the filter's own velocity at both rates, not the blended one that
            // went out.
            EXPECT_EQ(s.h.state.lastRightFootVelocity, foot.velocity);
        }
    }
}

TEST(OutputSmoothing, DisabledVelocityMathKeepsTheSolversVelocity) {
    Smoothing s(5.0f);
    s.h.setBool("Disable Velocity Math", true);
    s.h.est->smoothOutputJoints(0.0f);
    s.moveAll(Vec3{3, 0, 0});
    const JointSet out = s.h.est->smoothOutputJoints(0.0f);
    // The joint moved and its filter ran, yet the velocity is still the one the fixture published.
    EXPECT_EQ(out[JointHips].velocity, (Vec3{1, 2, 3}));
}

TEST(OutputSmoothing, ResetKeepsTheActivityFlagButGivesFreshFilters) {
    Smoothing s(5.0f);
    s.h.est->smoothOutputJoints(0.0f);
    s.h.est->smoothOutputJoints(0.0f);
    const Vec3 footVelocity = s.h.state.lastRightFootVelocity;
    // The reset replaces the estimator but keeps the persistent state. The activity flag and the
    // last foot velocity live in that state and survive, while the filters belong to the estimator
    // and start anew.
    s.h.reset();
    EXPECT_TRUE(s.h.state.smoothingWasActive);
    EXPECT_EQ(s.h.state.lastRightFootVelocity, footVelocity);
    EXPECT_TRUE(s.h.est->smoothingStates[0].position.reset);
    // The new estimator has no settings yet: smoothing stops, and the flag falls once.
    s.h.est->smoothOutputJoints(0.0f);
    EXPECT_FALSE(s.h.state.smoothingWasActive);
}

}  // namespace
}  // namespace quorvelin
