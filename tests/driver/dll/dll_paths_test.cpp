// The built DLL, installed under a folder with non-ASCII letters whose path is longer than MAX_PATH,
// finds its own folder through its module name and keeps its saves two levels above it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "driver/host/openvr_driver_api.h"
#include "tests/settings/test_folder.h"
#include "tools/simulation/host/fake_host.h"

namespace {

using Factory = void* (*)(const char*, int*);
using quorvelin::testing::fsPath;
using quorvelin::testing::readBytes;
using quorvelin::testing::TestFolder;
using quorvelin::testing::writeBytes;

std::filesystem::path builtDll() {
    std::string path = QUORVELIN_DLL_PATH;
    // Wine shows the Unix root as drive Z: by default, so /build/x.dll becomes Z:/build/x.dll. The
    // empty check comes first because path[0] of an empty string is no real character.
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from wine
    return std::filesystem::path(path);
}

struct Installed {
    std::string bin;    // UTF-8
    std::string saves;  // UTF-8
};

Installed install(const TestFolder& folder) {
    Installed at{folder.path(), ""};
    // Cuts the 10 characters of \bin\win64 off the end without looking at them, so the folder
    // handed in must end with exactly that: ...\drivers\quorvelin\bin\win64 gives
    // ...\drivers\quorvelin\saves.
    at.saves = at.bin.substr(0, at.bin.size() - std::string("\\bin\\win64").size()) + "\\saves";
    std::filesystem::create_directories(fsPath(at.saves));
    // copy_file makes no parent directories, so bin\win64 must already exist through the
    // TestFolder.
    std::filesystem::copy_file(builtDll(), fsPath(at.bin + "\\driver_quorvelin.dll"));
    return at;
}

void runOnce(const std::string& dllPath) {
    std::wstring wide = fsPath(dllPath).wstring();
    // MAX_PATH (260) counts the terminating null, so 259 characters is the longest plain path. The
    // prefix lifts that limit but also switches off path normalisation, so the path behind it must
    // be absolute and use backslashes.
    if (wide.size() >= MAX_PATH) wide = L"\\\\?\\" + wide;
    HMODULE dll = LoadLibraryW(wide.c_str());
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    ASSERT_NE(factory, nullptr);
    auto* provider =
        static_cast<vr::IServerTrackedDeviceProvider*>(factory("IServerTrackedDeviceProvider_004", nullptr));
    ASSERT_NE(provider, nullptr);
    quorvelin::testing::FakeHost host;
    EXPECT_EQ(provider->Init(host.context()), vr::VRInitError_None);
    // The provider's code lives in the DLL: Cleanup has to finish before FreeLibrary, and the
    // pointer is dead afterwards.
    provider->Cleanup();
    EXPECT_TRUE(FreeLibrary(dll));
}

TEST(LoadedDriverDllPaths, SavesBesideTheDriverUnderANonAsciiFolderLongerThanMaxPath) {
    std::string deep = "Spi\xc3\xa9le \xe6\xb8\xac\xe8\xa9\xa6";
    // Each pass adds a separator and 50 letters, 255 characters in all, and the fixed tail adds
    // 28, so the path passes 260 whatever the temporary root is.
    for (int i = 0; i < 5; ++i) deep += "\\" + std::string(50, static_cast<char>('k' + i));
    TestFolder folder(deep + "\\drivers\\quorvelin\\bin\\win64");
    ASSERT_GT(folder.path().size(), 260u);
    const Installed at = install(folder);
    writeBytes(at.saves + "\\settings.json", "{\"version\": \"3.0.1\", \"Restore Binds on Start\": false}");
    writeBytes(at.saves + "\\dm_devices.json", "{\"LHR-1\": {\"role\": 3}}");

    runOnce(at.bin + "\\driver_quorvelin.dll");

    const std::string settings = readBytes(at.saves + "\\settings.json");
    EXPECT_NE(settings.find("\"Restore Binds on Start\": false,\r\n"), std::string::npos) << settings.substr(0, 200);
    EXPECT_NE(settings.find("\"version\": \"3.0.3\"\r\n}"), std::string::npos);
    EXPECT_NE(settings.find("\"Bed Height\": 55,"), std::string::npos) << "written by the start-up save";
    EXPECT_EQ(readBytes(at.saves + "\\dm_devices.json"), "null");
    EXPECT_EQ(readBytes(at.saves + "\\bind_offsets.json"), "null");
}

TEST(LoadedDriverDllPaths, AShortAsciiInstallToo) {
    TestFolder folder("drivers\\quorvelin\\bin\\win64");
    const Installed at = install(folder);
    runOnce(at.bin + "\\driver_quorvelin.dll");
    const std::string settings = readBytes(at.saves + "\\settings.json");
    EXPECT_EQ(settings.rfind("{\r\n    \"Advanced Chest\": true,", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(fsPath(at.saves + "\\dm_devices.json")));
}

}  // namespace
