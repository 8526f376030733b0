// hostsim's command line: the options, their help text, and the errors of a command line, each naming
// only what is wrong. Portable, so that its tests run in every preset.
#pragma once

#include <string>
#include <vector>

#include "tools/simulation/motions/motion.h"

namespace quorvelin::hostsim {

// What the run writes into the saves folder before Init, beyond what an earlier run left there.
enum class SavesSetup {
    AsFound,       // nothing
    BindTrackers,  // "User Height", and the set's trackers bound as the motion's saved binds say
    FreeTrackers,  // "User Height", and no tracker bound
};

struct Options {
    const motions::MotionInfo* motion = nullptr;  // never null after a parse without errors
    const motions::DeviceSetInfo* devices = nullptr;
    float floorCm = 0.0f;
    double seconds = 0.0;  // 0: until the motion has ended
    std::string dllPath = "dist\\quorvelin\\bin\\win64\\driver_quorvelin.dll";
    SavesSetup saves = SavesSetup::AsFound;
    bool freshSaves = false;
    bool companion = false;
    std::string picture;
    double printEveryS = 1.0;
    bool list = false;
    bool help = false;
};

struct ParsedOptions {
    Options options;
    std::vector<std::string> errors;  // one line each, without the program's name
};

// The arguments after the program's name. The caller honours --help and --list before any error.
ParsedOptions parseOptions(const std::vector<std::string>& args);

// The usage line and every option with one line each.
std::string helpText();
// The motions and the device sets, one line each.
std::string listText();

}  // namespace quorvelin::hostsim
