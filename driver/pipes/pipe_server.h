// The receiving end of the inbound pipe: one server thread that accepts one message of 1 to 4095 bytes
// per connection and hands its text (up to the first NUL) to the request handler, on that thread, one
// request at a time.
//
// Connect and read are overlapped and wait on a stop event as well, and a client that connects without
// writing is dropped after readTimeoutMs, so stop always ends the thread promptly. Only the current user
// and SYSTEM may open the pipe, and remote clients are refused. The destructor joins nothing: it tells
// a still-running thread to end and lets it go.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace quorvelin {

class PipeServer {
public:
    using Handler = std::function<void(const std::string& text)>;

    static constexpr int32_t kDefaultReadTimeoutMs = 2000;
    static constexpr int32_t kMaxMessageBytes = 4095;

    // Not running until start.
    explicit PipeServer(std::wstring name, int32_t readTimeoutMs = kDefaultReadTimeoutMs);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Before start only; an empty handler reads and drops requests.
    void setHandler(Handler handler);
    // Sets running and starts the thread; a thread that cannot start raises std::system_error.
    void start();
    // Clears running, wakes the thread wherever it waits and joins it. Must not be called from the
    // handler. A second call does nothing.
    void stop();
    // False once stopped, and once the thread ended because no pipe instance could be created.
    bool isRunning() const;
    // Connections accepted whose read has begun: a test sees from it that the thread went on to wait for
    // a client's message.
    uint64_t readsBegun() const;

    const std::wstring& name() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

}  // namespace quorvelin
