/*
 * Prepares the driver's saves folder for a run and describes in words what the driver will find
 * there. prepareSaves works in a fixed order: remove the old files if asked, note which files
 * exist, write the height and the binds if the plan says so, then describe each file as it now
 * stands. Noting existence between removing and writing is what lets the text tell "written now"
 * from "from an earlier run". The describing functions read the files back from disk, and their
 * findings decide the closing line about the binds and the floor offset.
 */
#include "tools/hostsim/setup/saves.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <system_error>
#include <variant>
#include <vector>

#include "settings/save_file.h"
#include "settings/settings_manager.h"
#include "tools/simulation/host/motion_on_host.h"

namespace quorvelin::hostsim {

namespace {

namespace fs = std::filesystem;

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kDevicesFile = "dm_devices.json";
constexpr const char* kOffsetsFile = "bind_offsets.json";
// What --fresh-saves removes: the files the driver reads at Init. Custom poses are read only with "Use
// Custom Poses" on, which a settings file written afresh leaves off.
constexpr const char* kFreshFiles[] = {kSettingsFile, kDevicesFile, kOffsetsFile};

// u8string gives a std::string in C++17 and a std::u8string in C++20; copying character by
// character compiles with both.
std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The folder is taken as UTF-8, so that a path with letters outside the system's code page still
// works on Windows.
std::string inFolder(const std::string& folder, const char* name) { return utf8(fs::u8path(folder) / name); }

// Writing wins over finding: a file that existed and was then written counts as "written now".
std::string originText(bool written, bool foundBefore) {
    return written ? "written now" : foundBefore ? "from an earlier run" : "none";
}

// The error_code overload does not throw; a path that cannot be examined counts as missing.
bool exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::u8path(path), error);
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// The value as shown in the list of changed settings: %g drops trailing zeros, so 0.50 shows as
// 0.5. The last branch takes whatever is not a float, an integer or a bool, and needs something
// that quoted accepts.
std::string valueText(const SettingValue& value) {
    return std::visit(
        [](const auto& held) -> std::string {
            using T = std::decay_t<decltype(held)>;
            char text[64];
            if constexpr (std::is_same_v<T, float>) {
                std::snprintf(text, sizeof text, "%g", static_cast<double>(held));
                return text;
            } else if constexpr (std::is_same_v<T, int32_t>) {
                std::snprintf(text, sizeof text, "%d", static_cast<int>(held));
                return text;
            } else if constexpr (std::is_same_v<T, bool>) {
                return held ? "true" : "false";
            } else {
                return quoted(held);
            }
        },
        value);
}

// The settings file as the driver's Init will read it. The registry's load may rewrite the file it reads
// (a file of another version, a corrupt one), so it reads a copy: describing changes nothing.
struct SettingsFound {
    // The two flags separate the failures: copied is false when no copy could be made, readable is
    // false when a copy was made but the registry's load refused it.
    bool copied = false;
    bool readable = false;
    SettingsManager settings{""};
};

SettingsFound readSettings(const std::string& path) {
    SettingsFound found;
    // The random salt keeps processes running at the same time apart, the counter keeps calls
    // within one process apart, so no two of them share a copy's name.
    static std::atomic<unsigned> counter{0};
    static const unsigned salt = std::random_device{}();
    std::error_code error;
    const fs::path copy = fs::temp_directory_path(error) /
                          ("hostsim-settings-" + std::to_string(salt) + "-" + std::to_string(counter++) + ".json");
    // A failed temp folder lookup ends here before the copy is tried, because the name built from
    // it would not be usable.
    if (error || !fs::copy_file(fs::u8path(path), copy, fs::copy_options::overwrite_existing, error)) return found;
    found.copied = true;
    // load reads the file that path names, so path must point at the copy before the call. After
    // the return it names a deleted file; only the loaded values are of use.
    found.settings.path = utf8(copy);
    found.readable = found.settings.load();
    fs::remove(copy, error);
    // Also removes a backup that loading may have left beside the copy. concat appends to the
    // whole name, giving "….json.bak", where replace_extension would drop the ".json". A missing
    // file is no error here.
    fs::remove(fs::path(copy).concat(".bak"), error);
    return found;
}

// Gives NAN when the setting is missing or neither a float nor an integer. A whole number such as
// 175 is accepted as 175.0.
float userHeightOf(const SettingsManager& settings) {
    const auto found = settings.current.find("User Height");
    if (found == settings.current.end()) return NAN;
    if (const float* f = std::get_if<float>(&found->second.value)) return *f;
    if (const int32_t* i = std::get_if<int32_t>(&found->second.value)) return static_cast<float>(*i);
    return NAN;
}

// The settings other than "User Height" whose values differ from their defaults, one indented line each.
std::vector<std::string> changedSettings(const SettingsManager& settings) {
    std::vector<std::string> lines;
    for (const auto& [name, setting] : settings.current) {
        if (name == "User Height") continue;
        const auto fallback = settings.defaults.find(name);
        // A setting without a default counts as changed. Variants of different types are unequal,
        // so an integer 1 against a default of 1.0 is listed as well.
        if (fallback != settings.defaults.end() && fallback->second.value == setting.value) continue;
        lines.push_back("      " + quoted(name) + " " + valueText(setting.value) + "\n");
    }
    // Sorted so that the output does not depend on the container's order.
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string heightText(float heightCm) {
    char text[64];
    // NAN fails this comparison too, so a missing height reads the same as a stated 0.
    if (heightCm > 0.0f) {
        std::snprintf(text, sizeof text, "\"User Height\" %.0f cm", static_cast<double>(heightCm));
    } else {
        std::snprintf(text, sizeof text, "\"User Height\" 0 (not stated: the driver estimates it from the headset)");
    }
    return text;
}

struct SettingsDescription {
    std::string text;
    bool restoreBinds = true;   // what the driver's Init does with the two save files
    bool keepsEarlier = false;  // settings of an earlier run other than the height are in force
};

// "settings.json": its origin, the height it states and the other settings that are not at their
// defaults.
SettingsDescription describeSettings(const std::string& path, bool written, bool foundBefore) {
    // The early returns below keep restoreBinds at true, so prepareSaves then does not announce
    // that the binds are emptied.
    SettingsDescription d;
    std::string& text = d.text;
    if (!written && !foundBefore) {
        text =
            "  settings.json      none: the driver writes it at Init with every setting at its default "
            "(\"User Height\" 0: estimated from the headset)\n";
        return d;
    }
    const SettingsFound found = readSettings(path);
    if (!found.copied) {
        text = "  settings.json      " + originText(written, foundBefore) + " (hostsim could not read a copy of it)\n";
        // The content is unknown here, so an earlier file is assumed to hold settings that matter.
        d.keepsEarlier = foundBefore;
        return d;
    }
    if (!found.readable) {
        // keepsEarlier stays false, since with every setting reset nothing of the earlier run is
        // in force.
        text =
            "  settings.json      from an earlier run, unreadable as settings: the driver resets every "
            "setting to its default at Init\n";
        return d;
    }
    // The driver reads it with the typed getter, which gives false for a value of another type.
    const auto restore = found.settings.current.find("Restore Binds on Start");
    const bool* on = restore == found.settings.current.end() ? nullptr : std::get_if<bool>(&restore->second.value);
    // A missing setting counts as off as well, and so does an integer 1 in place of true.
    d.restoreBinds = on != nullptr && *on;
    text = std::string("  settings.json      ") + (written ? "written now: " : "from an earlier run: ") +
           heightText(userHeightOf(found.settings));
    const std::vector<std::string> changed = changedSettings(found.settings);
    // Needed only when the file was written over an earlier one; otherwise the line already begins
    // with "from an earlier run".
    const char* origin = written ? (foundBefore ? ", kept from an earlier run" : "") : "";
    if (changed.empty()) {
        text += std::string("; every other setting at its default\n");
    } else {
        char count[160];
        // The words follow the count: 1 gives "; 1 other setting not at its default:", 3 gives ";
        // 3 other settings not at their defaults:".
        std::snprintf(count, sizeof count, "; %zu other setting%s not at %s default%s%s:\n", changed.size(),
                      changed.size() == 1 ? "" : "s", changed.size() == 1 ? "its" : "their",
                      changed.size() == 1 ? "" : "s", origin);
        text += count;
        for (const std::string& line : changed) text += line;
    }
    // Both parts are needed: values that differ in a file first written by this run are not an
    // earlier run's.
    d.keepsEarlier = foundBefore && !changed.empty();
    return d;
}

std::string describeDevices(const std::string& path, bool written, bool foundBefore) {
    std::string text = "  dm_devices.json    " + originText(written, foundBefore);
    if (!written && !foundBefore) return text + ": no device settings\n";
    SaveFile file(path);
    // A file that exists but does not load is reported, not treated as a failure; the run goes on.
    if (!file.load()) return text + ", unreadable: the driver takes no device settings from it\n";
    std::vector<std::string> serials;
    for (const auto& entry : file.entries) serials.push_back(entry.first);
    std::sort(serials.begin(), serials.end());
    if (serials.empty()) return text + ": no device\n";
    char line[256];
    std::snprintf(line, sizeof line, ": %zu device%s\n", serials.size(), serials.size() == 1 ? "" : "s");
    text += line;
    for (const std::string& serial : serials) {
        // An entry without a role shows as role 0, one without lockRole as not locked.
        std::snprintf(line, sizeof line, "    %-26s role %s%s\n", serial.c_str(),
                      bodyRoleName(file.getNestedInt(serial, "role", 0)).c_str(),
                      file.getNestedBool(serial, "lockRole", false) ? ", locked" : "");
        text += line;
    }
    return text;
}

// Describes the file and also hands back its "Floor Offset" in floorOffsetCm, which is 0 on every
// path where no finite offset was read.
std::string describeOffsets(const std::string& path, bool written, bool foundBefore, float& floorOffsetCm) {
    floorOffsetCm = 0.0f;
    std::string text = "  bind_offsets.json  " + originText(written, foundBefore);
    if (!written && !foundBefore) return text + ": no tracker bound, no \"Floor Offset\"\n";
    SaveFile file(path);
    if (!file.load()) return text + ", unreadable: the driver takes no bind offsets from it\n";
    if (file.entries.empty()) return text + ": no tracker bound, no \"Floor Offset\"\n";
    const float offset = file.getFloat("Floor Offset", 0.0f);
    // NAN compares unequal to 0, so letting it through would make prepareSaves announce a floor
    // offset of nan.
    if (std::isfinite(offset)) floorOffsetCm = offset;
    return text + ":\n" + describeBindOffsets(path);
}

}  // namespace

std::string describeBindOffsets(const std::string& path) {
    // Loads the file itself, so it can be called with nothing but a path.
    SaveFile file(path);
    if (!file.load()) return "    (not readable)\n";
    std::vector<std::string> serials;
    for (const auto& entry : file.entries) serials.push_back(entry.first);
    std::sort(serials.begin(), serials.end());
    std::ostringstream out;
    char line[256];
    for (const std::string& serial : serials) {
        // "Floor Offset" sits among the tracker serials but holds a plain number instead of a
        // nested entry, so it needs its own getter and line.
        if (serial == "Floor Offset") {
            std::snprintf(line, sizeof line, "    %-26s %.2f cm (the floor capture)\n", "Floor Offset",
                          static_cast<double>(file.getFloat(serial, NAN)));
        } else {
            // The NAN fallback makes a missing component print as nan, where a 0 would look like a
            // saved value.
            const auto f = [&](const char* key) { return static_cast<double>(file.getNestedFloat(serial, key, NAN)); };
            const int role = file.getNestedInt(serial, "role", 0);
            std::snprintf(line, sizeof line,
                          "    %-26s role %2d %-12s offset (%6.1f, %6.1f, %6.1f) cm  (%6.1f, %6.1f, %6.1f) deg\n",
                          serial.c_str(), role, bodyRoleName(role).c_str(), f("posX"), f("posY"), f("posZ"), f("rotX"),
                          f("rotY"), f("rotZ"));
        }
        out << line;
    }
    if (serials.empty()) out << "    (no entries)\n";
    return out.str();
}

// Stops at the first failure and returns with failure set. Steps already done are not undone, and
// the description then holds at most the line about removed files.
SavesOutcome prepareSaves(const std::string& folder, const SavesPlan& plan) {
    SavesOutcome outcome;
    std::string& text = outcome.description;
    if (plan.fresh) {
        std::string removed;
        for (const char* name : kFreshFiles) {
            const std::string path = inFolder(folder, name);
            // A missing file is skipped, so --fresh-saves on an empty folder succeeds and reports
            // that there were no saves.
            if (!exists(path)) continue;
            std::error_code error;
            if (!fs::remove(fs::u8path(path), error) || error) {
                outcome.failure = "could not remove " + path + " (--fresh-saves): " + error.message();
                return outcome;
            }
            removed += (removed.empty() ? "" : ", ") + std::string(name);
        }
        text += "  --fresh-saves removed " + (removed.empty() ? std::string("nothing: there were no saves") : removed) +
                "\n";
    }
    const std::string settingsPath = inFolder(folder, kSettingsFile);
    const std::string devicesPath = inFolder(folder, kDevicesFile);
    const std::string offsetsPath = inFolder(folder, kOffsetsFile);
    // Must come after the removal and before the writes: earlier, removed files would count as
    // found; later, this run's own files would.
    const bool settingsBefore = exists(settingsPath);
    const bool devicesBefore = exists(devicesPath);
    const bool offsetsBefore = exists(offsetsPath);

    const bool writes = plan.setup != SavesSetup::AsFound;
    if (writes) {
        // The height goes first, so a failure here leaves the binds as they were. If the binds
        // fail instead, the new height is already in the settings file.
        if (!testing::writeUserHeight(folder, plan.userHeightCm)) {
            outcome.failure = "could not write \"User Height\" to " + settingsPath;
            return outcome;
        }
        const bool bound = plan.setup == SavesSetup::BindTrackers ? testing::writeTrackerBinds(folder, plan.binds)
                                                                  : testing::clearTrackerBinds(folder);
        if (!bound) {
            outcome.failure = std::string("could not ") + (plan.setup == SavesSetup::BindTrackers ? "write" : "empty") +
                              " " + devicesPath + " and " + offsetsPath;
            return outcome;
        }
    }

    // One writes flag serves the three descriptions, because binding and freeing both go through
    // the height step and the binds step.
    const SettingsDescription settings = describeSettings(settingsPath, writes, settingsBefore);
    text += settings.text;
    float floorOffsetCm = 0.0f;
    text += describeDevices(devicesPath, writes, devicesBefore);
    text += describeOffsets(offsetsPath, writes, offsetsBefore, floorOffsetCm);
    // Comes before the floor offset: once the driver empties the files, the saved offset is gone
    // too, so announcing it would be wrong. With neither file found or written there is nothing to
    // empty and no line.
    if (!settings.restoreBinds && (devicesBefore || offsetsBefore || writes)) {
        text += "  the driver empties both at Init: \"Restore Binds on Start\" is off\n";
    } else if (floorOffsetCm != 0.0f) {
        char line[200];
        std::snprintf(line, sizeof line, "  the driver raises every proxy by the saved \"Floor Offset\" of %.2f cm\n",
                      static_cast<double>(floorOffsetCm));
        text += line;
    }
    // Binding or freeing replaces both save files; of the settings file only what the height leaves.
    outcome.earlierSaves = writes ? settings.keepsEarlier : settingsBefore || devicesBefore || offsetsBefore;
    return outcome;
}

}  // namespace quorvelin::hostsim
