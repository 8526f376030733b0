// The calibration state name that the solvers' configuration choosers take.
#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

std::string_view BodyEstimator::calibrationStateName() {
    if (!calibrating && !externalCalibration) return {};
    const std::string& style = stringSetting("Calibration Style");
    if (style == "VRChat (T-Pose)") return "CALIBRATING_TPOSE";
    if (style == "Cluster (Forward Reach)") return "CALIBRATING_REACH";
    return {};
}

}  // namespace quorvelin
