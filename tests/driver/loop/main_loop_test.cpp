// The main loop over the fake host, with the provider's own settings and estimator: proxy creation and
// registration, publishing and render models, the all-"Off" pass, the disconnected decision, the first
// frame's time step, the start delay that Cleanup ends, the schedule after an all-"Off" stretch, the
// motion recording, and a stress run against the threads that share the frame's state. Nothing here
// depends on the machine's speed: the tests wait for frames (each activated proxy's publish counts one)
// and disabled passes, and the 120 Hz schedule itself is tested with an injected clock in
// frame_schedule_test; what the wall clock can show here are only bounds that load cannot break (no
// more frames than deadlines since the start, no disabled pass shorter than its pause).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "driver/loop/frame_schedule.h"
#include "driver/proxies/proxy_bones.h"
#include "driver/proxies/proxy_model_names.h"
#include "driver/proxies/tracker_device.h"
#include "settings/file_locations.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using Clock = std::chrono::steady_clock;

using test::waitUntil;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A provider whose settings and save files live in a folder of its own (nothing there at first, so Init
// keeps the values set here), whose pipes have names of their own, and whose start delay is cut to
// nothing ("Tracker Init Delay" -3).
class MainLoop : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("quorvelin_main_loop_" + std::to_string(Clock::now().time_since_epoch().count()));
        std::filesystem::create_directories(folder);
        provider.frame.settings.path = (folder / "settings.json").string();
        provider.saveFiles.deviceSettingsFile.path = (folder / "dm_devices.json").string();
        provider.saveFiles.bindOffsetsFile.path = (folder / "bind_offsets.json").string();
        provider.pipes.pipeNames =
            PipeNames{testing::uniquePipeName("in"), testing::uniquePipeName("ui"), testing::uniquePipeName("bridge")};
        setInt("Tracker Init Delay", -3);
    }
    void TearDown() override {
        provider.Cleanup();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    void setInt(const char* name, int32_t v) {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.settings.current.at(name).value = v;
    }
    void setBool(const char* name, bool v) {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.settings.current.at(name).value = v;
    }
    void setString(const char* name, const std::string& v) {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.settings.current.at(name).value = v;
    }
    void setAllBones(const std::string& v) {
        for (const ProxyBone& bone : kProxyBones) setString(bone.name, v);
    }

    // Frames that ran: each publishes every activated proxy once, so the hips' publishes count them.
    size_t framesSeen() { return fake.poseUpdateCount(idOf("Hips")); }
    // Waits until `frames` more frames (or disabled passes, which publish too) have run.
    bool waitForFrames(size_t frames) {
        return test::waitForPasses([&] { return framesSeen(); }, frames);
    }
    // Plain messages to the UI program go out one at a time in queue order and each is logged (sent or
    // not): once a marker queued now is logged, every message the frames queued before it has been dealt
    // with, so what is missing then was never sent.
    bool uiMessagesBeforeNowDone() {
        static int markers = 0;
        const std::string marker = "test marker " + std::to_string(++markers);
        provider.pipes.sendToUi(marker, false);
        return waitUntil([&] {
            return countLines("[DeviceProvider PipeClient] Sent: " + marker) +
                       countLines("[DeviceProvider PipeClient] Failed to send message: " + marker) ==
                   1;
        });
    }
    double estimatorTime() {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        return provider.frame.estimator.elapsedTime;
    }

    void startAndActivate() {
        ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
        ASSERT_TRUE(waitUntil([&] { return fake.addedDevices().size() == 8; }));
        fake.activateAddedDevices();
    }

    uint32_t idOf(const std::string& bone) {
        for (const auto& d : fake.addedDevices()) {
            if (d.serial == bone) return d.objectId;
        }
        ADD_FAILURE() << "no device " << bone;
        return 0;
    }

    size_t countLines(const std::string& text) {
        size_t n = 0;
        for (const auto& line : fake.logLines()) n += line == text;
        return n;
    }

    FakeHost fake;
    DeviceProvider provider;
    std::filesystem::path folder;
};

TEST_F(MainLoop, CreatesTheEightProxiesInBoneOrderAsGenericTrackers) {
    startAndActivate();
    const auto added = fake.addedDevices();
    ASSERT_EQ(added.size(), 8u);
    std::set<std::string> pool;
    for (const auto& entry : proxyModelPool()) pool.insert(entry.name);
    std::set<std::string> models;
    for (size_t i = 0; i < added.size(); ++i) {
        EXPECT_EQ(added[i].serial, kProxyBones[i].name);
        EXPECT_EQ(added[i].deviceClass, vr::TrackedDeviceClass_GenericTracker);
        testing::PropertyValue v;
        ASSERT_TRUE(fake.property(added[i].objectId, vr::Prop_RegisteredDeviceType_String, v));
        EXPECT_EQ(v.asString(), std::string("quorvelin/") + kProxyBones[i].name);
        ASSERT_TRUE(fake.property(added[i].objectId, vr::Prop_ModelNumber_String, v));
        EXPECT_TRUE(pool.count(v.asString())) << v.asString();
        models.insert(v.asString());
    }
    EXPECT_EQ(models.size(), 8u) << "eight different model numbers";
    EXPECT_TRUE(provider.frame.proxiesCreated.load());

    // With no head tracked the estimator publishes its constructed (estimated) joints.
    ASSERT_TRUE(waitUntil([&] {
        testing::PropertyValue v;
        return fake.property(idOf("Knee Right"), vr::Prop_RenderModelName_String, v) &&
               v.asString() == "{quorvelin}/rendermodels/Standard/Estimated/Knee";
    }));
    testing::PropertyValue v;
    ASSERT_TRUE(fake.property(idOf("Hips"), vr::Prop_RenderModelName_String, v));
    EXPECT_EQ(v.asString(), "{quorvelin}/rendermodels/Standard/Estimated/Hips");
    const auto lines = fake.logLines();
    EXPECT_EQ(countLines("[Main] Starting..."), 1u);
    EXPECT_EQ(countLines("Creating new device: Hips"), 1u);
    EXPECT_EQ(countLines("Creating new device: Foot Right"), 1u);
}

TEST_F(MainLoop, PublishesOnlyActivatedProxiesOncePerFrameAndNeverAheadOfTheSchedule) {
    const auto initAt = Clock::now();
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitUntil([&] { return fake.addedDevices().size() == 8; }));
    // Frames run (the estimator's time moves) but publish nothing before the host activates.
    const double before = estimatorTime();
    ASSERT_TRUE(waitUntil([&] { return estimatorTime() > before + 0.05; }));
    EXPECT_TRUE(fake.poseUpdates().empty()) << "nothing is published before the host activates";

    fake.activateAddedDevices();
    ASSERT_TRUE(waitForFrames(120));
    std::vector<size_t> counts;
    for (const ProxyBone& bone : kProxyBones) counts.push_back(fake.poseUpdateCount(idOf(bone.name)));
    const size_t frames = *std::max_element(counts.begin(), counts.end());
    // A frame may be publishing while the counts are read: the proxies differ by at most that one.
    EXPECT_LE(frames - *std::min_element(counts.begin(), counts.end()), 1u);
    // Every deadline lies a period after the one before, anchored at the start: however loaded the
    // machine, no more frames can have run than periods have passed since Init.
    EXPECT_LE(static_cast<double>(frames), secondsSince(initAt) / kFramePeriodS + 2.0);
    vr::DriverPose_t pose;
    ASSERT_TRUE(fake.lastPose(idOf("Chest"), pose));
    EXPECT_TRUE(pose.deviceIsConnected);
    EXPECT_EQ(fake.poseUpdates().front().size, 280u);
}

TEST_F(MainLoop, AllBonesOffPublishesDisconnectedAtTenHertzWithoutEstimating) {
    setAllBones("Off");
    startAndActivate();
    const uint32_t foot = idOf("Foot Left");
    ASSERT_TRUE(waitUntil([&] { return fake.poseUpdateCount(foot) >= 1; }));
    // Each disabled pass publishes once and then pauses 100 ms: ten passes take at least 0.9 s whatever
    // the load (their pace when the machine is idle is the pause's, which nothing here can measure).
    const auto first = Clock::now();
    ASSERT_TRUE(test::waitForPasses([&] { return fake.poseUpdateCount(foot); }, 10));
    EXPECT_GE(secondsSince(first), 0.9);
    for (const auto& d : fake.addedDevices()) {
        vr::DriverPose_t pose;
        ASSERT_TRUE(fake.lastPose(d.objectId, pose)) << d.serial;
        EXPECT_FALSE(pose.deviceIsConnected) << d.serial;
        EXPECT_EQ(pose.vecPosition[1], 0.0);
        EXPECT_EQ(pose.qRotation.w, 1.0);
    }
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        EXPECT_TRUE(provider.frame.disabledInUi.load());
        EXPECT_EQ(provider.frame.estimator.elapsedTime, 0.0) << "no estimator update";
    }
    testing::PropertyValue v;
    EXPECT_FALSE(fake.property(foot, vr::Prop_RenderModelName_String, v) && v.asString() != "{quorvelin}/rendermodels/")
        << "no render-model update while disabled";
    EXPECT_EQ(countLines("Quorvelin disabled in the UI!"), 1u);

    setString("Hips", "Dynamic");
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        return provider.frame.estimator.elapsedTime > 0.0;
    }));
    EXPECT_FALSE(provider.frame.disabledInUi.load());
    EXPECT_TRUE(waitUntil([&] {
        vr::DriverPose_t pose;
        return fake.lastPose(idOf("Hips"), pose) && pose.deviceIsConnected;
    }));
    vr::DriverPose_t pose;
    ASSERT_TRUE(fake.lastPose(foot, pose));
    EXPECT_FALSE(pose.deviceIsConnected) << "the bones still Off stay disconnected";

    setString("Hips", "Off");
    EXPECT_TRUE(waitUntil([&] { return countLines("Quorvelin disabled in the UI!") == 2; }));
}

TEST_F(MainLoop, DisconnectedDecisionFollowsBonesBinsAndUseProxyTrackers) {
    // Two real trackers, bound by saved binds to Left Foot and Left Upper Arm.
    const uint32_t footIndex = fake.addRealDevice({"TRK-FOOT", vr::TrackedDeviceClass_GenericTracker});
    const uint32_t armIndex = fake.addRealDevice({"TRK-ARM", vr::TrackedDeviceClass_GenericTracker});
    fake.setRawPose(footIndex, testing::makeRawPose(0.1f, 0.1f, 0.0f));
    fake.setRawPose(armIndex, testing::makeRawPose(-0.3f, 1.3f, 0.0f));
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        for (const auto& [serial, index, role] :
             {std::tuple{"TRK-FOOT", footIndex, RoleLeftFoot}, std::tuple{"TRK-ARM", armIndex, RoleLeftUpperArm}}) {
            DeviceRecord r;
            r.name = serial;
            r.index = static_cast<int32_t>(index);
            r.trackingType = Tracking6Dof;
            provider.frame.realDevices.push_back(r);
            provider.frame.estimator.savedBinds[serial] = SavedBind{role, Pose6{}};
        }
    }
    setString("Chest", "Off");
    startAndActivate();

    const auto disconnectedSet = [&] {
        std::set<std::string> names;
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        for (const auto& [name, proxy] : provider.frame.proxies) {
            if (proxy->reportDisconnected.load()) names.insert(name);
        }
        return names;
    };
    const auto binsFilled = [&] {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        return !provider.frame.estimator.roleBins[RoleLeftFoot].empty() &&
               !provider.frame.estimator.roleBins[RoleLeftUpperArm].empty();
    };
    ASSERT_TRUE(waitUntil(binsFilled));
    ASSERT_TRUE(waitForFrames(6));  // frames that decided with the bins filled
    EXPECT_EQ(disconnectedSet(), std::set<std::string>{"Chest"}) << "Use Proxy Trackers on: only the Off bone";

    setBool("Use Proxy Trackers", false);
    const std::set<std::string> expected{"Chest", "Foot Left", "Elbow Left"};
    EXPECT_TRUE(waitUntil([&] { return disconnectedSet() == expected; }));
    for (const auto& name : disconnectedSet()) EXPECT_TRUE(expected.count(name)) << name;
    vr::DriverPose_t pose;
    ASSERT_TRUE(waitUntil([&] { return fake.lastPose(idOf("Foot Left"), pose) && !pose.deviceIsConnected; }));
    ASSERT_TRUE(fake.lastPose(idOf("Foot Right"), pose));
    EXPECT_TRUE(pose.deviceIsConnected) << "an empty bin 15 keeps Foot Right connected";
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        EXPECT_EQ(provider.frame.realDevices[0].status, StatusTracked) << "real devices are refreshed every frame";
        EXPECT_NEAR(provider.frame.realDevices[1].position.z, 130.0f, 1e-3);
    }
}

TEST_F(MainLoop, FirstEnabledFrameGetsHalfASecond) {
    setInt("Tracker Init Delay", 0);  // the shortest start delay: 3 s
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitUntil([&] { return provider.frame.proxiesCreated.load(); }, 8000ms));
    const auto seen = Clock::now();
    double elapsed = 0;
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        elapsed = provider.frame.estimator.elapsedTime;
        return elapsed > 0.0;
    }));
    const double sinceSeen = std::chrono::duration<double>(Clock::now() - seen).count();
    // The first frame's 0.5 s plus the real time of the frames after it: not 3 s, not 1/120 s.
    EXPECT_GE(elapsed, 0.5);
    EXPECT_LE(elapsed, 0.5 + sinceSeen + 0.05);
}

TEST_F(MainLoop, CleanupDuringTheStartDelayReturnsAtOnceAndAddsNoProxy) {
    setInt("Tracker Init Delay", 100);
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitUntil([&] { return countLines("[Main] Starting...") == 1; }));  // in the start delay now
    const auto start = Clock::now();
    provider.Cleanup();
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_LT(took, 1.0);
    EXPECT_TRUE(fake.addedDevices().empty());
    EXPECT_FALSE(provider.frame.proxiesCreated.load());
    EXPECT_TRUE(provider.frame.proxies.empty());
    EXPECT_EQ(countLines("Creating new device: Hips"), 0u);
}

TEST_F(MainLoop, LeavingAnOffStretchDoesNotRunTheMissedFramesBackToBack) {
    startAndActivate();
    ASSERT_TRUE(waitForFrames(30));
    setAllBones("Off");
    ASSERT_TRUE(waitUntil([&] { return provider.frame.disabledInUi.load(); }));
    // A stretch of fifteen disabled passes: at least 1.5 s, some 180 missed deadlines.
    ASSERT_TRUE(waitForFrames(15));
    const double elapsedBefore = estimatorTime();
    const size_t before = framesSeen();
    const auto left = Clock::now();
    setAllBones("Dynamic");
    ASSERT_TRUE(waitUntil([&] { return estimatorTime() > elapsedBefore; }));
    ASSERT_TRUE(waitForFrames(20));
    // Catching up the stretch would run some 180 frames at once; restarted from the clock, no more
    // frames run than periods have passed since the stretch ended (and one disabled pass may trail).
    const size_t frames = framesSeen() - before;
    EXPECT_LE(static_cast<double>(frames), secondsSince(left) / kFramePeriodS + 3.0);
    std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
    EXPECT_GE(provider.frame.estimator.elapsedTime - elapsedBefore, 0.5) << "the first frame after the stretch: 0.5 s";
}

std::vector<std::string> textsStartingWith(const testing::PipePeer& peer, const std::string& head) {
    std::vector<std::string> found;
    for (const auto& text : peer.texts()) {
        if (text.rfind(head, 0) == 0) found.push_back(text);
    }
    return found;
}

TEST_F(MainLoop, FloorSyncSendsTheSumOnceAndMovesTheOffsetIntoTheSteamVrFloor) {
    testing::PipePeer ui(provider.pipes.pipeNames.ui);
    startAndActivate();
    ASSERT_TRUE(waitForFrames(5));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    // Only the messages that follow the change count: the loop may have answered its first frame's offset.
    const size_t before = textsStartingWith(ui, "Apply SteamVR Floor Offset").size();
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.steamVrFloorHeight = 2.0f;
        provider.frame.estimator.savedFloorOffset = 5.0f;
    }
    ASSERT_TRUE(waitUntil([&] { return textsStartingWith(ui, "Apply SteamVR Floor Offset").size() > before; }));
    ASSERT_TRUE(waitForFrames(24));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    const auto sent = textsStartingWith(ui, "Apply SteamVR Floor Offset");
    EXPECT_EQ(std::vector<std::string>(sent.begin() + static_cast<long>(before), sent.end()),
              std::vector<std::string>{"Apply SteamVR Floor Offset\n7.000000"});
    std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
    EXPECT_EQ(provider.frame.estimator.steamVrFloorHeight, 7.0f);
    EXPECT_EQ(provider.frame.estimator.savedFloorOffset, 0.0f);
}

TEST_F(MainLoop, FloorSyncWithoutTheUiKeepsTheOffsetAndIsNotResent) {
    // No UI program serves its pipe: the message is reported not sent, so nothing is committed and the
    // offset stays where the bind-offsets file keeps it.
    startAndActivate();
    ASSERT_TRUE(waitForFrames(5));
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.steamVrFloorHeight = 2.0f;
        provider.frame.estimator.savedFloorOffset = 5.0f;
    }
    const std::string failed =
        "[DeviceProvider PipeClient] Failed to send message: Apply SteamVR Floor Offset\n7.000000";
    const auto failures = [&] {
        const auto lines = fake.logLines();
        return std::count(lines.begin(), lines.end(), failed);
    };
    ASSERT_TRUE(waitUntil([&] { return failures() >= 1; }));
    ASSERT_TRUE(waitForFrames(36));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    EXPECT_EQ(failures(), 1) << "a floor sync is not sent again until the offset changes again";
    std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
    EXPECT_EQ(provider.frame.estimator.steamVrFloorHeight, 2.0f);
    EXPECT_EQ(provider.frame.estimator.savedFloorOffset, 5.0f);
}

TEST_F(MainLoop, FloorChangeWhileSyncIsOffIsNeverSentLater) {
    testing::PipePeer ui(provider.pipes.pipeNames.ui);
    setBool("Sync Quorvelin Floor to SteamVR", false);
    startAndActivate();
    ASSERT_TRUE(waitForFrames(5));
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.savedFloorOffset = 5.0f;
    }
    ASSERT_TRUE(waitForFrames(12));
    setBool("Sync Quorvelin Floor to SteamVR", true);
    ASSERT_TRUE(waitForFrames(36));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    EXPECT_TRUE(textsStartingWith(ui, "Apply SteamVR Floor Offset").empty());
    std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
    EXPECT_EQ(provider.frame.estimator.savedFloorOffset, 5.0f);
}

TEST_F(MainLoop, DebugValuesAreSentOnlyWhenChangedAndNotInModeNone) {
    testing::PipePeer ui(provider.pipes.pipeNames.ui);
    startAndActivate();
    ASSERT_TRUE(waitForFrames(36));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    EXPECT_TRUE(textsStartingWith(ui, "Quorv DEBUG").empty()) << "the default mode is NONE";

    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.stringSettings["Send Debug Info"] = "General";
    }
    ASSERT_TRUE(waitUntil([&] { return !textsStartingWith(ui, "Quorv DEBUG").empty(); }));
    ASSERT_TRUE(waitForFrames(36));
    ASSERT_TRUE(uiMessagesBeforeNowDone());
    const auto sent = textsStartingWith(ui, "Quorv DEBUG");
    // The scene stands still: the values change on the switch to "General" and then stay the same.
    EXPECT_LE(sent.size(), 3u);
    EXPECT_NE(sent.front().find("\ncalibrating: "), std::string::npos) << sent.front();
    EXPECT_NE(sent.front().find("\ncalibrationMode: "), std::string::npos) << sent.front();
    EXPECT_EQ(sent.front().back(), '\n');
}

// A provider whose saves folder is the test's own "saves" (the module path points two levels below it),
// for the loop's motion recording.
class MainLoopRecording : public MainLoop {
protected:
    void SetUp() override {
        MainLoop::SetUp();
        const std::filesystem::path bin = folder / "driver" / "bin" / "win64";
        std::filesystem::create_directories(bin);
        overrideModulePath((bin / "driver_quorvelin.dll").string());
        saves = folder / "driver" / "saves";
        std::filesystem::create_directories(saves);
    }
    void TearDown() override {
        MainLoop::TearDown();
        overrideModulePath("");
    }

    void addTracker(const std::string& serial, float x, float y, float z, int32_t deviceType, int32_t bindRole) {
        const uint32_t index = fake.addRealDevice({serial, vr::TrackedDeviceClass_GenericTracker});
        fake.setRawPose(index, testing::makeRawPose(x, y, z));
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        DeviceRecord r;
        r.name = serial;
        r.index = static_cast<int32_t>(index);
        r.deviceType = deviceType;
        r.trackingType = Tracking6Dof;
        provider.frame.realDevices.push_back(r);
        // 20 cm down in the device's frame.
        provider.frame.estimator.savedBinds[serial] = SavedBind{bindRole, Pose6{Vec3{0.0f, 0.0f, -20.0f}, Vec3{}}};
    }

    // Turns "RECORDING" on, and off again under the frame lock as soon as a frame has run. Enabled frames
    // are counted by the Hips proxy's publications, one per frame inside the lock. Gives the number of
    // frames that recorded (normally 1) and, in `devices`, the real devices as the last of them left them.
    size_t recordForOneFrame(std::vector<DeviceRecord>& devices) {
        const uint32_t hips = idOf("Hips");
        {
            std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
            framesSeen = fake.poseUpdateCount(hips);
            provider.frame.settings.current.at("RECORDING").value = true;
        }
        const size_t start = framesSeen;
        const auto end = Clock::now() + test::kWaitLimit;
        while (Clock::now() < end) {
            {
                std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
                framesSeen = fake.poseUpdateCount(hips);
                if (framesSeen != start) {
                    // Still on: no frame can have written yet.
                    writtenWhileOn = !recordings().empty();
                    provider.frame.settings.current.at("RECORDING").value = false;
                    devices = provider.frame.realDevices;
                    return framesSeen - start;
                }
            }
            std::this_thread::sleep_for(100us);
        }
        setBool("RECORDING", false);
        return 0;
    }

    // A hips tracker, the loop started, "RECORDING" on for one frame and that recording's write done.
    void recordAHipsTrackerForOneFrame() {
        addTracker("TRK-HIPS", -0.1f, 0.9f, 0.0f, DeviceOther, RoleHips);
        startAndActivate();
        ASSERT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > 20; }));
        std::vector<DeviceRecord> devices;
        ASSERT_GE(recordForOneFrame(devices), 1u);
        ASSERT_TRUE(waitForTheWritingFrame());
    }

    // Two frames after the one that saw "RECORDING" off: that frame has written its recording.
    bool waitForTheWritingFrame() {
        const size_t off = framesSeen;
        return waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) >= off + 2; });
    }

    std::vector<std::filesystem::path> recordings() const {
        std::vector<std::filesystem::path> files;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(saves / "Recordings", ignored)) {
            files.push_back(entry.path());
        }
        return files;
    }

    std::filesystem::path saves;
    size_t framesSeen = 0;
    bool writtenWhileOn = false;  // of the last recordForOneFrame
};

template <typename T>
T readAt(const std::string& bytes, size_t offset) {
    T value{};
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

TEST_F(MainLoopRecording, OneFrameOnRecordsEachRealDeviceAtTimeZeroAndTheNextFrameWritesIt) {
    std::filesystem::create_directories(saves / "Recordings");
    addTracker("CTRL-LEFT", 0.2f, 1.0f, 0.1f, DeviceControllerLeft, RoleLeftHand);
    addTracker("TRK-HIPS", -0.1f, 0.9f, 0.0f, DeviceOther, RoleHips);
    startAndActivate();
    ASSERT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > 20; }));
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.steamVrFloorHeight = 10.0f;
    }

    // A frame seen late may have recorded twice; then the try is repeated.
    std::vector<DeviceRecord> devices;
    size_t frames = 0;
    for (int attempt = 0; attempt < 5 && frames != 1; ++attempt) {
        frames = recordForOneFrame(devices);
        ASSERT_GE(frames, 1u);
        if (frames == 1) {
            EXPECT_FALSE(writtenWhileOn) << "nothing is written while the recording runs";
        }
        ASSERT_TRUE(waitForTheWritingFrame());
        if (frames != 1) {
            for (const auto& file : recordings()) std::filesystem::remove(file);
        }
    }
    ASSERT_EQ(frames, 1u);

    const auto files = recordings();
    ASSERT_EQ(files.size(), 1u);
    const std::string name = files[0].filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(recording_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.quorvrec)"))) << name;
    std::ifstream in(files[0], std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(in.tellg()), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_EQ(bytes.size(), 116u) << "the header and one sample per real device";
    EXPECT_EQ(bytes.substr(0, 4), "MREC");
    EXPECT_EQ(readAt<uint32_t>(bytes, 4), 1u);
    EXPECT_EQ(readAt<uint32_t>(bytes, 8), 2u);

    ASSERT_EQ(devices.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        const DeviceRecord& d = devices[i];
        const size_t at = 12 + 52 * i;
        EXPECT_EQ(readAt<int32_t>(bytes, at), d.index) << d.name;
        EXPECT_EQ(readAt<float>(bytes, at + 4), 0.0f) << d.name << ": the first frame's samples carry time 0";
        EXPECT_EQ(readAt<int32_t>(bytes, at + 44), d.status) << d.name;
        EXPECT_EQ(readAt<int32_t>(bytes, at + 48), d.deviceType) << d.name;
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(readAt<float>(bytes, at + 32 + 4 * static_cast<size_t>(k)), (&d.velocity.x)[k]) << d.name;
        }
    }
    // The left hand's bind keeps its offset out of the recording; the hips bind's 20 cm down goes in.
    // Both stand on the SteamVR floor of 10 cm.
    const DeviceRecord& hand = devices[0];
    EXPECT_EQ(readAt<float>(bytes, 12 + 8), hand.position.x);
    EXPECT_EQ(readAt<float>(bytes, 12 + 12), hand.position.y);
    EXPECT_EQ(readAt<float>(bytes, 12 + 16), hand.position.z - 10.0f);
    EXPECT_EQ(readAt<float>(bytes, 12 + 20), hand.rotation.x);
    EXPECT_NEAR(hand.position.z, 100.0f, 1e-3) << "the raw pose's height in cm";
    const DeviceRecord& hips = devices[1];
    EXPECT_NEAR(readAt<float>(bytes, 64 + 8), hips.position.x, 1e-3);
    EXPECT_NEAR(readAt<float>(bytes, 64 + 12), hips.position.y, 1e-3);
    EXPECT_NEAR(readAt<float>(bytes, 64 + 16), hips.position.z - 20.0f - 10.0f, 1e-3);
}

// The user need not make the "Recordings" folder: the first recording makes it, and says where it went.
TEST_F(MainLoopRecording, ARecordingMakesTheRecordingsFolderAndSaysWhereItWent) {
    ASSERT_NO_FATAL_FAILURE(recordAHipsTrackerForOneFrame());
    const auto files = recordings();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(
        countLines("[Main] Motion recording written to " + getSavesPath("/Recordings/" + files[0].filename().string())),
        1u);
}

TEST_F(MainLoopRecording, ARecordingThatCannotBeWrittenIsLoggedWithTheReason) {
    // A file where the "Recordings" folder would be: the folder cannot be made.
    std::ofstream(saves / "Recordings").close();
    ASSERT_NO_FATAL_FAILURE(recordAHipsTrackerForOneFrame());

    std::vector<std::string> failures;
    for (const auto& line : fake.logLines()) {
        if (line.rfind("[Main] Failed to write the motion recording: ", 0) == 0) failures.push_back(line);
    }
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find("Failed to create the folder "), std::string::npos) << failures[0];
    EXPECT_NE(failures[0].find(", error "), std::string::npos) << "the system's reason: " << failures[0];
    const size_t before = fake.poseUpdateCount(idOf("Hips"));
    EXPECT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > before + 10; })) << "the loop runs on";
}

TEST_F(MainLoopRecording, ARecordingStillOnAtShutDownIsWritten) {
    addTracker("TRK-HIPS", -0.1f, 0.9f, 0.0f, DeviceOther, RoleHips);
    startAndActivate();
    setBool("RECORDING", true);
    const size_t on = fake.poseUpdateCount(idOf("Hips"));
    ASSERT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > on + 5; }));
    provider.Cleanup();
    const auto files = recordings();
    ASSERT_EQ(files.size(), 1u) << "written as the loop stopped";
    std::error_code error;
    const auto size = std::filesystem::file_size(files[0], error);
    EXPECT_GE(size, 12u + 52u * 5u);
    EXPECT_EQ((size - 12u) % 52u, 0u);

    // Ended for good: the next run with "RECORDING" off writes nothing more.
    std::filesystem::remove(files[0]);
    setBool("RECORDING", false);
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    const size_t seen = fake.poseUpdateCount(idOf("Hips"));
    ASSERT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > seen + 5; }));
    EXPECT_TRUE(recordings().empty());
}

TEST_F(MainLoop, SecondInitFindsTheProxiesAndRegistersNothingNew) {
    startAndActivate();
    provider.Cleanup();
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitUntil([&] { return countLines("Device with name 'Foot Right' already exists!") == 1; }));
    EXPECT_EQ(fake.addedDevices().size(), 8u);
    EXPECT_EQ(countLines("Device with name 'Hips' already exists!"), 1u);
    const size_t before = fake.poseUpdateCount(idOf("Hips"));
    EXPECT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > before + 10; }))
        << "the proxies publish again";
}

TEST_F(MainLoop, StressWithTheThreadsThatShareTheFrame) {
    const uint32_t hmd = fake.addRealDevice({"HMD", vr::TrackedDeviceClass_HMD});
    fake.setRawPose(hmd, testing::makeRawPose(0, 1.6f, 0));
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        DeviceRecord r;
        r.name = "HMD";
        r.index = static_cast<int32_t>(hmd);
        r.deviceType = DeviceHeadset;
        r.trackingType = Tracking6Dof;
        provider.frame.realDevices.push_back(r);
    }
    // The fake host numbers the proxies after the real devices it has, so every tracker comes first.
    for (int i = 0; i < 20; ++i) {
        const uint32_t index = fake.addRealDevice({"TRK-" + std::to_string(i), vr::TrackedDeviceClass_GenericTracker});
        fake.setRawPose(index, testing::makeRawPose(0.1f * static_cast<float>(i), 0.5f, 0.2f));
    }
    startAndActivate();
    std::vector<std::thread> threads;
    // The device manager appends the host's trackers at its first scan, while the loop runs; this thread
    // appends far more often, records the host never reports.
    threads.emplace_back([&] {
        for (int i = 0; i < 50; ++i) {
            {
                std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
                DeviceRecord r;
                r.name = "EXTRA-" + std::to_string(i);
                r.index = 100 + i;
                r.trackingType = Tracking6Dof;
                provider.frame.realDevices.push_back(r);
                provider.frame.estimator.devicesChanged = true;
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    // The request handler: "RESET" and "S_UPD".
    threads.emplace_back([&] {
        for (int i = 0; i < 30; ++i) {
            {
                std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
                if (i % 3 == 0) {
                    provider.frame.estimator = BodyEstimator();
                } else {
                    provider.frame.settings.load();
                }
            }
            provider.frame.applySettingsToEstimator();
            std::this_thread::sleep_for(15ms);
        }
    });
    // The status reporter and the host: read what the frame writes, ask for poses, activate again.
    threads.emplace_back([&] {
        for (int i = 0; i < 200; ++i) {
            {
                std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
                for (const ProxyBone& bone : kProxyBones) {
                    const int32_t c = provider.frame.proxies.at(bone.name)->renderCategory.load();
                    EXPECT_GE(c, 0);
                    EXPECT_LE(c, 5);
                }
                (void)provider.frame.estimator.deviceListLines();
            }
            std::this_thread::sleep_for(2ms);
        }
    });
    threads.emplace_back([&] {
        std::vector<TrackerDevice*> proxies;
        {
            std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
            for (const auto& entry : provider.frame.proxies) proxies.push_back(entry.second);
        }
        for (int i = 0; i < 100; ++i) {
            TrackerDevice* p = proxies[static_cast<size_t>(i) % proxies.size()];
            vr::ITrackedDeviceServerDriver* base = p;
            (void)base->GetPose();
            if (i % 10 == 0) p->Activate(p->objectId.load());
            std::this_thread::sleep_for(3ms);
        }
    });
    // Each thread ends after its own number of passes, however long the machine takes for them.
    for (auto& t : threads) t.join();
    const size_t before = fake.poseUpdateCount(idOf("Hips"));
    EXPECT_TRUE(waitUntil([&] { return fake.poseUpdateCount(idOf("Hips")) > before + 10; })) << "the loop still runs";
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        return provider.frame.realDevices.size() == 71u;
    })) << provider.frame.realDevices.size()
        << ": the headset, 20 trackers found by the device manager, 50 appended records";
    std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
    EXPECT_TRUE(provider.frame.estimator.publishEnabled || provider.frame.estimator.elapsedTime > 0.0);
}

}  // namespace
}  // namespace quorvelin
