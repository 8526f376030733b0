// VRChat's own settings that automatic calibration needs (OSC, one-handed calibration, IK debug logging,
// logging), set to the DWORD 1 under the current user's key. Windows only.
#pragma once

#include <string>

namespace quorvelin {

inline constexpr const wchar_t* kVrchatRegistryKey = L"Software\\VRChat\\VRChat";

// Opens or creates the key under HKEY_CURRENT_USER once per value and writes the four values in order; a
// key that cannot be opened skips that value. Nothing is logged or read back.
void configureVrchatRegistry(const std::wstring& subKey = kVrchatRegistryKey);

}  // namespace quorvelin
