// Loads the built driver DLL the way the host does and drives its factory and lifecycle.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "driver/host/openvr_driver_api.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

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

// The eight proxy trackers as a host sees them through the export: registered about 3 s after Init as
// generic trackers, with their activation properties, published no faster than 120 Hz, and a GetPose slot that
// answers in the host's calling shape.
TEST(LoadedDriverDll, ProxiesAppearWithTheirPropertiesAndPublish) {
    HMODULE dll = LoadLibraryA(dllPath().c_str());
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError() << " for " << dllPath();
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    ASSERT_NE(factory, nullptr);
    auto* provider =
        static_cast<vr::IServerTrackedDeviceProvider*>(factory("IServerTrackedDeviceProvider_004", nullptr));
    ASSERT_NE(provider, nullptr);

    quorvelin::testing::FakeHost host;
    ASSERT_EQ(provider->Init(host.context()), vr::VRInitError_None);
    const DWORD start = GetTickCount();
    while (host.addedDevices().size() < 8 && GetTickCount() - start < 15000) Sleep(5);
    const auto added = host.addedDevices();
    ASSERT_EQ(added.size(), 8u);
    host.activateAddedDevices();
    const char* bones[] = {"Hips",      "Chest",      "Elbow Left", "Elbow Right",
                           "Knee Left", "Knee Right", "Foot Left",  "Foot Right"};
    for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].serial, bones[i]);
        EXPECT_EQ(added[i].deviceClass, vr::TrackedDeviceClass_GenericTracker);
        quorvelin::testing::PropertyValue v;
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_DeviceClass_Int32, v));
        EXPECT_EQ(v.tag, vr::k_unInt32PropertyTag);
        EXPECT_EQ(v.asInt32(), 3);
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_RegisteredDeviceType_String, v));
        EXPECT_EQ(v.asString(), std::string("quorvelin/") + bones[i]);
        EXPECT_EQ(v.bytes.size(), std::string("quorvelin/").size() + std::strlen(bones[i]) + 1);
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_ManufacturerName_String, v));
        EXPECT_EQ(v.asString(), "Quorvelin");
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_InputProfilePath_String, v));
        EXPECT_EQ(v.asString(), "{htc}/input/vive_tracker_profile.json");
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_DeviceCanPowerOff_Bool, v));
        EXPECT_EQ(v.tag, vr::k_unBoolPropertyTag);
        EXPECT_EQ(v.bytes.size(), 1u);
        EXPECT_FALSE(v.asBool());
        ASSERT_TRUE(host.property(added[i].objectId, vr::Prop_ModelNumber_String, v));
        EXPECT_EQ(v.asString().rfind("qrvlin_", 0), 0u) << v.asString();
    }

    // The frames publish: wait for a second's worth of them. Their deadlines lie 1/120 s apart from the
    // loop's start, so however loaded the machine, no more can have run than periods since Init.
    const size_t before = host.poseUpdateCount(added[0].objectId);
    ASSERT_TRUE(quorvelin::test::waitUntil([&] { return host.poseUpdateCount(added[0].objectId) >= before + 120; }));
    const double sinceInitS = static_cast<double>(GetTickCount() - start) / 1000.0;
    EXPECT_LE(static_cast<double>(host.poseUpdateCount(added[0].objectId)), sinceInitS * 120.0 + 2.0);
    quorvelin::testing::PropertyValue model;
    ASSERT_TRUE(host.property(added[0].objectId, vr::Prop_RenderModelName_String, model));
    EXPECT_EQ(model.asString().rfind("{quorvelin}/rendermodels/Standard/", 0), 0u) << model.asString();

    // Slot 5 called as an MSVC-built host calls it: this and a result pointer, the pointer returned.
    using GetPoseSlot = vr::DriverPose_t* (*)(void* self, vr::DriverPose_t* result);
    void* device = added[0].driver;
    auto slot = reinterpret_cast<GetPoseSlot>((*reinterpret_cast<void***>(device))[5]);
    vr::DriverPose_t pose{};
    pose.result = vr::TrackingResult_Uninitialized;
    EXPECT_EQ(slot(device, &pose), &pose);
    EXPECT_EQ(pose.result, vr::TrackingResult_Running_OK);
    EXPECT_TRUE(pose.poseIsValid);
    EXPECT_EQ(pose.qWorldFromDriverRotation.w, 1.0);

    provider->Cleanup();
    EXPECT_TRUE(freeLibraryWithin(dll, 10000));
}

}  // namespace
