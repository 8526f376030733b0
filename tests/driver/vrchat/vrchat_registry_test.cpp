// VRChat's four registry values written under a test key of the current user (a real registry under
// wine), read back independently.
#include "driver/vrchat/vrchat_registry.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace quorvelin {
namespace {

// Runs configureVrchatRegistry on a key of the test's own and reads the results with plain
// registry calls. The fixture makes the key's path, removes what is there before each test and
// again afterwards, and offers readDword for the check. The names are spelled out here, so a
// changed name in the driver makes a test fail.
const wchar_t* const kNames[] = {L"UI.Settings.Osc_h1043380067", L"VRC_IK_ONE_HANDED_CALIBRATION_h1441143116",
                                 L"VRC_IK_DEBUG_LOGGING_h1722378125", L"LOGGING_ENABLED_h120798204"};

class VrchatRegistry : public ::testing::Test {
protected:
    // The process id keeps test runs at the same time apart. Deleting first matters because ids
    // are reused and an aborted run may have left its key behind.
    VrchatRegistry() : key(L"Software\\QuorvelinTest\\VRChat" + std::to_wstring(GetCurrentProcessId())) {
        RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    }
    ~VrchatRegistry() override { RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str()); }

    // Any type is accepted and handed back, so that the caller can check for REG_DWORD itself; a
    // value that isn't four bytes long gives false.
    bool readDword(const wchar_t* name, DWORD& value, DWORD& type) const {
        DWORD size = sizeof(value);
        return RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_ANY, &type, &value, &size) == ERROR_SUCCESS &&
               size == sizeof(value);
    }

    std::wstring key;
};

TEST_F(VrchatRegistry, CreatesTheKeyAndSetsEachValueToDwordOne) {
    configureVrchatRegistry(key);
    for (const wchar_t* name : kNames) {
        DWORD value = 0;
        DWORD type = 0;
        ASSERT_TRUE(readDword(name, value, type));
        EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
        EXPECT_EQ(value, 1u);
    }
}

TEST_F(VrchatRegistry, OverwritesOtherValuesAndLeavesForeignOnesAlone) {
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    const DWORD zero = 0;
    RegSetValueExW(handle, kNames[2], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
    RegSetValueExW(handle, L"Other", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&zero), sizeof(zero));
    RegCloseKey(handle);

    configureVrchatRegistry(key);
    // Starts at 7, which is neither of the values expected below.
    DWORD value = 7;
    DWORD type = 0;
    ASSERT_TRUE(readDword(kNames[2], value, type));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(readDword(L"Other", value, type));
    EXPECT_EQ(value, 0u);
}

TEST_F(VrchatRegistry, AKeyThatCannotBeCreatedIsSkippedSilently) {
    // An empty path component is not a valid key name.
    configureVrchatRegistry(key + L"\\\\bad");
    configureVrchatRegistry(std::wstring(300, L'k'));  // over the 255-character limit of a key name
    // Reaching this line is the whole check: both calls have to return normally.
    SUCCEED();
}

}  // namespace
}  // namespace quorvelin
