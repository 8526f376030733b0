// The log lines of the two pipe clients' result callbacks, and the UI client's rules end to end with
// the UI pipe absent.
#include "driver/pipes/pipe_send_results.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/host/host_context.h"
#include "driver/pipes/pipe_client.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using testing::FakeHost;

// Binds the driver log to a fake host for the scope of one case.
class LogCapture {
public:
    // Uses EXPECT because the ASSERT macros return from the function and cannot be used in a
    // constructor.
    LogCapture() { EXPECT_EQ(host::initServerDriverContext(host_.context()), vr::VRInitError_None); }
    // Runs before host_ is destroyed, so the driver log never refers to a host that is gone.
    ~LogCapture() { host::releaseServerDriverContext(); }
    std::vector<std::string> lines() const { return host_.logLines(); }

private:
    FakeHost host_;
};

// One call of a result callback and the lines it must leave; an empty list means that it must log
// nothing.
struct LogCase {
    bool sent;
    std::string text;
    std::vector<std::string> expected;
};

TEST(PipeSendResults, UiClientLogRules) {
    // The whole text follows the prefix, newlines included, so "FloorHeight\n75.000000" remains a
    // single log entry.
    const std::string sentPrefix = "[DeviceProvider PipeClient] Sent: ";
    const std::string failedPrefix = "[DeviceProvider PipeClient] Failed to send message: ";
    const std::vector<LogCase> cases = {
        {true, "UsingBED", {sentPrefix + "UsingBED"}},
        {false, "UsingBED", {failedPrefix + "UsingBED"}},
        {true, "FloorHeight\n75.000000", {sentPrefix + "FloorHeight\n75.000000"}},
        {false, "SteamVR Shutting Down", {failedPrefix + "SteamVR Shutting Down"}},
        // The frequent status texts leave no line either way, wherever the keyword stands.
        {true, "ConfigsDebug\nx\n", {}},
        {false, "ConfigsDebug\nx\n", {}},
        {true, "QrvlProxyStatus\n1\n", {}},
        {false, "QrvlProxyStatus\n1\n", {}},
        {true, "Quorv DEBUG\na: 1.000000\n", {}},
        {false, "Quorv DEBUG\na: 1.000000\n", {}},
        {false, "x QrvlProxyStatus", {}},
        // A sent device list is logged, a failed one is not.
        {true, "DM_Refresh\nA|3|0\n", {sentPrefix + "DM_Refresh\nA|3|0\n"}},
        {false, "DM_Refresh\nA|3|0\n", {}},
        {false, "xDM_", {}},
        {false, "", {failedPrefix}},
        {true, "", {sentPrefix}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE((row.sent ? "sent: " : "not sent: ") + row.text);
        // A new capture for each row, so the lines compared belong to this one call.
        LogCapture capture;
        onUiSendResult(row.sent, row.text);
        EXPECT_EQ(capture.lines(), row.expected);
    }
}

TEST(PipeSendResults, BridgeClientLogsEveryOutcome) {
    // Includes the proxy status and the device list, which the UI client's callback drops on
    // failure. The bridge callback has no such exceptions and logs them under its own prefix.
    const std::vector<LogCase> cases = {
        {true, "FinishCalibration", {"[VozuRidadOzazir PipeClient] Sent: FinishCalibration"}},
        {false, "FinishCalibration", {"[VozuRidadOzazir PipeClient] Failed to send message: FinishCalibration"}},
        {false, "QrvlProxyStatus\n", {"[VozuRidadOzazir PipeClient] Failed to send message: QrvlProxyStatus\n"}},
        {false, "DM_Refresh\n", {"[VozuRidadOzazir PipeClient] Failed to send message: DM_Refresh\n"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        LogCapture capture;
        onBridgeSendResult(row.sent, row.text);
        EXPECT_EQ(capture.lines(), row.expected);
    }
}

TEST(PipeSendResults, AbsentUiPipeLeavesOnlyTheLinesTheRulesAllow) {
    // Declared before the client so that it is destroyed after it; the client's callback writes to
    // this log.
    LogCapture capture;
    PipeClient client(testing::uniquePipeName("ui-absent"), 5000, 500);
    // Set before the first send, so no result can arrive without a callback to log it.
    client.setOnResult(onUiSendResult);
    std::vector<std::shared_ptr<const PipeDelivery>> deliveries;
    // Nothing serves this pipe, so all five sends fail. By the rules above only "UsingBED" may
    // leave a line: a failed device list is silent, and the other three are silent either way.
    deliveries.push_back(client.sendTracked("DM_Refresh\nA|3|0\n", false));
    deliveries.push_back(client.sendTracked("QrvlProxyStatus\n1\n1\n1\n1\n1\n1\n1\n1\n", false));
    deliveries.push_back(client.sendTracked("ConfigsDebug\nHips: 6DOF\n", false));
    deliveries.push_back(client.sendTracked("Quorv DEBUG\nk: 1.000000\n", false));
    deliveries.push_back(client.sendTracked("UsingBED", false));
    // Each delivery must be settled before the client is stopped, so that every result comes from
    // a finished attempt and not from the stop.
    for (const auto& d : deliveries) ASSERT_TRUE(d->waitFor(5000));
    client.stop();
    // Compares the complete log, so a line from any of the four silent texts would fail the test
    // as surely as a missing one for "UsingBED".
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"[DeviceProvider PipeClient] Failed to send message: UsingBED"}));
}

}  // namespace
}  // namespace quorvelin
