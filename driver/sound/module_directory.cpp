#include "driver/sound/module_directory.h"

#include "settings/file_locations.h"

namespace quorvelin {

std::string getModuleDirectory() {
    const std::string name = getDriverModuleFileName();
    const size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(0, cut);
}

}  // namespace quorvelin
