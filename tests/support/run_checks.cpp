/*
 * Judges a recorded run frame by frame and returns the faults found, leaving the run unchanged.
 * The slide and floor checks measure the smoothed body, but only on frames where one shared test
 * says the foot is standing. The landing check instead reads the step events and the planted
 * poses, and does not ask whether a foot is taken over. Sides are 0 for left and 1 for right
 * throughout.
 */
#include "tests/support/run_checks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "estimation/math/body_math.h"

namespace quorvelin::test {

namespace {

std::string num(double value, int decimals = 2) {
    char text[48];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

int footJoint(int side) { return side == 0 ? JointFootL : JointFootR; }

// The leg posture keeps the foot where it stands on this frame.
bool standing(const MotionRun& run, size_t frame, int side) {
    // Both fields name one side per frame, so a step of the other foot leaves this one standing.
    // Nothing here checks the frame's range; callers must bound it first.
    return run.footStepped[frame] != side && run.steppingFoot[frame] != side && !run.legPoseBlended[frame] &&
           !footTakenOver(run, frame, side);
}

bool inside(const std::vector<TimeWindow>& windows, double timeS) {
    // Both ends of a window count as inside, and an empty list excludes nothing.
    return std::any_of(windows.begin(), windows.end(),
                       [&](const TimeWindow& w) { return timeS >= w.fromS && timeS <= w.toS; });
}

}  // namespace

bool footTakenOver(const MotionRun& run, size_t frame, int side) {
    // Calibration takes both feet at once, while a slot switch concerns only its own foot.
    return run.calibrating[frame] || run.slotSwitching[frame][static_cast<size_t>(side == 0 ? SlotFootL : SlotFootR)];
}

BodyFaults checkEstimatedFeetStand(const MotionRun& run, float maxSlideCm, double settleS,
                                   const std::vector<TimeWindow>& notJudged, double fromS) {
    const BodySequence& body = run.smoothed;
    return checkFeetStandStill(
        body, maxSlideCm, settleS,
        [&](size_t frame, int side) {
            // The size test must come first, as it stops standing() from indexing past the
            // recorded frames.
            return frame < run.footStepped.size() && standing(run, frame, side) &&
                   !inside(notJudged, body.timeOf(frame));
        },
        fromS);
}

BodyFaults checkEstimatedFeetOnFloor(const MotionRun& run, float maxAboveCm, double settleS, double fromS) {
    const BodySequence& body = run.smoothed;
    BodyFaults out{body.label, {}};
    const size_t settle = body.frameAt(settleS);
    const size_t n = std::min(body.frames.size(), run.footStepped.size());
    for (int side = 0; side < 2; ++side) {
        const int joint = footJoint(side);
        size_t stood = 0;  // frames the foot has stood so far
        for (size_t f = body.frameAt(fromS); f < n; ++f) {
            // Any frame not stood restarts the count, so the settling time is waited out again.
            // With settle at 3, the fourth standing frame in a row is the first judged.
            stood = standing(run, f, side) ? stood + 1 : 0;
            if (stood <= settle) continue;
            const float floor = f < body.floorZ.size() ? body.floorZ[f] : 0.0f;
            const float above = body.frames[f][static_cast<size_t>(joint)].position.z - floor;
            // Written as a negated comparison so that a NaN height is also reported.
            if (!(above <= maxAboveCm)) {
                out.add(body, "foot in the air", f, solvedJointName(joint),
                        num(static_cast<double>(above)) + " cm above the floor while planted (limit " +
                            num(static_cast<double>(maxAboveCm)) + ")");
            }
        }
    }
    return out;
}

BodyFaults checkEstimatedLandings(const MotionRun& run, double minStandS, float maxStepCm, double fromS) {
    const BodySequence& body = run.smoothed;
    BodyFaults out{body.label, {}};
    const size_t minStand = body.frameAt(minStandS);
    const size_t n = std::min(run.plantedFeet.size(), run.footStepped.size());
    // The value n means no landing yet: it is never below f, so a foot's first landing is recorded
    // but not judged.
    std::array<size_t, 2> landed{n, n};
    // Starts at frame 1 or later because the step is measured from the frame before.
    for (size_t f = std::max<size_t>(1, body.frameAt(fromS)); f < n; ++f) {
        const int side = run.footStepped[f];
        if (side < 0) continue;
        const size_t s = static_cast<size_t>(side);
        const float step = horizontalDistance(run.plantedFeet[f][s].position, run.plantedFeet[f - 1][s].position);
        if (landed[s] < f && f - landed[s] < minStand && !(step <= maxStepCm)) {
            out.add(body, "landing", f, solvedJointName(footJoint(side)),
                    "planted again " + num(static_cast<double>(step)) + " cm further " + std::to_string(f - landed[s]) +
                        " frames after it landed (limit " + num(static_cast<double>(maxStepCm)) + " cm within " +
                        num(minStandS, 3) + " s)");
        }
        // Updated after faults too, so each landing is timed from the one just before it. With
        // minStand 12 and a landing at 100, a step at 108 is judged and one at 112 is not.
        landed[s] = f;
    }
    return out;
}

}  // namespace quorvelin::test
