// The cue files are found from the loaded driver module's own folder: the built DLL copied under a
// non-ASCII folder longer than MAX_PATH, loaded into this program, and a cue file two levels above it.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "driver/sound/module_directory.h"
#include "driver/sound/sound_cues.h"
#include "driver/sound/wav_clip.h"
#include "settings/file_access.h"
#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

using testing::fsPath;
using testing::TestFolder;

std::filesystem::path builtDll() {
    std::string path = QUORVELIN_DLL_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from wine
    return std::filesystem::path(path);
}

std::string withoutLongPrefix(const std::string& path) { return path.rfind("\\\\?\\", 0) == 0 ? path.substr(4) : path; }

TEST(SoundModuleFolder, CuesComeFromTwoLevelsAboveTheLoadedDriverUnderALongNonAsciiFolder) {
    std::string deep = "Spi\xc3\xa9le \xe6\xb8\xac\xe8\xa9\xa6";
    for (int i = 0; i < 5; ++i) deep += "\\" + std::string(50, static_cast<char>('k' + i));
    TestFolder folder(deep + "\\drivers\\quorvelin\\bin\\win64");
    ASSERT_GT(folder.path().size(), 260u);
    const std::string bin = folder.path();
    const std::string sounds = bin.substr(0, bin.size() - std::string("\\bin\\win64").size()) + "\\resources\\sounds";
    std::filesystem::create_directories(fsPath(sounds));
    std::filesystem::copy_file(std::string(QUORVELIN_SOURCE_DIR) + "/resources/sounds/Bed_Mode_On.wav",
                               fsPath(sounds + "\\Bed_Mode_On.wav"));
    std::filesystem::copy_file(builtDll(), fsPath(bin + "\\driver_quorvelin.dll"));

    const std::wstring dllPath = L"\\\\?\\" + fsPath(bin + "\\driver_quorvelin.dll").wstring();
    HMODULE dll = LoadLibraryW(dllPath.c_str());
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    const std::string moduleFolder = getModuleDirectory();
    FreeLibrary(dll);

    // The whole name, not one cut at 260 characters.
    EXPECT_EQ(withoutLongPrefix(moduleFolder), withoutLongPrefix(bin));
    const std::string cue = soundCuePath(moduleFolder, "Bed_Mode_On");
    std::string bytes;
    ASSERT_TRUE(file_access::readFile(cue, bytes)) << cue;
    WavClip clip;
    EXPECT_TRUE(parseWavClip(bytes, clip));
    EXPECT_FALSE(file_access::readFile(soundCuePath(moduleFolder, "Bed_Mode_Sideways"), bytes)) << "no such cue";
}

}  // namespace
}  // namespace quorvelin
