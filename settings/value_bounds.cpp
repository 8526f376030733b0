/*
 * Picks a setting's range and corrects numbers in place against a range, where a returned text
 * means the value was changed and an empty one that it was kept.
 */
#include "settings/value_bounds.h"

#include <cmath>
#include <cstdio>
#include <string_view>

namespace quorvelin {

ValueRange settingBounds(const Setting& registered) {
    // A range of 0 to 0 counts as none, while 0 to 1 is used as it stands.
    if (registered.min != 0.0f || registered.max != 0.0f) return ValueRange{registered.min, registered.max};
    const std::string_view name = registered.name;
    if (name == "Calibration Activation Time" || name == "Auto Calibration Wait Delay") {
        return value_bounds::kCalibrationSeconds;
    }
    return value_bounds::kAnySettingNumber;
}

std::string numberText(double value) {
    char text[32];
    // Six significant digits, so a float just above 60 also prints as "60".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

std::string boundNumber(float& value, ValueRange range, float fallback) {
    const float given = value;
    // Tested first because NaN fails both comparisons below and would end up as range.max.
    if (!std::isfinite(given)) {
        value = fallback;
        return numberText(static_cast<double>(given)) + " is not a finite number: using " +
               numberText(static_cast<double>(fallback));
    }
    if (given >= range.min && given <= range.max) return {};
    value = given < range.min ? range.min : range.max;
    return numberText(static_cast<double>(given)) + " is outside " + numberText(static_cast<double>(range.min)) +
           " to " + numberText(static_cast<double>(range.max)) + ": using " + numberText(static_cast<double>(value));
}

std::string boundChoice(int32_t& value, IntRange range, int32_t fallback) {
    const int32_t given = value;
    if (given >= range.min && given <= range.max) return {};
    // Not clamped, since a neighbouring number is a different choice: 16 in 0 to 15 gives the
    // fallback, not 15.
    value = fallback;
    return std::to_string(given) + " is not one of " + std::to_string(range.min) + " to " + std::to_string(range.max) +
           ": using " + std::to_string(fallback);
}

}  // namespace quorvelin
