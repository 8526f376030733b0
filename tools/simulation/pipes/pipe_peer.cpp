// The companion stand-in's pipe server and request writer.
#include "tools/simulation/pipes/pipe_peer.h"

#include <chrono>

namespace quorvelin::testing {

// The process id separates programs running together, the counter separates calls within one
// program, and the tick count separates a later process that is given the same id. The tag is
// widened char by char, so it should be plain ASCII.
std::wstring uniquePipeName(const char* tag) {
    static std::atomic<int> counter{0};
    std::wstring name = L"\\\\.\\pipe\\qrvl-test-";
    for (const char* c = tag; *c; ++c) name += static_cast<wchar_t>(*c);
    name += L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter.fetch_add(1)) + L"-" +
            std::to_wstring(GetTickCount64());
    return name;
}

int64_t peerClockMs() {
    // A steady clock keeps deadlines and message times unaffected by changes to the system time;
    // only differences between its values mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The stop event is manual-reset, so once set it ends every later wait in run, not just the first.
PipePeer::PipePeer(std::wstring name, Options options)
    : name_(std::move(name)), options_(options), stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    // Without a delay the pipe exists when the constructor returns, so a test can send at once.
    HANDLE first = options_.appearAfterMs > 0 ? INVALID_HANDLE_VALUE : createInstance();
    thread_ = std::thread(&PipePeer::run, this, first);
}

HANDLE PipePeer::createInstance() const {
    // Overlapped mode lets run wait for a connection or a read together with the stop event; a
    // blocking call could not be interrupted that way.
    return CreateNamedPipeW(name_.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, PIPE_UNLIMITED_INSTANCES, 0,
                            options_.inBufferBytes, 0, nullptr);
}

PipePeer::~PipePeer() {
    // The thread waits on stopEvent_, so it has to be joined before the handle is closed.
    stop();
    CloseHandle(stopEvent_);
}

void PipePeer::stop() {
    running_.store(false);
    SetEvent(stopEvent_);
    // Joining comes before the stalled handles are closed, because run may still add one until it
    // ends. A second call finds nothing to join or close, and recorded messages stay readable.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    for (HANDLE h : stalled_) CloseHandle(h);
    stalled_.clear();
}

std::vector<ReceivedMessage> PipePeer::messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<std::string> PipePeer::texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages()) out.push_back(m.text);
    return out;
}

bool PipePeer::waitForCount(std::size_t count, int32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate is checked before waiting, so messages that arrived before the call count too.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return messages_.size() >= count; });
}

bool PipePeer::waitForStall(int32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !stalled_.empty(); });
}

void PipePeer::run(HANDLE first) {
    // Waiting on the stop event serves as the delay, so stop can cut it short.
    if (options_.appearAfterMs > 0 &&
        WaitForSingleObject(stopEvent_, static_cast<DWORD>(options_.appearAfterMs)) == WAIT_OBJECT_0) {
        return;
    }
    auto create = [this] { return createInstance(); };
    // One event serves both connecting and reading, since only one operation is pending at a time;
    // it is reset before each.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    int32_t stalls = 0;
    // The next instance is created before the current one is read, so that a client never finds the
    // name missing between two connections.
    HANDLE listening = first != INVALID_HANDLE_VALUE ? first : create();
    // A failed createInstance also ends the loop, once the connection already in hand has been
    // dealt with.
    while (running_.load() && listening != INVALID_HANDLE_VALUE) {
        OVERLAPPED ov{};
        ov.hEvent = event;
        ResetEvent(event);
        bool connected = ConnectNamedPipe(listening, &ov) != FALSE;
        if (!connected) {
            const DWORD error = GetLastError();
            // A client can connect, or even connect and leave, before ConnectNamedPipe is called.
            // Both cases are reported as errors but go on to the read.
            if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                HANDLE events[2] = {event, stopEvent_};
                if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    CancelIo(listening);
                    DWORD ignored = 0;
                    // Cancelling only requests the end of the operation. Waiting for it here keeps
                    // the system from writing to ov after it has gone out of scope.
                    GetOverlappedResult(listening, &ov, &ignored, TRUE);
                    break;
                }
                DWORD ignored = 0;
                connected = GetOverlappedResult(listening, &ov, &ignored, FALSE) != FALSE;
            }
        }
        HANDLE current = listening;
        listening = create();
        if (!connected) {
            CloseHandle(current);
            continue;
        }
        // Failed connections have already been skipped and do not count. With stallConnections at
        // 2, the first two clients are held open unread until stop, and the third is read.
        if (stalls < options_.stallConnections) {
            ++stalls;
            std::lock_guard<std::mutex> lock(mutex_);
            stalled_.push_back(current);
            changed_.notify_all();
            continue;
        }
        std::string text;
        char buffer[8192];
        // Collects one message, however long: 10000 bytes arrive as 8192 with ERROR_MORE_DATA and
        // then 1808 with success, both appended to text.
        while (true) {
            ov = OVERLAPPED{};
            ov.hEvent = event;
            ResetEvent(event);
            DWORD bytes = 0;
            BOOL ok = ReadFile(current, buffer, sizeof buffer, nullptr, &ov);
            DWORD error = ok ? 0 : GetLastError();
            if (!ok && error == ERROR_IO_PENDING) {
                HANDLE events[2] = {event, stopEvent_};
                // Each read gets at most 5 seconds. On a timeout or a stop the client is dropped
                // and its partial text is not recorded.
                if (WaitForMultipleObjects(2, events, FALSE, 5000) != WAIT_OBJECT_0) {
                    CancelIo(current);
                    GetOverlappedResult(current, &ov, &bytes, TRUE);
                    break;
                }
            }
            ok = GetOverlappedResult(current, &ov, &bytes, FALSE);
            error = ok ? 0 : GetLastError();
            text.append(buffer, bytes);
            if (ok) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Only a complete message is stored, and the break after it means each connection
                // contributes at most one.
                messages_.push_back({text, peerClockMs()});
                changed_.notify_all();
                break;
            }
            if (error != ERROR_MORE_DATA) break;
        }
        DisconnectNamedPipe(current);
        CloseHandle(current);
    }
    if (listening != INVALID_HANDLE_VALUE) CloseHandle(listening);
    CloseHandle(event);
}

namespace {

HANDLE openWaiting(const std::wstring& name, int32_t timeoutMs) {
    // The deadline is tested after an attempt to open, so even a timeout of 0 tries once.
    const int64_t deadline = peerClockMs() + timeoutMs;
    while (true) {
        HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        const int64_t left = deadline - peerClockMs();
        if (left <= 0) return INVALID_HANDLE_VALUE;
        if (error == ERROR_PIPE_BUSY) {
            // Waits in slices of at most 50 ms: with 120 ms left it waits up to 50, then tries
            // again and rechecks the deadline.
            WaitNamedPipeW(name.c_str(), static_cast<DWORD>(left < 50 ? left : 50));
        } else {
            Sleep(2);  // between two instances of the server, or not created yet
        }
    }
}

}  // namespace

bool writeRequest(const std::wstring& name, const std::string& bytes, int32_t timeoutMs) {
    HANDLE h = openWaiting(name, timeoutMs);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    // The server's pipe is in message mode, so a single WriteFile makes the bytes one message. The
    // timeout covers the opening only, not this write.
    const BOOL ok = WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(h);
    return ok && written == bytes.size();
}

HANDLE connectClient(const std::wstring& name, int32_t timeoutMs) { return openWaiting(name, timeoutMs); }

}  // namespace quorvelin::testing
