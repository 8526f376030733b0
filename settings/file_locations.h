// Where the driver's files live. Its own files sit in the folder "saves" two levels above the folder of
// "driver_quorvelin.dll", spelled "<dll folder>..\..\saves" (the ".." are not resolved); SteamVR's
// chaperone file sits under Steam's install folder from the registry. Paths are UTF-8 text; the wide
// Win32 calls are used underneath, so non-ASCII and long (> MAX_PATH) folders work. Every call works the
// path out afresh and touches no file.
#pragma once

#include <string>

namespace quorvelin {

inline constexpr const char* kDriverModuleName = "driver_quorvelin.dll";

// The full file name of the loaded "driver_quorvelin.dll", UTF-8 and whole however long its folder; empty
// when that module is not loaded, its name cannot be read, or there is no Windows. The module path
// override below does not apply.
std::string getDriverModuleFileName();

// The saves folder, or a path in it: a backslash and subPath are appended when subPath is not empty.
std::string getSavesPath(const std::string& subPath);
std::string getSettingsPath();
// Steam's install folder ("InstallPath" of HKLM "SOFTWARE\Valve\Steam", 32-bit view), or empty after a
// line on standard error. Without Windows there is no registry and the result is empty.
std::string getSteamInstallPath();
// Steam's install folder, then "\config\chaperone_info.vrchap".
std::string getChaperonePath();
// The chaperone file to read: empty, meaning "no chaperone file", when Steam's install path is unknown,
// since the bare "\config\..." would name a file at the current drive's root that any user can plant.
std::string getChaperoneReadPath();

// Test seams. A non-empty module path replaces the file name Windows reports for the driver's module
// (outside the DLL that is the test program's own); a non-empty key replaces "SOFTWARE\Valve\Steam".
void overrideModulePath(const std::string& modulePathUtf8);
void overrideSteamRegistryKey(const std::string& subKeyUtf8);

}  // namespace quorvelin
