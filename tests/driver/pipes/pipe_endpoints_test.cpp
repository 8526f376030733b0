// The provider's pipes end to end over real pipes: requests reach the handler, both clients log their
// results, Cleanup tells the UI program and then stops everything within a bounded time, and a second
// Init gets fresh endpoints.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/devices/hook_manager.h"
#include "driver/host/host_context.h"
#include "driver/pipes/pipe_client.h"
#include "driver/pipes/pipe_server.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::peerClockMs;
using testing::PipePeer;
using testing::uniquePipeName;
using testing::writeRequest;

// Runs a whole DeviceProvider against a fake host and real named pipes, with PipePeer standing in
// for the programs at the far ends. A test swaps in unique pipe names, starts the peers it needs
// and calls Init, then drives the provider through inbound requests or the clients' send. Results
// are read back from the host's log and from the texts the peers collected, mostly by bounded
// waits because the work happens on other threads. The names must be set before Init, and the
// peers' texts are compared in full, so an extra or reordered message fails a test.
PipeNames testPipeNames() { return PipeNames{uniquePipeName("in"), uniquePipeName("ui"), uniquePipeName("bridge")}; }

// Polls a fresh copy of the log until one entry equals the whole line, prefix included; part of a
// line does not count. Returns false when the time runs out.
bool waitForLine(const FakeHost& host, const std::string& line, int32_t timeoutMs) {
    return test::waitUntil(
        [&] {
            const auto lines = host.logLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        },
        std::chrono::milliseconds(timeoutMs));
}

TEST(DeviceProviderPipes, RequestsReachTheHandlerAndCleanupTellsTheUi) {
    FakeHost host;
    DeviceProvider provider;
    provider.pipes.pipeNames = testPipeNames();
    PipePeer ui(provider.pipes.pipeNames.ui);
    PipePeer bridge(provider.pipes.pipeNames.bridge);
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);

    ASSERT_TRUE(writeRequest(provider.pipes.pipeNames.inbound, "S_UPD"));
    // The explicit length of 16 (11 letters, the NUL, 4 more bytes) keeps what follows the NUL in
    // the message; built from the literal alone, the string would end at the NUL.
    ASSERT_TRUE(writeRequest(provider.pipes.pipeNames.inbound, std::string("InitRequest\0junk", 16)));
    EXPECT_TRUE(waitForLine(host, "[DeviceProvider PipeServer] Received: S_UPD", 5000));
    EXPECT_TRUE(waitForLine(host, "[DeviceProvider PipeServer] Received: InitRequest", 5000));

    provider.pipes.bridgeClient->send("FinishCalibration", true);
    EXPECT_TRUE(waitForLine(host, "[VozuRidadOzazir PipeClient] Sent: FinishCalibration", 5000));
    // The reply to "InitRequest" (the text up to its NUL) is the bed state.
    ASSERT_TRUE(ui.waitForCount(1, 5000));
    // Sent only after the reply has arrived, which fixes the order of the first two texts compared
    // below.
    provider.pipes.uiClient->send("UsingBED", false);
    EXPECT_TRUE(waitForLine(host, "[DeviceProvider PipeClient] Sent: UsingBED", 5000));

    provider.Cleanup();
    // Three texts are the reply, the message sent by hand and the notice from Cleanup. The wait is
    // needed because the peer collects on its own side of the pipe.
    ASSERT_TRUE(ui.waitForCount(3, 2000));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"UsingFLOOR", "UsingBED", "SteamVR Shutting Down"}));
    EXPECT_EQ(bridge.texts(), (std::vector<std::string>{"FinishCalibration"}));
    // The endpoints are still there after Cleanup, stopped but not destroyed, so they can be asked
    // for their state.
    EXPECT_FALSE(provider.pipes.pipeServer->isRunning());
    EXPECT_FALSE(provider.pipes.uiClient->isRunning());
    EXPECT_FALSE(provider.pipes.bridgeClient->isRunning());
    EXPECT_EQ(host.logLines().back(), "Shutdown SUCCESSFUL");
    // The short limit of 200 ms keeps the expected failure from holding up the test.
    EXPECT_FALSE(writeRequest(provider.pipes.pipeNames.inbound, "S_UPD", 200)) << "the inbound pipe is down";
}

TEST(DeviceProviderPipes, CleanupIsBoundedWhateverThePeersDo) {
    struct Case {
        const char* label;
        bool uiPresent;
        bool uiStalls;
        bool inboundStalls;
    };
    // Each row leaves a different pipe operation without a partner: nobody to connect to, a write
    // nobody reads, a read nobody feeds.
    const std::vector<Case> cases = {
        {"no companion program", false, false, false},
        {"a UI that accepts and never reads", true, true, false},
        {"a client that connects to the inbound pipe and stalls", true, false, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.label);
        FakeHost host;
        DeviceProvider provider;
        provider.pipes.pipeNames = testPipeNames();
        // Stays null when the row has no UI program, so it may be used only under uiPresent or
        // uiStalls; the row that stalls also sets uiPresent.
        std::unique_ptr<PipePeer> ui;
        if (row.uiPresent) {
            PipePeer::Options options;
            options.stallConnections = row.uiStalls ? 1000 : 0;
            options.inBufferBytes = 1024;
            ui = std::make_unique<PipePeer>(provider.pipes.pipeNames.ui, options);
        }
        ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
        HANDLE staller = INVALID_HANDLE_VALUE;
        if (row.inboundStalls) {
            // Connects and writes nothing. The handle stays open across Cleanup, so the server has
            // to give up its wait itself and is not helped by the client leaving.
            staller = testing::connectClient(provider.pipes.pipeNames.inbound);
            ASSERT_NE(staller, INVALID_HANDLE_VALUE);
        }
        if (row.uiStalls) {
            // Five messages of 262,144 bytes each against a requested buffer of 1,024 bytes: the
            // first already exceeds it, and more are queued behind it when Cleanup begins.
            for (int i = 0; i < 5; ++i) provider.pipes.uiClient->send(std::string(256 * 1024, 'x'), false);
            // Without this wait Cleanup could start before the peer holds the connection, and the
            // row would measure an easier case.
            ASSERT_TRUE(ui->waitForStall(5000));
        }
        // Taken after the set-up, so that only Cleanup is timed.
        const int64_t start = peerClockMs();
        provider.Cleanup();
        // At most the 1 s wait for the shut-down notice plus one bounded write.
        EXPECT_LT(peerClockMs() - start, 3000);
        EXPECT_FALSE(provider.pipes.uiClient->isRunning());
        if (staller != INVALID_HANDLE_VALUE) CloseHandle(staller);
        const auto lines = host.logLines();
        EXPECT_EQ(lines.back(), "Shutdown SUCCESSFUL");
    }
}

TEST(DeviceProviderPipes, SecondInitGetsFreshEndpoints) {
    FakeHost host;
    DeviceProvider provider;
    provider.pipes.pipeNames = testPipeNames();
    PipePeer ui(provider.pipes.pipeNames.ui);
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // Only the address is kept, for the comparison after the second Init; it is not dereferenced
    // again.
    const PipeClient* firstUi = provider.pipes.uiClient.get();
    provider.Cleanup();

    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    EXPECT_NE(provider.pipes.uiClient.get(), firstUi);
    EXPECT_TRUE(provider.pipes.uiClient->isRunning());
    EXPECT_TRUE(provider.pipes.bridgeClient->isRunning());
    EXPECT_TRUE(provider.pipes.pipeServer->isRunning());
    ASSERT_TRUE(writeRequest(provider.pipes.pipeNames.inbound, "setBED"));
    EXPECT_TRUE(waitForLine(host, "[DeviceProvider PipeServer] Received: setBED", 5000));
    provider.pipes.uiClient->send("UsingBED", false);
    // The first of the two texts is the notice from the first Cleanup, since the same peer serves
    // both rounds. The setBED request adds none.
    ASSERT_TRUE(ui.waitForCount(2, 5000));
    provider.Cleanup();
    ASSERT_TRUE(ui.waitForCount(3, 2000));
    EXPECT_EQ(ui.texts(), (std::vector<std::string>{"SteamVR Shutting Down", "UsingBED", "SteamVR Shutting Down"}));
}

TEST(DeviceProviderPipes, DestroyedWithoutCleanupReturnsAtOnce) {
    FakeHost fake;
    const int64_t start = peerClockMs();
    {
        DeviceProvider provider;
        provider.pipes.pipeNames = testPipeNames();
        ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
        // The flag is cleared before the wake-up: a worker woken first could still see it set and
        // go back to waiting. The joins then make sure no worker uses the provider while it is
        // being destroyed. The pipe endpoints are left running on purpose, for the destructor to
        // stop.
        provider.running.store(false);
        provider.stopSignal.wakeAll();
        provider.loop.mainWorker.join();
        provider.devices.deviceManagerWorker.join();
        provider.requests.pipeCommunicationWorker.join();
        HookManager::remove();
        host::releaseServerDriverContext();
    }
    // The clock started before Init, so the limit covers start-up, the joins and the destructor
    // together.
    EXPECT_LT(peerClockMs() - start, 2000);
}

}  // namespace
}  // namespace quorvelin
