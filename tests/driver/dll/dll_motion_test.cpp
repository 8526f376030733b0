// The built DLL, loaded the way the host loads it, driven by a scripted motion of a simulated user in
// real time, as hostsim drives it: the user's devices are real devices of the fake host, their raw poses
// made through the driver's pose conversion, published by their own driver. Each test installs the DLL in
// a folder of its own, so its saves are its own.
//
// A T-pose calibration end to end: the user, with free hips and foot trackers, holds a T-pose for
// "Calibration Activation Time" and lowers the arms; the driver plays "Start_Calibration" and
// "End_Calibration", rewrites "bind_offsets.json" with the trackers bound and the floor captured, and the
// proxies afterwards sit on the trackers as the saved binds say and on the user's true body.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/host/openvr_driver_api.h"
#include "driver/host/pose_conversion.h"
#include "estimation/math/body_math.h"
#include "settings/save_file.h"
#include "tests/settings/test_folder.h"
#include "tests/support/test_math.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/host/motion_on_host.h"
#include "tools/simulation/host/other_driver.h"
#include "tools/simulation/host/sound_cue_watch.h"

namespace {

using namespace quorvelin;
namespace sim = quorvelin::testing;
using motions::DeviceSet;
using motions::Joint;
using motions::Motion;
using motions::MotionKind;
using sim::FakeHost;
using sim::MotionOnHost;
using sim::SoundCueWatch;
using Clock = std::chrono::steady_clock;
using Factory = void* (*)(const char*, int*);

constexpr size_t kProxyCount = 8;
constexpr size_t kHips = 0;
constexpr size_t kFootLeft = 6;
constexpr size_t kFootRight = 7;

std::filesystem::path builtDll() {
    std::string path = QUORVELIN_DLL_PATH;
    if (!path.empty() && path[0] == '/') path = "Z:" + path;  // a Unix path seen from wine
    return std::filesystem::path(path);
}

// What the host had received at one moment of the motion.
struct Sample {
    double motionS;
    std::vector<DeviceRecord> devices;   // as fed, in host index order
    std::vector<bool> devicesConnected;  // as the host last received them from their own driver
    std::vector<DeviceRecord> proxies;   // in the order the driver added them
    std::vector<bool> proxiesReceived;
    motions::Skeleton truth;
};

// "bind_offsets.json" as read at one moment of the motion.
struct BindFile {
    double motionS;
    std::string text;
};

struct DllRun {
    bool proxiesAppeared = false;
    std::vector<Sample> samples;
    std::vector<BindFile> bindFiles;  // each time its bytes changed
    std::vector<SoundCueWatch::Cue> cues;
    Clock::time_point motionStart;
    std::vector<std::string> log;

    double motionTimeOf(Clock::time_point at) const { return std::chrono::duration<double>(at - motionStart).count(); }
};

std::string readAll(const std::string& path) {
    std::ifstream file(std::filesystem::u8path(path), std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// The DLL installed as "<folder>\bin\win64\driver_quorvelin.dll", its saves set up by `prepareSaves`,
// then Init, the motion played from the moment the proxies appear until untilS (s), Cleanup and FreeLibrary.
DllRun runMotion(const Motion& motion, DeviceSet set, double untilS,
                 const std::function<void(const std::string&)>& prepareSaves) {
    DllRun run;
    sim::TestFolder folder("drivers\\quorvelin\\bin\\win64");
    const std::string dllPath = folder.path() + "\\driver_quorvelin.dll";
    std::filesystem::copy_file(builtDll(), sim::fsPath(dllPath));
    const std::string saves = sim::savesFolderOf(dllPath);
    std::filesystem::create_directories(sim::fsPath(saves));
    prepareSaves(saves);
    const std::string bindPath = saves + "\\bind_offsets.json";

    HMODULE dll = LoadLibraryW(sim::fsPath(dllPath).wstring().c_str());
    EXPECT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    if (!dll) return run;
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    auto* provider =
        factory ? static_cast<vr::IServerTrackedDeviceProvider*>(factory("IServerTrackedDeviceProvider_004", nullptr))
                : nullptr;
    EXPECT_NE(provider, nullptr);
    if (!provider) return run;
    SoundCueWatch cueWatch;
    EXPECT_TRUE(cueWatch.install(dll));

    FakeHost host;
    MotionOnHost feed(motion, set);
    EXPECT_TRUE(feed.addDevices(host));
    const auto realCount = static_cast<uint32_t>(feed.worn().size());
    sim::OtherDriver lighthouse(host.context());
    const auto step = [&](double motionS) {
        feed.setPoses(host, motionS);
        vr::TrackedDevicePose_t raw[vr::k_unMaxTrackedDeviceCount];
        host.GetRawTrackedDevicePoses(0.0f, raw, vr::k_unMaxTrackedDeviceCount);
        for (uint32_t i = 0; i < realCount; ++i) lighthouse.publish(i, trackedPoseToDriverPose(raw[i]));
        host.activateAddedDevices();
    };

    EXPECT_EQ(provider->Init(host.context()), vr::VRInitError_None);
    run.proxiesAppeared = quorvelin::test::waitUntil([&] {
        step(0.0);
        return host.addedDevices().size() >= kProxyCount;
    });
    if (run.proxiesAppeared) {
        run.motionStart = Clock::now();
        std::vector<uint32_t> proxies;
        for (const auto& d : host.addedDevices()) proxies.push_back(d.objectId);
        std::string lastBinds = readAll(bindPath);
        auto nextSample = run.motionStart;
        // The motion plays in real time, as a user moves: the driver's frames take what is there.
        for (;;) {
            const auto now = Clock::now();
            const double t = run.motionTimeOf(now);
            if (t > untilS) break;
            step(t);
            if (now >= nextSample) {
                Sample s{t, feed.records(), {}, {}, {}, feed.truth()};
                vr::DriverPose_t pose{};
                for (uint32_t i = 0; i < realCount; ++i) {
                    s.devicesConnected.push_back(host.lastPose(i, pose) && pose.deviceIsConnected);
                }
                for (uint32_t index : proxies) {
                    s.proxiesReceived.push_back(host.lastPose(index, pose));
                    s.proxies.push_back(s.proxiesReceived.back() ? driverPoseToDeviceRecord(pose) : DeviceRecord{});
                }
                run.samples.push_back(std::move(s));
                std::string binds = readAll(bindPath);
                if (binds != lastBinds) run.bindFiles.push_back({t, binds});
                lastBinds = std::move(binds);
                nextSample = now + std::chrono::milliseconds(30);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    provider->Cleanup();
    run.cues = cueWatch.cues();
    cueWatch.uninstall();
    run.log = host.logLines();
    EXPECT_TRUE(FreeLibrary(dll));
    return run;
}

SaveFile parseBinds(const std::string& text) {
    SaveFile file("");
    file.loadText(text);
    return file;
}

SavedBind bindIn(const SaveFile& file, const std::string& serial) {
    SavedBind b;
    b.role = file.getNestedInt(serial, "role", -1);
    b.offset.position = Vec3{file.getNestedFloat(serial, "posX", NAN), file.getNestedFloat(serial, "posY", NAN),
                             file.getNestedFloat(serial, "posZ", NAN)};
    b.offset.rotation = Vec3{file.getNestedFloat(serial, "rotX", NAN), file.getNestedFloat(serial, "rotY", NAN),
                             file.getNestedFloat(serial, "rotZ", NAN)};
    return b;
}

const DeviceRecord& deviceNamed(const Sample& s, const std::string& serial) {
    for (const DeviceRecord& d : s.devices) {
        if (d.name == serial) return d;
    }
    ADD_FAILURE() << "no device " << serial;
    return s.devices.front();
}

// The joint that a tracker carries with its bind: the bind's offset applied in the tracker's frame.
DeviceRecord jointOf(const DeviceRecord& tracker, const SavedBind& bind) {
    DeviceRecord r = tracker;
    r.applyOffset(bind.offset);
    return r;
}

struct TrackedProxy {
    size_t proxy;
    const char* serial;
    int32_t role;
    Joint joint;
};
constexpr TrackedProxy kTrackedProxies[] = {
    {kHips, "QVSIM-TRACKER-HIPS", RoleHips, Joint::Hips},
    {kFootLeft, "QVSIM-TRACKER-FOOT-L", RoleLeftFoot, Joint::FootLeft},
    {kFootRight, "QVSIM-TRACKER-FOOT-R", RoleRightFoot, Joint::FootRight},
};

// The simulated user's floor lies above the tracking floor, so that the floor capture has something to find.
constexpr float kFloorCm = 6.0f;

TEST(LoadedDriverDllMotion, ATPoseHeldAndLoweredBindsTheFreeTrackersAndCapturesTheFloor) {
    const Motion motion(MotionKind::TPose, motions::SimulatedUser{}, motions::Placement{0.0f, Vec3{0, 0, kFloorCm}});
    const DllRun run =
        runMotion(motion, DeviceSet::HipsAndFeet, motion.duration() + 0.3, [&](const std::string& saves) {
            ASSERT_TRUE(sim::writeUserHeight(saves, motion.user().height));
            ASSERT_TRUE(sim::clearTrackerBinds(saves));
        });
    ASSERT_TRUE(run.proxiesAppeared);

    // The cues, at their edges: the arms reach the T at 3.5 s (the test of the pose passes a little
    // before) and must be held for "Calibration Activation Time" (1 s, less its 0.4 s allowance); they
    // come down from 7.5 s to 9 s, and the calibration ends when they hang.
    ASSERT_EQ(run.cues.size(), 2u);
    EXPECT_EQ(run.cues[0].name, "Start_Calibration");
    EXPECT_EQ(run.cues[1].name, "End_Calibration");
    const double startS = run.motionTimeOf(run.cues[0].at);
    const double endS = run.motionTimeOf(run.cues[1].at);
    EXPECT_GT(startS, 3.2);
    EXPECT_LT(startS, 5.0);
    EXPECT_GT(endS, 7.5);
    EXPECT_LT(endS, 10.0);

    // Before the calibration the trackers were saved unbound; the calibration bound each to the part it
    // is worn on, with an offset measured against the estimated body, and captured the floor.
    ASSERT_FALSE(run.bindFiles.empty());
    const SaveFile first = parseBinds(run.bindFiles.front().text);
    EXPECT_LT(run.bindFiles.front().motionS, startS);
    for (const TrackedProxy& t : kTrackedProxies) EXPECT_EQ(bindIn(first, t.serial).role, RoleUnbound) << t.serial;
    const auto rewrittenAfterStart = std::count_if(run.bindFiles.begin(), run.bindFiles.end(),
                                                   [&](const BindFile& f) { return f.motionS > startS; });
    EXPECT_GE(rewrittenAfterStart, 1);
    const SaveFile last = parseBinds(run.bindFiles.back().text);
    const auto trueBinds = motion.savedBinds(DeviceSet::HipsAndFeet);
    for (const TrackedProxy& t : kTrackedProxies) {
        SCOPED_TRACE(t.serial);
        const SavedBind saved = bindIn(last, t.serial);
        EXPECT_EQ(saved.role, t.role);
        // The hips are measured where they are (0.3 cm off when this was written); the feet where the
        // calibration stands them, under the hips at its own stance, which is narrower than this user's
        // and a little behind (8.5 cm off).
        const float tolCm = t.role == RoleHips ? 1.5f : 12.0f;
        EXPECT_TRUE(quorvelin::test::isNear(saved.offset.position, trueBinds.at(t.serial).offset.position, tolCm));
    }
    // The headset height above the user's floor is the eye height of "User Height".
    EXPECT_NEAR(last.getFloat("Floor Offset", NAN), kFloorCm, 1.5f);

    // Afterwards each proxy sits on its tracker as the saved bind says, and near the true joint.
    size_t checked = 0;
    for (const Sample& s : run.samples) {
        if (s.motionS < endS + 0.5) continue;
        ++checked;
        for (const TrackedProxy& t : kTrackedProxies) {
            SCOPED_TRACE(std::string(t.serial) + " at motion t=" + std::to_string(s.motionS));
            const DeviceRecord& proxy = s.proxies[t.proxy];
            const DeviceRecord carried = jointOf(deviceNamed(s, t.serial), bindIn(last, t.serial));
            EXPECT_TRUE(quorvelin::test::isNear(proxy.position, carried.position, 1.0f));
            EXPECT_TRUE(quorvelin::test::isSameRotation(proxy.rotation, carried.rotation, 0.03f));
            const float truthTolCm = t.role == RoleHips ? 2.0f : 12.0f;
            EXPECT_LT(Vec3::distance(proxy.position, s.truth[t.joint].position), truthTolCm);
        }
    }
    EXPECT_GT(checked, 10u);
}

// How far a position is from where the true joint was at any moment of the last tenth of a second of
// the motion (in 2 ms steps).
float distanceToRecentTruth(const Motion& motion, double motionS, const Vec3& position, Joint joint) {
    std::vector<DeviceRecord> devices;
    motions::Skeleton truth;
    float nearest = INFINITY;
    for (double lag = 0.0; lag <= 0.1; lag += 0.002) {
        motion.devices(std::max(0.0, motionS - lag), DeviceSet::HipsAndFeet, devices, truth);
        nearest = std::min(nearest, Vec3::distance(position, truth[joint].position));
    }
    return nearest;
}

// The saves as hostsim --bind-trackers writes them: from the first frames the hips and foot proxies sit
// on the true joints through the trackers' saved binds while the user sets off walking, and the host
// sees those trackers disconnected (the proxies stand in for them).
TEST(LoadedDriverDllMotion, TrackersBoundInTheSavesCarryTheProxiesFromTheStart) {
    const Motion motion(MotionKind::Walking);
    const DllRun run = runMotion(motion, DeviceSet::HipsAndFeet, 4.0, [&](const std::string& saves) {
        ASSERT_TRUE(sim::writeUserHeight(saves, motion.user().height));
        ASSERT_TRUE(sim::writeTrackerBinds(saves, motion.savedBinds(DeviceSet::HipsAndFeet)));
    });
    ASSERT_TRUE(run.proxiesAppeared);
    size_t checked = 0;
    for (const Sample& s : run.samples) {
        if (s.motionS < 0.2 || !s.proxiesReceived[kHips]) continue;
        ++checked;
        for (const TrackedProxy& t : kTrackedProxies) {
            SCOPED_TRACE(std::string(t.serial) + " at motion t=" + std::to_string(s.motionS));
            // On the true joint of a moment shortly before: the driver's frames take the poses there are,
            // and on a loaded machine a frame runs a few milliseconds late, which a swinging foot (3 m/s)
            // turns into centimetres. The lag is what may vary, not how closely the joint is carried.
            EXPECT_LT(distanceToRecentTruth(motion, s.motionS, s.proxies[t.proxy].position, t.joint), 2.0f);
            const auto worn = std::find_if(s.devices.begin(), s.devices.end(),
                                           [&](const DeviceRecord& d) { return d.name == t.serial; });
            ASSERT_NE(worn, s.devices.end());
            EXPECT_FALSE(s.devicesConnected[static_cast<size_t>(worn - s.devices.begin())]);
        }
        EXPECT_TRUE(s.devicesConnected[0]) << "the headset is no proxy's";
    }
    EXPECT_GT(checked, 50u);
    EXPECT_TRUE(run.cues.empty());
}

}  // namespace
