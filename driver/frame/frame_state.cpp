#include "driver/frame/frame_state.h"

#include "settings/file_locations.h"
#include "settings/setting_targets.h"

namespace quorvelin {

FrameState::FrameState() : settings(getSettingsPath()) {}

void FrameState::applySettingsToEstimator() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    copySettingsToTargets(settings, estimator.floatTargets, estimator.intTargets, estimator.boolSettings,
                          estimator.stringSettings);
}

void FrameState::resetEstimator() {
    std::lock_guard<std::recursive_mutex> lock(mutex);
    BodyEstimator fresh(estimatorMemory);
    fresh.finishCalibrationAction = estimator.finishCalibrationAction;
    fresh.steamVrFloorHeight = estimator.steamVrFloorHeight;
    // Its body proportions are computed before its first frame, as the main loop does at start: a first
    // frame with none would put the head joint at the headset and the joints would jump on the next one.
    fresh.proportions.update(163.0f);
    copySettingsToTargets(settings, fresh.floatTargets, fresh.intTargets, fresh.boolSettings, fresh.stringSettings);
    estimator = std::move(fresh);
}

}  // namespace quorvelin
