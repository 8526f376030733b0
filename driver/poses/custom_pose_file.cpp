#include "driver/poses/custom_pose_file.h"

#include <cctype>
#include <cmath>
#include <string>

#include "settings/driver_log.h"
#include "settings/file_access.h"
#include "settings/file_locations.h"
#include "settings/save_file.h"
#include "settings/value_bounds.h"

namespace quorvelin {
namespace {

// Windows opens these as devices whatever the extension ("CON.json" is the console).
bool isDeviceName(const std::string& name) {
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (upper == device) return true;
    }
    return upper.size() == 4 && (upper.compare(0, 3, "COM") == 0 || upper.compare(0, 3, "LPT") == 0) &&
           upper[3] >= '0' && upper[3] <= '9';
}

// Each value is a length or an angle on the body: one beyond them is clamped, and one that is not a finite
// float (beyond float's range in the file) reads as 0, each with a line.
Pose6 readPose(const SaveFile& file, const std::string& name, const char* section) {
    const auto value = [&](const char* member, ValueRange range) {
        float v = file.getNestedFloat(section, member, 0.0f);
        const std::string done = boundNumber(v, range, 0.0f);
        if (!done.empty()) {
            DriverLogger::log("Custom pose \"", name, "\": \"", member, "\" of \"", section, "\" ", done);
        }
        return v;
    };
    const ValueRange length = value_bounds::kBodyLengthCm;
    const ValueRange angle = value_bounds::kTurnDeg;
    Pose6 pose;
    pose.position = Vec3{value("X", length), value("Y", length), value("Z", length)};
    pose.rotation = Vec3{value("Roll", angle), value("Pitch", angle), value("Yaw", angle)};
    return pose;
}

}  // namespace

std::string customPosePath(const std::string& name) { return getSavesPath("/Custom Poses/" + name + ".json"); }

bool isSafePoseName(const std::string& name) {
    for (char c : name) {
        if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
    }
    return !isDeviceName(name);
}

CustomPose loadCustomPose(const std::string& name) {
    CustomPose pose;
    if (name.empty()) return pose;
    const std::string path = customPosePath(name);
    if (!isSafePoseName(name)) {
        DriverLogger::log("Failed to load pose file: ", path);
        DriverLogger::log("A pose name must name a file in the Custom Poses folder: \"", name, "\" is refused");
        return pose;
    }
    // Only a regular file that the folder lists is read, so that no name reaches a device (Windows opens
    // "COM1.txt.json" or "CON .json" as one, and a read from it never returns) and no pipe.
    std::string text;
    SaveFile file(path);
    if (!file_access::readListedRegularFile(file_access::parentFolder(path), name + ".json", text) ||
        !file.loadText(text)) {
        DriverLogger::log("Failed to load pose file: ", path);
        return pose;
    }
    pose.hips = readPose(file, name, "Hips");
    pose.left = readPose(file, name, "Left");
    pose.right = readPose(file, name, "Right");
    pose.name = name;
    return pose;
}

}  // namespace quorvelin
