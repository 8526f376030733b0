// The pipe client's queues and sender thread with a stand-in delivery function, so that the ordering,
// retry, drain and shutdown rules run natively too (under ThreadSanitizer and AddressSanitizer).
#include "driver/pipes/pipe_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace quorvelin {

namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A stand-in peer: records every attempt and answers as `accept` says; while held, an attempt waits
// (as a write to a peer that does not read would) until released or until its write bound passes.
class FakePeer {
public:
    struct Attempt {
        std::string text;
        int64_t busyWaitMs;
        int64_t atMs;
    };

    PipeClient::DeliverFn deliver() {
        return [this](const std::wstring&, const std::string& text, int64_t busyWaitMs, int32_t writeTimeoutMs) {
            std::unique_lock<std::mutex> lock(mutex_);
            attempts_.push_back({text, busyWaitMs, pipeClockMs()});
            changed_.notify_all();
            if (held_) {
                const bool released = changed_.wait_for(lock, std::chrono::milliseconds(writeTimeoutMs),
                                                        [this] { return !held_; });
                if (!released) return false;
            }
            const bool ok = accept_ ? accept_(text) : true;
            if (ok) delivered_.push_back(text);
            return ok;
        };
    }
    void setAccept(std::function<bool(const std::string&)> accept) {
        std::lock_guard<std::mutex> lock(mutex_);
        accept_ = std::move(accept);
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        changed_.notify_all();
    }
    bool waitForAttempts(std::size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return attempts_.size() >= count; });
    }
    std::vector<Attempt> attempts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return attempts_;
    }
    std::vector<std::string> delivered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    std::function<bool(const std::string&)> accept_;
    std::vector<Attempt> attempts_;
    std::vector<std::string> delivered_;
};

class Results {
public:
    PipeClient::ResultFn callback() {
        return [this](bool sent, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            list_.emplace_back(sent, text);
            changed_.notify_all();
        };
    }
    bool waitFor(std::size_t count, int timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return list_.size() >= count; });
    }
    std::vector<std::pair<bool, std::string>> list() {
        std::lock_guard<std::mutex> lock(mutex_);
        return list_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<bool, std::string>> list_;
};

using Outcomes = std::vector<std::pair<bool, std::string>>;

TEST(PipeClientQueue, ReliableScheduleDoublesToTheCapAndEndsAtTheWindow) {
    struct Case {
        int32_t windowMs;
        int32_t maxDelayMs;
    };
    for (const Case row : {Case{5000, 500}, Case{1200, 100}}) {
        SCOPED_TRACE(row.windowMs);
        FakePeer peer;
        peer.setAccept([](const std::string&) { return false; });
        Results results;
        PipeClient client(L"fake", row.windowMs, row.maxDelayMs, 256, peer.deliver());
        client.setOnResult(results.callback());
        const int64_t sentAt = pipeClockMs();
        client.send("UsingBED", true);
        ASSERT_TRUE(results.waitFor(1, row.windowMs + 3000));
        sleepMs(2 * row.maxDelayMs);
        client.stop();
        EXPECT_EQ(results.list(), (Outcomes{{false, "UsingBED"}})) << "reported once";
        const auto attempts = peer.attempts();
        ASSERT_GE(attempts.size(), 4u);
        int32_t delay = 20;
        for (std::size_t i = 1; i < attempts.size(); ++i) {
            const int64_t gap = attempts[i].atMs - attempts[i - 1].atMs;
            EXPECT_GE(gap, delay - 1) << i;
            EXPECT_LE(gap, delay + 200) << i;
            delay = std::min(2 * delay, row.maxDelayMs);
        }
        // The busy wait of each attempt is bounded by maxDelayMs and by what is left of the window.
        for (const auto& a : attempts) {
            EXPECT_LE(a.busyWaitMs, row.maxDelayMs);
            EXPECT_LE(a.busyWaitMs, sentAt + row.windowMs - a.atMs + 1);
            EXPECT_GT(a.busyWaitMs, 0);
        }
        EXPECT_LT(attempts.back().atMs - sentAt, row.windowMs);
        EXPECT_GE(attempts.back().atMs + delay - sentAt, row.windowMs - 200);
    }
}

TEST(PipeClientQueue, PlainMessagesWaitTwentyMillisecondsForABusyPipe) {
    FakePeer peer;
    PipeClient client(L"fake", 5000, 500, 256, peer.deliver());
    client.send("a", false);
    ASSERT_TRUE(peer.waitForAttempts(1, 2000));
    client.stop();
    EXPECT_EQ(peer.attempts()[0].busyWaitMs, 20);
}

TEST(PipeClientQueue, DueReliableFirstThenPlainInQueueOrder) {
    FakePeer peer;
    Results results;
    PipeClient client(L"fake", 5000, 2000, 256, peer.deliver());
    client.setOnResult(results.callback());
    peer.hold();
    client.send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1, 2000));
    client.send("plain 1", false);
    client.send("reliable 1", true);
    client.send("plain 2", false);
    client.send("reliable 2", true);
    peer.release();
    ASSERT_TRUE(results.waitFor(5, 3000));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy", "reliable 1", "reliable 2", "plain 1", "plain 2"}));
}

TEST(PipeClientQueue, PlainQueuedDuringTheWaitForARetryGoesAfterIt) {
    FakePeer peer;
    int failuresLeft = 1;
    peer.setAccept([&failuresLeft](const std::string& text) { return text != "reliable" || failuresLeft-- <= 0; });
    Results results;
    PipeClient client(L"fake", 5000, 500, 256, peer.deliver());
    client.setOnResult(results.callback());
    client.send("reliable", true);
    ASSERT_TRUE(peer.waitForAttempts(1, 2000));
    sleepMs(5);  // the sender now sleeps until the retry, 20 ms after the first attempt
    client.send("plain", false);
    ASSERT_TRUE(results.waitFor(2, 3000));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"reliable", "plain"}));
}

TEST(PipeClientQueue, FullPlainQueueDropsOldestFirst) {
    FakePeer peer;
    Results results;
    PipeClient client(L"fake", 5000, 3000, 3, peer.deliver());
    client.setOnResult(results.callback());
    peer.hold();
    client.send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1, 2000));
    for (const char* text : {"1", "2", "3", "4", "5"}) client.send(text, false);
    EXPECT_EQ(results.list(), (Outcomes{{false, "1"}, {false, "2"}})) << "at once, on the sending thread";
    auto reliable = client.sendTracked("r", true);  // the cap is for plain messages only
    peer.release();
    ASSERT_TRUE(results.waitFor(7, 3000));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy", "r", "3", "4", "5"}));
    EXPECT_TRUE(reliable->sent());
}

TEST(PipeClientQueue, StopDrainsPlainThenReliableInDueOrder) {
    FakePeer peer;
    Results results;
    PipeClient client(L"fake", 5000, 3000, 256, peer.deliver());
    client.setOnResult(results.callback());
    peer.hold();
    client.send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1, 2000));
    std::vector<std::shared_ptr<const PipeDelivery>> flags;
    flags.push_back(client.sendTracked("r1", true));
    flags.push_back(client.sendTracked("p1", false));
    sleepMs(2);
    flags.push_back(client.sendTracked("r2", true));
    flags.push_back(client.sendTracked("p2", false));
    std::thread releaser([&peer] {
        sleepMs(100);
        peer.release();
    });
    client.stop();  // waits out the attempt in progress, which then succeeds
    releaser.join();
    EXPECT_EQ(results.list(), (Outcomes{{true, "busy"}, {false, "p1"}, {false, "p2"}, {false, "r1"}, {false, "r2"}}));
    for (const auto& f : flags) EXPECT_EQ(f->state(), PipeDeliveryState::NotSent);
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy"}));
}

TEST(PipeClientQueue, CompletionFlagFollowsTheOutcome) {
    FakePeer peer;
    peer.setAccept([](const std::string& text) { return text == "yes"; });
    PipeClient client(L"fake", 300, 100, 256, peer.deliver());
    peer.hold();
    auto yes = client.sendTracked("yes", false);
    auto no = client.sendTracked("no", false);
    auto late = client.sendTracked("no", true);
    EXPECT_EQ(yes->state(), PipeDeliveryState::Pending);
    EXPECT_FALSE(yes->waitFor(20));
    peer.release();
    ASSERT_TRUE(yes->waitFor(2000));
    ASSERT_TRUE(no->waitFor(2000));
    ASSERT_TRUE(late->waitFor(3000));
    EXPECT_EQ(yes->state(), PipeDeliveryState::Sent);
    EXPECT_EQ(no->state(), PipeDeliveryState::NotSent);
    EXPECT_EQ(late->state(), PipeDeliveryState::NotSent) << "reliable, failed for its whole window";
    client.stop();
}

TEST(PipeClientQueue, DestructorLetsABusySenderGoAndTheSenderEndsSafely) {
    FakePeer peer;
    std::shared_ptr<const PipeDelivery> queued;
    std::atomic<int> reports{0};
    const int64_t start = pipeClockMs();
    {
        PipeClient client(L"fake", 5000, 400, 256, peer.deliver());
        client.setOnResult([&reports](bool, const std::string&) { ++reports; });
        peer.hold();
        client.send("busy", false);
        ASSERT_TRUE(peer.waitForAttempts(1, 2000));
        queued = client.sendTracked("queued", true);
    }
    EXPECT_LT(pipeClockMs() - start, 300) << "no join in the destructor";
    EXPECT_EQ(queued->state(), PipeDeliveryState::NotSent);
    sleepMs(600);  // the detached sender finishes its bounded attempt on state it keeps alive itself
    EXPECT_EQ(reports.load(), 0) << "no callback after destruction";
    EXPECT_EQ(peer.attempts().size(), 1u);
}

TEST(PipeClientQueue, CallbackMaySendAndSettersRaceWithReports) {
    FakePeer peer;
    peer.setAccept([](const std::string& text) { return text.find("fail") == std::string::npos; });
    std::atomic<int> reports{0};
    PipeClient client(L"fake", 200, 50, 16, peer.deliver());
    PipeClient* self = &client;
    client.setOnResult([&reports, self](bool sent, const std::string& text) {
        ++reports;
        if (!sent && text == "fail once") self->send("after failure", false);  // from the sender thread
    });
    std::atomic<bool> go{true};
    std::thread setter([&] {
        for (int i = 0; go.load() && i < 200; ++i) {
            client.setAttemptObserver([](const PipeMessage&, int64_t) {});
            client.setAttemptObserver(nullptr);
            sleepMs(1);
        }
    });
    client.send("fail once", false);
    for (int i = 0; i < 100; ++i) client.send(i % 7 == 0 ? "fail r" : "ok", i % 5 == 0);
    const int64_t start = pipeClockMs();
    while (reports.load() < 102 && pipeClockMs() - start < 10000) sleepMs(5);
    go.store(false);
    setter.join();
    client.stop();
    EXPECT_EQ(reports.load(), 102) << "each of the 101 sent, plus the one the callback sent, reported once";
}

TEST(PipeClientQueue, StressManySendersEveryMessageReportedExactlyOnce) {
    constexpr int kSenders = 6;
    constexpr int kPerSender = 300;
    FakePeer peer;
    std::mutex rngMutex;
    std::mt19937 rng(12345);
    peer.setAccept([&](const std::string&) {
        std::lock_guard<std::mutex> lock(rngMutex);
        return rng() % 4 != 0;
    });
    std::mutex seenMutex;
    std::vector<int> seen(kSenders * kPerSender, 0);
    PipeClient client(L"fake", 150, 20, 64, peer.deliver());
    client.setOnResult([&](bool, const std::string& text) {
        std::lock_guard<std::mutex> lock(seenMutex);
        ++seen[static_cast<std::size_t>(std::stoi(text))];
    });
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&client, s] {
            for (int i = 0; i < kPerSender; ++i) {
                const int id = s * kPerSender + i;
                client.send(std::to_string(id), id % 9 == 0);
                if (i % 50 == 0) sleepMs(1);
            }
        });
    }
    for (auto& t : senders) t.join();
    sleepMs(200);
    client.stop();
    std::lock_guard<std::mutex> lock(seenMutex);
    for (std::size_t id = 0; id < seen.size(); ++id) ASSERT_EQ(seen[id], 1) << "message " << id;
}

}  // namespace
}  // namespace quorvelin
