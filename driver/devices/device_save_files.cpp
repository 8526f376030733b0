#include "driver/devices/device_save_files.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "settings/driver_log.h"
#include "settings/file_locations.h"
#include "settings/utf8_text.h"
#include "settings/value_bounds.h"

namespace quorvelin {
namespace {

const char* const kFloorOffsetKey = "Floor Offset";
const char* const kEyeLevelKey = "EyeLevel";
const char* const kOffsetKeys[6] = {"posX", "posY", "posZ", "rotX", "rotY", "rotZ"};

// A value of a device's entry that was not taken as the file held it, as one log line to write once the
// locks are released: the file, the serial, the key, then what was done.
void noteCorrection(std::vector<std::string>& lines, const char* file, const std::string& serial, const char* key,
                    const std::string& done) {
    if (done.empty()) return;
    lines.push_back(std::string(file) + ": \"" + key + "\" of \"" + serial + "\" " + done);
}

// Compares exactly, with no tolerance, so even a tiny shift of one component counts as a change.
bool sameBind(const SavedBind& a, const SavedBind& b) {
    return a.role == b.role && a.offset.position.x == b.offset.position.x &&
           a.offset.position.y == b.offset.position.y && a.offset.position.z == b.offset.position.z &&
           a.offset.rotation.x == b.offset.rotation.x && a.offset.rotation.y == b.offset.rotation.y &&
           a.offset.rotation.z == b.offset.rotation.z;
}

// Equal sizes plus a match for each current serial prove the maps equal, so no second pass over
// the snapshot is needed. With A and B in the snapshot and A and C now, the sizes agree but C is
// not found, which gives true.
bool bindsDiffer(const std::unordered_map<std::string, SavedBind>& snapshot,
                 const std::unordered_map<std::string, SavedBind>& current) {
    if (snapshot.size() != current.size()) return true;
    for (const auto& [serial, bind] : current) {
        const auto found = snapshot.find(serial);
        if (found == snapshot.end() || !sameBind(found->second, bind)) return true;
    }
    return false;
}

// Serials come from other drivers through the host and may be any bytes, but the JSON writer takes only
// UTF-8: such a serial is saved with its bad bytes replaced (so one device cannot stop the save of all
// the others), and said once per serial for the life of the process, not at every save.
void reportRepairedSerialOnce(const std::string& serial, const std::string& repaired) {
    static std::mutex mutex;
    static std::set<std::string> reported;
    {
        // Guards the set alone and is released before the log call.
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.insert(serial).second) return;
    }
    DriverLogger::log("A device serial is not valid UTF-8; its bind offset is saved as \"", repaired,
                      "\", with U+FFFD for each bad byte");
}

}  // namespace

// The key names must stay the same as those loadBindOffsets reads, or a saved bind would come back
// with fallback values.
SaveValue bindOffsetValue(const SavedBind& bind) {
    SaveMap value;
    value["role"] = SaveValue{bind.role};
    value["posX"] = SaveValue{bind.offset.position.x};
    value["posY"] = SaveValue{bind.offset.position.y};
    value["posZ"] = SaveValue{bind.offset.position.z};
    value["rotX"] = SaveValue{bind.offset.rotation.x};
    value["rotY"] = SaveValue{bind.offset.rotation.y};
    value["rotZ"] = SaveValue{bind.offset.rotation.z};
    return SaveValue{value};
}

DeviceSaveFiles::DeviceSaveFiles(FrameState& frame)
    : deviceSettingsFile(getSavesPath("dm_devices.json")),
      bindOffsetsFile(getSavesPath("bind_offsets.json")),
      frame_(frame) {}

void DeviceSaveFiles::loadDeviceSettings() {
    std::unordered_map<std::string, DeviceSettings> loaded;
    std::vector<std::string> corrections;
    {
        std::lock_guard<std::mutex> lock(saveFilesMutex);
        deviceSettingsFile.load();
        const SaveFile& file = deviceSettingsFile;
        for (const auto& entry : file.entries) {
            const std::string& serial = entry.first;
            DeviceSettings s;
            s.lockRole = file.getNestedBool(serial, "lockRole", false);
            s.role = file.getNestedInt(serial, "role", RoleUnbound);
            s.trackingType = file.getNestedInt(serial, "trackingType", 0);
            s.hidden = file.getNestedBool(serial, "hidden", false);
            s.priority = file.getNestedInt(serial, "priority", 0);
            s.influenceWeight = file.getNestedFloat(serial, "influenceWeight", 1.0f);
            noteCorrection(corrections, "dm_devices.json", serial, "role",
                           boundChoice(s.role, value_bounds::kBodyRole, RoleUnbound));
            noteCorrection(corrections, "dm_devices.json", serial, "influenceWeight",
                           boundNumber(s.influenceWeight, value_bounds::kInfluenceWeight, 1.0f));
            loaded[serial] = s;
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        frame_.estimator.deviceSettings = std::move(loaded);
        frame_.estimator.deviceSettingsReloaded = true;
    }
    for (const std::string& line : corrections) DriverLogger::log(line);
}

void DeviceSaveFiles::loadBindOffsets() {
    std::vector<std::pair<std::string, SavedBind>> loaded;
    std::vector<std::string> corrections;
    float floorOffset = std::numeric_limits<float>::quiet_NaN();  // NaN: no usable float under the key
    {
        std::lock_guard<std::mutex> lock(saveFilesMutex);
        bindOffsetsFile.load();
        const SaveFile& file = bindOffsetsFile;
        floorOffset = file.getFloat(kFloorOffsetKey, floorOffset);
        // A stored NaN cannot come from JSON, so NaN means that the key held no float; one that no float
        // holds (1e39 reads as infinity) keeps the current offset too.
        const std::string floorKey = std::string("bind_offsets.json: \"") + kFloorOffsetKey + "\" ";
        if (std::isinf(floorOffset)) {
            corrections.push_back(floorKey + numberText(static_cast<double>(floorOffset)) +
                                  " is not a finite number: keeping the current floor offset");
            floorOffset = std::numeric_limits<float>::quiet_NaN();
        } else if (!std::isnan(floorOffset)) {
            const std::string done = boundNumber(floorOffset, value_bounds::kFloorOffsetCm, 0.0f);
            if (!done.empty()) corrections.push_back(floorKey + done);
        }
        for (const auto& entry : file.entries) {
            const std::string& serial = entry.first;
            if (serial == kFloorOffsetKey || serial == kEyeLevelKey) continue;
            SavedBind bind;
            bind.role = file.getNestedInt(serial, "role", RoleUnbound);
            noteCorrection(corrections, "bind_offsets.json", serial, "role",
                           boundChoice(bind.role, value_bounds::kBodyRole, RoleUnbound));
            float* values[6] = {&bind.offset.position.x, &bind.offset.position.y, &bind.offset.position.z,
                                &bind.offset.rotation.x, &bind.offset.rotation.y, &bind.offset.rotation.z};
            for (size_t i = 0; i < 6; ++i) {
                *values[i] = file.getNestedFloat(serial, kOffsetKeys[i], 0.0f);
                const ValueRange range = i < 3 ? value_bounds::kBodyLengthCm : value_bounds::kTurnDeg;
                noteCorrection(corrections, "bind_offsets.json", serial, kOffsetKeys[i],
                               boundNumber(*values[i], range, 0.0f));
            }
            loaded.emplace_back(serial, bind);
        }
    }
    {
        std::lock_guard<std::recursive_mutex> lock(frame_.mutex);
        if (!std::isnan(floorOffset)) frame_.estimator.savedFloorOffset = floorOffset;
        for (auto& [serial, bind] : loaded) frame_.estimator.savedBinds[serial] = bind;
    }
    for (const std::string& line : corrections) DriverLogger::log(line);
}

// Reads the estimator without locking, so the caller must already hold the frame lock. Taking the
// files' lock inside it follows the lock order.
void DeviceSaveFiles::saveBindOffsetsIfChanged(float loopDtS) {
    const BodyEstimator& estimator = frame_.estimator;
    const float floorOffset = estimator.savedFloorOffset;
    // The floor snapshot starts at -100000, so an ordinary floor offset counts as changed until
    // the first successful write.
    const bool changed = bindsDiffer(bindsSnapshot, estimator.savedBinds) || !(floorOffset == floorSnapshot);
    // The timer is tested before this frame's time is added. With frames of 0.25 s the fifth call
    // sees exactly 1.0 and does not write; the sixth sees 1.25 and does.
    if (saveTimer > 1.0f && changed) {
        DriverLogger::log("SAVING SAVED_BINDS!!!!!!");
        bool saved = false;
        {
            std::lock_guard<std::mutex> lock(saveFilesMutex);
            // The file is rebuilt from the live binds, so a bind no longer in memory also leaves
            // the file, as does an "EyeLevel" entry read earlier.
            bindOffsetsFile.entries.clear();
            // The pointers refer to binds inside the estimator's map and stay valid because the
            // map is not modified before they are used.
            std::vector<std::pair<std::string, const SavedBind*>> repaired;
            for (const auto& [serial, bind] : estimator.savedBinds) {
                if (isValidUtf8(serial)) {
                    bindOffsetsFile.set(serial, bindOffsetValue(bind));
                } else {
                    repaired.emplace_back(replaceInvalidUtf8(serial), &bind);
                    reportRepairedSerialOnce(serial, repaired.back().first);
                }
            }
            // Set last: a repaired serial may meet the entry read back from an earlier save under the same
            // text, and the device that is here now wins.
            for (const auto& [serial, bind] : repaired) bindOffsetsFile.set(serial, bindOffsetValue(*bind));
            bindOffsetsFile.set(kFloorOffsetKey, SaveValue{floorOffset});
            saved = bindOffsetsFile.save();
        }
        // A failed write keeps the snapshots, so the same change is written again a second later.
        if (saved) {
            bindsSnapshot = estimator.savedBinds;
            floorSnapshot = floorOffset;
        }
        saveTimer = 0.0f;
    }
    // Also runs in the frame that has just written, so the new wait already includes that frame's
    // time.
    saveTimer += loopDtS;
}

// Only the files are emptied; the estimator's data and the snapshots stay as they are, so a later
// change check can still write the bind file again.
void DeviceSaveFiles::clearBoth() {
    std::lock_guard<std::mutex> lock(saveFilesMutex);
    deviceSettingsFile.entries.clear();
    deviceSettingsFile.save();
    bindOffsetsFile.entries.clear();
    bindOffsetsFile.save();
}

}  // namespace quorvelin
