// Recorded human motion through the estimator: every clip of tests/data/mocap in every device set, run
// as the driver's main loop runs it (BodyEstimator::update and smoothOutputJoints at 120 Hz, the
// settings table's defaults, "User Height" stated for the clips' figure), judged from the first frame.
//
// The true joints of a recording do not follow the estimator's body model (its bones, its neck, its
// feet under the ankles), so the distance to them, the bones' lengths and the planted feet are not
// judged here; what a user sees as wrong whatever the body is:
// - nothing NaN or infinite in what the estimator publishes or smooths;
// - no pop: no joint moves more than 5 cm in a frame while its true joint moves less than 2 cm (the
//   limit of the scripted motions' tests; the recordings' own fastest joints move faster than that,
//   so a step of the estimate is judged against the true joint's);
// - knees at most 1 cm behind the line from the hip point to the ankle point (as for the scripted
//   motions), on the frames where the true knee is too: the check's front is the way the top of the foot
//   faces, and where a real foot lies on its top (the rear foot of the low lunge, rolled 144 degrees) the
//   true knee is "behind" by up to 23 cm, so those frames say nothing of the estimate;
// - feet at most 0.5 cm below the floor (the figure's feet dip up to 6 cm under the clip's floor; the
//   estimator stands a tracked foot on the floor);
// - the same body turned about the vertical and moved across the room (turned_test.cpp).
// Where the estimator as it is fails one of these, a named exception below gives the exact limit
// measured there and its reason, which starts "not yet mended:" and names the fault.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/body/recorded/recorded_exceptions.h"
#include "tests/support/body_checks.h"
#include "tests/support/recorded_run.h"

namespace quorvelin::test {
namespace {

constexpr float kFloorToleranceCm = 0.5f;

class SoundRecordedBody : public ::testing::TestWithParam<RecordedCase> {};

TEST_P(SoundRecordedBody, FromTheFirstFrame) {
    const RecordedCase& c = GetParam();
    const MotionRun r = runRecorded(c);
    ASSERT_FALSE(r.smoothed.frames.empty());

    EXPECT_TRUE(bodyIsSound(checkFinite(r.published)));
    EXPECT_TRUE(bodyIsSound(checkFinite(r.smoothed)));

    const auto judged = [&](RecordedCheck check, float limit) {
        switch (check) {
            case RecordedCheck::Pop:
                return checkPops(r.smoothed, r.truth, limit, kTrueStillCm);
            case RecordedCheck::KneeBackward:
                return whereTheTruthPasses(checkKneesForward(r.smoothed, r.proportions, limit),
                                           checkKneesForward(r.truth, r.proportions, kKneeToleranceCm));
            case RecordedCheck::UnderTheFloor:
                return checkFeetAboveFloor(r.smoothed, 0.0f, limit);
        }
        return BodyFaults{};
    };
    const struct {
        RecordedCheck check;
        float limit;
    } kChecks[] = {
        {RecordedCheck::Pop, kPopCm},
        {RecordedCheck::KneeBackward, kKneeToleranceCm},
        {RecordedCheck::UnderTheFloor, kFloorToleranceCm},
    };
    for (const auto& [check, limit] : kChecks) {
        const std::vector<const RecordedException*> exceptions = recordedExceptions(c, check);
        EXPECT_TRUE(bodyIsSound(withoutExcused(judged(check, limit), exceptions)));
        for (const RecordedException* e : exceptions) {
            SCOPED_TRACE(std::string("named exception: ") + e->why);
            EXPECT_TRUE(bodyIsSound(onlyExcused(judged(check, e->limit), *e)));
            // Once the fault is mended, its exception goes.
            EXPECT_FALSE(onlyExcused(judged(check, limit), *e).empty())
                << "the named exception of " << e->joint << " at " << e->window.fromS << " s excuses nothing";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryClipAndDeviceSet, SoundRecordedBody, ::testing::ValuesIn(everyClipAndDeviceSet()),
                         recordedCaseName);

}  // namespace
}  // namespace quorvelin::test
