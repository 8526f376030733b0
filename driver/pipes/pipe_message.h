// One outbound message as a pipe client queues it, and the completion flag a sender may keep to learn
// what became of that one message (the client's result callback sees every message, not a chosen one).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace quorvelin {

enum class PipeDeliveryState : int32_t { Pending = 0, Sent = 1, NotSent = 2 };

// Set once by the client when the message is reported (sent, or not sent for any reason); later
// reports are ignored. Readable from any thread without blocking.
class PipeDelivery {
public:
    PipeDeliveryState state() const { return state_.load(std::memory_order_acquire); }
    bool done() const { return state() != PipeDeliveryState::Pending; }
    bool sent() const { return state() == PipeDeliveryState::Sent; }

    // Waits up to timeoutMs for the report; true once reported.
    bool waitFor(int32_t timeoutMs) const;

    void finish(bool wasSent);

private:
    std::atomic<PipeDeliveryState> state_{PipeDeliveryState::Pending};
    mutable std::mutex mutex_;
    mutable std::condition_variable reported_;
};

struct PipeMessage {
    std::string text;  // written unchanged: no terminator, length prefix or newline
    bool reliable = false;
    int64_t deadlineMs = 0;                  // client-clock ms; send time + windowMs for a reliable message
    int64_t nextAttemptMs = 0;               // client-clock ms; due time of the next attempt of a reliable message
    int32_t delayMs = 20;                    // wait before the next retry, doubled up to the client's maxDelayMs
    int32_t attempts = 0;                    // retries scheduled
    std::shared_ptr<PipeDelivery> delivery;  // null unless the sender asked to track the message
};

}  // namespace quorvelin
