// One of the provider's worker threads (the main loop, the device manager, PipeCommunication): started by
// Init, joined by Cleanup once the running flag is cleared, and let go instead at unload, where joining
// under the loader lock would deadlock.
#pragma once

#include <functional>
#include <thread>
#include <utility>

namespace quorvelin {

class WorkerThread {
public:
    // A thread that cannot start raises std::system_error.
    void start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }
    bool joinable() const { return thread_.joinable(); }
    // Nothing when it was never started or has been joined.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    // True when a running thread was let go.
    bool detach() {
        if (!thread_.joinable()) return false;
        thread_.detach();
        return true;
    }

private:
    std::thread thread_;
};

}  // namespace quorvelin
