// A stand-in for the companion programs (the UI program and the calibration bridge) over real named
// pipes: PipePeer serves an outbound pipe and records every message it receives; writeRequest writes
// one request to the driver's inbound pipe the way a companion program does. Windows only.
#pragma once

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvelin::testing {

// A pipe name of its own for each call, so that test programs running side by side never meet.
std::wstring uniquePipeName(const char* tag);

int64_t peerClockMs();

struct ReceivedMessage {
    std::string text;
    int64_t atMs;  // peerClockMs when the message was read
};

class PipePeer {
public:
    struct Options {
        int32_t appearAfterMs = 0;     // the pipe is created only after this delay
        int32_t stallConnections = 0;  // this many first connections are accepted and never read
        DWORD inBufferBytes = 4096;
    };

    explicit PipePeer(std::wstring name) : PipePeer(std::move(name), Options{}) {}
    PipePeer(std::wstring name, Options options);
    ~PipePeer();
    PipePeer(const PipePeer&) = delete;
    PipePeer& operator=(const PipePeer&) = delete;

    const std::wstring& name() const { return name_; }
    std::vector<ReceivedMessage> messages() const;
    std::vector<std::string> texts() const;
    // True once at least count messages arrived, waiting at most timeoutMs.
    bool waitForCount(std::size_t count, int32_t timeoutMs) const;
    // True once a stalled connection is being held.
    bool waitForStall(int32_t timeoutMs) const;
    void stop();

private:
    HANDLE createInstance() const;
    void run(HANDLE first);

    std::wstring name_;
    Options options_;
    std::atomic<bool> running_{true};
    HANDLE stopEvent_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<ReceivedMessage> messages_;
    std::vector<HANDLE> stalled_;
    std::thread thread_;
};

// Opens the inbound pipe (waiting while it is busy or between two instances, up to timeoutMs), writes
// the bytes as one message and closes. False when the pipe could not be opened or the write failed.
bool writeRequest(const std::wstring& name, const std::string& bytes, int32_t timeoutMs = 5000);

// Connects to a pipe as a writing client without writing; the caller closes the handle.
HANDLE connectClient(const std::wstring& name, int32_t timeoutMs = 5000);

}  // namespace quorvelin::testing
