// Where the driver's files live: the texts built from the module's path, Steam's install path from the
// registry (under wine, in a key of the test's own), and real files under a non-ASCII folder whose path
// is longer than MAX_PATH.
#include "settings/file_locations.h"

#include <gtest/gtest.h>

#include <string>

#include "settings/save_file.h"
#include "settings/settings_manager.h"
#include "tests/settings/test_folder.h"

#if defined(_WIN32)
#include <windows.h>

#include "settings/file_access.h"
#else
#include <unistd.h>
#endif

namespace quorvelin {
namespace {

using testing::fileExists;
using testing::readBytes;
using testing::TestFolder;

class FileLocations : public ::testing::Test {
protected:
    // The overrides outlive a single test, and empty text switches them off. Clearing them in the
    // destructor also covers a test that an ASSERT ends early; without it, the test of the running
    // program's folder could see a module path left by an earlier one.
    ~FileLocations() override {
        overrideModulePath("");
        overrideSteamRegistryKey("");
    }
};

TEST_F(FileLocations, PathsFromTheModulesFolder) {
    struct Case {
        const char* module;
        const char* folder;  // what every path starts with
    };
    // The folder runs up to and including the last separator of either kind. Some literals are
    // split after \x9f because the "e" that follows is a hex digit and would otherwise be read as
    // part of the escape.
    const Case cases[] = {
        {"D:\\vr\\drivers\\x\\bin\\win64\\driver_quorvelin.dll", "D:\\vr\\drivers\\x\\bin\\win64\\"},
        {"D:/vr/drivers/x/bin/win64/driver_quorvelin.dll", "D:/vr/drivers/x/bin/win64/"},
        {"D:\\vr/mixed\\bin/driver_quorvelin.dll", "D:\\vr/mixed\\bin/"},
        {"driver_quorvelin.dll", "driver_quorvelin.dll"},  // no separator: used whole
        {"C:\\Spiele\\Gr\xc3\xb6\xc3\x9f"
         "e \xe6\xb8\xac\xe8\xa9\xa6\\bin\\driver_quorvelin.dll",
         "C:\\Spiele\\Gr\xc3\xb6\xc3\x9f"
         "e \xe6\xb8\xac\xe8\xa9\xa6\\bin\\"},
    };
    for (const Case& c : cases) {
        overrideModulePath(c.module);
        const std::string folder = c.folder;
        EXPECT_EQ(getSettingsPath(), folder + "..\\..\\saves\\settings.json");
        EXPECT_EQ(getSavesPath("dm_devices.json"), folder + "..\\..\\saves\\dm_devices.json");
        // An empty name gives the folder itself, without a trailing separator.
        EXPECT_EQ(getSavesPath(""), folder + "..\\..\\saves");
        // A name that starts with "/" still gets the backslash in front of it, hence "\/". The
        // file layer has to cope with such doubled and mixed separators.
        EXPECT_EQ(getSavesPath("/Custom Poses/Sit.json"), folder + "..\\..\\saves\\/Custom Poses/Sit.json");
    }
}

TEST_F(FileLocations, LongModulePathsAreNotCut) {
    std::string folder = "C:\\";
    while (folder.size() < 700) folder += std::string(60, 'd') + "\\";
    // The loop stops at 3 + 12 * 61 = 735 characters, far beyond MAX_PATH, so a lookup through a
    // fixed buffer of that size would lose the end.
    overrideModulePath(folder + "driver_quorvelin.dll");
    EXPECT_EQ(getSettingsPath(), folder + "..\\..\\saves\\settings.json");
}

TEST_F(FileLocations, WithoutTheModuleTheRunningProgramsFolderIsUsed) {
#if defined(_WIN32)
    wchar_t buffer[4096];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, 4096);
    std::string program = file_access::wideToUtf8(std::wstring(buffer, length));
#else
    char buffer[4096];
    // readlink adds no terminating zero and returns -1 on failure, so the length is checked first
    // and then used to build the string.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    ASSERT_GT(length, 0);
    std::string program(buffer, static_cast<size_t>(length));
#endif
    const std::string folder = program.substr(0, program.find_last_of("\\/") + 1);
    // The tail after the folder has backslashes on Linux as well, since the text is built the same
    // way on both platforms.
    EXPECT_EQ(getSettingsPath(), folder + "..\\..\\saves\\settings.json");
}

#if !defined(_WIN32)
TEST_F(FileLocations, WithoutARegistryThereIsNoChaperoneFile) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getSteamInstallPath(), "");
    // The plain path is still joined onto the empty install path, while the read path turns empty,
    // so a reader is not sent to a file at the root of the drive.
    EXPECT_EQ(getChaperonePath(), "\\config\\chaperone_info.vrchap");
    EXPECT_EQ(getChaperoneReadPath(), "");
    std::string expected;
    // Each of the three calls above looks up the install path once and logs its own failure;
    // nothing is remembered between them.
    for (int i = 0; i < 3; ++i) expected += "Failed to open registry key for Steam.\n";
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), expected);
}
#endif

#if defined(_WIN32)
// A key of this test program's own under HKLM, in the 32-bit view that the driver reads.
class SteamKey {
public:
    // The process id keeps the keys of two test runs at the same time apart.
    SteamKey() : name_("SOFTWARE\\Quorvelin Tests\\" + std::to_string(GetCurrentProcessId())) {}
    ~SteamKey() { remove(); }

    const std::string& name() const { return name_; }

    // Creates the key if needed and writes InstallPath into it; a repeated call overwrites the
    // value. A null value leaves the key without InstallPath, which is how a test gets a key that
    // opens but cannot be read. It returns false when the key cannot be created or written, for
    // example without the rights to change HKLM.
    bool setValue(const std::wstring* value, REGSAM view = KEY_WOW64_32KEY) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, file_access::utf8ToWide(name_).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | view, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        LONG result = ERROR_SUCCESS;
        if (value) {
            // The registry wants the size in bytes with the terminating zero included: the 8
            // characters of C:\Steam take (8 + 1) * 2 = 18 bytes.
            result = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value->c_str()),
                                    static_cast<DWORD>((value->size() + 1) * sizeof(wchar_t)));
        }
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

    void remove() {
        // A test may have written to either view, so both are cleared. The results are ignored
        // because the key is normally missing from at least one of them.
        for (REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY}) {
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, file_access::utf8ToWide(name_).c_str(), view, 0);
        }
    }

private:
    std::string name_;
};

TEST_F(FileLocations, SteamInstallPathFromTheRegistry) {
    SteamKey key;
    // From here on the lookup reads the test's key instead of Steam's own, so the result does not
    // depend on whether Steam is installed.
    overrideSteamRegistryKey(key.name());
    struct Case {
        std::wstring value;
        std::string expected;
    };
    const Case cases[] = {
        {L"C:\\Steam", "C:\\Steam"},
        {L"D:\\Spiele\\St\u00e9am \u6e2c\u8a66",
         "D:\\Spiele\\St\xc3\xa9"
         "am \xe6\xb8\xac\xe8\xa9\xa6"},
        {L"C:\\" + std::wstring(1019, L's'), "C:\\" + std::string(1019, 's')},  // 1022 characters and the zero
        {L"", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(key.setValue(&c.value));
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(getSteamInstallPath(), c.expected);
        // Even the empty value counts as read successfully: it gives an empty path without a
        // message, unlike a missing value.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    }
    const std::wstring steam = L"C:\\Steam";
    ASSERT_TRUE(key.setValue(&steam));
    EXPECT_EQ(getChaperonePath(), "C:\\Steam\\config\\chaperone_info.vrchap");
    EXPECT_EQ(getChaperoneReadPath(), "C:\\Steam\\config\\chaperone_info.vrchap");
}

// The steps build on each other: first no key at all, then a key without the value, then a value
// that is too long. The first fails at opening the key and the other two at reading the value,
// which is why the messages differ.
TEST_F(FileLocations, MissingKeyOrValueGivesAnEmptyPathAndOneLineOnStandardError) {
    SteamKey key;
    overrideSteamRegistryKey(key.name());

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getSteamInstallPath(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to open registry key for Steam.\n");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getChaperonePath(), "\\config\\chaperone_info.vrchap");
    EXPECT_EQ(getChaperoneReadPath(), "") << "no install path: no chaperone file to read";
    ::testing::internal::GetCapturedStderr();

    ASSERT_TRUE(key.setValue(nullptr));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getSteamInstallPath(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to read SteamPath from the registry.\n");

    // These 1103 characters are refused rather than cut short, while the 1022 of the test above
    // still fit.
    const std::wstring tooLong = L"C:\\" + std::wstring(1100, L'x');
    ASSERT_TRUE(key.setValue(&tooLong));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getSteamInstallPath(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to read SteamPath from the registry.\n");
}

TEST_F(FileLocations, OnlyThe32BitViewIsRead) {
    SteamKey key;
    overrideSteamRegistryKey(key.name());
    const std::wstring steam = L"C:\\Steam64";
    // Windows keeps separate copies of HKLM\SOFTWARE for 32-bit and 64-bit programs. The key
    // exists only in the 64-bit one here, so the lookup fails at opening the key, not at reading
    // the value.
    ASSERT_TRUE(key.setValue(&steam, KEY_WOW64_64KEY));
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(getSteamInstallPath(), "");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to open registry key for Steam.\n");
}

// A driver installed under a folder with non-ASCII letters whose path is longer than MAX_PATH.
TEST_F(FileLocations, SavesLandUnderANonAsciiFolderLongerThanMaxPath) {
    std::string deep =
        "St\xc3\xa9"
        "am \xe6\xb8\xac\xe8\xa9\xa6";
    for (int i = 0; i < 5; ++i) deep += std::string(testing::kSep) + std::string(50, static_cast<char>('a' + i));
    TestFolder folder(deep + "\\drivers\\quorvelin\\bin\\win64");
    // Cutting "\bin\win64" off gives the folder that the module's "..\.." leads back to, so the
    // files can be checked under their plain paths.
    const std::string root = folder.path().substr(0, folder.path().size() - std::string("\\bin\\win64").size());
    ASSERT_GT(folder.path().size(), 260u);
    std::filesystem::create_directories(testing::fsPath(root + "\\saves"));
    overrideModulePath(folder.file("driver_quorvelin.dll"));

    SettingsManager settings(getSettingsPath());
    EXPECT_TRUE(settings.save());
    EXPECT_TRUE(settings.load());
    EXPECT_TRUE(fileExists(root + "\\saves\\settings.json"));

    SaveFile devices(getSavesPath("dm_devices.json"));
    devices.set("LHR-\xc3\xa9", SaveValue(SaveMap{{"role", SaveValue(int32_t{3})}}));
    EXPECT_TRUE(devices.save());
    EXPECT_EQ(readBytes(root + "\\saves\\dm_devices.json"),
              "{\n    \"LHR-\xc3\xa9\": {\n        \"role\": 3\n    }\n}");
    SaveFile back(getSavesPath("dm_devices.json"));
    ASSERT_TRUE(back.load());
    EXPECT_EQ(back.getNestedInt("LHR-\xc3\xa9", "role", -1), 3);

    // This path contains "\/Custom Poses/" and its folder does not exist yet. The store is empty,
    // so the file holds just "null".
    SaveFile pose(getSavesPath("/Custom Poses/Sitzen \xc3\xbc.json"));
    EXPECT_TRUE(pose.save()) << "creates the folder chain through the mixed separators";
    EXPECT_EQ(readBytes(root + "\\saves\\Custom Poses\\Sitzen \xc3\xbc.json"), "null");
}
#endif

}  // namespace
}  // namespace quorvelin
