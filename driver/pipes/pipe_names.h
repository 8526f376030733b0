// The full names of the driver's three pipes. The provider holds one set; tests give it names of their
// own so that test programs running side by side do not meet on the real pipes.
#pragma once

#include <string>

namespace quorvelin {

struct PipeNames {
    std::wstring inbound = L"\\\\.\\pipe\\DorezURU";        // requests from the companion programs
    std::wstring ui = L"\\\\.\\pipe\\ZarodOV";              // served by the UI program
    std::wstring bridge = L"\\\\.\\pipe\\VozuRidadOzazir";  // served by the calibration bridge
};

}  // namespace quorvelin
