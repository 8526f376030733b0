// A running driver driven by the companion stand-in over real pipes: the UI program's pipe served by a
// PipePeer, requests written to the inbound pipe, the saves folder in a temporary driver tree. The
// driver runs as the host runs it (Init, its own threads, Cleanup); the test only reads the estimator
// under the frame lock and, once, flips its bed mode the way the estimator's own toggle would.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/pipes/pipe_text.h"
#include "settings/file_locations.h"
#include "settings/save_file.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::makeRawPose;
using testing::peerClockMs;
using testing::PipePeer;
using testing::SimulatedDevice;
using testing::uniquePipeName;

constexpr int32_t kWaitMs = 8000;  // far beyond the status thread's 4 s start and 500 ms passes

bool waitUntil(const std::function<bool()>& condition, int32_t timeoutMs = kWaitMs) {
    return test::waitUntil(condition, std::chrono::milliseconds(timeoutMs));
}

size_t countLines(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

class CompanionEndToEnd : public ::testing::Test {
protected:
    CompanionEndToEnd() : tree("drivers\\quorvelin\\bin\\win64") {
        const std::string bin = tree.path();
        saves = bin.substr(0, bin.size() - std::string("\\bin\\win64").size()) + "\\saves";
        std::filesystem::create_directories(testing::fsPath(saves));
        overrideModulePath(tree.file("driver_quorvelin.dll"));
    }
    ~CompanionEndToEnd() override {
        // A failed assertion leaves the driver running: its threads must not outlive the fake host.
        if (provider && provider->running.load()) provider->Cleanup();
        overrideModulePath("");
    }

    std::string savesFile(const std::string& name) const { return saves + "\\" + name; }

    // The estimator (or anything else of the provider) read between two frames.
    template <typename F>
    auto underFrameLock(F read) {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        return read(*provider);
    }

    bool send(const std::string& request) { return testing::writeRequest(provider->pipes.pipeNames.inbound, request); }

    // The index of the first message at or after `from` that satisfies the test, waiting for it; -1 if none came.
    int waitForMessage(const PipePeer& peer, size_t from, const std::function<bool(const std::string&)>& test) {
        int found = -1;
        waitUntil([&] {
            const auto texts = peer.texts();
            for (size_t i = from; i < texts.size(); ++i) {
                if (test(texts[i])) {
                    found = static_cast<int>(i);
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    static std::function<bool(const std::string&)> is(const std::string& text) {
        return [text](const std::string& m) { return m == text; };
    }
    static std::function<bool(const std::string&)> startsWith(const std::string& first) {
        return [first](const std::string& m) { return m.rfind(first, 0) == 0; };
    }

    testing::TestFolder tree;
    std::string saves;
    FakeHost host;
    std::unique_ptr<DeviceProvider> provider;
};

TEST_F(CompanionEndToEnd, TheStandInReloadsResetsRebindsSwitchesBedModeCalibratesAndHearsTheStatus) {
    // The simulated user stands upright, so the estimator would leave bed mode by itself ("Auto Leave
    // Bed"); here the bed state's reporting is what is tested.
    testing::writeBytes(savesFile("settings.json"),
                        "{\"version\": \"3.0.3\", \"Tracker Init Delay\": 0, "
                        "\"Bed Height\": 55, \"Auto Leave Bed\": false}");
    // The tracker's saved hips bind, and the bind of a device that is not connected this session.
    testing::writeBytes(savesFile("bind_offsets.json"),
                        "{\"Floor Offset\": 0.0, \"LHR-AWAY\": {\"role\": 2}, \"LHR-HIPS\": {\"role\": 3}}");
    // Device settings for the headset and the controllers: without them (and a saved bind) every frame
    // marks the device list changed, and the list would go out on every pass whatever the UI asked.
    testing::writeBytes(savesFile("dm_devices.json"),
                        "{\"SIM-CTRL-L\": {\"role\": 6}, \"SIM-CTRL-R\": {\"role\": 12}, \"SIM-HMD\": {\"role\": 1}}");

    const uint32_t hmd = host.addRealDevice({"SIM-HMD", vr::TrackedDeviceClass_HMD, 0, false, {}});
    const uint32_t left = host.addRealDevice(
        {"SIM-CTRL-L", vr::TrackedDeviceClass_Controller, vr::TrackedControllerRole_LeftHand, true, {}});
    const uint32_t right = host.addRealDevice(
        {"SIM-CTRL-R", vr::TrackedDeviceClass_Controller, vr::TrackedControllerRole_RightHand, true, {}});
    const uint32_t tracker = host.addRealDevice(SimulatedDevice{
        "LHR-HIPS", vr::TrackedDeviceClass_GenericTracker, vr::TrackedControllerRole_Invalid, false, {}});
    host.setRawPose(hmd, makeRawPose(0.0f, 1.62f, 0.0f));
    host.setRawPose(left, makeRawPose(-0.25f, 0.95f, -0.1f));
    host.setRawPose(right, makeRawPose(0.25f, 0.80f, -0.1f));
    host.setRawPose(tracker, makeRawPose(0.0f, 0.95f, 0.05f));

    provider = std::make_unique<DeviceProvider>();
    provider->pipes.pipeNames = PipeNames{uniquePipeName("in"), uniquePipeName("ui"), uniquePipeName("bridge")};
    PipePeer ui(provider->pipes.pipeNames.ui);
    PipePeer bridge(provider->pipes.pipeNames.bridge);
    ASSERT_EQ(provider->Init(host.context()), vr::VRInitError_None);

    // The proxies appear after the start delay; the host activates them.
    ASSERT_TRUE(waitUntil([&] { return host.addedDevices().size() == 8; }));
    host.activateAddedDevices();
    ASSERT_TRUE(waitUntil([&] {
        return underFrameLock([](DeviceProvider& p) {
            const auto& bins = p.frame.estimator.roleBins;
            return bins[RoleHead].size() == 1 && bins[RoleLeftHand].size() == 1 && bins[RoleRightHand].size() == 1 &&
                   bins[RoleHips].size() == 1 && bins[RoleHips][0].name == "LHR-HIPS";
        });
    })) << "the headset and controllers bound by their kind, the tracker by its saved bind";

    // Once the start-up device list went out, a pass without one: the list has gone quiet.
    ASSERT_TRUE(waitUntil([&] {
        const auto texts = ui.texts();
        bool listSent = false;
        bool statusSinceList = false;
        for (const std::string& text : texts) {
            if (text.rfind("DM_Refresh\n", 0) == 0) {
                listSent = true;
                statusSinceList = false;
            } else if (text.rfind("QrvlProxyStatus\n", 0) == 0) {
                if (listSent && statusSinceList) return true;
                statusSinceList = listSent;
            }
        }
        return false;
    }));

    // "InitRequest": the bed state at once, then the device list again, once the estimator passed the
    // mark on.
    const size_t beforeInit = ui.texts().size();
    ASSERT_TRUE(send("InitRequest"));
    const int floorReply = waitForMessage(ui, beforeInit, is("UsingFLOOR"));
    ASSERT_GE(floorReply, 0);
    const int deviceList = waitForMessage(ui, static_cast<size_t>(floorReply), startsWith("DM_Refresh\n"));
    ASSERT_GE(deviceList, 0);
    EXPECT_EQ(ui.texts()[static_cast<size_t>(deviceList)],
              "DM_Refresh\nSIM-HMD|1|1\nSIM-CTRL-L|6|3\nSIM-CTRL-R|12|4\nLHR-HIPS|3|0\n");

    // The proxy status, every pass once the proxies exist: the keyword line and one category per bone.
    const int status = waitForMessage(ui, 0, startsWith("QrvlProxyStatus\n"));
    ASSERT_GE(status, 0);
    const std::string statusText = ui.texts()[static_cast<size_t>(status)];
    ASSERT_EQ(countLines(statusText), 9u) << statusText;
    size_t start = statusText.find('\n') + 1;
    for (int bone = 0; bone < 8; ++bone) {
        const size_t end = statusText.find('\n', start);
        const std::string line = statusText.substr(start, end - start);
        EXPECT_FALSE(line.empty());
        EXPECT_EQ(line.find_first_not_of("0123456789"), std::string::npos) << line;
        start = end + 1;
    }

    // "S_UPD" after the UI program rewrote the settings file: the registry and the estimator follow.
    testing::writeBytes(savesFile("settings.json"),
                        "{\"version\": \"3.0.3\", \"Tracker Init Delay\": 0, "
                        "\"Bed Height\": 70, \"Auto Leave Bed\": false}");
    ASSERT_TRUE(send("S_UPD"));
    EXPECT_TRUE(waitUntil([&] {
        return underFrameLock([](DeviceProvider& p) {
            const auto target = p.frame.estimator.intTargets.find("Bed Height");
            return p.frame.settings.getInt("Bed Height") == 70 && target != p.frame.estimator.intTargets.end() &&
                   target->second == 70;
        });
    }));

    // Both hand controllers bound and tracked: the lowest one (0.80 m) gives both heights.
    const float steamVrFloor = underFrameLock([](DeviceProvider& p) { return p.frame.estimator.steamVrFloorHeight; });
    const size_t beforeCalibration = ui.texts().size();
    ASSERT_TRUE(send("Calibrate Floor"));
    ASSERT_TRUE(send("Calibrate Bed"));
    const int floorHeight = waitForMessage(ui, beforeCalibration, startsWith("FloorHeight\n"));
    const int bedHeight = waitForMessage(ui, beforeCalibration, startsWith("BedHeight\n"));
    ASSERT_GE(floorHeight, 0);
    ASSERT_GE(bedHeight, 0);
    EXPECT_LT(floorHeight, bedHeight) << "plain replies keep their order";
    EXPECT_EQ(ui.texts()[static_cast<size_t>(floorHeight)],
              "FloorHeight\n" + formatPipeFloat(80.0f - steamVrFloor - 3.0f));
    EXPECT_EQ(ui.texts()[static_cast<size_t>(bedHeight)],
              "BedHeight\n" + formatPipeFloat(80.0f - steamVrFloor - 11.0f));

    // "setBED" and "setFLOOR" switch the estimator and are not echoed by the status passes.
    const size_t beforeSwitch = ui.texts().size();
    ASSERT_TRUE(send("setBED"));
    ASSERT_TRUE(waitUntil([&] { return underFrameLock([](DeviceProvider& p) { return p.frame.estimator.bedMode; }); }));
    EXPECT_TRUE(underFrameLock([](DeviceProvider& p) { return p.requests.lastBedModeSent; }));
    // Two status passes after the switch: the second proxy status comes from a pass that saw it.
    const int firstPass = waitForMessage(ui, beforeSwitch, startsWith("QrvlProxyStatus\n"));
    ASSERT_GE(firstPass, 0);
    ASSERT_GE(waitForMessage(ui, static_cast<size_t>(firstPass) + 1, startsWith("QrvlProxyStatus\n")), 0);
    ASSERT_TRUE(send("setFLOOR"));
    ASSERT_TRUE(
        waitUntil([&] { return underFrameLock([](DeviceProvider& p) { return !p.frame.estimator.bedMode; }); }));
    EXPECT_FALSE(underFrameLock([](DeviceProvider& p) { return p.requests.lastBedModeSent; }));
    {
        const auto texts = ui.texts();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(beforeSwitch), texts.end(), "UsingBED"), 0);
    }

    // The estimator's own toggle is reported once, reliably, and remembered.
    const size_t beforeToggle = ui.texts().size();
    underFrameLock([](DeviceProvider& p) {
        p.frame.estimator.bedMode = true;
        return true;
    });
    ASSERT_GE(waitForMessage(ui, beforeToggle, is("UsingBED")), 0);
    EXPECT_TRUE(underFrameLock([](DeviceProvider& p) { return p.requests.lastBedModeSent; }));
    underFrameLock([](DeviceProvider& p) {
        p.frame.estimator.bedMode = false;
        return true;
    });
    const int usingFloor = waitForMessage(ui, beforeToggle, is("UsingFLOOR"));
    ASSERT_GE(usingFloor, 0);
    {
        const auto texts = ui.texts();
        EXPECT_EQ(std::count(texts.begin() + static_cast<std::ptrdiff_t>(beforeToggle), texts.end(), "UsingBED"), 1);
    }

    // "SB_dlt|": the tracker loses its hips bind (the device loop then keeps it unbound) and the
    // bind-offsets file follows within about a second.
    ASSERT_TRUE(send("SB_dlt|LHR-HIPS"));
    EXPECT_TRUE(waitUntil([&] {
        return underFrameLock([](DeviceProvider& p) {
            const auto bind = p.frame.estimator.savedBinds.find("LHR-HIPS");
            return p.frame.estimator.roleBins[RoleHips].empty() && bind != p.frame.estimator.savedBinds.end() &&
                   bind->second.role == RoleUnbound;
        });
    }));
    EXPECT_TRUE(waitUntil([&] {
        SaveFile file(savesFile("bind_offsets.json"));
        return file.load() && file.getNestedInt("LHR-HIPS", "role", -1) == RoleUnbound &&
               file.getNestedInt("LHR-AWAY", "role", -1) == RoleChest;
    }));

    // "RESET": a new estimator that forgets the saved binds but keeps the reloaded settings, and the
    // main loop runs on with it.
    ASSERT_TRUE(underFrameLock([](DeviceProvider& p) { return p.frame.estimator.savedBinds.count("LHR-AWAY") == 1; }));
    ASSERT_TRUE(send("RESET"));
    EXPECT_TRUE(waitUntil([&] {
        return underFrameLock([](DeviceProvider& p) {
            const auto target = p.frame.estimator.intTargets.find("Bed Height");
            return p.frame.estimator.savedBinds.count("LHR-AWAY") == 0 &&
                   target != p.frame.estimator.intTargets.end() && target->second == 70 &&
                   p.frame.estimator.roleBins[RoleHead].size() == 1;
        });
    }));
    EXPECT_TRUE(waitUntil([&] {
        SaveFile file(savesFile("bind_offsets.json"));
        return file.load() && file.entries.count("LHR-AWAY") == 0 && file.entries.count("SIM-HMD") == 1;
    }));

    provider->Cleanup();
    EXPECT_TRUE(waitUntil([&] { return !ui.texts().empty() && ui.texts().back() == "SteamVR Shutting Down"; }, 3000));
    EXPECT_TRUE(bridge.texts().empty());
    const auto lines = host.logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[DeviceProvider PipeServer] Received: RESET"), 1);
    EXPECT_EQ(lines.back(), "Shutdown SUCCESSFUL");
}

}  // namespace
}  // namespace quorvelin
