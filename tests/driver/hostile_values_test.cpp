// Values from outside that once broke the body for good, each given to a running driver the way a user's
// data reaches it: the settings file and "S_UPD", "dm_devices.json" and "DMSettings_updated", the
// calibration bridge's message on the inbound pipe, a line in VRChat's log, and Steam's install path in
// the registry. A simulated user stands in front of the fake host the whole time; after each case the
// body the proxies publish stands again (the hips above the knees and near the true hips, the chest
// near the true chest, the feet on the floor) without "RESET" and without a restart. And a motion
// recording switched through the settings file, which once needed a folder the user had to make.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/pose_conversion.h"
#include "driver/recording/motion_recorder.h"
#include "estimation/math/body_math.h"
#include "settings/file_locations.h"
#include "settings/save_file.h"
#include "tests/driver/poses/steam_key.h"
#include "tests/driver/vrchat/log_folder.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/host/motion_on_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using motions::DeviceSet;
using motions::Joint;
using motions::Motion;
using motions::MotionKind;
using testing::FakeHost;
using testing::MotionOnHost;
using Clock = std::chrono::steady_clock;

constexpr const char* kHipsTracker = "QVSIM-TRACKER-HIPS";

// The proxies as the host last received them, beside the true body of the moment.
struct PublishedBody {
    bool complete = false;  // every proxy has published
    DeviceRecord hips, chest, kneeLeft, kneeRight, footLeft, footRight;
    motions::Skeleton truth;
};

// Why the body does not stand, or empty when it does.
std::string whyNotStanding(const PublishedBody& b) {
    std::ostringstream why;
    if (!b.complete) return "not every proxy has published";
    for (const DeviceRecord* r : {&b.hips, &b.chest, &b.kneeLeft, &b.kneeRight, &b.footLeft, &b.footRight}) {
        if (!isFinite(r->position)) return "a proxy is not finite";
    }
    const float hipsOff = Vec3::distance(b.hips.position, b.truth[Joint::Hips].position);
    const float chestOff = Vec3::distance(b.chest.position, b.truth[Joint::Chest].position);
    if (hipsOff > 25.0f) why << "the hips are " << hipsOff << " cm from the true hips; ";
    if (chestOff > 25.0f) why << "the chest is " << chestOff << " cm from the true chest; ";
    for (const DeviceRecord* knee : {&b.kneeLeft, &b.kneeRight}) {
        if (!(b.hips.position.z > knee->position.z + 20.0f)) why << "a knee is level with the hips; ";
    }
    for (const DeviceRecord* foot : {&b.footLeft, &b.footRight}) {
        if (!(foot->position.z > -3.0f && foot->position.z < 20.0f)) {
            why << "a foot is off the floor (z " << foot->position.z << "); ";
        }
    }
    return why.str();
}

// A running driver with the saves of a temporary driver tree, and a simulated user whose devices the
// fake host reports, moved on a thread of the test's own in real time.
class HostileValues : public ::testing::Test {
protected:
    HostileValues() : tree("drivers\\quorvelin\\bin\\win64") {
        const std::string bin = tree.path();
        saves = bin.substr(0, bin.size() - std::string("\\bin\\win64").size()) + "\\saves";
        std::filesystem::create_directories(testing::fsPath(saves));
        overrideModulePath(tree.file("driver_quorvelin.dll"));
    }
    ~HostileValues() override {
        if (provider && provider->running.load()) provider->Cleanup();
        feeding = false;
        if (feeder.joinable()) feeder.join();
        overrideModulePath("");
    }

    std::string savesFile(const std::string& name) const { return saves + "\\" + name; }

    // The settings file with the version, no start delay beyond the driver's own, the simulated user's
    // height (unless `members` states one) and VRChat's registry left alone, then `members` (a JSON
    // object's members, comma first).
    void writeSettings(const std::string& members) const {
        const bool statesHeight = members.find("\"User Height\"") != std::string::npos;
        testing::writeBytes(savesFile("settings.json"),
                            std::string("{\"version\": \"3.0.3\", \"Tracker Init Delay\": 0, ") +
                                (statesHeight ? "" : "\"User Height\": 175.0, ") +
                                "\"Configure VRChat for Auto Calibration\": false" + members + "}");
    }

    // Starts the user's motion and the driver, and waits until the proxies publish and, unless the
    // saves make it another body, until the body stands.
    void start(DeviceSet set, const std::function<void()>& beforeInit = {}, bool stands = true) {
        motion = std::make_unique<MotionOnHost>(Motion(MotionKind::Standing), set);
        ASSERT_TRUE(motion->addDevices(host));
        motionStart = Clock::now();
        feeding = true;
        feeder = std::thread([this] {
            while (feeding.load()) {
                {
                    std::lock_guard<std::mutex> lock(motionMutex);
                    const double t = std::chrono::duration<double>(Clock::now() - motionStart).count();
                    // Standing starts over when it ends; any other motion holds its last moment.
                    const bool loops = motion->motion().info().kind == MotionKind::Standing;
                    motion->setPoses(host, loops ? std::fmod(t, motion->motion().duration()) : t);
                }
                host.activateAddedDevices();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        provider = std::make_unique<DeviceProvider>();
        provider->pipes.pipeNames =
            PipeNames{testing::uniquePipeName("in"), testing::uniquePipeName("ui"), testing::uniquePipeName("bridge")};
        provider->vrchat.vrchatLinks.logDirectory = logs.dir();
        if (beforeInit) beforeInit();
        ASSERT_EQ(provider->Init(host.context()), vr::VRInitError_None);
        if (stands) {
            expectStandsAgain("after the start");
        } else {
            EXPECT_TRUE(test::waitUntil([&] { return published().complete; }));
        }
    }

    // Plays another motion of the same user and devices from now on.
    void play(MotionKind kind) {
        std::lock_guard<std::mutex> lock(motionMutex);
        motion = std::make_unique<MotionOnHost>(Motion(kind), motion->deviceSet());
        motionStart = Clock::now();
    }
    double motionTimeS() {
        std::lock_guard<std::mutex> lock(motionMutex);
        return std::chrono::duration<double>(Clock::now() - motionStart).count();
    }

    PublishedBody published() {
        PublishedBody b;
        {
            std::lock_guard<std::mutex> lock(motionMutex);
            b.truth = motion->truth();
        }
        const auto pose = [&](const char* bone, DeviceRecord& out) {
            for (const auto& added : host.addedDevices()) {
                vr::DriverPose_t p{};
                if (added.serial == bone && host.lastPose(added.objectId, p)) {
                    out = driverPoseToDeviceRecord(p);
                    return true;
                }
            }
            return false;
        };
        b.complete = pose("Hips", b.hips) && pose("Chest", b.chest) && pose("Knee Left", b.kneeLeft) &&
                     pose("Knee Right", b.kneeRight) && pose("Foot Left", b.footLeft) &&
                     pose("Foot Right", b.footRight);
        return b;
    }

    // Waits until the published body stands, and says why it did not when it never does.
    void expectStandsAgain(const std::string& when) {
        std::string why = "never looked";
        EXPECT_TRUE(test::waitUntil([&] {
            why = whyNotStanding(published());
            return why.empty();
        })) << when
            << ": " << why;
    }

    bool request(const std::string& text) { return testing::writeRequest(provider->pipes.pipeNames.inbound, text); }

    // Sends the request and returns once it has been handled: the pipe server takes the next request
    // only after the handler returned, so a request that asks for nothing, seen arriving, proves it.
    void requestAndWait(const std::string& text) {
        ASSERT_TRUE(request(text));
        const std::string marker = "handled? " + std::to_string(++markers);
        ASSERT_TRUE(request(marker));
        ASSERT_TRUE(test::waitUntil([&] { return logged("[DeviceProvider PipeServer] Received: " + marker); }));
    }

    // Waits until the main loop has run `frames` more frames (each publishes the hips proxy once).
    bool framesPass(size_t frames) {
        uint32_t hips = 0;
        for (const auto& added : host.addedDevices()) {
            if (added.serial == "Hips") hips = added.objectId;
        }
        const size_t start = host.poseUpdateCount(hips);
        return test::waitUntil([&] { return host.poseUpdateCount(hips) >= start + frames; });
    }

    // The log lines equal to `line`, or beginning with it.
    size_t countLines(const std::string& line, bool beginning = false) const {
        const auto lines = host.logLines();
        return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return beginning ? l.rfind(line, 0) == 0 : l == line;
        }));
    }
    bool logged(const std::string& line) const { return countLines(line) > 0; }
    bool loggedStartingWith(const std::string& start) const { return countLines(start, true) > 0; }

    template <typename F>
    auto underFrameLock(F read) {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        return read(provider->frame);
    }

    testing::TestFolder tree;
    std::string saves;
    testing::LogFolder logs;
    FakeHost host;
    std::mutex motionMutex;
    std::unique_ptr<MotionOnHost> motion;
    Clock::time_point motionStart;
    std::atomic<bool> feeding{false};
    std::thread feeder;
    std::unique_ptr<DeviceProvider> provider;
    int markers = 0;
};

// "Leg Length" 3.4e38, then -3.4e38: the easing once overflowed to NaN and stayed there. Now each is
// clamped into the setting's range with a warning, the body stands throughout, and once the default is
// back the live value glides to it.
TEST_F(HostileValues, ALegLengthAtFloatsEndsIsClampedAndTheDefaultComesBack) {
    writeSettings("");
    start(DeviceSet::HeadsetAndControllers);
    // Each value held until the live value has reached it: only from there did the next one overflow.
    const auto liveOnTarget = [&] {
        return test::waitUntil([&] {
            return underFrameLock([](FrameState& f) {
                return f.estimator.floatSettings["Leg Length"] == f.estimator.floatTargets["Leg Length"];
            });
        });
    };
    for (const char* extreme : {"3.4e38", "-3.4e38"}) {
        writeSettings(std::string(", \"Leg Length\": ") + extreme);
        requestAndWait("S_UPD");
        EXPECT_TRUE(liveOnTarget()) << extreme;
        EXPECT_TRUE(loggedStartingWith(std::string("[SettingsManager] WARNING: Setting \"Leg Length\" value ") +
                                       (extreme[0] == '-' ? "-3.4e+38" : "3.4e+38")));
        expectStandsAgain(std::string("with Leg Length ") + extreme);
    }
    writeSettings(", \"Leg Length\": 0.63");
    requestAndWait("S_UPD");
    EXPECT_TRUE(liveOnTarget());
    EXPECT_EQ(underFrameLock([](FrameState& f) { return f.estimator.floatSettings["Leg Length"]; }), 0.63f);
    expectStandsAgain("with the default Leg Length back");
}

// An influence weight of 1e39 (infinity as a float) on a tracker bound to the head: the fusion weights,
// which outlive "RESET", once turned NaN and held every proxy at the origin. Now the file's value is
// replaced by the default weight with a line, and once the file binds the tracker to the hips again the
// body stands, without "RESET".
TEST_F(HostileValues, AnInfiniteInfluenceWeightIsReplacedAndTheMendedFileIsTaken) {
    writeSettings("");
    start(DeviceSet::HipsAndFeet, [this] {
        ASSERT_TRUE(testing::writeTrackerBinds(saves, Motion(MotionKind::Standing).savedBinds(DeviceSet::HipsAndFeet)));
    });
    SaveFile devices(savesFile("dm_devices.json"));
    ASSERT_TRUE(devices.load());
    SaveValue hips = devices.entries.at(kHipsTracker);
    SaveMap& hipsSettings = std::get<SaveMap>(hips);

    SaveMap onTheHead = hipsSettings;
    onTheHead["role"] = SaveValue{int32_t{RoleHead}};
    devices.set(kHipsTracker, SaveValue{onTheHead});
    ASSERT_TRUE(devices.save());
    // The save store writes floats it holds; the file's 1e39 is written as the UI program would write it.
    std::string text = testing::readBytes(savesFile("dm_devices.json"));
    const std::string one = "\"influenceWeight\": 1.0";
    const size_t at = text.find(one, text.find(kHipsTracker));
    ASSERT_NE(at, std::string::npos);
    text.replace(at, one.size(), "\"influenceWeight\": 1e39");
    testing::writeBytes(savesFile("dm_devices.json"), text);
    requestAndWait("DMSettings_updated");
    EXPECT_TRUE(test::waitUntil([&] {
        return logged(std::string("dm_devices.json: \"influenceWeight\" of \"") + kHipsTracker +
                      "\" inf is not a finite number: using 1");
    }));
    EXPECT_TRUE(test::waitUntil([&] {
        return underFrameLock([](FrameState& f) { return f.estimator.roleBins[RoleHead].size() == 2; });
    })) << "the tracker is on the head beside the headset";
    const bool weightsFinite = underFrameLock([](FrameState& f) {
        for (const auto& [index, row] : f.estimatorMemory.fusion.weights) {
            for (const JointWeight& w : row) {
                if (!std::isfinite(w.positionWeight) || !std::isfinite(w.rotationWeight)) return false;
            }
        }
        return true;
    });
    EXPECT_TRUE(weightsFinite);

    devices.set(kHipsTracker, hips);
    ASSERT_TRUE(devices.save());
    requestAndWait("DMSettings_updated");
    expectStandsAgain("with the tracker on the hips again");
}

// "User Height" 1e30 in the file at start, then 175: the floor offset once followed the change by 1e30,
// was saved, survived a restart, and the next T-pose calibration cancelled to -163.6 cm. Now the start
// takes 250 with a warning, the change moves the floor by 75 cm as a stated height's change does, and
// the T-pose calibration that the setting's help text asks for then puts the floor where it is.
TEST_F(HostileValues, AUserHeightBeyondTheTableIsClampedAndATPoseFindsTheFloor) {
    writeSettings(", \"User Height\": 1e30");
    // A body of 250 cm on a user of 175 cm does not stand.
    start(DeviceSet::HeadsetAndControllers, {}, false);
    EXPECT_TRUE(
        logged("[SettingsManager] WARNING: Setting \"User Height\" value 1e+30 is outside 0 to 250. Using 250.\n"))
        << "the start-up load's correction is logged once the sink is installed";
    EXPECT_NE(testing::readBytes(savesFile("settings.json")).find("\"User Height\": 250.0,"), std::string::npos)
        << "and saved back";

    writeSettings("");
    requestAndWait("S_UPD");
    EXPECT_TRUE(test::waitUntil([&] {
        return std::fabs(underFrameLock([](FrameState& f) { return f.estimator.savedFloorOffset; }) - 75.0f) < 0.01f;
    }));

    // The floor is captured as the calibration starts; the user's floor is the tracking floor.
    play(MotionKind::TPose);
    EXPECT_TRUE(test::waitUntil(
        [&] { return std::fabs(underFrameLock([](FrameState& f) { return f.estimator.savedFloorOffset; })) < 3.0f; }));
    EXPECT_TRUE(test::waitUntil([&] {
        return motionTimeS() > Motion(MotionKind::TPose).duration() &&
               underFrameLock([](FrameState& f) { return !f.estimator.calibrating; });
    }));
    play(MotionKind::Standing);
    expectStandsAgain("after the T-pose calibration");
    EXPECT_TRUE(test::waitUntil([&] {
        SaveFile binds(savesFile("bind_offsets.json"));
        return binds.load() && std::fabs(binds.getFloat("Floor Offset", 1e9f)) < 3.0f;
    })) << "the saved floor offset";
}

// The bridge's values beyond a body (an eye-to-hip depth of 10^36 m, feet 10^30 m apart, feet turned
// -708 degrees, and "-667 cm" with "Stance Adjustment Offset" -854), and a VRChat line whose 38-digit
// number overflows in cm: each is clamped, or the line left unused, with a line in the log; the external
// calibration each starts ends by itself and the body stands.
TEST_F(HostileValues, CalibrationValuesFromTheBridgeAndVrchatAreBounded) {
    writeSettings("");
    start(DeviceSet::HeadsetAndControllers);
    const auto calibrationEnded = [&] {
        return test::waitUntil(
            [&] { return underFrameLock([](FrameState& f) { return !f.estimator.externalCalibration; }); });
    };

    requestAndWait("AutoCalibrationBridge\n\n1e36\n1e30\n-708");
    EXPECT_TRUE(logged("AutoCalibrationBridge: the eye-to-hip depth (cm) 1e+38 is outside -100 to 100: using 100"));
    EXPECT_TRUE(logged("AutoCalibrationBridge: the feet separation (cm) 1e+32 is outside 0 to 200: using 200"));
    EXPECT_TRUE(logged("AutoCalibrationBridge: the foot splay angle (degrees) -708 is outside -90 to 90: using -90"));
    EXPECT_TRUE(calibrationEnded());
    expectStandsAgain("after the bridge's far values");

    writeSettings(", \"Stance Adjustment Offset\": -854");
    requestAndWait("S_UPD");
    EXPECT_TRUE(test::waitUntil([&] {
        return underFrameLock(
            [](FrameState& f) { return f.estimator.floatSettings["Stance Adjustment Offset"] == -1.0f; });
    })) << "the live value glides to the clamped -1";
    requestAndWait("AutoCalibrationBridge\n\n-6.67\n0.2\n-708");
    EXPECT_TRUE(logged("AutoCalibrationBridge: the eye-to-hip depth (cm) -667 is outside -100 to 100: using -100"));
    EXPECT_TRUE(calibrationEnded());
    EXPECT_NEAR(underFrameLock([](FrameState& f) { return f.estimator.calibration.state.stanceAlignment; }), 60.0f,
                1e-3f)
        << "20 cm widened by the clamped adjustment of -1 to three times";
    expectStandsAgain("after the bridge's moderate but absurd values");

    writeSettings("");
    requestAndWait("S_UPD");
    const std::string big = "12345678901234567890123456789012345678";
    EXPECT_TRUE(test::waitUntil([&] {
        logs.append(L"output_log_1.txt", "12:00 Log - Preparing for calibration\n");
        return underFrameLock([](FrameState& f) { return f.estimator.externalCalibration; });
    }));
    logs.append(L"output_log_1.txt", "eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.0, 0.0, " + big + ")\n");
    EXPECT_TRUE(
        test::waitUntil([&] { return loggedStartingWith("[AutoCalibration] Failed to use the eyeToNeck line"); }));
    const float depth = underFrameLock([](FrameState& f) { return f.estimator.eyeToHipDepth; });
    EXPECT_TRUE(std::isfinite(depth));
    EXPECT_FALSE(loggedStartingWith("[AutoCalibration] EyeToHipDepth: -inf"));
    EXPECT_TRUE(calibrationEnded());
    expectStandsAgain("after VRChat's line");
}

// Steam's install path naming a named pipe whose server never writes: the main loop once waited on it
// before its first frame, no proxy got a pose and Cleanup waited until the pipe closed. Now the
// chaperone file is read only as a regular disk file.
TEST_F(HostileValues, AnInstallPathThatNamesAPipeHoldsNothing) {
    testing::SteamKey key;
    const std::wstring pipeFolder = testing::uniquePipeName("steam");
    HANDLE server = CreateNamedPipeW((pipeFolder + L"\\config\\chaperone_info.vrchap").c_str(), PIPE_ACCESS_OUTBOUND,
                                     PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(key.setInstallPath(file_access::wideToUtf8(pipeFolder)));
    writeSettings("");
    start(DeviceSet::HeadsetAndControllers);
    EXPECT_TRUE(logged("Failed to read chaperone file or file is empty"));
    EXPECT_TRUE(test::returnsWithin([&] { provider->Cleanup(); })) << "Cleanup waits on the pipe";
    CloseHandle(server);
}

// "RECORDING" switched through the settings file: a recording switched off is written into a
// "Recordings" folder that the driver makes, one still on when SteamVR shuts down is written too, and
// the log says where each went.
TEST_F(HostileValues, RecordingsSwitchedThroughTheSettingsFileAreWrittenIntoAFolderTheDriverMakes) {
    writeSettings("");
    start(DeviceSet::HeadsetAndControllers);
    const std::string folder = savesFile("Recordings");
    ASSERT_FALSE(testing::fileExists(folder));
    const auto recordings = [&] {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(testing::fsPath(folder), ignored)) {
            names.push_back(testing::utf8Of(entry.path().filename()));
        }
        return names;
    };
    const auto written = [&] { return countLines("[Main] Motion recording written to ", true); };

    writeSettings(", \"RECORDING\": true");
    requestAndWait("S_UPD");
    const std::string firstName = makeRecordingFileName();
    ASSERT_TRUE(framesPass(5));
    writeSettings(", \"RECORDING\": false");
    requestAndWait("S_UPD");
    ASSERT_TRUE(test::waitUntil([&] { return written() == 1; }));
    EXPECT_EQ(recordings().size(), 1u);

    // The next recording in a later second, so that its name is its own.
    ASSERT_TRUE(test::waitUntil([&] { return makeRecordingFileName() != firstName; }));
    writeSettings(", \"RECORDING\": true");
    requestAndWait("S_UPD");
    ASSERT_TRUE(framesPass(5));
    provider->Cleanup();
    EXPECT_EQ(written(), 2u);
    EXPECT_EQ(recordings().size(), 2u) << "the recording still on at shut-down";
}

}  // namespace
}  // namespace quorvelin
