/*
 * Checks how DriverLogger joins its arguments into a line and hands it to a host, using a host
 * that records what it gets. The fixture binds a fresh host before each test and releases it
 * afterwards. The first line logged makes the logger fetch the host's log interface, which it then
 * passes to the write function along with the text. A fetch that gives null drops that line, and
 * the next line tries again. After a release nothing may arrive, even from threads that are still
 * logging.
 */
#include "settings/driver_log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace quorvelin {
namespace {

// A stand-in host: one context whose log interface may be withheld, recording every line and fetch.
struct RecordingHost {
    std::mutex mutex;
    std::vector<std::string> lines;
    std::atomic<int> fetches{0};
    std::atomic<bool> offerLog{true};
    int logInterface = 0;  // its address is the interface
};

// The write function is given the interface but no context, so it finds the recording host through
// this global.
RecordingHost* gHost = nullptr;

void* fetchLog(void* context) {
    auto* host = static_cast<RecordingHost*>(context);
    host->fetches++;
    return host->offerLog ? &host->logInterface : nullptr;
}

void writeLine(void* logInterface, const char* text) {
    EXPECT_EQ(logInterface, &gHost->logInterface);
    std::lock_guard<std::mutex> lock(gHost->mutex);
    gHost->lines.emplace_back(text);
}

class DriverLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gHost = &host;
        DriverLogger::bindHost(&host, fetchLog, writeLine);
    }
    void TearDown() override {
        // The release comes first, because writeLine dereferences gHost and a line still on its
        // way would meet a null pointer.
        DriverLogger::releaseHost();
        gHost = nullptr;
    }
    RecordingHost host;
};

TEST_F(DriverLogTest, JoinsArgumentsWithoutAddingAnything) {
    DriverLogger::log("Device ID: ", 5);
    DriverLogger::log("Device ID: ", -3);
    DriverLogger::log("[DeviceManager] Active: ", 2, " | ", "Total: ", uint64_t{3});
    DriverLogger::log("Failed to set floor at controller. CODE: ", 3, 0);
    DriverLogger::log(std::string("line with end\n"));
    DriverLogger::log("[DeviceManager] New device connected! (Serial: ", std::string("LHR-1"), ", ID: ", 4,
                      ", DeviceType: ", 0, ")");
    const std::vector<std::string> expected = {
        "Device ID: 5",
        "Device ID: -3",
        "[DeviceManager] Active: 2 | Total: 3",
        "Failed to set floor at controller. CODE: 30",
        "line with end\n",
        "[DeviceManager] New device connected! (Serial: LHR-1, ID: 4, DeviceType: 0)",
    };
    EXPECT_EQ(host.lines, expected);
    EXPECT_EQ(host.fetches.load(), 1) << "the interface is fetched once and reused";
}

TEST_F(DriverLogTest, FloatsUseSixSignificantDigits) {
    // 12.345678 rounds to 12.3457, while 1234567 has seven digits before the point and so switches
    // to exponent form.
    const std::pair<float, const char*> rows[] = {
        {12.345678f, "SteamVR Floor Offset = 12.3457"}, {100.0f, "SteamVR Floor Offset = 100"},
        {0.1f, "SteamVR Floor Offset = 0.1"},           {1234567.0f, "SteamVR Floor Offset = 1.23457e+06"},
        {-0.5f, "SteamVR Floor Offset = -0.5"},
    };
    for (const auto& [value, line] : rows) DriverLogger::log("SteamVR Floor Offset = ", value);
    ASSERT_EQ(host.lines.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) EXPECT_EQ(host.lines[i], rows[i].second);
}

TEST_F(DriverLogTest, MissingInterfaceDropsTheLineAndAsksAgainLater) {
    host.offerLog = false;
    DriverLogger::log("dropped");
    EXPECT_TRUE(host.lines.empty());
    host.offerLog = true;
    DriverLogger::log("kept");
    EXPECT_EQ(host.lines, std::vector<std::string>{"kept"});
    // Two lines, two fetches: the null answer to the first was not kept.
    EXPECT_EQ(host.fetches.load(), 2);
}

TEST_F(DriverLogTest, NothingReachesTheHostAfterRelease) {
    DriverLogger::releaseHost();
    DriverLogger::log("after release");
    EXPECT_TRUE(host.lines.empty());
    // No line was logged before the release, so the interface had not been fetched earlier either.
    EXPECT_EQ(host.fetches.load(), 0);
}

TEST_F(DriverLogTest, ReleaseWaitsForLinesOfOtherThreads) {
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> said{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t) {
        writers.emplace_back([&] {
            while (!stop) {
                DriverLogger::log("busy ", 1);
                ++said;
            }
        });
    }
    EXPECT_TRUE(test::waitForPasses([&] { return said.load(); }, 100));  // lines arrive while attached
    DriverLogger::releaseHost();
    size_t countAtRelease;
    {
        std::lock_guard<std::mutex> lock(host.mutex);
        countAtRelease = host.lines.size();
    }
    // A thousand more lines said after the release: none of them may arrive.
    EXPECT_TRUE(test::waitForPasses([&] { return said.load(); }, 1000));
    // The writers loop until this is set, so it must come before the joins.
    stop = true;
    for (auto& w : writers) w.join();
    // If no line had arrived before the release, the equality below could hold without showing
    // that the release stopped anything.
    EXPECT_GT(countAtRelease, 0u);
    EXPECT_EQ(host.lines.size(), countAtRelease) << "a line reached the host after the release returned";
}

}  // namespace
}  // namespace quorvelin
