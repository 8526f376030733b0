// hostsim: a console stand-in for the SteamVR server. It loads the driver DLL, asks its factory for the
// provider, runs Init with an in-process host, activates every device the driver adds, feeds a scripted
// headset, two controllers and three body trackers (hips, feet), publishes the real devices' poses as
// their own driver would (through the host interface, so the driver's pose hook sees them), prints what
// the host receives a few times a second and, after Cleanup, every line the driver wrote to the host's
// log. At the end it reports when the proxies appeared, the rate at which each was published and the
// spread of the intervals between one proxy's pose updates, measured after the start-up catch-up.
//
// With --companion it also stands in for the companion programs on the driver's real pipes: it serves the
// UI program's and the calibration bridge's pipes from before Init, writes "InitRequest" to the driver's
// inbound pipe about 5 s after Init and "Calibrate Floor" a moment later, and before the driver log
// prints every message the two pipes received (its first line and its number of lines).
//
// With --bind-trackers it first binds its hips and foot trackers in the saves folder beside the DLL
// (replacing "dm_devices.json" and removing "bind_offsets.json" there), so use it only on a driver folder
// built for the simulator, never on a real installation.
//
// Usage: hostsim [--seconds N] [--dll PATH] [--companion] [--bind-trackers]
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/host/openvr_driver_api.h"
#include "driver/pipes/pipe_names.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/host/other_driver.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace {

using quorvelin::testing::FakeHost;
using quorvelin::testing::OtherDriver;
using quorvelin::testing::PipePeer;
using quorvelin::testing::SimulatedDevice;
using Clock = std::chrono::steady_clock;

// The fake host with the arrival time of every pose update, per device index.
class TimingHost : public FakeHost {
public:
    void TrackedDevicePoseUpdated(uint32_t unWhichDevice, const vr::DriverPose_t& newPose,
                                  uint32_t unPoseStructSize) override {
        {
            std::lock_guard<std::mutex> lock(timesMutex_);
            times_[unWhichDevice].push_back(Clock::now());
        }
        FakeHost::TrackedDevicePoseUpdated(unWhichDevice, newPose, unPoseStructSize);
    }
    std::vector<Clock::time_point> times(uint32_t index) {
        std::lock_guard<std::mutex> lock(timesMutex_);
        return times_[index];
    }

private:
    std::mutex timesMutex_;
    std::map<uint32_t, std::vector<Clock::time_point>> times_;
};

// Rate and interval spread of one device's updates from `from` on.
void printTiming(TimingHost& host, const std::string& serial, uint32_t index, Clock::time_point from) {
    std::vector<Clock::time_point> times = host.times(index);
    times.erase(times.begin(), std::lower_bound(times.begin(), times.end(), from));
    if (times.size() < 3) {
        std::printf("hostsim: %-12s too few updates after the start-up catch-up\n", serial.c_str());
        return;
    }
    std::vector<double> intervalsMs;
    for (size_t i = 1; i < times.size(); ++i) {
        intervalsMs.push_back(std::chrono::duration<double, std::milli>(times[i] - times[i - 1]).count());
    }
    const double spanS = std::chrono::duration<double>(times.back() - times.front()).count();
    std::sort(intervalsMs.begin(), intervalsMs.end());
    const auto at = [&](double q) { return intervalsMs[static_cast<size_t>(q * static_cast<double>(intervalsMs.size() - 1))]; };
    std::printf("hostsim: %-12s %7.1f updates/s over %.1f s; interval median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                serial.c_str(), static_cast<double>(intervalsMs.size()) / spanS, spanS, at(0.5), at(0.99),
                intervalsMs.back());
}

struct RealDevices {
    uint32_t hmd, left, right, hips, footLeft, footRight;
};

vr::TrackedDevicePose_t poseAt(float x, float y, float z, float yawRad) {
    vr::TrackedDevicePose_t pose = quorvelin::testing::makeRawPose(x, y, z);
    const float c = std::cos(yawRad);
    const float s = std::sin(yawRad);
    auto& m = pose.mDeviceToAbsoluteTracking.m;
    m[0][0] = c;
    m[0][2] = s;
    m[2][0] = -s;
    m[2][2] = c;
    return pose;
}

// A person standing, turning slowly and swaying; the hands swing, the hips follow the sway and the feet
// stay put. Host axes: metres, y up, -z forward.
void script(FakeHost& host, const RealDevices& d, double t) {
    const auto sway = static_cast<float>(0.05 * std::sin(t * 1.3));
    const auto yaw = static_cast<float>(0.4 * std::sin(t * 0.5));
    const auto swing = static_cast<float>(0.15 * std::sin(t * 2.0));
    host.setRawPose(d.hmd, poseAt(sway, 1.62f, 0.0f, yaw));
    host.setRawPose(d.left, poseAt(sway - 0.25f, 1.0f, -0.1f - swing, yaw));
    host.setRawPose(d.right, poseAt(sway + 0.25f, 1.0f, -0.1f + swing, yaw));
    host.setRawPose(d.hips, poseAt(sway, 0.95f, 0.05f, yaw * 0.5f));
    host.setRawPose(d.footLeft, poseAt(-0.12f, 0.08f, 0.0f, 0.0f));
    host.setRawPose(d.footRight, poseAt(0.12f, 0.08f, 0.0f, 0.0f));
}

// What the real devices' own driver hands the host: the raw pose's position with identity rotation.
void publishRealPoses(FakeHost& host, OtherDriver& lighthouse, uint32_t count) {
    vr::TrackedDevicePose_t raw[vr::k_unMaxTrackedDeviceCount];
    host.GetRawTrackedDevicePoses(0.0f, raw, vr::k_unMaxTrackedDeviceCount);
    for (uint32_t i = 0; i < count; ++i) {
        vr::DriverPose_t pose = quorvelin::testing::connectedDriverPose();
        for (int k = 0; k < 3; ++k) pose.vecPosition[k] = raw[i].mDeviceToAbsoluteTracking.m[k][3];
        lighthouse.publish(i, pose);
    }
}

void printRow(FakeHost& host, const std::string& name, uint32_t index) {
    vr::DriverPose_t pose{};
    const bool have = host.lastPose(index, pose);
    std::printf("          %-14s %6s %8.3f %8.3f %8.3f %8zu\n", name.c_str(),
                have ? (pose.deviceIsConnected ? "yes" : "no") : "-", have ? pose.vecPosition[0] : 0.0,
                have ? pose.vecPosition[1] : 0.0, have ? pose.vecPosition[2] : 0.0, host.poseUpdateCount(index));
}

// The real devices as the host receives them (a real tracker a proxy replaces shows "no"), then the proxies.
void printTable(FakeHost& host, const char* const* realNames, uint32_t realCount, double t) {
    const auto added = host.addedDevices();
    std::printf("t=%5.1fs  %-14s %6s %8s %8s %8s %8s\n", t, "device", "conn", "x (m)", "y (m)", "z (m)", "updates");
    for (uint32_t i = 0; i < realCount; ++i) printRow(host, realNames[i], i);
    if (added.empty()) std::printf("          (no proxies published yet)\n");
    for (const auto& d : added) printRow(host, d.serial, d.objectId);
    std::fflush(stdout);
}

// Binds the three trackers the way the UI program does, through "dm_devices.json" in the driver's saves
// folder (two levels above the DLL), and drops "bind_offsets.json" so that no earlier run's saved roles
// take precedence: a fresh user's set-up with hips and feet trackers.
void bindTrackersInSaves(const std::string& dllPath) {
    namespace fs = std::filesystem;
    const fs::path saves = fs::path(dllPath).parent_path() / ".." / ".." / "saves";
    std::error_code error;
    fs::create_directories(saves, error);
    fs::remove(saves / "bind_offsets.json", error);
    std::ofstream file(saves / "dm_devices.json", std::ios::binary | std::ios::trunc);
    const std::pair<const char*, int> binds[] = {{"SIM-TRK-FOOT-L", 9}, {"SIM-TRK-FOOT-R", 15}, {"SIM-TRK-HIPS", 3}};
    file << "{";
    for (size_t i = 0; i < std::size(binds); ++i) {
        file << (i ? "," : "") << "\n    \"" << binds[i].first << "\": {\"hidden\": false, \"influenceWeight\": 1.0, "
             << "\"lockRole\": true, \"priority\": 0, \"role\": " << binds[i].second << ", \"trackingType\": 0}";
    }
    file << "\n}";
    std::printf("hostsim: bound SIM-TRK-HIPS to Hips and the foot trackers to the feet in %s\n",
                (saves / "dm_devices.json").string().c_str());
}

// The companion programs' side of the driver's real pipes.
class Companion {
public:
    Companion() : ui_(names_.ui), bridge_(names_.bridge) {}

    // Writes the scripted requests that are due at t seconds after Init.
    void poll(double t) {
        for (Request& request : requests_) {
            if (request.written || t < request.atS) continue;
            request.written = true;
            const bool ok = quorvelin::testing::writeRequest(names_.inbound, request.text, 1000);
            std::printf("hostsim: companion wrote \"%s\" at t=%.1fs: %s\n", request.text, t,
                        ok ? "taken" : "not taken");
        }
    }

    void printReceived() {
        ui_.stop();
        bridge_.stop();
        printPipe("UI program", ui_);
        printPipe("calibration bridge", bridge_);
        for (const Request& request : requests_) {
            if (!request.written) std::printf("hostsim: companion never wrote \"%s\" (run longer)\n", request.text);
        }
    }

private:
    struct Request {
        double atS;
        const char* text;
        bool written;
    };

    static void printPipe(const char* label, const PipePeer& peer) {
        const auto messages = peer.messages();
        std::printf("hostsim: the %s received %zu messages:\n", label, messages.size());
        for (const auto& message : messages) {
            const std::string& text = message.text;
            size_t lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
            if (!text.empty() && text.back() != '\n') ++lines;
            const std::string first = text.substr(0, text.find('\n'));
            std::printf("  > %-28s (%zu line%s)\n", first.c_str(), lines, lines == 1 ? "" : "s");
        }
    }

    const quorvelin::PipeNames names_;  // the real names
    PipePeer ui_;
    PipePeer bridge_;
    Request requests_[2] = {{5.0, "InitRequest", false}, {5.5, "Calibrate Floor", false}};
};

}  // namespace

int main(int argc, char** argv) {
    double seconds = 10.0;
    std::string dllPath = "dist\\quorvelin\\bin\\win64\\driver_quorvelin.dll";
    bool companion = false;
    bool bindTrackers = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) seconds = std::atof(argv[++i]);
        else if (std::strcmp(argv[i], "--dll") == 0 && i + 1 < argc) dllPath = argv[++i];
        else if (std::strcmp(argv[i], "--companion") == 0) companion = true;
        else if (std::strcmp(argv[i], "--bind-trackers") == 0) bindTrackers = true;
        else {
            std::fprintf(stderr, "usage: hostsim [--seconds N] [--dll PATH] [--companion] [--bind-trackers]\n");
            return 2;
        }
    }

    std::printf("hostsim: loading %s\n", dllPath.c_str());
    HMODULE dll = LoadLibraryA(dllPath.c_str());
    if (!dll) {
        std::fprintf(stderr, "hostsim: LoadLibrary failed (error %lu)\n", GetLastError());
        return 1;
    }
    using Factory = void* (*)(const char*, int*);
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    if (!factory) {
        std::fprintf(stderr, "hostsim: HmdDriverFactory not exported\n");
        return 1;
    }
    int code = 0;
    auto* provider = static_cast<vr::IServerTrackedDeviceProvider*>(factory(vr::IServerTrackedDeviceProvider_Version, &code));
    if (!provider) {
        std::fprintf(stderr, "hostsim: the factory refused the provider interface (code %d)\n", code);
        return 1;
    }

    if (bindTrackers) bindTrackersInSaves(dllPath);
    TimingHost host;
    const char* const realNames[] = {"SIM-HMD", "SIM-CTRL-L", "SIM-CTRL-R", "SIM-TRK-HIPS", "SIM-TRK-FOOT-L", "SIM-TRK-FOOT-R"};
    const auto tracker = [](const char* serial) {
        return SimulatedDevice{serial, vr::TrackedDeviceClass_GenericTracker, vr::TrackedControllerRole_Invalid, false, {}};
    };
    RealDevices real{};
    real.hmd = host.addRealDevice({realNames[0], vr::TrackedDeviceClass_HMD, vr::TrackedControllerRole_Invalid, false, {}});
    real.left = host.addRealDevice({realNames[1], vr::TrackedDeviceClass_Controller, vr::TrackedControllerRole_LeftHand, true, {}});
    real.right = host.addRealDevice({realNames[2], vr::TrackedDeviceClass_Controller, vr::TrackedControllerRole_RightHand, true, {}});
    real.hips = host.addRealDevice(tracker(realNames[3]));
    real.footLeft = host.addRealDevice(tracker(realNames[4]));
    real.footRight = host.addRealDevice(tracker(realNames[5]));
    constexpr uint32_t kRealCount = 6;
    script(host, real, 0.0);
    OtherDriver lighthouse(host.context());  // the real devices' own driver
    // Serving before Init, as the companion programs do when SteamVR starts after them.
    std::unique_ptr<Companion> companionPrograms = companion ? std::make_unique<Companion>() : nullptr;

    const vr::EVRInitError initError = provider->Init(host.context());
    std::printf("hostsim: Init returned %d\n", static_cast<int>(initError));
    if (initError != vr::VRInitError_None) return 1;

    const auto start = std::chrono::steady_clock::now();
    auto nextPrint = start;
    Clock::time_point proxiesSeen{};
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const double t = std::chrono::duration<double>(now - start).count();
        if (t >= seconds) break;
        script(host, real, t);
        publishRealPoses(host, lighthouse, kRealCount);
        host.activateAddedDevices();
        if (proxiesSeen == Clock::time_point{} && !host.addedDevices().empty()) proxiesSeen = now;
        if (companionPrograms) companionPrograms->poll(t);
        if (now >= nextPrint) {
            printTable(host, realNames, kRealCount, t);
            nextPrint += std::chrono::milliseconds(500);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    provider->Cleanup();
    std::printf("hostsim: Cleanup returned\n");
    if (proxiesSeen != Clock::time_point{}) {
        std::printf("hostsim: %zu proxies appeared %.2f s after Init\n", host.addedDevices().size(),
                    std::chrono::duration<double>(proxiesSeen - start).count());
        // The first second after the proxies appear holds the catch-up frames of the start delay.
        for (const auto& d : host.addedDevices()) printTiming(host, d.serial, d.objectId, proxiesSeen + std::chrono::seconds(1));
    }
    if (companionPrograms) companionPrograms->printReceived();
    std::printf("hostsim: driver log (%zu lines):\n", host.logLines().size());
    for (const auto& line : host.logLines()) std::printf("  | %s\n", line.c_str());
    const BOOL freed = FreeLibrary(dll);
    std::printf("hostsim: FreeLibrary %s\n", freed ? "returned" : "failed");
    return freed ? 0 : 1;
}
