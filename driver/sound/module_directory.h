// The folder of the loaded "driver_quorvelin.dll", which the sound cues are found from. Windows only.
#pragma once

#include <string>

namespace quorvelin {

// The module's full name cut before the last "\" or "/" (the whole name when it has neither), UTF-8;
// empty when the module is not loaded or its name is unreadable.
std::string getModuleDirectory();

}  // namespace quorvelin
