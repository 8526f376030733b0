// Custom pose files: user-made leg postures, one JSON file per pose in the saves folder's "Custom Poses"
// folder, named after the pose. Pose files are shared between users, so a pose name is outside input: a
// name that could reach a file outside that folder is refused rather than read.
#pragma once

#include <string>

#include "estimation/body/device_record.h"

namespace quorvelin {

// The pose file's path: the saves folder, then "/Custom Poses/", the name and ".json".
std::string customPosePath(const std::string& name);

// True when the name can only name a file directly inside "Custom Poses": no "\" or "/", no ":" (drive
// letters, alternate streams), no control character, and no Windows device name such as "CON" (opening
// one would read from the device, and may block).
bool isSafePoseName(const std::string& name);

// The pose in the file named after `name`, under `name`. A "None" record with zero poses for an empty or
// refused name and for a file that cannot be read or parsed (the last two with a log line). Only a
// regular file that the folder lists under that name is read, so a name never reaches a device or a pipe
// and the read never blocks. Missing values read as 0; a value that is not a finite float reads as 0 and
// one beyond a body's lengths or a turn is clamped (value_bounds.h), each with a log line.
CustomPose loadCustomPose(const std::string& name);

}  // namespace quorvelin
