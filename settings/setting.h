// One registered setting and its value: the records that the settings registry (settings_manager.h)
// holds, one per user-visible setting name.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace quorvelin {

// The alternative held is the setting's type; a loaded settings file may replace it with another.
using SettingValue = std::variant<float, int32_t, bool, std::string>;

struct Setting {
    std::string category;
    std::string name;
    std::string description;
    std::vector<std::string> options;  // choices offered for a string setting; not enforced
    SettingValue value;
    float min = 0.0f;  // range and step offered to the user; all three 0 when there is none
    float max = 0.0f;
    float step = 0.0f;
};

// The 104 settings at their defaults, in registration order.
const std::vector<Setting>& settingsTable();

}  // namespace quorvelin
