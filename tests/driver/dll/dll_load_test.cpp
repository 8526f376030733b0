// Loads the built driver DLL the way the host does and drives its factory and lifecycle.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "driver/openvr_driver_api.h"
#include "tests/support/fake_host.h"

namespace {

using Factory = void* (*)(const char*, int*);

std::string dllPath() {
    std::string path = QUORVELIN_DLL_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from wine
    return path;
}

TEST(LoadedDriverDll, FactoryAndLifecycleThroughTheExport) {
    HMODULE dll = LoadLibraryA(dllPath().c_str());
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError() << " for " << dllPath();
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    ASSERT_NE(factory, nullptr);

    int code = -1;
    auto* provider = static_cast<vr::IServerTrackedDeviceProvider*>(factory("IServerTrackedDeviceProvider_004", &code));
    ASSERT_NE(provider, nullptr);
    EXPECT_EQ(code, -1);
    EXPECT_EQ(factory("IServerTrackedDeviceProvider_004", nullptr), provider);
    EXPECT_EQ(factory("IServerTrackedDeviceProvider_005", &code), nullptr);
    EXPECT_EQ(code, 105);

    quorvelin::testing::FakeHost host;
    ASSERT_EQ(provider->Init(host.context()), vr::VRInitError_None);
    provider->Cleanup();
    const auto lines = host.logLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "Initializing Quorvelin v3.0.3");
    EXPECT_EQ(lines.back(), "Shutdown SUCCESSFUL");

    EXPECT_TRUE(FreeLibrary(dll));
}

}  // namespace
