// The copy of the registry into the body estimator's own setting maps, keyed by setting name. The
// estimator eases its live numbers toward these targets; numbers go into both numeric maps so that a
// setting whose type a loaded file changed still reaches the estimator.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "settings/settings_manager.h"

namespace quorvelin {

struct SettingTargets {
    std::unordered_map<std::string, float> floatTargets;
    std::unordered_map<std::string, int32_t> intTargets;
    std::unordered_map<std::string, bool> boolSettings;
    std::unordered_map<std::string, std::string> stringSettings;
};

// Adds or overwrites one entry per setting (two for numbers): a float goes into floatTargets and,
// truncated toward zero, into intTargets; an int into intTargets and, converted, into floatTargets.
// Nothing is removed: the estimator passes its own maps, whose readers keep pointers to the entries
// and see removals only when made through the maps' own type.
void copySettingsToTargets(const SettingsManager& settings, std::unordered_map<std::string, float>& floatTargets,
                           std::unordered_map<std::string, int32_t>& intTargets,
                           std::unordered_map<std::string, bool>& boolSettings,
                           std::unordered_map<std::string, std::string>& stringSettings);
void copySettingsToTargets(const SettingsManager& settings, SettingTargets& targets);

// A float truncated toward zero, saturated at int32's ends (NaN gives 0), where a plain cast would be
// undefined.
int32_t truncateToInt(float value);

}  // namespace quorvelin
