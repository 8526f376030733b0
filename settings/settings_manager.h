// The settings registry: every user setting by name, typed, with its default, loaded from and saved to
// "settings.json". It has no lock: its owner serialises a load against lookups, saves and copies.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <unordered_map>
#include <vector>

#include "settings/setting.h"

namespace quorvelin {

class SettingsManager {
public:
    using Logger = std::function<void(const std::string&)>;

    explicit SettingsManager(const std::string& settingsPath);

    void registerDefaults();

    // Copies of the stored value; a missing name or another type logs a warning (while a logger is
    // installed) and gives false, 0 or "MISSING".
    bool getBool(const std::string& name) const;
    int32_t getInt(const std::string& name) const;
    std::string getString(const std::string& name) const;
    const bool& getBoolRef(const std::string& name) const;
    const int32_t& getIntRef(const std::string& name) const;
    const std::string& getStringRef(const std::string& name) const;

    // True when the file was read and its values taken over; false when it cannot be opened (nothing
    // changes) or was corrupt (its bytes kept as "<file>.bak", every setting reset and saved). A number
    // outside the setting's bounds (settingBounds) is clamped into them and one that no float holds leaves
    // the setting as it was, each with a warning in valueWarnings and the log.
    bool load();
    // True when the file was written (atomically when the rename is allowed, else in place).
    bool save();
    // Compares the file's version with ours and rewrites the file with ours when they differ. False, with
    // `error` set, when the file's version text is not usable.
    bool checkFileVersion(const std::string& fileVersion, nlohmann::json& document, std::string& error);

    std::string version;
    std::unordered_map<std::string, Setting> current;
    std::unordered_map<std::string, Setting> defaults;
    Logger logger;  // empty: no log lines at all
    std::string path;
    // The warnings of the last load's numbers that were not taken as they stood, so that the start-up
    // load, which runs before a logger is installed, can still report them.
    std::vector<std::string> valueWarnings;

private:
    void log(const std::string& text) const;
    bool writeDocument(const nlohmann::json& document);
    void keepCorruptCopy(const std::string& bytes);
};

// Sets the object's member `name` to the value: a float as the double it widens to (0.63f is stored as
// 0.6299999952316284), an int as an integer, bools and strings as they are.
void writeSettingValue(nlohmann::json& object, const std::string& name, const SettingValue& value);

}  // namespace quorvelin
