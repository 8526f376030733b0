#include "settings/settings_manager.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <nlohmann/json.hpp>

#include "settings/file_access.h"
#include "settings/json_document.h"
#include "settings/program_version.h"
#include "settings/value_bounds.h"
#include "settings/version_text.h"

namespace quorvelin {

using json = nlohmann::json;

namespace {
std::string inQuotes(const std::string& text) { return "\"" + text + "\""; }

// The file as the platform's text mode writes it: CR LF line ends on Windows.
std::string toTextMode(std::string text) {
#if defined(_WIN32)
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        // The dump escapes line feeds inside strings, so each raw one met here is a layout line
        // end and can take a CR.
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
#else
    return text;
#endif
}

// The file as the platform's text mode reads it (CR LF becomes LF), so that error positions count as
// the library counts them.
std::string fromTextMode(const std::string& bytes) {
#if defined(_WIN32)
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays, so CR CR LF becomes CR LF.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
        out += bytes[i];
    }
    return out;
#else
    return bytes;
#endif
}

// The atomic write, with the in-place write as the fallback where the old code's road still works: the
// rename is refused (the UI program holds the file open) or no temporary file can be made beside it. A
// failed write of the temporary file (a full disk) does not fall back: the old file is kept.
bool writeReplacing(const std::string& path, const std::string& bytes) {
    switch (file_access::writeFileAtomically(path, bytes)) {
        case file_access::WriteOutcome::Written:
            return true;
        case file_access::WriteOutcome::TempWriteFailed:
            return false;
        case file_access::WriteOutcome::TempOpenFailed:
        case file_access::WriteOutcome::RenameFailed:
            break;
    }
    return file_access::writeFileInPlace(path, bytes);
}

// A number outside the setting's bounds is stored as the nearer end, in the type the setting was
// registered with when that is a number (so that an integer in the file cannot hold a float setting
// outside its range), else in the member's own kind.
void storeClamped(Setting& setting, const Setting& registered, double clamped, bool memberIsFloat) {
    if (std::holds_alternative<float>(registered.value)) {
        setting.value = static_cast<float>(clamped);
    } else if (std::holds_alternative<int32_t>(registered.value)) {
        setting.value = static_cast<int32_t>(clamped);
    } else if (memberIsFloat) {
        setting.value = static_cast<float>(clamped);
    } else {
        setting.value = static_cast<int32_t>(clamped);
    }
}

// Takes a number within the setting's bounds as the member's kind, and clamps one outside them. Returns
// the warning's text after the name, or empty when the number was taken as it is.
std::string applyNumber(Setting& setting, const Setting& registered, double given, const SettingValue& asGiven,
                        bool memberIsFloat) {
    const ValueRange bounds = settingBounds(registered);
    const auto low = static_cast<double>(bounds.min);
    const auto high = static_cast<double>(bounds.max);
    if (given >= low && given <= high) {
        setting.value = asGiven;
        return {};
    }
    const double clamped = given < low ? low : high;
    storeClamped(setting, registered, clamped, memberIsFloat);
    return " value " + numberText(given) + " is outside " + numberText(low) + " to " + numberText(high) + ". Using " +
           numberText(clamped) + ".\n";
}

std::string applyMember(Setting& setting, const Setting& registered, const json& member) {
    switch (member.type()) {
        case json::value_t::boolean:
            setting.value = member.get<bool>();
            return {};
        case json::value_t::number_float: {
            const double given = member.get<double>();
            const float narrowed = narrowToFloat(given);
            // No float holds it (1e39 reads as infinity): the last good value stays.
            if (!std::isfinite(narrowed)) {
                return " value " + numberText(given) + " is not a finite float. Keeping the last value.\n";
            }
            return applyNumber(setting, registered, static_cast<double>(narrowed), SettingValue{narrowed}, true);
        }
        case json::value_t::number_integer: {
            const auto low = static_cast<int32_t>(static_cast<uint32_t>(member.get<int64_t>()));
            return applyNumber(setting, registered, low, SettingValue{low}, false);
        }
        case json::value_t::number_unsigned: {
            const auto low = static_cast<int32_t>(static_cast<uint32_t>(member.get<uint64_t>()));
            return applyNumber(setting, registered, low, SettingValue{low}, false);
        }
        case json::value_t::string:
            setting.value = member.get<std::string>();
            return {};
        default:
            return {};  // null, object, array: unchanged
    }
}
}  // namespace

void writeSettingValue(json& object, const std::string& name, const SettingValue& value) {
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, float>) {
                // A double is dumped with a decimal point even when whole, so 1.0f is written as
                // 1.0 and loads back as a float, not as an int.
                object[name] = static_cast<double>(held);
            } else {
                object[name] = held;
            }
        },
        value);
}

SettingsManager::SettingsManager(const std::string& settingsPath) : version("0.0.0"), path(settingsPath) {
    registerDefaults();
    // Must follow registerDefaults: load resets by copying this map, and an empty one would wipe
    // every setting.
    defaults = current;
}

void SettingsManager::registerDefaults() {
    version = kProgramVersion;
    current.clear();
    for (const Setting& setting : settingsTable()) current[setting.name] = setting;
}

void SettingsManager::log(const std::string& text) const {
    // Calling an empty std::function throws, hence the test.
    if (logger) logger(text);
}

// The reference points into the entry in `current`, so it shows a later load's value without a new
// lookup. It stops being valid when the entry is removed or a load gives the setting another type.
// The fallback is static so that a reference to it outlives the call.
const bool& SettingsManager::getBoolRef(const std::string& name) const {
    static const bool fallback = false;
    const auto found = current.find(name);
    if (found != current.end()) {
        if (const bool* value = std::get_if<bool>(&found->second.value)) return *value;
    }
    log("WARNING: Bool Setting " + inQuotes(name) + " not found. Using fallback.\n");
    return fallback;
}

const int32_t& SettingsManager::getIntRef(const std::string& name) const {
    static const int32_t fallback = 0;
    const auto found = current.find(name);
    if (found != current.end()) {
        // get_if gives null when another type is held. With "Bed Height" as the int 55 this
        // returns 55; after a file supplied 55.0 it holds a float, and the caller gets the warning
        // and 0.
        if (const int32_t* value = std::get_if<int32_t>(&found->second.value)) return *value;
    }
    log("WARNING: Int Setting " + inQuotes(name) + " not found. Using fallback.\n");
    return fallback;
}

const std::string& SettingsManager::getStringRef(const std::string& name) const {
    static const std::string fallback = "MISSING";
    const auto found = current.find(name);
    if (found != current.end()) {
        if (const std::string* value = std::get_if<std::string>(&found->second.value)) return *value;
    }
    log("WARNING: String Setting " + inQuotes(name) + " not found. Using fallback.\n");
    return fallback;
}

bool SettingsManager::getBool(const std::string& name) const { return getBoolRef(name); }
int32_t SettingsManager::getInt(const std::string& name) const { return getIntRef(name); }
std::string SettingsManager::getString(const std::string& name) const { return getStringRef(name); }

bool SettingsManager::load() {
    log("Attempting Load from file...\n");
    std::string bytes;
    if (!file_access::readFile(path, bytes)) {
        log("WARNING: Failed to Load from " + inQuotes(path) + "\n");
        return false;
    }

    json document;
    std::string error;
    bool usable = false;
    try {
        parseJsonDocument(fromTextMode(bytes), document);
        if (!document.is_object()) (void)document.at("version");  // the library's type error
        std::string fileVersion = "0.0.0";
        if (document.contains("version")) {
            fileVersion = document.at("version").get<std::string>();  // throws unless a string
        }
        usable = checkFileVersion(fileVersion, document, error);
    } catch (const std::exception& e) {
        error = e.what();
    }

    if (!usable) {
        log("ERROR: JSON LOAD ERROR: " + error);
        log("WARNING: Corrupted settings file. Resetting all settings to default!");
        keepCorruptCopy(bytes);
        current = defaults;
        save();
        return false;
    }

    valueWarnings.clear();
    for (auto& [name, setting] : current) {
        const auto member = document.find(name);
        if (member == document.end()) continue;
        const auto registered = defaults.find(name);
        const std::string warning =
            applyMember(setting, registered != defaults.end() ? registered->second : setting, *member);
        if (warning.empty()) continue;
        valueWarnings.push_back("WARNING: Setting " + inQuotes(name) + warning);
        log(valueWarnings.back());
    }
    log("Successfully loaded from " + inQuotes(path) + "\n");
    return true;
}

bool SettingsManager::checkFileVersion(const std::string& fileVersion, json& document, std::string& error) {
    const std::optional<double> fileValue = parseVersion(fileVersion);
    const std::optional<double> currentValue = parseVersion(version);
    if (!fileValue || !currentValue) {
        // If the file's version parsed, the unusable one must be ours, so that one is named.
        error = "version " + inQuotes(fileValue ? version : fileVersion) + " ends in a number above 2147483647";
        return false;
    }

    log("Checking File Version...\n");
    char text[400];
    // The longest finite double printed with %f takes a sign, 309 digits, a point and six
    // decimals, which fits in 400 bytes.
    std::snprintf(text, sizeof text, "%f", *currentValue);
    log(std::string("Version Value: ") + text);
    // Values are compared, not texts: "3.0.03" also gives 30003 and causes no rewrite.
    if (*fileValue == *currentValue) {
        log("No change in file version\n");
        return true;
    }
    log(*fileValue < *currentValue ? "Upgrading from older version\n" : "Downgrading from newer version\n");

    // Rewrites the parsed document rather than `current`, so members that no registered setting
    // matches survive, which they don't in a save.
    document["version"] = version;
    // The success line only follows a rewrite that happened.
    if (writeDocument(document)) {
        log("Successfully updated file to " + inQuotes(version) + "\n");
    } else {
        log("WARNING: Failed to update file to " + inQuotes(version) + "\n");
    }
    // A failed rewrite still leaves a usable document in memory, so the load goes on.
    return true;
}

bool SettingsManager::writeDocument(const json& document) {
    try {
        // The dump is finished before the file is touched. In strict mode it throws on invalid
        // UTF-8, which the catch turns into false with the old file intact.
        return writeReplacing(path, toTextMode(document.dump(4, ' ', false, json::error_handler_t::strict)));
    } catch (const std::exception&) {
        return false;
    }
}

void SettingsManager::keepCorruptCopy(const std::string& bytes) {
    if (bytes.empty()) return;  // nothing to keep, and an older copy stays
    const std::string backup = path + ".bak";
    // A failure is only logged and the reset goes ahead. There is one backup name, so a later
    // corrupt file replaces the earlier copy.
    if (!writeReplacing(backup, bytes)) {
        log("WARNING: Failed to keep the corrupted settings file as " + inQuotes(backup) + "\n");
    }
}

bool SettingsManager::save() {
    log("Attempting Save to file...\n");
    try {
        json document = json::object();
        document["version"] = version;
        // The map has no fixed order, but the library's default object type sorts its keys, so the
        // file lists settings by name whatever the iteration order.
        for (const auto& [name, setting] : current) writeSettingValue(document, name, setting.value);
        if (!writeDocument(document)) return false;
    } catch (const std::exception&) {
        return false;
    }
    log("Successfully saved to " + inQuotes(path) + "\n");
    return true;
}

}  // namespace quorvelin
