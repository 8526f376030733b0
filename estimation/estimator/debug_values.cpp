// The frame's debug values: the map the main loop sends to the UI program, filled by the stages and,
// at the end of the frame, by the mode that "Send Debug Info" names. Cleared entries are kept aside and
// reused, so steady frames do not allocate.
#include "estimation/estimator/body_estimator.h"

namespace quorvelin {

namespace {
// As string_views the modes compare by length first, in line.
constexpr std::string_view kModeGeneral = "General";
constexpr std::string_view kModeStepLogic = "Step Logic";
constexpr std::string_view kModeSeatEstimation = "Seat Estimation";
}  // namespace

void BodyEstimator::clearDebugValues() {
    while (!debugValues.empty()) debugPool_.nodes.push_back(debugValues.extract(debugValues.begin()));
}

void BodyEstimator::setDebugValue(std::string_view name, float value) {
    settingKey_.assign(name.data(), name.size());
    auto it = debugValues.find(settingKey_);
    if (it != debugValues.end()) {
        it->second = value;
    } else if (!debugPool_.nodes.empty()) {
        DebugValuesMap::node_type node = std::move(debugPool_.nodes.back());
        debugPool_.nodes.pop_back();
        node.key().assign(name.data(), name.size());
        node.mapped() = value;
        debugValues.insert(std::move(node));
    } else {
        debugValues.emplace(settingKey_, value);
    }
}

void BodyEstimator::writeDebugValues() {
    const FrameSettings& settings = frameSettings();
    const std::string& mode = settings.sendDebugInfo.value();
    if (mode != persistent_->lastDebugMode) {
        clearDebugValues();
        persistent_->lastDebugMode = mode;
    }
    if (mode == kModeGeneral) {
        clearDebugValues();
        setDebugValue("calibrating", calibrating ? 1.0f : 0.0f);
        setDebugValue("calibrationMode", static_cast<float>(settings.calibrationMode.value()));
        setDebugValue("standUpPercent", seat.state.standUpPercent);
        setDebugValue("sitLayValue", legs.poses.state.sitLayValue);
        setDebugValue("layingBlend", hips.state.layingBlend);
        setDebugValue("layFlatValue", hips.state.layFlatValue);
    } else if (mode == kModeStepLogic) {
        clearDebugValues();
        setDebugValue("weightDistribution", weightDistribution);
    } else if (mode == kModeSeatEstimation) {
        clearDebugValues();
        setDebugValue("sitting", seat.state.sitting ? 1.0f : 0.0f);
        setDebugValue("sitHeight", seat.state.sitHeight);
        setDebugValue("sitBlend", seat.state.sitBlend);
        setDebugValue("sitTriggerCounter", seat.state.sitTriggerCounter);
    }
}

}  // namespace quorvelin
