#include "driver/sound/module_directory.h"

#include <windows.h>

#include "settings/file_access.h"
#include "settings/file_locations.h"

namespace quorvelin {

std::string getModuleDirectory() {
    HMODULE module = GetModuleHandleW(file_access::utf8ToWide(kDriverModuleName).c_str());
    if (!module) return std::string();
    // The wide call with a growing buffer: a driver under a long or non-ASCII folder still finds its files.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::string();
        if (length < buffer.size()) {
            buffer.resize(length);
            break;
        }
        if (buffer.size() >= 65536) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    const std::string name = file_access::wideToUtf8(buffer);
    const size_t cut = name.find_last_of("\\/");
    return cut == std::string::npos ? name : name.substr(0, cut);
}

}  // namespace quorvelin
