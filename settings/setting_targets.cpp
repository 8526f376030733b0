/*
 * Spreads the registered settings into per-type maps keyed by setting name. A number goes to both
 * the float and the int map, a bool or a string only to its own. The maps are added to or
 * overwritten but never cleared, so a name no longer in the settings keeps its last value there.
 */
#include "settings/setting_targets.h"

#include <cmath>
#include <limits>

namespace quorvelin {

int32_t truncateToInt(float value) {
    // Tested first, because NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // 2^31 is exact in float; everything below it, truncated, fits.
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

void copySettingsToTargets(const SettingsManager& settings, std::unordered_map<std::string, float>& floatTargets,
                           std::unordered_map<std::string, int32_t>& intTargets,
                           std::unordered_map<std::string, bool>& boolSettings,
                           std::unordered_map<std::string, std::string>& stringSettings) {
    for (const auto& [name, setting] : settings.current) {
        if (const float* f = std::get_if<float>(&setting.value)) {
            floatTargets[name] = *f;
            // Truncation is toward zero: 2.9 is stored as 2 and -2.9 as -2.
            intTargets[name] = truncateToInt(*f);
        } else if (const int32_t* i = std::get_if<int32_t>(&setting.value)) {
            intTargets[name] = *i;
            // Beyond 2^24 the float may be rounded: 16777217 becomes 16777216.
            floatTargets[name] = static_cast<float>(*i);
        } else if (const bool* b = std::get_if<bool>(&setting.value)) {
            boolSettings[name] = *b;
        } else if (const std::string* s = std::get_if<std::string>(&setting.value)) {
            stringSettings[name] = *s;
        }
    }
}

void copySettingsToTargets(const SettingsManager& settings, SettingTargets& targets) {
    copySettingsToTargets(settings, targets.floatTargets, targets.intTargets, targets.boolSettings,
                          targets.stringSettings);
}

}  // namespace quorvelin
