// How a foot stood and stepped, read from sampled positions: steps between stands, the share of the time
// standing, a slide while standing, the lowest point, and samples that are missing.
#include "tools/hostsim/report/foot_steps.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using quorvelin::Vec3;
using quorvelin::hostsim::summarizeFootSteps;

struct Track {
    std::vector<double> times;
    std::vector<Vec3> positions;

    // Stands still at p for seconds, sampled at 30 Hz.
    void stand(const Vec3& p, double seconds) { moveTo(p, seconds); }
    // Moves in a straight line from the last position to p over seconds, lifting by liftCm halfway.
    void moveTo(const Vec3& p, double seconds, float liftCm = 0.0f) {
        const Vec3 from = positions.empty() ? p : positions.back();
        const double t0 = times.empty() ? 0.0 : times.back();
        const int n = static_cast<int>(std::lround(seconds * 30.0));
        for (int i = times.empty() ? 0 : 1; i <= n; ++i) {
            const float u = n == 0 ? 1.0f : static_cast<float>(i) / static_cast<float>(n);
            Vec3 at = from + (p - from) * u;
            at.z += liftCm * std::sin(3.14159265f * u);
            times.push_back(t0 + static_cast<double>(i) / 30.0);
            positions.push_back(at);
        }
    }
};

TEST(FootSteps, ThreeStepsWithStandsBetween) {
    Track foot;
    foot.stand({0, 10, 0}, 0.5);
    for (int step = 1; step <= 3; ++step) {
        foot.moveTo({40.0f * static_cast<float>(step), 10, 0}, 0.4, 8.0f);
        foot.stand({40.0f * static_cast<float>(step), 10, 0}, 0.5);
    }
    const auto s = summarizeFootSteps(foot.times, foot.positions);
    EXPECT_EQ(s.steps, 3);
    // 2 s standing of 3.2 s, give or take the edges of each stand.
    EXPECT_NEAR(s.standingShare, 2.0 / 3.2, 0.05);
    EXPECT_LT(s.slideCm, 0.01);
    EXPECT_NEAR(s.lowestCm, 0.0, 1e-6);
}

TEST(FootSteps, ASlowSlideCountsAsStandingAndIsReported) {
    Track foot;
    foot.stand({0, 0, 2}, 0.3);
    foot.moveTo({6, 0, 2}, 1.0);  // 6 cm/s: below the standing speed
    foot.stand({6, 0, 2}, 0.3);
    const auto s = summarizeFootSteps(foot.times, foot.positions);
    EXPECT_EQ(s.steps, 0) << "no move from one stand to another";
    EXPECT_NEAR(s.standingShare, 1.0, 1e-9);
    EXPECT_NEAR(s.slideCm, 6.0, 0.01);
    EXPECT_NEAR(s.lowestCm, 2.0, 1e-6);
}

TEST(FootSteps, AShuffleBelowTheStepLengthIsNoStepAndGapsEndAStand) {
    Track foot;
    foot.stand({0, 0, 0}, 0.5);
    foot.moveTo({5, 0, -1}, 0.1);  // 50 cm/s, but only 5 cm
    foot.stand({5, 0, -1}, 0.5);
    auto s = summarizeFootSteps(foot.times, foot.positions);
    EXPECT_EQ(s.steps, 0);
    EXPECT_NEAR(s.lowestCm, -1.0, 1e-6);

    // A stretch without data splits a stand; it counts neither as standing nor as a step.
    Track gap;
    gap.stand({0, 0, 0}, 1.0);
    for (size_t i = 10; i < 20; ++i) gap.positions[i] = Vec3{NAN, NAN, NAN};
    s = summarizeFootSteps(gap.times, gap.positions);
    EXPECT_EQ(s.steps, 0);
    EXPECT_NEAR(s.standingShare, (9.0 + 10.0) / 30.0, 0.04);
}

TEST(FootSteps, TooFewSamplesGiveAnEmptySummary) {
    const auto s = summarizeFootSteps({0.0}, {Vec3{1, 2, 3}});
    EXPECT_EQ(s.steps, 0);
    EXPECT_EQ(s.standingShare, 0.0);
    EXPECT_EQ(s.lowestCm, 0.0);
}

}  // namespace
