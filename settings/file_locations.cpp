#include "settings/file_locations.h"

#include <cstdio>
#include <mutex>

#if defined(_WIN32)
#include <windows.h>

#include "settings/file_access.h"
#else
#include <unistd.h>

#include <vector>
#endif

namespace quorvelin {

namespace {
constexpr const char* kSteamKey = "SOFTWARE\\Valve\\Steam";
constexpr const char* kChaperoneSuffix = "\\config\\chaperone_info.vrchap";

std::mutex gOverrideMutex;  // guards the two overrides below
std::string gModulePathOverride;
std::string gSteamKeyOverride;

std::string overrideOf(const std::string& value) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    return value;
}

#if defined(_WIN32)
HMODULE driverModule() { return GetModuleHandleW(file_access::utf8ToWide(kDriverModuleName).c_str()); }

// A module's full file name through the wide call, growing the buffer until the name fits; a null
// module is the executable.
std::string fileNameOf(HMODULE module) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            buffer.resize(length);
            return file_access::wideToUtf8(buffer);
        }
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

// When the module is not loaded (a DLL under another name) the handle is null and Windows names the
// executable.
std::string moduleFileName() { return fileNameOf(driverModule()); }
#else
// Without Windows there is no module table: the running program stands in, as it does on Windows when
// the module is not loaded.
std::string moduleFileName() {
    std::vector<char> buffer(4096);
    const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
}
#endif

std::string moduleFolder() {
    std::string path = overrideOf(gModulePathOverride);
    if (path.empty()) path = moduleFileName();
    const size_t cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(0, cut + 1);
}

void reportToStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}
}  // namespace

std::string getDriverModuleFileName() {
#if defined(_WIN32)
    HMODULE module = driverModule();
    return module ? fileNameOf(module) : std::string();
#else
    return std::string();
#endif
}

void overrideModulePath(const std::string& modulePathUtf8) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gModulePathOverride = modulePathUtf8;
}

void overrideSteamRegistryKey(const std::string& subKeyUtf8) {
    std::lock_guard<std::mutex> lock(gOverrideMutex);
    gSteamKeyOverride = subKeyUtf8;
}

std::string getSavesPath(const std::string& subPath) {
    std::string path = moduleFolder() + "..\\..\\saves";
    if (!subPath.empty()) path += "\\" + subPath;
    return path;
}

std::string getSettingsPath() { return getSavesPath("settings.json"); }

std::string getSteamInstallPath() {
    std::string key = overrideOf(gSteamKeyOverride);
    if (key.empty()) key = kSteamKey;
#if defined(_WIN32)
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, file_access::utf8ToWide(key).c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY,
                      &handle) != ERROR_SUCCESS) {
        reportToStandardError("Failed to open registry key for Steam.");
        return std::string();
    }
    // 1024 characters, whatever the value's registry type; a longer value is a failure.
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    const LONG result =
        RegQueryValueExW(handle, L"InstallPath", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(handle);
    if (result != ERROR_SUCCESS) {
        reportToStandardError("Failed to read SteamPath from the registry.");
        return std::string();
    }
    size_t count = size / sizeof(wchar_t);
    if (count > 0 && buffer[count - 1] == L'\0') --count;  // the string's terminator, when it has one
    return file_access::wideToUtf8(std::wstring(buffer, count));
#else
    (void)key;
    reportToStandardError("Failed to open registry key for Steam.");
    return std::string();
#endif
}

std::string getChaperonePath() { return getSteamInstallPath() + kChaperoneSuffix; }

std::string getChaperoneReadPath() {
    const std::string install = getSteamInstallPath();
    return install.empty() ? std::string() : install + kChaperoneSuffix;
}

}  // namespace quorvelin
