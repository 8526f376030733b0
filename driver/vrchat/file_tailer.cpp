#include "driver/vrchat/file_tailer.h"

#include <windows.h>

#include <chrono>
#include <system_error>
#include <vector>

namespace quorvelin {

namespace {

constexpr DWORD kReadBlockBytes = 8192;
constexpr int32_t kReopenPauseMs = 200;
// How often an idle tailer checks that its path still names the file it holds open.
constexpr ULONGLONG kIdentityCheckMs = 1000;

HANDLE openShared(const std::wstring& path, DWORD access) {
    return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True when the open file has become shorter than the read position (truncated), or when the path now
// names another file (replaced by a new file of the same name). Reads of the old handle would then bring
// nothing for ever. A path that cannot be opened at the moment changes nothing.
bool followedFileChanged(HANDLE file, const std::wstring& path, bool checkIdentity) {
    LARGE_INTEGER size{};
    LARGE_INTEGER position{};
    const LARGE_INTEGER zero{};
    if (GetFileSizeEx(file, &size) && SetFilePointerEx(file, zero, &position, FILE_CURRENT) &&
        size.QuadPart < position.QuadPart) {
        return true;
    }
    if (!checkIdentity) return false;
    const HANDLE current = openShared(path, FILE_READ_ATTRIBUTES);
    if (current == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION held{};
    BY_HANDLE_FILE_INFORMATION named{};
    const bool known = GetFileInformationByHandle(file, &held) && GetFileInformationByHandle(current, &named);
    CloseHandle(current);
    return known && (held.dwVolumeSerialNumber != named.dwVolumeSerialNumber ||
                     held.nFileIndexHigh != named.nFileIndexHigh || held.nFileIndexLow != named.nFileIndexLow);
}

}  // namespace

FileTailer::FileTailer(std::wstring path_, int32_t pollMs_, int32_t flushIdleMs_, bool startAtEnd_,
                       LogLineHandler handler_, LogLineFilter filter_)
    : path(std::move(path_)),
      pollMs(pollMs_),
      flushIdleMs(flushIdleMs_),
      startAtEnd(startAtEnd_),
      handler(std::move(handler_)),
      filter(std::move(filter_)) {}

FileTailer::~FileTailer() {
    if (running.exchange(false)) {
        stopSignal.wakeAll();
        if (thread.joinable()) thread.join();
    }
}

void FileTailer::start() {
    if (running.exchange(true)) return;
    try {
        thread = std::thread(&FileTailer::run, this);
    } catch (...) {
        running.store(false);
        throw;
    }
}

void FileTailer::run() {
    HANDLE file = INVALID_HANDLE_VALUE;
    std::string pending;
    ULONGLONG lastDataMs = 0;
    ULONGLONG lastIdentityCheckMs = 0;
    std::vector<char> block(kReadBlockBytes);
    const auto pause = [this](int32_t ms) { stopSignal.waitWhileRunning(std::chrono::milliseconds(ms), running); };
    const auto closeFile = [&file] {
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    };
    // The handler and the filter are the caller's; whatever they throw must not end the process from this
    // thread, nor cost the other lines of the block: a line whose handler throws is simply done with, and
    // one whose filter throws is dropped.
    LogLineHandler guardedHandler;
    if (handler) {
        guardedHandler = [this](std::string_view line) {
            try {
                handler(line);
            } catch (...) {
            }
        };
    }
    LogLineFilter guardedFilter;
    if (filter) {
        guardedFilter = [this](std::string_view line) {
            try {
                return filter(line);
            } catch (...) {
                return false;
            }
        };
    }
    const auto deliverWhole = [&] {
        deliverLogLine(pending, guardedHandler, guardedFilter);
        pending.clear();
    };

    while (running.load()) {
        if (file == INVALID_HANDLE_VALUE) {
            file = openShared(path, GENERIC_READ);
            // The folder comes from the user's environment: a name there that opens a pipe or a device is
            // not followed, since a read from it would hold this thread (and the stop that joins it).
            if (file != INVALID_HANDLE_VALUE && GetFileType(file) != FILE_TYPE_DISK) closeFile();
            if (file != INVALID_HANDLE_VALUE) {
                if (startAtEnd) {
                    const LARGE_INTEGER zero{};
                    SetFilePointerEx(file, zero, nullptr, FILE_END);
                }
                lastDataMs = GetTickCount64();
                lastIdentityCheckMs = lastDataMs;
                opens.fetch_add(1);
            }
            pause(pollMs);
            continue;
        }
        DWORD got = 0;
        if (!ReadFile(file, block.data(), kReadBlockBytes, &got, nullptr)) {
            closeFile();
            pause(kReopenPauseMs);
            continue;
        }
        if (got > 0) {
            pending.append(block.data(), got);
            lastDataMs = GetTickCount64();
            deliverCompleteLogLines(pending, guardedHandler, guardedFilter);
            if (pending.size() > kMaxPendingLogBytes) deliverWhole();
            continue;
        }
        const ULONGLONG now = GetTickCount64();
        if (!pending.empty() && now - lastDataMs >= static_cast<ULONGLONG>(flushIdleMs)) deliverWhole();
        const bool checkIdentity = now - lastIdentityCheckMs >= kIdentityCheckMs;
        if (checkIdentity) lastIdentityCheckMs = now;
        if (followedFileChanged(file, path, checkIdentity)) {
            closeFile();
            pause(kReopenPauseMs);
            continue;
        }
        pause(pollMs);
    }
    closeFile();
}

}  // namespace quorvelin
