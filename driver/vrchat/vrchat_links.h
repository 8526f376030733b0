// Where the driver meets VRChat: its log folder, its OSC input port and its registry key. The provider
// holds one; tests point it at folders, ports and keys of their own before Init.
#pragma once

#include <cstdint>
#include <string>

#include "driver/vrchat/osc_sender.h"
#include "driver/vrchat/vrchat_registry.h"

namespace quorvelin {

struct VrchatLinks {
    std::wstring logDirectory = L"%UserProfile%\\AppData\\LocalLow\\VRChat\\VRChat";
    uint16_t oscPort = kVrchatOscPort;
    std::wstring registryKey = kVrchatRegistryKey;
};

}  // namespace quorvelin
