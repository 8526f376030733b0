// Checks of a whole run that need what the estimator kept beside the body: where its leg posture stands
// each foot, when a foot steps, and when a calibration or a seated or floor pose takes the feet over.
// They judge the feet that the estimator invents for a user without foot trackers.
#pragma once

#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"

namespace quorvelin::test {

// A calibration stands the foot in its own pose, or the foot's solver slot glides from one
// configuration to another (back from the calibration's pose after it ends, for about a second).
bool footTakenOver(const MotionRun& run, size_t frame, int side);

// While the leg posture keeps a foot planted (from the frame after it lands to the frame its next step
// begins; not while a seated or floor pose is blended in, nor while the foot is taken over, nor inside
// the windows not judged), the smoothed foot moves at most maxSlideCm horizontally from where it
// stood settleS after it landed.
BodyFaults checkEstimatedFeetStand(const MotionRun& run, float maxSlideCm, double settleS,
                                   const std::vector<TimeWindow>& notJudged = {}, double fromS = 0.0);

// While the leg posture keeps a foot planted, from settleS after it lands, the smoothed foot stands at
// most maxAboveCm above the floor.
BodyFaults checkEstimatedFeetOnFloor(const MotionRun& run, float maxAboveCm, double settleS, double fromS = 0.0);

// A foot that has just landed does not step again within minStandS by more than maxStepCm: it would
// slide or jump on from where it landed.
BodyFaults checkEstimatedLandings(const MotionRun& run, double minStandS, float maxStepCm, double fromS = 0.0);

}  // namespace quorvelin::test
