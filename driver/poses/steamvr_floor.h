// The height of SteamVR's standing floor, from SteamVR's own room setup file "chaperone_info.vrchap".
// The file is searched as text, not parsed: the last "standing" section's first "translation" is the
// standing origin in metres, y up, and the floor lies at minus its y.
#pragma once

#include <string>

namespace quorvelin {

enum class ChaperoneFloor {
    Found,
    NoStanding,     // no "\"standing\" : {"
    NoTranslation,  // no "\"translation\" : [" after the last one
    BadNumbers,     // fewer than three numbers, one that does not convert or is not finite, or a height
                    // that is not finite in cm
};

// The floor height in cm from the chaperone file's text; heightCm is 0 unless the result is Found.
ChaperoneFloor floorHeightFromChaperone(const std::string& text, float& heightCm);

// Reads the chaperone file (getChaperoneReadPath) and returns the floor height in cm, 0 when the file is
// missing, empty, not a regular disk file (the registry's path may name a pipe or a device) or holds no
// usable standing translation; a floor beyond value_bounds::kFloorOffsetCm is clamped. Each step writes
// its driver log line.
float readSteamVrFloorHeight();

}  // namespace quorvelin
