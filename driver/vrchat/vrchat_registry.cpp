/*
 * Writes one shared DWORD to a fixed list of values, with a separate key handle for each pass of
 * the loop.
 */
#include "driver/vrchat/vrchat_registry.h"

#include <windows.h>

namespace quorvelin {

void configureVrchatRegistry(const std::wstring& subKey) {
    static constexpr const wchar_t* kValueNames[] = {
        L"UI.Settings.Osc_h1043380067",
        L"VRC_IK_ONE_HANDED_CALIBRATION_h1441143116",
        L"VRC_IK_DEBUG_LOGGING_h1722378125",
        L"LOGGING_ENABLED_h120798204",
    };
    const DWORD one = 1;
    for (const wchar_t* name : kValueNames) {
        HKEY key = nullptr;
        // Only the right to set values is requested. A key created here is non-volatile, so it
        // survives a restart.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE,
                            nullptr, &key, nullptr) != ERROR_SUCCESS) {
            continue;
        }
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one));
        RegCloseKey(key);
    }
}

}  // namespace quorvelin
