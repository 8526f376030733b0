// FrameState and the proportions an estimator starts with (see frame_state.h).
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
    computeStartProportions(fresh);
    copySettingsToTargets(settings, fresh.floatTargets, fresh.intTargets, fresh.boolSettings, fresh.stringSettings);
    estimator = std::move(fresh);
}

void computeStartProportions(BodyEstimator& estimator) {
    estimator.proportions.update(estimator.eyeHeight > 0.0f ? estimator.eyeHeight : kStartEyeHeightCm);
}

}  // namespace quorvelin
