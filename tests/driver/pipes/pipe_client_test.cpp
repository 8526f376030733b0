// The pipe client's queues and sender thread with a stand-in delivery function, so that the ordering,
// retry, drain and shutdown rules run natively too (under ThreadSanitizer and AddressSanitizer). The retry
// schedule runs on a clock of the test's own, so its figures are exact on any machine.
#include "driver/pipes/pipe_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/pipes/manual_pipe_clock.h"
#include "tests/support/wait_until.h"

namespace quorvelin {

namespace {

using test::returnsWithin;
using test::waitForPasses;
using test::waitUntil;
using testing::ManualPipeClock;

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A stand-in peer: records every attempt (at the time of the client's clock, when it has one) and answers
// as `accept` says. While held, an attempt waits, as a write to a peer that does not read would, until
// released. A busy peer makes a failed attempt cost its whole busy wait on the clock.
class FakePeer {
public:
    struct Attempt {
        std::string text;
        int64_t busyWaitMs;
        int64_t atMs;
    };

    explicit FakePeer(std::shared_ptr<ManualPipeClock> clock = {}) : clock_(std::move(clock)) {}

    PipeClient::DeliverFn deliver() {
        // Held by the delivery function only: it ends when the client's sender has let go of its state.
        auto alive = std::make_shared<int>(0);
        deliveryAlive_ = alive;
        return [this, alive](const std::wstring&, const std::string& text, int64_t busyWaitMs, int32_t) {
            std::unique_lock<std::mutex> lock(mutex_);
            attempts_.push_back({text, busyWaitMs, clock_ ? clock_->nowMs() : pipeClockMs()});
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
            const bool ok = accept_ ? accept_(text) : true;
            if (ok) delivered_.push_back(text);
            if (!ok && busy_ && clock_) clock_->advance(busyWaitMs);
            return ok;
        };
    }
    void setAccept(std::function<bool(const std::string&)> accept) {
        std::lock_guard<std::mutex> lock(mutex_);
        accept_ = std::move(accept);
    }
    void setBusy(bool busy) {
        std::lock_guard<std::mutex> lock(mutex_);
        busy_ = busy;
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
    bool waitForAttempts(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, test::kWaitLimit, [&] { return attempts_.size() >= count; });
    }
    std::vector<Attempt> attempts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return attempts_;
    }
    std::vector<std::string> delivered() {
        std::lock_guard<std::mutex> lock(mutex_);
        return delivered_;
    }
    // True once no client holds the delivery function any more.
    bool deliveryReleased() const { return deliveryAlive_.expired(); }

private:
    std::shared_ptr<ManualPipeClock> clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool busy_ = false;
    std::function<bool(const std::string&)> accept_;
    std::vector<Attempt> attempts_;
    std::vector<std::string> delivered_;
    std::weak_ptr<int> deliveryAlive_;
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
    bool waitFor(std::size_t count) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, test::kWaitLimit, [&] { return list_.size() >= count; });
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
        bool busyPeer;              // each failed attempt spends its busy wait
        std::vector<int64_t> atMs;  // the attempts, from the send
    };
    // Each wait runs from the end of the attempt before it: 20, 40, 80 ... ms up to the cap. A busy
    // peer adds the busy wait, min(maxDelayMs, what is left of the window), to every attempt.
    const Case rows[] = {
        {5000, 500, false, {0, 20, 60, 140, 300, 620, 1120, 1620, 2120, 2620, 3120, 3620, 4120, 4620}},
        {1200, 100, false, {0, 20, 60, 140, 240, 340, 440, 540, 640, 740, 840, 940, 1040, 1140}},
        {1200, 100, true, {0, 120, 260, 440, 640, 840, 1040}},
        {1100, 100, true, {0, 120, 260, 440, 640, 840, 1040}},  // the last busy wait cut to 60 ms
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.windowMs << " " << row.maxDelayMs << (row.busyPeer ? " busy" : ""));
        auto clock = std::make_shared<ManualPipeClock>(true);
        FakePeer peer(clock);
        peer.setAccept([](const std::string&) { return false; });
        peer.setBusy(row.busyPeer);
        Results results;
        PipeClient client(L"fake", row.windowMs, row.maxDelayMs, 256, peer.deliver(), clock);
        client.setOnResult(results.callback());
        const int64_t sentAt = clock->nowMs();
        client.send("UsingBED", true);
        ASSERT_TRUE(results.waitFor(1));
        // A message retried or queued again after its report would be reported again by the drain.
        client.stop();
        EXPECT_EQ(results.list(), (Outcomes{{false, "UsingBED"}})) << "reported once";
        std::vector<int64_t> atMs;
        for (const auto& a : peer.attempts()) {
            atMs.push_back(a.atMs - sentAt);
            EXPECT_EQ(a.busyWaitMs, std::min<int64_t>(row.maxDelayMs, row.windowMs - atMs.back())) << atMs.back();
        }
        EXPECT_EQ(atMs, row.atMs);
    }
}

TEST(PipeClientQueue, PlainMessagesWaitTwentyMillisecondsForABusyPipe) {
    FakePeer peer;
    PipeClient client(L"fake", 5000, 500, 256, peer.deliver());
    client.send("a", false);
    ASSERT_TRUE(peer.waitForAttempts(1));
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
    ASSERT_TRUE(peer.waitForAttempts(1));
    client.send("plain 1", false);
    client.send("reliable 1", true);
    client.send("plain 2", false);
    client.send("reliable 2", true);
    peer.release();
    ASSERT_TRUE(results.waitFor(5));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy", "reliable 1", "reliable 2", "plain 1", "plain 2"}));
}

// A message queued while the sender waits for a retry ends the wait: with the companion program gone, the
// shut-down notice is not held behind the status messages' retries (the wait's clock never moves here).
TEST(PipeClientQueue, PlainQueuedDuringTheWaitForARetryGoesAtOnce) {
    auto clock = std::make_shared<ManualPipeClock>();
    FakePeer peer(clock);
    int failuresLeft = 1;
    peer.setAccept([&failuresLeft](const std::string& text) { return text != "reliable" || failuresLeft-- <= 0; });
    Results results;
    PipeClient client(L"fake", 5000, 500, 256, peer.deliver(), clock);
    client.setOnResult(results.callback());
    client.send("reliable", true);
    // The first attempt failed and the sender waits for the retry, 20 ms on, which this clock never
    // reaches by itself.
    ASSERT_TRUE(waitUntil([&] { return clock->senderWaits(); }));
    const std::shared_ptr<const PipeDelivery> notice = client.sendTracked("SteamVR Shutting Down", false);
    ASSERT_TRUE(waitUntil([&] { return notice->done(); }));
    EXPECT_TRUE(notice->sent());
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"SteamVR Shutting Down"}));
    // The retry still comes when it is due.
    clock->advance(20);
    ASSERT_TRUE(results.waitFor(2));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"SteamVR Shutting Down", "reliable"}));
}

// The same for a reliable message queued during the wait: it is due at once, so it goes before the retry
// that is not yet due.
TEST(PipeClientQueue, ReliableQueuedDuringTheWaitForARetryGoesAtOnce) {
    auto clock = std::make_shared<ManualPipeClock>();
    FakePeer peer(clock);
    peer.setAccept([](const std::string& text) { return text != "first"; });
    PipeClient client(L"fake", 5000, 500, 256, peer.deliver(), clock);
    client.send("first", true);
    ASSERT_TRUE(waitUntil([&] { return clock->senderWaits(); }));
    client.send("second", true);
    ASSERT_TRUE(waitUntil([&] { return peer.delivered().size() == 1; }));
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"second"}));
    client.stop();
}

TEST(PipeClientQueue, FullPlainQueueDropsOldestFirst) {
    FakePeer peer;
    Results results;
    PipeClient client(L"fake", 5000, 3000, 3, peer.deliver());
    client.setOnResult(results.callback());
    peer.hold();
    client.send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1));
    for (const char* text : {"1", "2", "3", "4", "5"}) client.send(text, false);
    EXPECT_EQ(results.list(), (Outcomes{{false, "1"}, {false, "2"}})) << "at once, on the sending thread";
    auto reliable = client.sendTracked("r", true);  // the cap is for plain messages only
    peer.release();
    ASSERT_TRUE(results.waitFor(7));
    client.stop();
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy", "r", "3", "4", "5"}));
    EXPECT_TRUE(reliable->sent());
}

TEST(PipeClientQueue, StopDrainsPlainThenReliableInDueOrder) {
    auto clock = std::make_shared<ManualPipeClock>();
    FakePeer peer(clock);
    Results results;
    PipeClient client(L"fake", 5000, 3000, 256, peer.deliver(), clock);
    client.setOnResult(results.callback());
    peer.hold();
    client.send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1));
    std::vector<std::shared_ptr<const PipeDelivery>> flags;
    flags.push_back(client.sendTracked("r1", true));
    flags.push_back(client.sendTracked("p1", false));
    clock->advance(2);
    flags.push_back(client.sendTracked("r2", true));
    flags.push_back(client.sendTracked("p2", false));
    // The attempt in progress ends only once the stop has begun: the stop must wait it out.
    std::thread releaser([&] {
        waitUntil([&] { return !client.isRunning(); });
        peer.release();
    });
    client.stop();
    releaser.join();
    EXPECT_EQ(results.list(), (Outcomes{{true, "busy"}, {false, "p1"}, {false, "p2"}, {false, "r1"}, {false, "r2"}}));
    for (const auto& f : flags) EXPECT_EQ(f->state(), PipeDeliveryState::NotSent);
    EXPECT_EQ(peer.delivered(), (std::vector<std::string>{"busy"}));
}

TEST(PipeClientQueue, CompletionFlagFollowsTheOutcome) {
    auto clock = std::make_shared<ManualPipeClock>(true);
    FakePeer peer(clock);
    peer.setAccept([](const std::string& text) { return text == "yes"; });
    PipeClient client(L"fake", 300, 100, 256, peer.deliver(), clock);
    peer.hold();
    auto yes = client.sendTracked("yes", false);
    auto no = client.sendTracked("no", false);
    auto late = client.sendTracked("no", true);
    ASSERT_TRUE(peer.waitForAttempts(1));  // the first attempt is held: nothing is reported yet
    EXPECT_EQ(yes->state(), PipeDeliveryState::Pending);
    EXPECT_FALSE(yes->waitFor(20));
    peer.release();
    ASSERT_TRUE(yes->waitFor(20000));
    ASSERT_TRUE(no->waitFor(20000));
    ASSERT_TRUE(late->waitFor(20000));
    EXPECT_EQ(yes->state(), PipeDeliveryState::Sent);
    EXPECT_EQ(no->state(), PipeDeliveryState::NotSent);
    EXPECT_EQ(late->state(), PipeDeliveryState::NotSent) << "reliable, failed for its whole window";
    client.stop();
}

TEST(PipeClientQueue, DestructorLetsABusySenderGoAndTheSenderEndsSafely) {
    FakePeer peer;
    std::shared_ptr<const PipeDelivery> queued;
    std::atomic<int> reports{0};
    auto client = std::make_unique<PipeClient>(L"fake", 5000, 400, 256, peer.deliver());
    client->setOnResult([&reports](bool, const std::string&) { ++reports; });
    peer.hold();
    client->send("busy", false);
    ASSERT_TRUE(peer.waitForAttempts(1));
    queued = client->sendTracked("queued", true);
    // The held attempt ends only when this test releases it: a destructor that joined would not return.
    ASSERT_TRUE(returnsWithin([&] { client.reset(); })) << "no join in the destructor";
    EXPECT_EQ(queued->state(), PipeDeliveryState::NotSent);
    peer.release();
    // The detached sender finishes its attempt on state it keeps alive itself, then ends and lets go.
    ASSERT_TRUE(waitUntil([&] { return peer.deliveryReleased(); }));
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
    EXPECT_TRUE(waitUntil([&] { return reports.load() >= 102; }));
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
    std::atomic<int> reported{0};
    PipeClient client(L"fake", 150, 20, 64, peer.deliver());
    client.setOnResult([&](bool, const std::string& text) {
        std::lock_guard<std::mutex> lock(seenMutex);
        ++seen[static_cast<std::size_t>(std::stoi(text))];
        ++reported;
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
    // Stopped while the sender is still at work on the rest (when there is a rest).
    ASSERT_TRUE(waitUntil([&] { return reported.load() >= kSenders * kPerSender / 2; }));
    client.stop();
    std::lock_guard<std::mutex> lock(seenMutex);
    for (std::size_t id = 0; id < seen.size(); ++id) ASSERT_EQ(seen[id], 1) << "message " << id;
}

}  // namespace
}  // namespace quorvelin
