#include "driver/poses/custom_pose_file.h"

#include <cctype>
#include <cmath>
#include <string>

#include "settings/driver_log.h"
#include "settings/file_access.h"
#include "settings/file_locations.h"
#include "settings/save_file.h"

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

Pose6 readPose(const SaveFile& file, const char* section) {
    const auto value = [&](const char* member) {
        const float v = file.getNestedFloat(section, member, 0.0f);
        return std::isfinite(v) ? v : 0.0f;  // beyond float's range in the file
    };
    Pose6 pose;
    pose.position = Vec3{value("X"), value("Y"), value("Z")};
    pose.rotation = Vec3{value("Roll"), value("Pitch"), value("Yaw")};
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
    // "COM1.txt.json" or "CON .json" as one, and a read from it never returns) and no pipe; the name is
    // compared as the file system compares names.
    const std::string folder = file_access::parentFolder(path);
    const std::string fileName = name + ".json";
    std::string listed;
    for (const std::string& entry : file_access::listRegularFiles(folder)) {
        if (file_access::sameFileName(entry, fileName)) {
            listed = entry;
            break;
        }
    }
    std::string text;
    SaveFile file(path);
    if (listed.empty() || !file_access::readRegularFile(folder, listed, text) || !file.loadText(text)) {
        DriverLogger::log("Failed to load pose file: ", path);
        return pose;
    }
    pose.hips = readPose(file, "Hips");
    pose.left = readPose(file, "Left");
    pose.right = readPose(file, "Right");
    pose.name = name;
    return pose;
}

}  // namespace quorvelin
