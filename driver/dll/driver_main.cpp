// The DLL's only export. The one provider is a static object, constructed at load, before the host
// asks for it.
#include "driver/device_provider.h"

#if defined(_WIN32)
#define QUORVELIN_EXPORT extern "C" __declspec(dllexport)
#else
#define QUORVELIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
quorvelin::DeviceProvider gProvider;
}

QUORVELIN_EXPORT void* HmdDriverFactory(const char* pInterfaceName, int* pReturnCode) {
    return quorvelin::driverFactory(gProvider, pInterfaceName, pReturnCode);
}
