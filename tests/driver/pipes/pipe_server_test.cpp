// The inbound pipe over real named pipes: message boundaries, clients that close or stall, a prompt
// stop, access limited to this user and SYSTEM, and many writers at once.
#include "driver/pipes/pipe_server.h"

#include <gtest/gtest.h>
#include <windows.h>
// aclapi.h needs windows.h first.
#include <aclapi.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using test::returnsWithin;
using test::waitUntil;
using testing::connectClient;
using testing::peerClockMs;
using testing::uniquePipeName;
using testing::writeRequest;

// A read time-out far beyond the wait limit: a stop that waited for it would not return in time.
constexpr int32_t kLongTimeoutMs = 600000;

// Collects what the handler is given, from the server thread.
class Received {
public:
    // The returned function keeps a pointer to this object and runs on the server's thread, so the
    // object must outlive the server. The tests declare it first for that reason.
    PipeServer::Handler handler() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex_);
            texts_.push_back(text);
            changed_.notify_all();
        };
    }
    // Waits for at least this many texts and returns at once if they are already there; false
    // means the time ran out. More may have arrived, so callers compare the full list afterwards.
    bool waitForCount(std::size_t count, int32_t timeoutMs) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return texts_.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can compare it while the server thread
    // goes on adding.
    std::vector<std::string> texts() {
        std::lock_guard<std::mutex> lock(mutex_);
        return texts_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// A message as written and what the handler should get; the expected text is used only when the
// message is delivered.
struct BoundaryCase {
    const char* label;
    std::string written;
    bool delivered;
    std::string expected;
};

TEST(PipeServer, MessageBoundaries) {
    // The lengths given for the two NUL cases, 16 and 5, carry the bytes after the NUL into the
    // message. An empty text is still delivered, unlike a message that is too long, which is
    // dropped and not cut to 4,095 bytes.
    const std::vector<BoundaryCase> cases = {
        {"one byte", "x", true, "x"},
        {"4095 bytes reach the handler whole", std::string(4095, 'a'), true, std::string(4095, 'a')},
        {"4096 bytes are dropped whole", std::string(4096, 'b'), false, ""},
        {"a NUL ends the text", std::string("S_UPD\0more bytes", 16), true, "S_UPD"},
        {"a NUL first leaves an empty text", std::string("\0tail", 5), true, ""},
        {"newlines are kept", "DM_Refresh\nA|1|0\n", true, "DM_Refresh\nA|1|0\n"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        Received received;
        PipeServer server(uniquePipeName("bounds"));
        // The handler is in place before start, so the thread has it for the first message.
        server.setHandler(received.handler());
        server.start();
        ASSERT_TRUE(writeRequest(server.name(), row.written));
        // A sentinel after each case shows the server went on, and that nothing else came before it.
        ASSERT_TRUE(writeRequest(server.name(), "END"));
        // The row's own text counts only if it is to be delivered: two texts for "x", one for the
        // 4,096 bytes.
        ASSERT_TRUE(received.waitForCount(row.delivered ? 2 : 1, 5000));
        std::vector<std::string> expected;
        if (row.delivered) expected.push_back(row.expected);
        expected.push_back("END");
        EXPECT_EQ(received.texts(), expected);
        server.stop();
    }
}

TEST(PipeServer, OneMessagePerConnection) {
    Received received;
    PipeServer server(uniquePipeName("once"));
    server.setHandler(received.handler());
    server.start();
    HANDLE client = connectClient(server.name());
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(client, "first", 5, &written, nullptr));
    // The result is left unchecked because both outcomes are allowed. What matters is that
    // "second" does not reach the handler, which the list below shows.
    WriteFile(client, "second", 6, &written, nullptr);  // may fail once the server has disconnected
    CloseHandle(client);
    ASSERT_TRUE(writeRequest(server.name(), "END"));
    ASSERT_TRUE(received.waitForCount(2, 5000));
    EXPECT_EQ(received.texts(), (std::vector<std::string>{"first", "END"}));
    server.stop();
}

TEST(PipeServer, ClientThatClosesWithoutWritingCausesNoCall) {
    Received received;
    PipeServer server(uniquePipeName("closes"));
    server.setHandler(received.handler());
    server.start();
    // Repeated so that the server has to recover from one lost client and take the next. Leaving
    // without a message is not the same as sending an empty text, which does cause a call.
    for (int i = 0; i < 3; ++i) {
        HANDLE client = connectClient(server.name());
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        CloseHandle(client);
    }
    ASSERT_TRUE(writeRequest(server.name(), "END"));
    ASSERT_TRUE(received.waitForCount(1, 5000));
    EXPECT_EQ(received.texts(), (std::vector<std::string>{"END"}));
    server.stop();
}

TEST(PipeServer, StalledClientIsDroppedAfterTheReadTimeout) {
    Received received;
    // A limit of 300 ms, short enough for the test to wait it out.
    PipeServer server(uniquePipeName("stall"), 300);
    server.setHandler(received.handler());
    server.start();
    HANDLE staller = connectClient(server.name());
    ASSERT_NE(staller, INVALID_HANDLE_VALUE);
    const int64_t start = peerClockMs();
    // The server has one instance at a time: this request gets through once the staller is dropped.
    ASSERT_TRUE(writeRequest(server.name(), "after", 10000));
    ASSERT_TRUE(received.waitForCount(1, 5000));
    // The clock starts after the connection is made, so slightly less than the full 300 ms may be
    // measured; 250 allows for that and still shows that the server waited.
    EXPECT_GE(peerClockMs() - start, 250);
    EXPECT_EQ(received.texts(), (std::vector<std::string>{"after"}));
    CloseHandle(staller);
    server.stop();
}

TEST(PipeServer, StopIsPromptWhereverTheThreadWaits) {
    struct Case {
        const char* label;
        bool stallingClient;
    };
    // The two waits the thread can be in when stop is called; each has to be interrupted
    // separately.
    for (const Case& row : {Case{"waiting for a client", false}, Case{"reading from a stalled client", true}}) {
        SCOPED_TRACE(row.label);
        Received received;
        PipeServer server(uniquePipeName("stop"), kLongTimeoutMs);  // the read time-out alone would not end it
        server.setHandler(received.handler());
        server.start();
        HANDLE staller = INVALID_HANDLE_VALUE;
        if (row.stallingClient) {
            staller = connectClient(server.name());
            ASSERT_NE(staller, INVALID_HANDLE_VALUE);
            // Makes sure the thread has moved from waiting for a client to reading. Otherwise stop
            // could come too early and test the first case twice.
            ASSERT_TRUE(waitUntil([&] { return server.readsBegun() == 1; }));
        }
        EXPECT_TRUE(returnsWithin([&] { server.stop(); }));
        EXPECT_FALSE(server.isRunning());
        server.stop();  // a second stop does nothing
        // Closed only after stop has returned, so the client's departure cannot be what ended the
        // read.
        if (staller != INVALID_HANDLE_VALUE) CloseHandle(staller);
        EXPECT_TRUE(received.texts().empty());
    }
}

TEST(PipeServer, DestructorOfARunningServerReturnsAtOnce) {
    // Held by a pointer so that reset can run the destructor inside the timed call, with no stop
    // before it.
    auto server = std::make_unique<PipeServer>(uniquePipeName("dtor"), kLongTimeoutMs);
    server->start();
    HANDLE staller = connectClient(server->name());
    ASSERT_NE(staller, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(waitUntil([&] { return server->readsBegun() == 1; }));  // the thread waits for the staller
    EXPECT_TRUE(returnsWithin([&] { server.reset(); }));
    CloseHandle(staller);
}

TEST(PipeServer, HandlerThatThrowsDoesNotEndTheServer) {
    Received received;
    PipeServer server(uniquePipeName("throws"));
    auto record = received.handler();
    // Throws on the server's thread, where an exception that escaped would end the whole process.
    // Only texts other than "boom" are recorded, which is why a count of one is enough below.
    server.setHandler([&record](const std::string& text) {
        if (text == "boom") throw std::runtime_error("bad request");
        record(text);
    });
    server.start();
    ASSERT_TRUE(writeRequest(server.name(), "boom"));
    ASSERT_TRUE(writeRequest(server.name(), "END"));
    ASSERT_TRUE(received.waitForCount(1, 5000));
    EXPECT_EQ(received.texts(), (std::vector<std::string>{"END"}));
    // Still running shows that the thread survived the exception.
    EXPECT_TRUE(server.isRunning());
    server.stop();
}

TEST(PipeServer, EmptyHandlerReadsAndDrops) {
    // No handler is set. Calling an empty std::function would throw, and the second write shows
    // that the server carries on after the first message.
    PipeServer server(uniquePipeName("nohandler"));
    server.start();
    EXPECT_TRUE(writeRequest(server.name(), "S_UPD"));
    EXPECT_TRUE(writeRequest(server.name(), "S_UPD"));
    server.stop();
}

TEST(PipeServer, InstanceThatCannotBeCreatedEndsTheThread) {
    Received received;
    PipeServer server(L"\\\\.\\pipe\\");  // an empty pipe name is refused
    server.setHandler(received.handler());
    server.start();
    // The thread gives up by itself, before any stop, and the running state has to show that. The
    // stop that follows must cope with a thread that has already ended.
    EXPECT_TRUE(waitUntil([&] { return !server.isRunning(); }));
    server.stop();
}

TEST(PipeServer, AccessIsLimitedToThisUserAndSystem) {
    PipeServer server(uniquePipeName("acl"));
    server.start();
    HANDLE client = INVALID_HANDLE_VALUE;
    // Opening is retried because the server's thread may not have created the pipe when start
    // returns. READ_CONTROL is asked for in addition to writing, since the access list cannot be
    // read through the handle without it.
    waitUntil([&] {
        client =
            CreateFileW(server.name().c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        return client != INVALID_HANDLE_VALUE;
    });
    ASSERT_NE(client, INVALID_HANDLE_VALUE);
    // The list points into the descriptor that GetSecurityInfo allocates, so the descriptor is
    // released with LocalFree only after the last entry has been checked.
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(GetSecurityInfo(client, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                              &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    ASSERT_NE(dacl, nullptr) << "a null DACL would let everyone in";

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD size = 0;
    // The first call has no buffer and is expected to fail; it is made for the size it reports.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    ASSERT_TRUE(GetTokenInformation(token, TokenUser, buffer.data(), size, &size));
    CloseHandle(token);
    // Points into the buffer, which therefore has to stay alive and unchanged through the
    // comparisons below.
    PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    unsigned char systemSid[SECURITY_MAX_SID_SIZE];
    DWORD systemSize = sizeof systemSid;
    ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, systemSid, &systemSize));

    ACL_SIZE_INFORMATION info{};
    ASSERT_TRUE(GetAclInformation(dacl, &info, sizeof info, AclSizeInformation));
    // Exactly two entries, so that an additional one fails the test even before its account is
    // looked at.
    EXPECT_EQ(info.AceCount, 2u);
    bool userAllowed = false;
    bool systemAllowed = false;
    for (DWORD i = 0; i < info.AceCount; ++i) {
        void* ace = nullptr;
        ASSERT_TRUE(GetAce(dacl, i, &ace));
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // Asserted because the cast above fits only this type of entry; SidStart, used next, is
        // the first part of the SID stored in the entry itself.
        ASSERT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
        PSID sid = &allowed->SidStart;
        if (EqualSid(sid, user))
            userAllowed = true;
        else if (EqualSid(sid, systemSid))
            systemAllowed = true;
        else
            ADD_FAILURE() << "an entry for another account";
    }
    EXPECT_TRUE(userAllowed);
    EXPECT_TRUE(systemAllowed);
    LocalFree(descriptor);
    CloseHandle(client);
    server.stop();
}

TEST(PipeServer, ManyWritersAtOnceAllArriveOnce) {
    constexpr int kWriters = 4;
    constexpr int kPerWriter = 40;
    Received received;
    PipeServer server(uniquePipeName("stress"));
    server.setHandler(received.handler());
    server.start();
    std::vector<std::thread> writers;
    // Atomic because the writers count their failures at the same time.
    std::atomic<int> failures{0};
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int i = 0; i < kPerWriter; ++i) {
                // The text carries its origin: "2:17" is request 17 of writer 2. Four writers
                // compete for one pipe instance, hence the long limit of 10 seconds.
                if (!writeRequest(server.name(), std::to_string(w) + ":" + std::to_string(i), 10000)) ++failures;
            }
        });
    }
    // Joined before the count is read, so no writer can still add a failure.
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures.load(), 0);
    ASSERT_TRUE(received.waitForCount(kWriters * kPerWriter, 20000));
    // Stopped before the texts are copied, so a late duplicate cannot slip in between the checks.
    server.stop();
    const auto texts = received.texts();
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kWriters * kPerWriter));
    // A set keeps one of each text, so equal sizes mean there are no duplicates; with the total of
    // 160 this accounts for each request exactly once.
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size()) << "no request twice";
    // Each writer's requests arrive in the order it wrote them.
    std::vector<int> next(kWriters, 0);
    for (const auto& text : texts) {
        const int w = std::stoi(text.substr(0, text.find(':')));
        // The number after the colon must be the next one due from that writer, whose counter then
        // moves on. Requests of different writers may be mixed in any way.
        EXPECT_EQ(std::stoi(text.substr(text.find(':') + 1)), next[w]++) << text;
    }
}

}  // namespace
}  // namespace quorvelin
