/*
 * Splits a foot's sampled path into stands by comparing its horizontal speed between neighbouring
 * samples with a threshold, then derives steps, drift and standing share from those stands. The
 * main loop finds runs of slow intervals and closeRun turns a finished run into figures. Runs must
 * be closed in time order, since a step is measured against the stand before it. The lowest height
 * is taken separately, from the finite samples.
 */
#include "tools/hostsim/report/foot_steps.h"

#include <algorithm>
#include <cmath>

namespace quorvelin::hostsim {

namespace {

double horizontalDistance(const Vec3& a, const Vec3& b) {
    return std::hypot(static_cast<double>(a.x - b.x), static_cast<double>(a.y - b.y));
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

FootStepSummary summarizeFootSteps(const std::vector<double>& timesS, const std::vector<Vec3>& positionsCm) {
    FootStepSummary summary;
    const size_t n = std::min(timesS.size(), positionsCm.size());
    if (n < 2) return summary;

    summary.lowestCm = INFINITY;
    for (size_t i = 0; i < n; ++i) {
        if (finite(positionsCm[i]))
            summary.lowestCm = std::min(summary.lowestCm, static_cast<double>(positionsCm[i].z));
    }
    if (!std::isfinite(summary.lowestCm)) summary.lowestCm = 0.0;

    // Each interval between two samples is standing or moving; a stand is a run of standing intervals.
    double standingS = 0.0;
    bool haveLastStand = false;
    Vec3 lastStand;
    size_t runStart = 0;
    bool inRun = false;
    const auto closeRun = [&](size_t end) {  // the run covers samples runStart..end
        inRun = false;
        const double lengthS = timesS[end] - timesS[runStart];
        // A run too short to count leaves lastStand alone, so the next stand is compared with the
        // last one that was long enough.
        if (lengthS < kMinStandS) return;
        standingS += lengthS;
        Vec3 sum;
        for (size_t k = runStart; k <= end; ++k) {
            sum += positionsCm[k];
            summary.slideCm = std::max(summary.slideCm, horizontalDistance(positionsCm[k], positionsCm[runStart]));
        }
        const Vec3 place = sum / static_cast<float>(end - runStart + 1);
        // Mean places 10 cm apart count as a step, 5 cm apart do not; the first stand has nothing
        // to compare with.
        if (haveLastStand && horizontalDistance(place, lastStand) > kStepCm) ++summary.steps;
        lastStand = place;
        haveLastStand = true;
    };
    for (size_t i = 1; i < n; ++i) {
        const double dt = timesS[i] - timesS[i - 1];
        // Requiring a positive dt keeps the division below defined and makes a repeated time end
        // the run.
        const bool valid = dt > 0.0 && finite(positionsCm[i]) && finite(positionsCm[i - 1]);
        const bool still = valid && horizontalDistance(positionsCm[i], positionsCm[i - 1]) / dt < kStandSpeedCmPerS;
        if (still && !inRun) {
            runStart = i - 1;
            inRun = true;
        } else if (!still && inRun) {
            closeRun(i - 1);
        }
    }
    if (inRun) closeRun(n - 1);
    const double spanS = timesS[n - 1] - timesS[0];
    summary.standingShare = spanS > 0.0 ? standingS / spanS : 0.0;
    return summary;
}

}  // namespace quorvelin::hostsim
