// Body proportions for a given eye height, the eye-height guess, and the floor offset following a change
// of the stated "User Height".
#include "estimation/body/body_proportions.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/body/eye_height_estimator.h"
#include "estimation/estimator/body_estimator.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"
#include "tools/simulation/estimator/settings_default_body.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::settingsDefaultProportions;

TEST(BodyProportions, WorkedExampleForAUserHeightOf180) {
    // Eye height 180 x 0.935 = 168.3; body height 168.3 / 0.93 = 180.968; k = (168.3 / 180 + 1) / 2 =
    // 0.9675; trunk = 168.3 - 7.74 - 16.287 = 144.273; thigh = (legs - ankle) / 2.
    BodyProportions p = settingsDefaultProportions();
    p.update(168.3f);
    const struct {
        const char* name;
        float value;
        float expected;
    } rows[] = {
        {"eyeLevel", p.eyeLevel, 168.3f},
        {"neckLength", p.neckLength, 16.287f},
        {"hipWidth", p.hipWidth, 21.716f},
        {"shoulderWidth", p.shoulderWidth, 32.574f},
        {"armLength", p.armLength, 54.290f},
        {"upperArmLength", p.upperArmLength, 27.145f},
        {"forearmLength", p.forearmLength, 27.145f},
        {"headOffsetX", p.headOffsetX, -9.675f},
        {"headOffsetZ", p.headOffsetZ, -7.74f},
        {"torsoLength", p.torsoLength, 53.381f},
        {"legLength", p.legLength, 90.892f},
        {"ankleHeight", p.ankleHeight, 8.8825f},
        {"thighLength", p.thighLength, 41.005f},
        {"shinLength", p.shinLength, 41.005f},
        {"footLength", p.footLength, 27.145f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectNear(row.value, row.expected, 0.005f);
    }
}

TEST(BodyProportions, ClampsTheEyeLevelAndTheRatios) {
    BodyProportions p = settingsDefaultProportions();
    p.update(40.0f);
    EXPECT_EQ(p.eyeLevel, 60.0f);
    p.update(400.0f);
    EXPECT_EQ(p.eyeLevel, 350.0f);

    p = settingsDefaultProportions();
    p.shoulderWidthRatio = 0.05f;
    p.armRatio = 0.9f;
    p.update(93.0f);  // body height 100
    expectNear(p.shoulderWidth, 10.0f, 1e-4f);
    expectNear(p.armLength, 60.0f, 1e-4f);
    EXPECT_EQ(p.shoulderWidthRatio, 0.05f);  // the ratios themselves stay

    p = settingsDefaultProportions();
    p.legRatio = -0.5f;
    p.torsoRatio = 1.5f;
    p.update(150.0f);
    EXPECT_EQ(p.legRatio, 0.0f);
    EXPECT_EQ(p.legLength, 0.0f);
}

TEST(BodyProportions, FrameReadsTheRatiosFromTheLiveSettings) {
    test::EstimatorHarness h;
    h.defaults();
    h.setFloat("Leg Length", 0.7f);
    h.setFloat("User Height", 180.0f);
    h.frames(1);
    expectNear(h.est->proportions.torsoRatio, 0.3f, 1e-6f);
    const float trunk = h.est->proportions.eyeLevel + h.est->proportions.headOffsetZ - h.est->proportions.neckLength;
    expectNear(h.est->proportions.legLength, 0.7f * trunk, 1e-3f);
    EXPECT_EQ(h.est->eyeHeight, 180.0f * 0.935f);
}

// --- Eye-height guess ----------------------------------------------------------------------------------

TEST(EyeHeightEstimator, FirstSampleIsTakenAtOnceThenApproachedAtRateTwo) {
    EyeHeightEstimator e;
    EXPECT_EQ(e.update(150.0f, 0.01f), 150.0f);
    // The mean of 150 and 170 is 160, approached at rate 2 from 150.
    const float second = e.update(170.0f, 0.01f);
    expectNear(second, 150.0f + 10.0f * (1.0f - std::exp(-0.02f)), 1e-3f);
    // Heights of 0 or less are ignored.
    const EyeHeightEstimator before = e;
    EXPECT_EQ(e.update(0.0f, 0.01f), second);
    EXPECT_EQ(e.update(-5.0f, 0.01f), second);
    EXPECT_EQ(e.samples, before.samples);
    EXPECT_EQ(e.lastZ, before.lastZ);
}

TEST(EyeHeightEstimator, TheHighestSteadyHeightWinsAfterHalfASecond) {
    const float dt = 1.0f / 120.0f;
    EyeHeightEstimator e;
    // The first sample moves 160 cm from lastZ 0: never steady.
    e.update(160.0f, dt);
    EXPECT_EQ(e.steadyFrames, 0);
    int frame = 1;
    while (e.runningMax == 0.0f && frame < 200) {
        e.update(160.0f + 0.1f * static_cast<float>(frame % 2), dt);  // 12 cm/s: steady
        ++frame;
    }
    // The 61st steady sample: 61 x dt > 0.5.
    EXPECT_EQ(e.steadyFrames, 61);
    EXPECT_GE(e.runningMax, 160.0f);
    EXPECT_EQ(e.rawEstimate, e.runningMax);
    // A fast move resets the steady count but not the maximum.
    const float max = e.runningMax;
    e.update(130.0f, dt);
    EXPECT_EQ(e.steadyFrames, 0);
    EXPECT_EQ(e.runningMax, max);
    // A dt of 0 is not a steady sample and does not break the estimate.
    e.update(130.0f, 0.0f);
    EXPECT_EQ(e.steadyFrames, 0);
    EXPECT_FALSE(std::isnan(e.estimate));
}

TEST(EyeHeightEstimator, FrameLearnsOnlyFromAHeadWithAPosition) {
    test::EstimatorHarness h;
    h.defaults();
    h.est->inputDevices = {test::headset(Vec3{0, 0, 150})};
    h.frames(2);
    const float headZ = h.est->fromDevices[RoleHead].position.z - h.est->headDeviceOffset.position.z;
    EXPECT_GT(h.est->guessedEyeHeight, 0.0f);
    EXPECT_NEAR(h.est->guessedEyeHeight, headZ, 5.0f);
    EXPECT_EQ(h.est->proportions.eyeLevel, std::max(60.0f, h.est->guessedEyeHeight));
    EXPECT_EQ(h.est->debugValues["calculated_eye_level"], h.est->eyeHeight);

    // A rotation-only head teaches nothing.
    test::EstimatorHarness r;
    r.defaults();
    DeviceSettings s;
    s.trackingType = 2;
    r.est->deviceSettings["HMD-1"] = s;
    r.est->inputDevices = {test::headset(Vec3{0, 0, 150})};
    r.frames(5);
    EXPECT_EQ(r.est->guessedEyeHeight, 0.0f);
    EXPECT_EQ(r.est->eyeHeightEstimator.samples, 0);
}

// --- User height and the floor offset -----------------------------------------------------------------

struct UserHeightRow {
    const char* what;
    float first;
    float second;
    float guess;  // guessedEyeHeight
    float expectedShift;
    float expectedEyeHeight;
};

TEST(UserHeight, TheFloorOffsetFollowsAChangeOfTheStatedHeight) {
    const UserHeightRow rows[] = {
        {"170 to 180", 170, 180, 0, -10, 168.3f},
        {"0 to 170 with a guess", 0, 170, 158.1f, -(170 - 158.1f / 0.935f), 158.95f},
        {"170 to 0 with a guess", 170, 0, 158.1f, -(158.1f / 0.935f - 170), 158.1f},
        {"170 to 0 without a guess", 170, 0, 0, 0, 0},
        {"0 to 170 without a guess", 0, 170, 0, 0, 158.95f},
        {"negative reads as 0", 170, -20, 158.1f, -(158.1f / 0.935f - 170), 158.1f},
        {"unchanged", 175, 175, 150, 0, 163.625f},
    };
    for (const UserHeightRow& row : rows) {
        SCOPED_TRACE(row.what);
        test::EstimatorHarness h;
        h.est->guessedEyeHeight = row.guess;
        h.est->savedFloorOffset = 7.0f;
        h.est->floatSettings["User Height"] = row.first;
        h.est->applyUserHeight();
        // The first run only notes the height.
        EXPECT_EQ(h.est->savedFloorOffset, 7.0f);
        EXPECT_EQ(h.state.lastUserHeight, row.first);
        h.est->floatSettings["User Height"] = row.second;
        h.est->applyUserHeight();
        expectNear(h.est->savedFloorOffset, 7.0f + row.expectedShift, 1e-3f);
        expectNear(h.est->eyeHeight, row.expectedEyeHeight, 1e-3f);
    }
}

// The driver writes only the targets and the live "User Height" glides there: the floor moves once, by
// the change of the stated height, whatever steps the glide takes.
TEST(UserHeight, TheFloorShiftFollowsTheStatedHeightNotItsGlide) {
    const UserHeightRow rows[] = {
        {"175 to 0 without a guess", 175, 0, 0, 0, 0},
        {"175 to 0 with a guess", 175, 0, 158.1f, -(158.1f / 0.935f - 175), 158.1f},
        {"0 to 175 without a guess", 0, 175, 0, 0, 163.625f},
        {"0 to 175 with a guess", 0, 175, 158.1f, -(175 - 158.1f / 0.935f), 163.625f},
        {"170 to 180", 170, 180, 0, -10, 168.3f},
    };
    for (const UserHeightRow& row : rows) {
        SCOPED_TRACE(row.what);
        test::EstimatorHarness h;
        h.defaults();
        h.setFloat("User Height", row.first);
        h.frames(1);
        // No head device: the guess stays what the row gives it.
        h.est->guessedEyeHeight = row.guess;
        h.est->savedFloorOffset = 7.0f;
        h.frames(120);
        ASSERT_EQ(h.est->savedFloorOffset, 7.0f);
        h.setFloat("User Height", row.second);
        for (int frame = 0; frame < 240; ++frame) {
            h.frames(1);
            // Never more than the whole shift on the way, in either direction.
            EXPECT_LE(std::fabs(h.est->savedFloorOffset - 7.0f), std::fabs(row.expectedShift) + 1e-3f);
        }
        ASSERT_EQ(h.est->floatSettings["User Height"], row.second);
        expectNear(h.est->savedFloorOffset, 7.0f + row.expectedShift, 1e-3f);
        expectNear(h.est->eyeHeight, row.expectedEyeHeight, 1e-3f);
    }
}

TEST(UserHeight, AGlidingChangeShiftsByTheWholeDifference) {
    test::EstimatorHarness h;
    h.defaults();
    h.setFloat("User Height", 170.0f);
    h.frames(1);
    ASSERT_EQ(h.est->savedFloorOffset, 0.0f);
    h.setFloat("User Height", 180.0f);
    h.frames(200);
    expectNear(h.est->savedFloorOffset, -10.0f, 1e-3f);
    // With "Calibration Mode" 0 the step does not run.
    h.setInt("Calibration Mode", 0);
    h.frames(5);
    h.setFloat("User Height", 150.0f);
    h.frames(200);
    expectNear(h.est->savedFloorOffset, -10.0f, 1e-3f);
}

}  // namespace
}  // namespace quorvelin
