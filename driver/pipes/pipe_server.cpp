// The inbound pipe's server thread: pipe instances restricted to this user and SYSTEM, an overlapped
// connect and read that a stop event or a read time-out ends, one message per connection.
#include "driver/pipes/pipe_server.h"

#include <windows.h>
// sddl.h needs windows.h first.
#include <sddl.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <vector>

namespace quorvelin {

namespace {

struct HandleGuard {
    HANDLE handle;
    ~HandleGuard() {
        if (handle && handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
};

// A security descriptor whose DACL grants full access to the process's user and to SYSTEM and to no
// one else (protected, so nothing is inherited). Empty when it cannot be built.
class OwnerOnlySecurity {
public:
    OwnerOnlySecurity() {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return;
        HandleGuard tokenGuard{token};
        DWORD size = 0;
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        if (size == 0) return;
        std::vector<unsigned char> buffer(size);
        if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return;
        const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
        wchar_t* sidText = nullptr;
        if (!ConvertSidToStringSidW(user->User.Sid, &sidText)) return;
        const std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + std::wstring(sidText) + L")";
        LocalFree(sidText);
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr)) {
            descriptor_ = nullptr;
            return;
        }
        attributes_.nLength = sizeof(attributes_);
        attributes_.lpSecurityDescriptor = descriptor_;
        attributes_.bInheritHandle = FALSE;
    }
    ~OwnerOnlySecurity() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerOnlySecurity(const OwnerOnlySecurity&) = delete;
    OwnerOnlySecurity& operator=(const OwnerOnlySecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return descriptor_ ? &attributes_ : nullptr; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    SECURITY_ATTRIBUTES attributes_{};
};

enum class Wait { Done, Stopped, TimedOut };

// Waits for an overlapped operation on pipe; a stop or a time-out cancels it and waits for the cancel.
Wait awaitIo(HANDLE pipe, OVERLAPPED& overlapped, HANDLE stopEvent, DWORD timeoutMs) {
    HANDLE events[2] = {overlapped.hEvent, stopEvent};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, timeoutMs);
    if (woke == WAIT_OBJECT_0) return Wait::Done;
    CancelIo(pipe);
    DWORD ignored = 0;
    GetOverlappedResult(pipe, &overlapped, &ignored, TRUE);
    return woke == WAIT_OBJECT_0 + 1 ? Wait::Stopped : Wait::TimedOut;
}

}  // namespace

struct PipeServer::Shared {
    std::wstring name;
    int32_t readTimeoutMs = kDefaultReadTimeoutMs;
    std::atomic<bool> running{false};
    std::atomic<uint64_t> readsBegun{0};
    Handler handler;
    HANDLE stopEvent = nullptr;  // manual reset: once set, every later wait sees it

    ~Shared() {
        if (stopEvent) CloseHandle(stopEvent);
    }

    // Accepts one connection on a fresh instance and reads its one message.
    void serveOne(HANDLE pipe, HANDLE ioEvent) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = ioEvent;
        ResetEvent(ioEvent);
        DWORD bytes = 0;
        bool connected = ConnectNamedPipe(pipe, &overlapped) != FALSE;
        if (!connected) {
            const DWORD error = GetLastError();
            // ERROR_NO_DATA: the client came, wrote and closed before this call; its message may still be
            // waiting in the pipe and is read like any other.
            if (error == ERROR_PIPE_CONNECTED || error == ERROR_NO_DATA) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                if (awaitIo(pipe, overlapped, stopEvent, INFINITE) != Wait::Done) return;
                connected = GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) != FALSE;
            }
        }
        if (!connected || !running.load()) return;

        char buffer[kMaxMessageBytes + 1];
        overlapped = OVERLAPPED{};
        overlapped.hEvent = ioEvent;
        ResetEvent(ioEvent);
        bytes = 0;
        readsBegun.fetch_add(1);
        BOOL ok = ReadFile(pipe, buffer, kMaxMessageBytes, nullptr, &overlapped);
        if (!ok && GetLastError() == ERROR_IO_PENDING) {
            if (awaitIo(pipe, overlapped, stopEvent, static_cast<DWORD>(readTimeoutMs)) != Wait::Done) return;
            ok = TRUE;
        }
        // A longer message fails here with ERROR_MORE_DATA and is dropped whole.
        if (!ok || !GetOverlappedResult(pipe, &overlapped, &bytes, FALSE) || bytes == 0) return;
        if (!handler) return;
        buffer[bytes] = '\0';
        // A request that makes the handler throw must not end the server (and the host with it).
        try {
            handler(std::string(buffer, std::strlen(buffer)));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Pipe request handler failed: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Pipe request handler failed\n");
        }
    }

    static void run(std::shared_ptr<Shared> self) {
        Shared& s = *self;
        OwnerOnlySecurity security;
        if (!security.attributes()) {
            std::fprintf(stderr, "CreateNamedPipe failed: %lu\n", static_cast<unsigned long>(GetLastError()));
            s.running.store(false);
            return;
        }
        HandleGuard ioEvent{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
        if (!ioEvent.handle) {
            std::fprintf(stderr, "CreateNamedPipe failed: %lu\n", static_cast<unsigned long>(GetLastError()));
            s.running.store(false);
            return;
        }
        while (s.running.load()) {
            HandleGuard pipe{
                CreateNamedPipeW(s.name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED,
                                 PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
                                 255, 4096, 4096, 0, security.attributes())};
            if (pipe.handle == INVALID_HANDLE_VALUE) {
                std::fprintf(stderr, "CreateNamedPipe failed: %lu\n", static_cast<unsigned long>(GetLastError()));
                s.running.store(false);
                return;
            }
            s.serveOne(pipe.handle, ioEvent.handle);
            DisconnectNamedPipe(pipe.handle);
        }
    }
};

PipeServer::PipeServer(std::wstring name, int32_t readTimeoutMs) : shared_(std::make_shared<Shared>()) {
    shared_->name = std::move(name);
    shared_->readTimeoutMs = readTimeoutMs > 0 ? readTimeoutMs : kDefaultReadTimeoutMs;
    shared_->stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

PipeServer::~PipeServer() {
    if (!thread_.joinable()) return;
    shared_->running.store(false);
    if (shared_->stopEvent) SetEvent(shared_->stopEvent);
    thread_.detach();
}

void PipeServer::setHandler(Handler handler) { shared_->handler = std::move(handler); }

void PipeServer::start() {
    if (thread_.joinable()) return;
    if (!shared_->stopEvent) throw std::system_error(static_cast<int>(GetLastError()), std::system_category());
    shared_->running.store(true);
    try {
        thread_ = std::thread(&Shared::run, shared_);
    } catch (...) {
        shared_->running.store(false);
        throw;
    }
}

void PipeServer::stop() {
    shared_->running.exchange(false);
    if (shared_->stopEvent) SetEvent(shared_->stopEvent);
    if (thread_.joinable()) thread_.join();
}

bool PipeServer::isRunning() const { return shared_->running.load(); }

uint64_t PipeServer::readsBegun() const { return shared_->readsBegun.load(); }

const std::wstring& PipeServer::name() const { return shared_->name; }

}  // namespace quorvelin
