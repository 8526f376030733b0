/*
 * Checks how the driver is handed to the host and how a provider lives from Init to Cleanup,
 * against a FakeHost that records log lines and interface requests. The host context and the log's
 * target are shared by the whole process, so a successful Init is paired with a Cleanup while the
 * fake host still exists; declaring the host before the provider also makes it the last to be
 * destroyed. Init starts real worker threads whose lines mix freely, so the tests pin the first
 * and last lines or counts, not a whole log.
 */
#include "driver/device_provider.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "driver/host/host_context.h"
#include "settings/driver_log.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

using testing::FakeHost;

TEST(DriverFactory, AnswersTheProviderInterfaceOnly) {
    DeviceProvider provider;
    int code = 12345;
    void* first = driverFactory(provider, "IServerTrackedDeviceProvider_004", &code);
    // The host gets a bare void* and uses it as this interface, so the address must be that of the
    // interface base, which need not be the address of the whole provider.
    EXPECT_EQ(first, static_cast<vr::IServerTrackedDeviceProvider*>(&provider));
    EXPECT_EQ(code, 12345) << "success leaves the return code untouched";
    EXPECT_EQ(driverFactory(provider, "IServerTrackedDeviceProvider_004", nullptr), first);

    // Near misses on purpose: an older version, one character too many, another case. Matching by
    // prefix or ignoring case would fail here.
    for (const char* other : {"IServerTrackedDeviceProvider_003", "IServerTrackedDeviceProvider_0040",
                              "IVRWatchdogProvider_001", "", "iservertrackeddeviceprovider_004"}) {
        // Reset on each round, or the 105 of the previous name would hide a refusal that writes no
        // code.
        code = 0;
        EXPECT_EQ(driverFactory(provider, other, &code), nullptr) << other;
        EXPECT_EQ(code, 105) << other;
    }
    // A null name is refused like an unknown one, and a refusal must not write through a null code
    // pointer.
    EXPECT_EQ(driverFactory(provider, nullptr, &code), nullptr);
    EXPECT_EQ(driverFactory(provider, "IVRWatchdogProvider_001", nullptr), nullptr);
}

TEST(DeviceProviderSlots, FixedAnswers) {
    DeviceProvider provider;
    const char* const* versions = provider.GetInterfaceVersions();
    // The list has no length of its own; the host reads it up to the terminating null.
    int count = 0;
    while (versions[count]) ++count;
    EXPECT_EQ(count, 12);
    EXPECT_STREQ(versions[5], "IServerTrackedDeviceProvider_004");
    EXPECT_FALSE(provider.ShouldBlockStandbyMode());
    provider.RunFrame();
    provider.EnterStandby();
    provider.LeaveStandby();
}

TEST(DeviceProviderLifecycle, InitLogsTheVersionAndCleanupEndsWithSuccess) {
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    EXPECT_TRUE(provider.running.load());
    EXPECT_EQ(host::serverDriverHost(), static_cast<vr::IVRServerDriverHost*>(&host));
    provider.Cleanup();
    EXPECT_FALSE(provider.running.load());
    EXPECT_EQ(host::serverDriverHost(), nullptr);
    EXPECT_EQ(host::driverContext(), nullptr);

    const auto lines = host.logLines();
    // Three at least: the search below leaves out the last line, which is checked by itself.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Initializing Quorvelin v3.0.3");
    // Between the two come only lines of workers that had only just started and the UI client's report of
    // "SteamVR Shutting Down" (sent when another test program serves the real UI pipe at the time).
    EXPECT_NE(std::find(lines.begin(), lines.end() - 1, "Shutting Down"), lines.end() - 1);
    EXPECT_EQ(lines.back(), "Shutdown SUCCESSFUL");

    DriverLogger::log("after cleanup");
    EXPECT_EQ(host.logLines().size(), lines.size()) << "nothing reaches the host after the release";
    provider.Cleanup();  // a second Cleanup joins nothing and does not fail
}

TEST(DeviceProviderLifecycle, InitFetchesTheThreeInterfaces) {
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();
    const auto requested = host.requestedInterfaces();
    ASSERT_GE(requested.size(), 3u);
    EXPECT_EQ(requested[0], "IVRServerDriverHost_006");
    EXPECT_EQ(requested[1], "IVRProperties_001");
    EXPECT_EQ(requested[2], "IVRDriverLog_001");
}

// Each interface is withheld in turn, so Init also fails after earlier ones were already fetched;
// even then the host pointer must be null again and no log line delivered.
TEST(DeviceProviderLifecycle, MissingInterfaceFailsWith105AndStartsNothing) {
    for (const char* missing : {"IVRServerDriverHost_006", "IVRProperties_001", "IVRDriverLog_001"}) {
        FakeHost host;
        host.withhold(missing);
        DeviceProvider provider;
        EXPECT_EQ(provider.Init(host.context()), vr::VRInitError_Init_InterfaceNotFound) << missing;
        EXPECT_FALSE(provider.running.load()) << missing;
        EXPECT_FALSE(provider.loop.mainWorker.joinable()) << missing;
        EXPECT_FALSE(provider.devices.deviceManagerWorker.joinable()) << missing;
        EXPECT_EQ(host::serverDriverHost(), nullptr) << missing;
        DriverLogger::log("not delivered");
        EXPECT_TRUE(host.logLines().empty()) << missing;
    }
    DeviceProvider provider;
    EXPECT_EQ(provider.Init(nullptr), vr::VRInitError_Init_InterfaceNotFound);
}

TEST(DeviceProviderLifecycle, LineFromAnotherThreadDuringCleanupNeverArrivesLate) {
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> said{0};
    std::thread chatter([&] {
        while (!stop) {
            DriverLogger::log("[Test] chatter");
            // Counted after the call returns, so a higher count proves that whole log calls have
            // passed.
            ++said;
        }
    });
    ASSERT_TRUE(test::waitForPasses([&] { return said.load(); }, 100));  // chatter arrives while running
    provider.Cleanup();
    const size_t linesAtRelease = host.logLines().size();
    // A thousand more lines said after the release: none of them may arrive.
    ASSERT_TRUE(test::waitForPasses([&] { return said.load(); }, 1000));
    stop = true;
    chatter.join();
    const auto lines = host.logLines();
    EXPECT_EQ(lines.size(), linesAtRelease);
    // "Shutdown SUCCESSFUL" is the last line apart from chatter that was in flight before the release.
    size_t lastOwn = 0;
    // The last line cannot simply be compared: chatter may still have slipped in between the
    // shutdown line and the release.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != "[Test] chatter") lastOwn = i;
    }
    EXPECT_EQ(lines[lastOwn], "Shutdown SUCCESSFUL");
}

TEST(DeviceProviderLifecycle, SecondInitAfterCleanupRunsAgain) {
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();
    int inits = 0;
    // The host keeps its log across both runs; each match adds 1, so two full starts give 2.
    for (const auto& line : host.logLines()) inits += line == "Initializing Quorvelin v3.0.3";
    EXPECT_EQ(inits, 2);
}

}  // namespace
}  // namespace quorvelin
