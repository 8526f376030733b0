#include "driver/poses/steamvr_floor.h"

#include <cmath>

#include "driver/pipes/pipe_text.h"
#include "settings/driver_log.h"
#include "settings/file_access.h"
#include "settings/file_locations.h"
#include "settings/value_bounds.h"

namespace quorvelin {
namespace {

// Both markers are matched character for character, so the spaces around the colon count: the same
// JSON with other spacing is not found.
constexpr const char* kStanding = "\"standing\" : {";
constexpr const char* kTranslation = "\"translation\" : [";

}  // namespace

ChaperoneFloor floorHeightFromChaperone(const std::string& text, float& heightCm) {
    heightCm = 0.0f;
    const size_t standing = text.rfind(kStanding);
    if (standing == std::string::npos) return ChaperoneFloor::NoStanding;
    const size_t translation = text.find(kTranslation, standing);
    if (translation == std::string::npos) return ChaperoneFloor::NoTranslation;
    const size_t first = translation + std::char_traits<char>::length(kTranslation);
    const size_t close = text.find(']', first);
    // Without a closing bracket the rest of the text is taken; the third number still reads, as
    // the parser ignores what follows it.
    const std::string numbers = text.substr(first, close == std::string::npos ? std::string::npos : close - first);

    float values[3] = {0.0f, 0.0f, 0.0f};
    size_t start = 0;
    for (float& value : values) {
        // Past the end, substr would throw. For "1, 2" the second round finds no comma and sets
        // start to 5, beyond the size of 4, so the third round stops here.
        if (start > numbers.size()) return ChaperoneFloor::BadNumbers;
        const size_t comma = numbers.find(',', start);
        const std::string piece = numbers.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!readFiniteFloat(piece, value)) return ChaperoneFloor::BadNumbers;
        start = comma == std::string::npos ? numbers.size() + 1 : comma + 1;
    }
    // A y of -1.25 m gives a height of 125 cm.
    const float height = 0.0f - values[1] * 100.0f;  // a level floor reads 0, not -0
    // A float near its limit in metres overflows in cm: no floor can lie there.
    if (!std::isfinite(height)) return ChaperoneFloor::BadNumbers;
    // Written only on success, so each earlier return leaves the 0 set at the top.
    heightCm = height;
    return ChaperoneFloor::Found;
}

float readSteamVrFloorHeight() {
    DriverLogger::log("Looking for Base Floor height...");
    // Empty when Steam's install path is unknown: there is then no file to read.
    const std::string path = getChaperoneReadPath();
    DriverLogger::log("Chaperone path: ", path);
    // The path comes from the registry: only a regular disk file is read, never a device or a pipe that it
    // may name, which would hold the main loop before its first frame.
    const std::string folder = file_access::parentFolder(path);
    std::string text;
    if (path.empty() || !file_access::readListedRegularFile(folder, path.substr(folder.size() + 1), text) ||
        text.empty()) {
        DriverLogger::log("Failed to read chaperone file or file is empty");
        return 0.0f;
    }
    float height = 0.0f;
    switch (floorHeightFromChaperone(text, height)) {
        case ChaperoneFloor::NoStanding:
            DriverLogger::log("Failed to find standing in chaperone file");
            return 0.0f;
        case ChaperoneFloor::NoTranslation:
            DriverLogger::log("Failed to find translation in chaperone file");
            return 0.0f;
        case ChaperoneFloor::BadNumbers:
            DriverLogger::log("Failed to read the standing translation in chaperone file");
            return 0.0f;
        case ChaperoneFloor::Found:
            break;
    }
    // SteamVR's own file, but any program may write it: a floor beyond a room's reach is clamped.
    const std::string done = boundNumber(height, value_bounds::kFloorOffsetCm, 0.0f);
    if (!done.empty()) DriverLogger::log("The chaperone file's standing floor (cm) ", done);
    DriverLogger::log("SteamVR Floor Offset = ", height);
    return height;
}

}  // namespace quorvelin
