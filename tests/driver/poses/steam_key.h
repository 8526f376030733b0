// Steam's install path under a registry key of the test program's own, in the view the driver reads
// (HKEY_LOCAL_MACHINE, 32-bit), made the driver's Steam key for the key's life. Windows only.
#pragma once

#include <windows.h>

#include <string>

#include "settings/file_access.h"
#include "settings/file_locations.h"

namespace quorvelin::testing {

class SteamKey {
public:
    SteamKey() : name_("SOFTWARE\\Quorvelin Tests\\Floor " + std::to_string(GetCurrentProcessId())) {
        overrideSteamRegistryKey(name_);
    }
    ~SteamKey() {
        overrideSteamRegistryKey("");
        RegDeleteKeyExW(HKEY_LOCAL_MACHINE, file_access::utf8ToWide(name_).c_str(), KEY_WOW64_32KEY, 0);
    }
    SteamKey(const SteamKey&) = delete;
    SteamKey& operator=(const SteamKey&) = delete;

    bool setInstallPath(const std::string& utf8) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, file_access::utf8ToWide(name_).c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        const std::wstring value = file_access::utf8ToWide(utf8);
        const LONG result = RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
        return result == ERROR_SUCCESS;
    }

private:
    std::string name_;
};

}  // namespace quorvelin::testing
