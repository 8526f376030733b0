// The pipe client's queues and sender thread. Nothing here touches the platform: one delivery attempt
// goes through the client's delivery function (the named pipe one unless a test gives another).
#include "driver/pipes/pipe_client.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <queue>
#include <vector>

namespace quorvelin {

int64_t pipeClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

namespace {

struct LaterAttempt {
    bool operator()(const PipeMessage& a, const PipeMessage& b) const { return a.nextAttemptMs > b.nextAttemptMs; }
};

class SteadyPipeClock : public PipeClock {
public:
    int64_t nowMs() override { return pipeClockMs(); }
    void waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wakeup, int64_t dueMs,
                   const std::function<bool()>& done) override {
        wakeup.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(dueMs)), done);
    }
};

}  // namespace

struct PipeClient::Shared {
    std::wstring name;
    int32_t windowMs = 0;  // this and maxDelayMs as the constructor is given them
    int32_t maxDelayMs = 0;
    std::size_t plainQueueCap = kDefaultPlainQueueCap;
    std::atomic<bool> running{false};
    DeliverFn deliver;
    std::shared_ptr<PipeClock> clock;

    // Guards both queues; held only to queue, choose or push back a message, never across a pipe
    // operation, a sleep or a callback.
    std::mutex mutex;
    std::condition_variable wakeup;
    std::deque<PipeMessage> plainQueue;
    std::priority_queue<PipeMessage, std::vector<PipeMessage>, LaterAttempt> reliableQueue;
    // Counts the messages queued by send (not the retries pushed back), so that a wait for a retry can
    // tell that a new message came.
    uint64_t queued = 0;

    // Guards the two callbacks and is held while one runs, so that a setter that returned has no old
    // callback still running. Recursive: a callback may send, and a send may report a dropped message.
    // Always taken before `mutex`, never after it.
    std::recursive_mutex callbackMutex;
    ResultFn onResult;
    AttemptObserver attemptObserver;

    // The completion flag is set first, so that whoever learns of the result through the callback also
    // finds the flag set.
    void report(const PipeMessage& message, bool sent) {
        if (message.delivery) message.delivery->finish(sent);
        std::lock_guard<std::recursive_mutex> lock(callbackMutex);
        if (onResult) onResult(sent, message.text);
    }

    void observe(const PipeMessage& message, int64_t nowMs) {
        std::lock_guard<std::recursive_mutex> lock(callbackMutex);
        if (attemptObserver) attemptObserver(message, nowMs);
    }

    void attemptPlain(const PipeMessage& message) {
        observe(message, clock->nowMs());
        report(message, deliver(name, message.text, 20, maxDelayMs));
    }

    void attemptReliable(PipeMessage message) {
        const int64_t now = clock->nowMs();
        if (now >= message.deadlineMs) {
            report(message, false);
            return;
        }
        observe(message, now);
        const int64_t busyWaitMs = std::min<int64_t>(maxDelayMs, message.deadlineMs - now);
        if (deliver(name, message.text, busyWaitMs, maxDelayMs)) {
            report(message, true);
            return;
        }
        const int64_t next = clock->nowMs() + message.delayMs;
        if (next >= message.deadlineMs) {
            report(message, false);
            return;
        }
        message.attempts += 1;
        message.nextAttemptMs = next;
        message.delayMs = std::min(2 * message.delayMs, maxDelayMs);
        {
            std::lock_guard<std::mutex> lock(mutex);
            reliableQueue.push(std::move(message));
        }
        wakeup.notify_one();
    }

    static void senderLoop(std::shared_ptr<Shared> self) {
        Shared& s = *self;
        while (true) {
            std::unique_lock<std::mutex> lock(s.mutex);
            s.wakeup.wait_for(lock, std::chrono::milliseconds(5),
                              [&s] { return !s.running.load() || !s.plainQueue.empty() || !s.reliableQueue.empty(); });
            if (!s.running.load()) return;
            const int64_t now = s.clock->nowMs();
            if (!s.reliableQueue.empty() && now >= s.reliableQueue.top().nextAttemptMs) {
                PipeMessage message = s.reliableQueue.top();
                s.reliableQueue.pop();
                lock.unlock();
                s.attemptReliable(std::move(message));
            } else if (!s.plainQueue.empty()) {
                PipeMessage message = std::move(s.plainQueue.front());
                s.plainQueue.pop_front();
                lock.unlock();
                s.attemptPlain(message);
            } else if (!s.reliableQueue.empty()) {
                // A new message or a stop cuts this sleep short: a message queued now must not wait out a
                // retry of a peer that is not there (the shut-down notice would hold Cleanup up to the
                // retry cap), and a due reliable message still goes first.
                const uint64_t seen = s.queued;
                s.clock->waitUntil(lock, s.wakeup, s.reliableQueue.top().nextAttemptMs,
                                   [&s, seen] { return !s.running.load() || s.queued != seen; });
            }
        }
    }
};

PipeClient::PipeClient(std::wstring name, int32_t windowMs, int32_t maxDelayMs, std::size_t plainQueueCap,
                       DeliverFn deliver, std::shared_ptr<PipeClock> clock)
    : shared_(std::make_shared<Shared>()) {
    shared_->name = std::move(name);
    shared_->deliver = deliver ? std::move(deliver) : DeliverFn(deliverToNamedPipe);
    shared_->clock = clock ? std::move(clock) : std::make_shared<SteadyPipeClock>();
    shared_->windowMs = windowMs;
    shared_->maxDelayMs = maxDelayMs;
    shared_->plainQueueCap = std::max<std::size_t>(plainQueueCap, 1);
    shared_->running.store(true);
    try {
        sender_ = std::thread(&Shared::senderLoop, shared_);
    } catch (...) {
        shared_->running.store(false);
        throw;
    }
}

PipeClient::~PipeClient() {
    if (!sender_.joinable()) return;
    // Not stopped: end the sender without waiting for it. Its callbacks are dropped first so that none
    // reaches an owner that is going away; what is still queued only has its completion flag set.
    {
        std::lock_guard<std::recursive_mutex> lock(shared_->callbackMutex);
        shared_->onResult = nullptr;
        shared_->attemptObserver = nullptr;
    }
    std::vector<PipeMessage> left;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        shared_->running.store(false);
        for (auto& message : shared_->plainQueue) left.push_back(std::move(message));
        shared_->plainQueue.clear();
        while (!shared_->reliableQueue.empty()) {
            left.push_back(shared_->reliableQueue.top());
            shared_->reliableQueue.pop();
        }
    }
    shared_->wakeup.notify_all();
    sender_.detach();
    for (const auto& message : left) {
        if (message.delivery) message.delivery->finish(false);
    }
}

bool PipeClient::enqueue(PipeMessage message) {
    if (message.reliable) {
        const int64_t now = shared_->clock->nowMs();
        message.deadlineMs = now + shared_->windowMs;
        message.nextAttemptMs = now;
    }
    bool refused = false;
    bool dropped = false;
    PipeMessage oldest;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->running.load()) {
            refused = true;
        } else if (message.reliable) {
            shared_->reliableQueue.push(message);
            ++shared_->queued;
        } else {
            if (shared_->plainQueue.size() >= shared_->plainQueueCap) {
                oldest = std::move(shared_->plainQueue.front());
                shared_->plainQueue.pop_front();
                dropped = true;
            }
            shared_->plainQueue.push_back(message);
            ++shared_->queued;
        }
    }
    shared_->wakeup.notify_one();
    if (dropped) shared_->report(oldest, false);
    if (refused) shared_->report(message, false);
    return true;
}

bool PipeClient::send(const std::string& text, bool reliable) {
    PipeMessage message;
    message.text = text;
    message.reliable = reliable;
    return enqueue(std::move(message));
}

std::shared_ptr<const PipeDelivery> PipeClient::sendTracked(const std::string& text, bool reliable) {
    PipeMessage message;
    message.text = text;
    message.reliable = reliable;
    message.delivery = std::make_shared<PipeDelivery>();
    std::shared_ptr<const PipeDelivery> delivery = message.delivery;
    enqueue(std::move(message));
    return delivery;
}

void PipeClient::stop() {
    {
        // Under the queue lock, so that no send slips a message in after the drain below.
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->running.exchange(false)) return;
    }
    shared_->wakeup.notify_all();
    if (sender_.joinable()) sender_.join();
    std::vector<PipeMessage> left;
    {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        for (auto& message : shared_->plainQueue) left.push_back(std::move(message));
        shared_->plainQueue.clear();
        while (!shared_->reliableQueue.empty()) {
            left.push_back(shared_->reliableQueue.top());
            shared_->reliableQueue.pop();
        }
    }
    for (const auto& message : left) shared_->report(message, false);
}

bool PipeClient::isRunning() const { return shared_->running.load(); }

void PipeClient::setOnResult(ResultFn onResult) {
    std::lock_guard<std::recursive_mutex> lock(shared_->callbackMutex);
    shared_->onResult = std::move(onResult);
}

void PipeClient::setAttemptObserver(AttemptObserver observer) {
    std::lock_guard<std::recursive_mutex> lock(shared_->callbackMutex);
    shared_->attemptObserver = std::move(observer);
}

const std::wstring& PipeClient::name() const { return shared_->name; }

}  // namespace quorvelin
