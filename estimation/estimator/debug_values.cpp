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
    SettingHint* hint = settingHint(name, DebugMap);
    if (float* found = hintedEntry(debugValues, hint)) {
        *found = value;
        return;
    }
    settingKey_.assign(name.data(), name.size());
    auto it = debugValues.find(settingKey_);
    if (it != debugValues.end()) {
        it->second = value;
    } else if (!debugPool_.nodes.empty()) {
        DebugValuesMap::node_type node = std::move(debugPool_.nodes.back());
        debugPool_.nodes.pop_back();
        node.key().assign(name.data(), name.size());
        node.mapped() = value;
        it = debugValues.insert(std::move(node)).position;
    } else {
        it = debugValues.emplace(settingKey_, value).first;
    }
    remember(hint, debugValues, it->second);
}

void BodyEstimator::writeDebugValues() {
    const std::string& mode = stringSetting("Send Debug Info");
    if (mode != persistent_->lastDebugMode) {
        clearDebugValues();
        persistent_->lastDebugMode = mode;
    }
    if (mode == kModeGeneral) {
        clearDebugValues();
        setDebugValue("calibrating", calibrating ? 1.0f : 0.0f);
        setDebugValue("calibrationMode", static_cast<float>(intSetting("Calibration Mode")));
        setDebugValue("standUpPercent", seat.standUpPercent);
        setDebugValue("sitLayValue", legPoses.sitLayValue);
        setDebugValue("layingBlend", hips.layingBlend);
        setDebugValue("layFlatValue", hips.layFlatValue);
    } else if (mode == kModeStepLogic) {
        clearDebugValues();
        setDebugValue("weightDistribution", weightDistribution);
    } else if (mode == kModeSeatEstimation) {
        clearDebugValues();
        setDebugValue("sitting", seat.sitting ? 1.0f : 0.0f);
        setDebugValue("sitHeight", seat.sitHeight);
        setDebugValue("sitBlend", seat.sitBlend);
        setDebugValue("sitTriggerCounter", seat.sitTriggerCounter);
    }
}

}  // namespace quorvelin
