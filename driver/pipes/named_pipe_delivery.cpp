// One outbound message over a Windows named pipe, on a connection of its own. Other systems have no
// named pipes: there every delivery fails, and clients that run there are given a delivery of their own.
#include "driver/pipes/pipe_client.h"

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#endif

namespace quorvelin {

#if defined(_WIN32)
namespace {

struct HandleGuard {
    HANDLE handle;
    ~HandleGuard() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

HANDLE openOutbound(const std::wstring& name) {
    // Identification only: a process that created this pipe name before the companion program can learn
    // who is writing, but cannot act as this process.
    return CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
}

}  // namespace

bool deliverToNamedPipe(const std::wstring& name, const std::string& text, int64_t busyWaitMs, int32_t writeTimeoutMs) {
    HandleGuard pipe{openOutbound(name)};
    if (pipe.handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PIPE_BUSY && busyWaitMs > 0) {
        if (WaitNamedPipeW(name.c_str(), static_cast<DWORD>(busyWaitMs))) pipe.handle = openOutbound(name);
    }
    if (pipe.handle == INVALID_HANDLE_VALUE) return false;

    HandleGuard event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    if (!event.handle) return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = event.handle;
    const DWORD size = static_cast<DWORD>(text.size());
    DWORD written = 0;
    BOOL ok = WriteFile(pipe.handle, text.data(), size, nullptr, &overlapped);
    if (!ok && GetLastError() == ERROR_IO_PENDING) {
        if (WaitForSingleObject(event.handle, static_cast<DWORD>(std::max(writeTimeoutMs, 0))) != WAIT_OBJECT_0) {
            CancelIo(pipe.handle);
        }
        ok = GetOverlappedResult(pipe.handle, &overlapped, &written, TRUE);
    } else if (ok) {
        ok = GetOverlappedResult(pipe.handle, &overlapped, &written, FALSE);
    }
    return ok && written == size;
}
#else
bool deliverToNamedPipe(const std::wstring&, const std::string&, int64_t, int32_t) { return false; }
#endif

}  // namespace quorvelin
