// The completion flag of one outbound message.
#include "driver/pipes/pipe_message.h"

#include <chrono>

namespace quorvelin {

bool PipeDelivery::waitFor(int32_t timeoutMs) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return reported_.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                              [this] { return done(); });
}

void PipeDelivery::finish(bool wasSent) {
    {
        // Taken so that a waiter between its test and its sleep cannot miss the notification.
        std::lock_guard<std::mutex> lock(mutex_);
        PipeDeliveryState expected = PipeDeliveryState::Pending;
        state_.compare_exchange_strong(expected, wasSent ? PipeDeliveryState::Sent : PipeDeliveryState::NotSent,
                                       std::memory_order_acq_rel);
    }
    reported_.notify_all();
}

}  // namespace quorvelin
