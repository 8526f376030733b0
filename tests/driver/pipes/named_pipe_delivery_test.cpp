// The outbound pipe clients over real named pipes served by the companion stand-in: plain and reliable
// delivery, the retry schedule, the queue order, bounded writes, the capped plain queue, completion
// flags, draining on stop, and many senders at once. Retries run on a clock of the test's own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/pipes/pipe_client.h"
#include "tests/driver/pipes/manual_pipe_clock.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using test::returnsWithin;
using test::waitUntil;
using testing::ManualPipeClock;
using testing::PipePeer;
using testing::uniquePipeName;
using testing::writeRequest;

constexpr int32_t kLimitMs = static_cast<int32_t>(test::kWaitLimit.count());

struct Result {
    bool sent;
    std::string text;
    int64_t atMs;
};

// Records every result and every attempt the client reports (results at the steady clock's time,
// attempts at the client's).
class Recorder {
public:
    void attach(PipeClient& client) {
        client.setOnResult([this](bool sent, const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            results_.push_back({sent, text, pipeClockMs()});
            changed_.notify_all();
        });
        client.setAttemptObserver([this](const PipeMessage& message, int64_t nowMs) {
            std::lock_guard<std::mutex> lock(mutex_);
            attempts_.push_back({message.text, nowMs});
        });
    }
    bool waitForResults(std::size_t count, int32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return results_.size() >= count; });
    }
    std::vector<Result> results() {
        std::lock_guard<std::mutex> lock(mutex_);
        return results_;
    }
    std::vector<testing::ReceivedMessage> attempts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return attempts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result> results_;
    std::vector<testing::ReceivedMessage> attempts_;
};

std::vector<std::pair<bool, std::string>> outcomes(const std::vector<Result>& results) {
    std::vector<std::pair<bool, std::string>> out;
    for (const auto& r : results) out.emplace_back(r.sent, r.text);
    return out;
}

// Makes the client's sender busy: a message far larger than the stalling peer's buffer holds the write
// until the client's maxDelayMs bound cancels it. Returns once the write is under way.
void occupySender(PipeClient& client, Recorder& recorder, PipePeer& stallingPeer, const std::string& big) {
    client.send(big, false);
    ASSERT_TRUE(stallingPeer.waitForStall(kLimitMs));
    ASSERT_TRUE(waitUntil([&] { return !recorder.attempts().empty(); }));
}

TEST(PipeClient, PlainMessageToAnAbsentPipeFailsAfterOneAttempt) {
    PipeClient client(uniquePipeName("absent"), 5000, 500);
    Recorder recorder;
    recorder.attach(client);
    auto delivery = client.sendTracked("UsingBED", false);
    ASSERT_TRUE(recorder.waitForResults(1, kLimitMs));
    EXPECT_EQ(outcomes(recorder.results()), (std::vector<std::pair<bool, std::string>>{{false, "UsingBED"}}));
    EXPECT_EQ(recorder.attempts().size(), 1u);
    EXPECT_TRUE(delivery->waitFor(1000));
    EXPECT_EQ(delivery->state(), PipeDeliveryState::NotSent);
    client.stop();
    EXPECT_EQ(recorder.results().size(), 1u) << "reported once";
    EXPECT_TRUE(returnsWithin([] { deliverToNamedPipe(uniquePipeName("absent"), "x", 600000, 600000); }))
        << "no busy wait for a missing pipe";
}

TEST(PipeClient, TwoPlainMessagesArriveInOrderEachOnItsOwnConnection) {
    PipePeer peer(uniquePipeName("order"));
    PipeClient client(peer.name(), 5000, 500);
    Recorder recorder;
    recorder.attach(client);
    auto first = client.sendTracked("first", false);
    auto second = client.sendTracked("second\n", false);
    ASSERT_TRUE(peer.waitForCount(2, kLimitMs));
    EXPECT_EQ(peer.texts(), (std::vector<std::string>{"first", "second\n"})) << "each message whole and unchanged";
    ASSERT_TRUE(recorder.waitForResults(2, kLimitMs));
    EXPECT_EQ(outcomes(recorder.results()),
              (std::vector<std::pair<bool, std::string>>{{true, "first"}, {true, "second\n"}}));
    EXPECT_TRUE(first->sent());
    EXPECT_TRUE(second->sent());
    client.stop();
}

TEST(PipeClient, ReliableMessageFollowsTheRetryScheduleAndIsReportedOnce) {
    auto clock = std::make_shared<ManualPipeClock>(true);
    PipeClient client(uniquePipeName("schedule"), 5000, 500, PipeClient::kDefaultPlainQueueCap, {}, clock);
    Recorder recorder;
    recorder.attach(client);
    const int64_t sentAt = clock->nowMs();
    auto delivery = client.sendTracked("UsingFLOOR", true);
    ASSERT_TRUE(delivery->waitFor(kLimitMs));
    EXPECT_EQ(delivery->state(), PipeDeliveryState::NotSent);
    // A message retried or queued again after its report would be reported again by the drain.
    client.stop();

    const auto results = recorder.results();
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].sent);
    // A missing pipe fails at once, so the attempts fall on the ideal times: 0, 20, 60, 140, 300, 620 and
    // then every 500 ms up to 4620; the next one, at 5120, would lie past the window.
    std::vector<int64_t> atMs;
    for (const auto& a : recorder.attempts()) atMs.push_back(a.atMs - sentAt);
    EXPECT_EQ(atMs, (std::vector<int64_t>{0, 20, 60, 140, 300, 620, 1120, 1620, 2120, 2620, 3120, 3620, 4120, 4620}));
}

TEST(PipeClient, ReliableMessageReachesAPipeThatAppearsBetweenTwoAttempts) {
    const std::wstring name = uniquePipeName("late");
    auto clock = std::make_shared<ManualPipeClock>();
    PipeClient client(name, 5000, 500, PipeClient::kDefaultPlainQueueCap, {}, clock);
    Recorder recorder;
    recorder.attach(client);
    auto delivery = client.sendTracked("DM_Refresh\nA|3|0\n", true);
    // The first attempt found no pipe; the sender waits for the retry 20 ms on, which this clock
    // reaches only when moved.
    ASSERT_TRUE(waitUntil([&] { return clock->senderWaits(); }));
    EXPECT_EQ(delivery->state(), PipeDeliveryState::Pending);
    PipePeer peer(name);
    clock->advance(20);
    ASSERT_TRUE(delivery->waitFor(kLimitMs));
    EXPECT_TRUE(delivery->sent());
    ASSERT_TRUE(peer.waitForCount(1, kLimitMs));
    EXPECT_EQ(peer.texts(), (std::vector<std::string>{"DM_Refresh\nA|3|0\n"}));
    client.stop();
    EXPECT_EQ(outcomes(recorder.results()), (std::vector<std::pair<bool, std::string>>{{true, "DM_Refresh\nA|3|0\n"}}));
    EXPECT_EQ(recorder.attempts().size(), 2u) << "delivered on the next attempt after it appeared, and once";
}

TEST(PipeClient, DueReliableMessageGoesBeforeQueuedPlainOnes) {
    PipePeer::Options options;
    options.stallConnections = 1;
    options.inBufferBytes = 1024;
    PipePeer peer(uniquePipeName("queue"), options);
    PipeClient client(peer.name(), 5000, 400);
    Recorder recorder;
    recorder.attach(client);
    const std::string big(256 * 1024, 'x');
    occupySender(client, recorder, peer, big);
    client.send("plain 1", false);
    client.send("reliable", true);
    client.send("plain 2", false);
    ASSERT_TRUE(peer.waitForCount(3, kLimitMs));
    EXPECT_EQ(peer.texts(), (std::vector<std::string>{"reliable", "plain 1", "plain 2"}));
    ASSERT_TRUE(recorder.waitForResults(4, kLimitMs));
    const auto results = recorder.results();
    EXPECT_FALSE(results[0].sent) << "the write the peer never read was cancelled";
    EXPECT_EQ(results[0].text.size(), big.size());
    client.stop();
}

TEST(PipeClient, WriteToAServerThatNeverReadsIsBounded) {
    PipePeer::Options options;
    options.stallConnections = 1000;
    options.inBufferBytes = 1024;
    PipePeer peer(uniquePipeName("stuck"), options);
    // A window far beyond the wait limit: only the 300 ms write bound can end these writes in time.
    PipeClient client(peer.name(), 600000, 300);
    Recorder recorder;
    recorder.attach(client);
    const int64_t start = pipeClockMs();
    auto delivery = client.sendTracked(std::string(256 * 1024, 'y'), false);
    ASSERT_TRUE(delivery->waitFor(kLimitMs)) << "the sender must not block for ever";
    EXPECT_EQ(delivery->state(), PipeDeliveryState::NotSent);
    EXPECT_GE(pipeClockMs() - start, 250) << "the write had its time";
    client.send(std::string(256 * 1024, 'z'), false);
    ASSERT_TRUE(waitUntil([&] { return recorder.attempts().size() == 2; }));  // this write is under way
    EXPECT_TRUE(returnsWithin([&] { client.stop(); })) << "stop waits out at most one bounded write";
    EXPECT_EQ(outcomes(recorder.results()),
              (std::vector<std::pair<bool, std::string>>{{false, std::string(256 * 1024, 'y')},
                                                         {false, std::string(256 * 1024, 'z')}}));
}

TEST(PipeClient, FullPlainQueueDropsTheOldestAndReportsIt) {
    PipePeer::Options options;
    options.stallConnections = 1000;
    options.inBufferBytes = 1024;
    PipePeer peer(uniquePipeName("cap"), options);
    PipeClient client(peer.name(), 5000, 2000, 8);
    Recorder recorder;
    recorder.attach(client);
    occupySender(client, recorder, peer, std::string(256 * 1024, 'x'));
    for (int i = 0; i < 12; ++i) client.send("Quorv DEBUG\n" + std::to_string(i), false);
    // Reported at once, on the sending thread, oldest first.
    const auto dropped = outcomes(recorder.results());
    std::vector<std::pair<bool, std::string>> expected;
    for (int i = 0; i < 4; ++i) expected.emplace_back(false, "Quorv DEBUG\n" + std::to_string(i));
    EXPECT_EQ(dropped, expected);
    client.stop();
    const auto all = recorder.results();
    ASSERT_EQ(all.size(), 1u + 12u) << "every message reported exactly once";
    for (int i = 4; i < 12; ++i) {
        EXPECT_EQ(all[static_cast<std::size_t>(i) + 1].text, "Quorv DEBUG\n" + std::to_string(i));
        EXPECT_FALSE(all[static_cast<std::size_t>(i) + 1].sent);
    }
}

TEST(PipeClient, StopReportsQueuedPlainThenReliableAsNotSent) {
    PipePeer::Options options;
    options.stallConnections = 1000;
    options.inBufferBytes = 1024;
    PipePeer peer(uniquePipeName("drain"), options);
    PipeClient client(peer.name(), 5000, 1500);
    Recorder recorder;
    recorder.attach(client);
    occupySender(client, recorder, peer, std::string(256 * 1024, 'x'));
    auto first = client.sendTracked("plain 1", false);
    auto reliable = client.sendTracked("reliable", true);
    auto second = client.sendTracked("plain 2", false);
    EXPECT_EQ(first->state(), PipeDeliveryState::Pending);
    EXPECT_EQ(reliable->state(), PipeDeliveryState::Pending);
    client.stop();
    const auto results = recorder.results();
    ASSERT_EQ(results.size(), 4u);
    EXPECT_FALSE(results[0].sent);  // the write that was in progress
    const auto all = outcomes(results);
    EXPECT_EQ((std::vector<std::pair<bool, std::string>>(all.begin() + 1, all.end())),
              (std::vector<std::pair<bool, std::string>>{{false, "plain 1"}, {false, "plain 2"}, {false, "reliable"}}));
    for (const auto& d : {first, reliable, second}) EXPECT_EQ(d->state(), PipeDeliveryState::NotSent);
    EXPECT_FALSE(client.isRunning());
    client.stop();  // a second stop does nothing
    EXPECT_EQ(recorder.results().size(), 4u);
}

TEST(PipeClient, SendAfterStopIsReportedNotSentAtOnce) {
    PipePeer peer(uniquePipeName("stopped"));
    PipeClient client(peer.name(), 5000, 500);
    Recorder recorder;
    recorder.attach(client);
    client.stop();
    EXPECT_TRUE(client.send("late", false));
    auto delivery = client.sendTracked("late reliable", true);
    EXPECT_EQ(delivery->state(), PipeDeliveryState::NotSent);
    EXPECT_EQ(outcomes(recorder.results()),
              (std::vector<std::pair<bool, std::string>>{{false, "late"}, {false, "late reliable"}}));
    // The peer reads its connections in the order they came: whatever reached it before this marker
    // is read before it.
    ASSERT_TRUE(writeRequest(peer.name(), "marker"));
    ASSERT_TRUE(peer.waitForCount(1, kLimitMs));
    EXPECT_EQ(peer.texts(), (std::vector<std::string>{"marker"}));
}

TEST(PipeClient, StopDuringTheWaitForAReliableRetryIsPrompt) {
    auto clock = std::make_shared<ManualPipeClock>();
    PipeClient client(uniquePipeName("retrystop"), 60000, 5000, PipeClient::kDefaultPlainQueueCap, {}, clock);
    Recorder recorder;
    recorder.attach(client);
    client.send("reliable", true);
    // The clock stands still: nothing but the stop can end this wait.
    ASSERT_TRUE(waitUntil([&] { return clock->senderWaits(); }));
    EXPECT_TRUE(returnsWithin([&] { client.stop(); }));
    EXPECT_EQ(outcomes(recorder.results()), (std::vector<std::pair<bool, std::string>>{{false, "reliable"}}));
}

TEST(PipeClient, DestructorOfARunningClientJoinsNothing) {
    PipePeer::Options options;
    options.stallConnections = 1000;
    options.inBufferBytes = 1024;
    PipePeer peer(uniquePipeName("dtor"), options);
    // The named-pipe delivery, in a function that lives as long as the client's sender keeps it. The
    // write bound lies far beyond the wait limit: the write ends when the peer goes away.
    auto alive = std::make_shared<int>(0);
    const std::weak_ptr<int> sender = alive;
    auto client =
        std::make_unique<PipeClient>(peer.name(), 5000, 600000, PipeClient::kDefaultPlainQueueCap,
                                     [alive = std::move(alive)](const std::wstring& name, const std::string& text,
                                                                int64_t busyWaitMs, int32_t writeTimeoutMs) {
                                         return deliverToNamedPipe(name, text, busyWaitMs, writeTimeoutMs);
                                     });
    client->setOnResult([](bool, const std::string&) { ADD_FAILURE() << "no report after destruction"; });
    client->send(std::string(256 * 1024, 'x'), false);  // the sender is held in this write
    ASSERT_TRUE(peer.waitForStall(kLimitMs));
    std::shared_ptr<const PipeDelivery> queued = client->sendTracked("queued", false);
    ASSERT_TRUE(returnsWithin([&] { client.reset(); })) << "the destructor did not wait for the write in progress";
    EXPECT_EQ(queued->state(), PipeDeliveryState::NotSent);
    peer.stop();
    EXPECT_TRUE(waitUntil([&] { return sender.expired(); })) << "the detached sender ends by itself";
}

// Serves one connection on a fresh pipe, lets connect() write to it, and returns the impersonation
// level the server gets for that client (-1 when impersonation is refused). `served` is set once the
// server has tried, so that a client may stay connected until then.
int impersonationLevelOf(const std::wstring& name,
                         const std::function<void(const std::atomic<bool>& served)>& connect) {
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 0, 4096, 0, nullptr);
    if (server == INVALID_HANDLE_VALUE) return -2;
    std::atomic<bool> served{false};
    std::thread client([&] { connect(served); });
    ConnectNamedPipe(server, nullptr);
    char buffer[16];
    DWORD bytes = 0;
    ReadFile(server, buffer, sizeof buffer, &bytes, nullptr);
    int level = -1;
    if (ImpersonateNamedPipeClient(server)) {
        HANDLE token = nullptr;
        if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
            SECURITY_IMPERSONATION_LEVEL value{};
            DWORD size = 0;
            if (GetTokenInformation(token, TokenImpersonationLevel, &value, sizeof value, &size)) level = value;
            CloseHandle(token);
        }
        RevertToSelf();
    }
    served.store(true);
    client.join();
    DisconnectNamedPipe(server);
    CloseHandle(server);
    return level;
}

TEST(PipeClient, OutboundConnectionAllowsIdentificationOnly) {
    const std::wstring control = uniquePipeName("sqos-control");
    const int anonymous = impersonationLevelOf(control, [&](const std::atomic<bool>& served) {
        HANDLE h = CreateFileW(control.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                               SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS, nullptr);
        DWORD written = 0;
        WriteFile(h, "x", 1, &written, nullptr);
        waitUntil([&] { return served.load(); });
        CloseHandle(h);
    });
    if (anonymous != -1 && anonymous != SecurityAnonymous) {
        GTEST_SKIP() << "this system does not apply a client's quality of service to named pipes (wine)";
    }
    const std::wstring name = uniquePipeName("sqos");
    PipeClient client(name, 5000, 500);
    const int level = impersonationLevelOf(
        name, [&](const std::atomic<bool>&) { client.sendTracked("hello", false)->waitFor(kLimitMs); });
    EXPECT_TRUE(level == -1 || level <= SecurityIdentification) << "level " << level;
    client.stop();
}

TEST(PipeClient, ManySendersAtOnceEveryMessageReportedOnce) {
    constexpr int kSenders = 4;
    constexpr int kPerSender = 60;
    PipePeer peer(uniquePipeName("stress"));
    PipeClient client(peer.name(), 5000, 500, 1024);
    Recorder recorder;
    recorder.attach(client);
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&client, s] {
            for (int i = 0; i < kPerSender; ++i) {
                client.send(std::to_string(s) + ":" + std::to_string(i), i % 10 == 0);
            }
        });
    }
    for (auto& t : senders) t.join();
    ASSERT_TRUE(recorder.waitForResults(kSenders * kPerSender, 30000));
    client.stop();
    const auto results = recorder.results();
    EXPECT_EQ(results.size(), static_cast<std::size_t>(kSenders * kPerSender));
    std::size_t sent = 0;
    for (const auto& r : results) sent += r.sent ? 1 : 0;
    EXPECT_EQ(sent, results.size()) << "the peer is always there";
    ASSERT_TRUE(peer.waitForCount(sent, kLimitMs));
    EXPECT_EQ(peer.messages().size(), sent) << "each sent message arrived once";
    // Plain messages of one sender arrive in the order that sender queued them.
    std::vector<int> last(kSenders, -1);
    for (const auto& text : peer.texts()) {
        const int s = std::stoi(text.substr(0, text.find(':')));
        const int i = std::stoi(text.substr(text.find(':') + 1));
        if (i % 10 == 0) continue;
        EXPECT_GT(i, last[s]) << text;
        last[s] = i;
    }
}

}  // namespace
}  // namespace quorvelin
