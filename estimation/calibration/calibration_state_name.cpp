// The calibration state name that the solvers' configuration choosers take: the running calibration's
// configuration for the chosen style, or "" when no calibration runs.
#include "estimation/calibration/calibration.h"
#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

std::string_view BodyEstimator::calibrationStateName() {
    if (!calibrating && !externalCalibration) return "";
    const std::string& style = stringSetting("Calibration Style");
    if (style == kStyleTPose) return kCalibratingTPose;
    if (style == kStyleForwardReach) return kCalibratingReach;
    return "";
}

}  // namespace quorvelin
