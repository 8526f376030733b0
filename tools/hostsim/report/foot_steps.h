// How a foot moved over a run, as a user would describe it: how often it stepped, how much of the time it
// stood, whether it slid while it stood and how close it came to the floor. Read from positions sampled
// over time (the host's proxy poses or the simulated user's true feet), in the body model's frame.
#pragma once

#include <vector>

#include "estimation/math/vec3.h"

namespace quorvelin::hostsim {

struct FootStepSummary {
    int steps = 0;             // moves of more than kStepCm from one stand to the next
    double standingShare = 0;  // of the sampled time, 0 to 1
    double slideCm = 0;        // the largest horizontal drift within one stand
    double lowestCm = 0;       // the lowest height reached
};

// A foot stands while it moves slower than this horizontally, for at least kMinStandS.
inline constexpr double kStandSpeedCmPerS = 12.0;
inline constexpr double kMinStandS = 0.15;
inline constexpr double kStepCm = 8.0;

// timesS ascending, one position per time; fewer than two samples give an empty summary (no steps, no
// standing). Samples whose position is not finite end the stand they fall in.
FootStepSummary summarizeFootSteps(const std::vector<double>& timesS, const std::vector<Vec3>& positionsCm);

}  // namespace quorvelin::hostsim
