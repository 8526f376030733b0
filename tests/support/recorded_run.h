// The recorded clips (tools/simulation/mocap) through the estimator as the main loop runs them, for the
// body tests: every clip with every device set, each clip read once per program, and the checks that
// judge a body against a recording, whose true joints do not follow the estimator's body model.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tools/simulation/mocap/recorded_motion.h"

namespace quorvelin::test {

struct RecordedCase {
    mocap::ClipInfo clip;
    motions::DeviceSet devices;
};
std::vector<RecordedCase> everyClipAndDeviceSet();
// "salsa_low_lunge_hips_feet".
std::string recordedCaseName(const ::testing::TestParamInfo<RecordedCase>& info);

// The clip read from tests/data/mocap once per program; a clip that cannot be read fails the test and
// gives nullptr.
std::shared_ptr<const mocap::RecordedClip> recordedClip(const mocap::ClipInfo& clip);
// The case's clip in its device set with the other options at their defaults, placed in the room.
MotionRun runRecorded(const RecordedCase& c, const motions::Placement& placement = motions::Placement{});

// A pop: a joint that moves more than popCm between two frames while its true joint moves less than
// trueStillCm.
BodyFaults checkPops(const BodySequence& body, const BodySequence& truth, float popCm, float trueStillCm,
                     double fromS = 0.0);

// The faults of the estimated body on the frames where the true body passes the same check (its faults
// given): a check whose premise a real pose breaks says nothing of the estimate there (the knees' front is
// the way the top of the foot faces, and the rear foot of a deep lunge lies on its top).
BodyFaults whereTheTruthPasses(const BodyFaults& estimated, const BodyFaults& truth);

}  // namespace quorvelin::test
