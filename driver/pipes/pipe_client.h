// The sending end of one outbound pipe: a queue of messages and one sender thread that delivers each
// message on a connection of its own, a plain message once, a reliable one with retries (20, 40, 80 ...
// ms, capped at maxDelayMs) until windowMs after it was queued. A due retry goes before a plain message;
// a message queued while the sender waits for a retry ends that wait. Every message is reported exactly once
// to the result callback (and to its completion flag, when it has one): sent, or not sent.
//
// Stopping joins the sender and reports what is still queued as not sent. The destructor joins nothing
// (it may run under the DLL loader lock): it tells a still-running sender to end and lets it go; the
// sender keeps the state it needs alive by itself.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "driver/pipes/pipe_message.h"

namespace quorvelin {

// The time a client keeps its windows and retry waits by: the steady clock (pipeClockMs) unless a test
// gives a clock it moves itself, so that the retry schedule does not depend on how busy the machine is.
class PipeClock {
public:
    virtual ~PipeClock() = default;
    virtual int64_t nowMs() = 0;
    // Called on the sender thread with `lock` holding the mutex of `wakeup`: waits on `wakeup` until
    // nowMs() reaches dueMs or `done` holds (checked whenever `wakeup` is notified).
    virtual void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup, int64_t dueMs,
                           const std::function<bool()>& done) = 0;
};

class PipeClient {
public:
    using ResultFn = std::function<void(bool sent, const std::string& text)>;
    // Called on the sender thread at the start of every delivery attempt, with the client's clock in ms.
    using AttemptObserver = std::function<void(const PipeMessage& message, int64_t nowMs)>;

    // One delivery attempt of one message on a connection of its own: true when every byte was written.
    // busyWaitMs: how long to wait for a busy pipe (none when 0 or less); writeTimeoutMs: the bound of
    // the write.
    using DeliverFn = std::function<bool(const std::wstring& name, const std::string& text, int64_t busyWaitMs,
                                         int32_t writeTimeoutMs)>;

    static constexpr std::size_t kDefaultPlainQueueCap = 256;

    // Starts the sender thread at once; a thread that cannot start raises std::system_error. Without a
    // delivery function the client writes to the named pipe of that name (deliverToNamedPipe); without
    // a clock it keeps time by the steady clock.
    PipeClient(std::wstring name, int32_t windowMs, int32_t maxDelayMs,
               std::size_t plainQueueCap = kDefaultPlainQueueCap, DeliverFn deliver = {},
               std::shared_ptr<PipeClock> clock = {});
    ~PipeClient();
    PipeClient(const PipeClient&) = delete;
    PipeClient& operator=(const PipeClient&) = delete;

    // Queues a copy of the text and returns true; never waits on the pipe. When the plain queue is full
    // its oldest message is dropped and reported not sent, on this thread. After stop every message is
    // reported not sent at once, on this thread.
    bool send(const std::string& text, bool reliable);
    // As send, and returns the message's completion flag.
    std::shared_ptr<const PipeDelivery> sendTracked(const std::string& text, bool reliable);

    // Ends the sender (after an attempt in progress, which is bounded by maxDelayMs) and reports every
    // message still queued as not sent: plain ones in queue order, then reliable ones. A second call
    // does nothing.
    void stop();
    bool isRunning() const;

    // Both may be set at any time; once a setter returns, the previous function is no longer called.
    // A callback must not stop or destroy its own client.
    void setOnResult(ResultFn onResult);
    void setAttemptObserver(AttemptObserver observer);

    const std::wstring& name() const;

    struct Shared;

private:
    bool enqueue(PipeMessage message);

    std::shared_ptr<Shared> shared_;
    std::thread sender_;
};

// The steady clock the clients schedule by, in whole milliseconds.
int64_t pipeClockMs();

// The named-pipe delivery (Windows): opens the pipe for writing with identification-only impersonation,
// waits busyWaitMs for a busy pipe, writes the text as one overlapped write bounded by writeTimeoutMs
// (then cancelled: a server that accepts but never reads does not hold the sender), and closes.
bool deliverToNamedPipe(const std::wstring& name, const std::string& text, int64_t busyWaitMs, int32_t writeTimeoutMs);

}  // namespace quorvelin
