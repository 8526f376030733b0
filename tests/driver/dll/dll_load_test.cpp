// Loads the built driver DLL the way the host does and drives its factory and lifecycle.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "driver/openvr_driver_api.h"
#include "tests/support/fake_host.h"
#include "tests/support/pipe_peer.h"

namespace {

using Factory = void* (*)(const char*, int*);

std::string dllPath() {
    std::string path = QUORVELIN_DLL_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from wine
    return path;
}

// FreeLibrary on a thread of its own, so that a hang at unload fails the run at once instead of
// stalling it until the test time-out.
bool freeLibraryWithin(HMODULE dll, DWORD timeoutMs) {
    HANDLE unloader = CreateThread(
        nullptr, 0, [](void* module) -> DWORD { return FreeLibrary(static_cast<HMODULE>(module)) ? 0 : 1; }, dll, 0,
        nullptr);
    if (!unloader) return false;
    if (WaitForSingleObject(unloader, timeoutMs) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "FreeLibrary did not return within %lu ms\n", static_cast<unsigned long>(timeoutMs));
        std::fflush(stderr);
        TerminateProcess(GetCurrentProcess(), 1);
    }
    DWORD code = 1;
    GetExitCodeThread(unloader, &code);
    CloseHandle(unloader);
    return code == 0;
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

    EXPECT_TRUE(freeLibraryWithin(dll, 10000));
}

// The pipe clients' threads end in Cleanup, not in a static destructor at unload, where joining them
// under the loader lock would hang FreeLibrary. The real UI pipe name is served here to see the notice.
TEST(LoadedDriverDll, FreeLibraryReturnsAfterCleanupWithPipesRunning) {
    quorvelin::testing::PipePeer ui(L"\\\\.\\pipe\\ZarodOV");
    HMODULE dll = LoadLibraryA(dllPath().c_str());
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError() << " for " << dllPath();
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    ASSERT_NE(factory, nullptr);
    auto* provider =
        static_cast<vr::IServerTrackedDeviceProvider*>(factory("IServerTrackedDeviceProvider_004", nullptr));
    ASSERT_NE(provider, nullptr);

    quorvelin::testing::FakeHost host;
    for (int run = 0; run < 2; ++run) {  // a second Init gets clients of its own
        ASSERT_EQ(provider->Init(host.context()), vr::VRInitError_None);
        provider->Cleanup();
    }
    ASSERT_TRUE(ui.waitForCount(2, 5000));
    const auto texts = ui.texts();
    EXPECT_GE(std::count(texts.begin(), texts.end(), "SteamVR Shutting Down"), 2);

    EXPECT_TRUE(freeLibraryWithin(dll, 10000));
}

}  // namespace
