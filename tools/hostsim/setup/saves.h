// The saves folder a hostsim run hands the driver: what --fresh-saves removes first, what
// --bind-trackers and --free-trackers write, and a description of what the driver then finds at Init,
// each file marked as written by this run or left by an earlier one. Portable, so that its tests run in
// every preset.
#pragma once

#include <string>
#include <unordered_map>

#include "estimation/body/device_record.h"
#include "tools/hostsim/setup/options.h"

namespace quorvelin::hostsim {

struct SavesPlan {
    bool fresh = false;
    SavesSetup setup = SavesSetup::AsFound;
    float userHeightCm = 0.0f;
    std::unordered_map<std::string, SavedBind> binds;  // the trackers bound by BindTrackers
};

struct SavesOutcome {
    // Empty when the folder holds everything the plan claims; else one line naming what failed.
    std::string failure;
    // What the driver finds at Init, file by file; each line ends with a line feed.
    std::string description;
    // What an earlier run saved is among what the driver finds: a save file this run did not write, or
    // settings beside the height that are not at their defaults.
    bool earlierSaves = false;
};

// Carries the plan out on the folder (created when missing) and describes the result.
SavesOutcome prepareSaves(const std::string& folder, const SavesPlan& plan);

// "bind_offsets.json" at path, one indented line per entry, sorted by key.
std::string describeBindOffsets(const std::string& path);

}  // namespace quorvelin::hostsim
