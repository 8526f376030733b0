// hostsim: a console stand-in for the SteamVR server. It loads the driver DLL, asks its factory for the
// provider, runs Init with an in-process host, activates every device the driver adds and plays a scripted
// motion of a simulated user (tools/simulation/motions) on the user's headset, controllers and trackers:
// their raw poses come from the motion through the driver's own pose conversion, and their own driver
// publishes them through the host interface, so the driver's pose hook sees them. The motion starts when
// the proxies appear and runs to its end (or for --seconds after Init). A few times a second it prints
// what the host receives, each proxy with its distance from the simulated user's true joint; it reports
// the sound cues the driver plays and every rewrite of "bind_offsets.json" as they happen, and at the end
// when the proxies appeared, their rate and the spread of their update intervals, how far each proxy was
// from its true joint, how the feet stood and stepped, and, after Cleanup, every line the driver wrote to
// the host's log.
//
// --picture FILE.svg writes a picture of what the host received (tools/hostsim/report/motion_picture.h).
//
// With --companion it also stands in for the companion programs on the driver's real pipes: it serves the
// UI program's and the calibration bridge's pipes from before Init, writes "InitRequest" to the driver's
// inbound pipe about 5 s after Init and "Calibrate Floor" a moment later, and before the driver log
// prints every message the two pipes received (its first line and its number of lines).
//
// Before it loads the DLL it sets up the saves folder beside it (tools/hostsim/setup/saves.h) and says
// what the driver will find there, file by file, written by this run or left by an earlier one:
// --fresh-saves first removes what earlier runs saved; --bind-trackers and --free-trackers write the
// folder as the UI program leaves it for this user: "User Height" in "settings.json", and either the
// set's trackers bound as the motion's saved binds say ("dm_devices.json" with their roles locked,
// "bind_offsets.json" with their offsets) or both files emptied, so that a T-pose calibration binds the
// trackers. Use them only on a driver folder built for the simulator, never on a real installation.
//
// Whatever it cannot set up as its header says (an unknown motion or device set, a save not written, a
// DLL not loaded, no proxies) ends the run with one line naming it on stderr and a non-zero status: 2
// for the command line, 1 for the rest. Positions are printed in the host's frame (metres), as the
// picture labels them.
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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/host/openvr_driver_api.h"
#include "driver/host/pose_conversion.h"
#include "driver/pipes/pipe_names.h"
#include "driver/proxies/proxy_bones.h"
#include "settings/save_file.h"
#include "tools/hostsim/report/body_order.h"
#include "tools/hostsim/report/foot_steps.h"
#include "tools/hostsim/report/motion_picture.h"
#include "tools/hostsim/setup/options.h"
#include "tools/hostsim/setup/saves.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/host/motion_on_host.h"
#include "tools/simulation/host/other_driver.h"
#include "tools/simulation/host/sound_cue_watch.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace {

using quorvelin::DeviceRecord;
using quorvelin::Vec3;
using quorvelin::hostsim::describeBindOffsets;
using quorvelin::hostsim::Options;
using quorvelin::hostsim::PictureFrame;
using quorvelin::motions::Joint;
using quorvelin::testing::FakeHost;
using quorvelin::testing::MotionOnHost;
using quorvelin::testing::OtherDriver;
using quorvelin::testing::PipePeer;
using quorvelin::testing::SoundCueWatch;
using Clock = std::chrono::steady_clock;

// The true joint that each proxy stands for, in the proxies' order.
constexpr Joint kProxyJoints[] = {Joint::Hips,     Joint::Chest,     Joint::ElbowLeft, Joint::ElbowRight,
                                  Joint::KneeLeft, Joint::KneeRight, Joint::FootLeft,  Joint::FootRight};
static_assert(std::size(kProxyJoints) == quorvelin::kProxyBones.size());

// How often the picture and the summaries sample what the host received.
constexpr double kSamplePeriodS = 1.0 / 30.0;
// The summaries leave out the motion's first second, while the estimator settles.
constexpr double kSettleS = 1.0;
// Without --seconds the run goes on this long after the motion's end.
constexpr double kAfterMotionS = 0.5;
// Without proxies the motion never starts: give up after this long.
constexpr double kProxiesLimitS = 20.0;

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
    const auto at = [&](double q) {
        return intervalsMs[static_cast<size_t>(q * static_cast<double>(intervalsMs.size() - 1))];
    };
    std::printf("hostsim: %-12s %7.1f updates/s over %.1f s; interval median %.2f ms, p99 %.2f ms, max %.2f ms\n",
                serial.c_str(), static_cast<double>(intervalsMs.size()) / spanS, spanS, at(0.5), at(0.99),
                intervalsMs.back());
}

// What the real devices' own driver hands the host: the raw pose as a driver pose.
void publishRealPoses(FakeHost& host, OtherDriver& lighthouse, uint32_t count) {
    vr::TrackedDevicePose_t raw[vr::k_unMaxTrackedDeviceCount];
    host.GetRawTrackedDevicePoses(0.0f, raw, vr::k_unMaxTrackedDeviceCount);
    for (uint32_t i = 0; i < count; ++i) lighthouse.publish(i, quorvelin::trackedPoseToDriverPose(raw[i]));
}

double distanceCm(const Vec3& a, const Vec3& b) { return static_cast<double>(Vec3::distance(a, b)); }

void printRow(FakeHost& host, const std::string& name, uint32_t index, const Vec3* truth) {
    vr::DriverPose_t pose{};
    const bool have = host.lastPose(index, pose);
    std::printf("          %-24s %5s %8.3f %8.3f %8.3f %8zu", name.c_str(),
                have ? (pose.deviceIsConnected ? "yes" : "no") : "-", have ? pose.vecPosition[0] : 0.0,
                have ? pose.vecPosition[1] : 0.0, have ? pose.vecPosition[2] : 0.0, host.poseUpdateCount(index));
    if (have && truth) {
        std::printf("  %6.1f cm", distanceCm(quorvelin::driverPoseToDeviceRecord(pose).position, *truth));
    }
    std::printf("\n");
}

// The real devices as the host receives them (a real tracker a proxy replaces shows "no"), then the proxies
// with their distance from the simulated user's true joint.
void printTable(FakeHost& host, const MotionOnHost& feed, double t, double motionT) {
    const auto added = host.addedDevices();
    std::printf("t=%5.1fs  motion t=%4.1fs\n          %-24s %5s %8s %8s %8s %8s  %s\n", t, motionT, "device", "conn",
                "x (m)", "y (m)", "z (m)", "updates", "from the true joint");
    for (const auto& d : feed.worn()) printRow(host, d.serial, static_cast<uint32_t>(d.index), nullptr);
    if (added.empty()) std::printf("          (no proxies published yet)\n");
    for (size_t i = 0; i < added.size(); ++i) {
        const Vec3* truth = i < std::size(kProxyJoints) ? &feed.truth()[kProxyJoints[i]].position : nullptr;
        printRow(host, added[i].serial, added[i].objectId, truth);
    }
    std::fflush(stdout);
}

// Prints "bind_offsets.json" whenever its bytes change.
class BindOffsetsWatch {
public:
    explicit BindOffsetsWatch(std::string path) : path_(std::move(path)) { last_ = read(); }

    void poll(double motionT) {
        const std::string now = read();
        if (now == last_) return;
        last_ = now;
        ++rewrites_;
        std::printf("hostsim: the driver rewrote bind_offsets.json at motion t=%.1fs:\n%s", motionT,
                    describeBindOffsets(path_).c_str());
        std::fflush(stdout);
    }
    int rewrites() const { return rewrites_; }

private:
    std::string read() const {
        std::ifstream file(std::filesystem::u8path(path_), std::ios::binary);
        std::ostringstream bytes;
        bytes << file.rdbuf();
        return bytes.str();
    }

    std::string path_;
    std::string last_;
    int rewrites_ = 0;
};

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
            std::string second;
            if (first == "Apply SteamVR Floor Offset" || first == "FloorHeight") {
                const size_t cut = text.find('\n');
                second = ": " + text.substr(cut + 1, text.find('\n', cut + 1) - cut - 1);
            }
            std::printf("  > %-28s (%zu line%s)%s\n", first.c_str(), lines, lines == 1 ? "" : "s", second.c_str());
        }
    }

    const quorvelin::PipeNames names_;  // the real names
    PipePeer ui_;
    PipePeer bridge_;
    Request requests_[2] = {{5.0, "InitRequest", false}, {5.5, "Calibrate Floor", false}};
};

// The driver log with each run of identical entries shown once, and the lines of an entry indented.
void printDriverLog(const std::vector<std::string>& lines) {
    std::printf("hostsim: driver log (%zu lines, repeats folded):\n", lines.size());
    for (size_t i = 0; i < lines.size();) {
        size_t same = 1;
        while (i + same < lines.size() && lines[i + same] == lines[i]) ++same;
        std::string text = lines[i];
        while (!text.empty() && text.back() == '\n') text.pop_back();
        size_t start = 0;
        bool first = true;
        for (;;) {
            const size_t end = text.find('\n', start);
            std::printf("  %s %s\n", first ? "|" : "  ", text.substr(start, end - start).c_str());
            first = false;
            if (end == std::string::npos) break;
            start = end + 1;
        }
        if (same > 1) std::printf("    (the same %zu more times)\n", same - 1);
        i += same;
    }
}

PictureFrame sampleFrame(FakeHost& host, const MotionOnHost& feed, const std::vector<uint32_t>& proxyIndices,
                         double motionT) {
    PictureFrame f;
    f.timeS = motionT;
    for (size_t i = 0; i < proxyIndices.size() && i < f.proxies.size(); ++i) {
        vr::DriverPose_t pose{};
        f.proxyKnown[i] = host.lastPose(proxyIndices[i], pose);
        if (f.proxyKnown[i]) f.proxies[i] = quorvelin::driverPoseToDeviceRecord(pose).position;
    }
    for (const DeviceRecord& r : feed.records()) {
        if (r.deviceType == quorvelin::DeviceHeadset)
            f.headset = r.position;
        else if (r.deviceType == quorvelin::DeviceControllerLeft)
            f.controllerLeft = r.position;
        else if (r.deviceType == quorvelin::DeviceControllerRight)
            f.controllerRight = r.position;
        else
            f.trackers.push_back(r.position);
    }
    f.hasTruth = true;
    f.truth = feed.truth();
    return f;
}

// How far each proxy was from its true joint, and how the feet stood and stepped, over the frames after
// the first second of the motion.
void printSummaries(const std::vector<PictureFrame>& frames) {
    std::vector<const PictureFrame*> settled;
    for (const PictureFrame& f : frames) {
        if (f.timeS >= kSettleS) settled.push_back(&f);
    }
    if (settled.size() < 3) {
        std::printf("hostsim: too few frames of the motion for its summaries (run longer)\n");
        return;
    }
    std::printf("hostsim: each proxy's distance from the simulated user's true joint, from motion t=%.0fs on:\n",
                kSettleS);
    for (size_t i = 0; i < std::size(kProxyJoints); ++i) {
        std::vector<double> d;
        for (const PictureFrame* f : settled) {
            if (f->proxyKnown[i]) d.push_back(distanceCm(f->proxies[i], f->truth[kProxyJoints[i]].position));
        }
        if (d.empty()) continue;
        std::sort(d.begin(), d.end());
        std::printf("  %-12s median %5.1f cm, max %5.1f cm\n",
                    quorvelin::hostsim::pictureProxyName(static_cast<int>(i)), d[d.size() / 2], d.back());
    }
    double inOrder[4] = {};
    for (const PictureFrame* f : settled) {
        const quorvelin::hostsim::BodyOrder order = quorvelin::hostsim::bodyOrderOf(*f);
        inOrder[0] += order.chest;
        inOrder[1] += order.hips;
        inOrder[2] += order.knees;
        inOrder[3] += order.elbows;
    }
    const char* const orderNames[] = {"the chest between the hips and the headset",
                                      "the hips between the feet and "
                                      "the headset",
                                      "each knee between the hips and its foot",
                                      "each elbow between the chest and its controller"};
    std::printf("hostsim: the body's order in those %zu frames (along each line, as the picture shows it):\n",
                settled.size());
    for (size_t i = 0; i < std::size(orderNames); ++i) {
        std::printf("  %-48s %3.0f %%\n", orderNames[i], 100.0 * inOrder[i] / static_cast<double>(settled.size()));
    }
    std::printf("hostsim: the feet, as the host received them and as the simulated user moved them:\n");
    for (const auto& [proxy, joint] : {std::pair{quorvelin::hostsim::ProxyFootLeft, Joint::FootLeft},
                                       std::pair{quorvelin::hostsim::ProxyFootRight, Joint::FootRight}}) {
        std::vector<double> times;
        std::vector<Vec3> published;
        std::vector<Vec3> truth;
        for (const PictureFrame* f : settled) {
            times.push_back(f->timeS);
            published.push_back(f->proxyKnown[proxy] ? f->proxies[proxy] : Vec3{NAN, NAN, NAN});
            truth.push_back(f->truth[joint].position);
        }
        const auto p = quorvelin::hostsim::summarizeFootSteps(times, published);
        const auto t = quorvelin::hostsim::summarizeFootSteps(times, truth);
        std::printf(
            "  %-10s %2d steps, standing %3.0f %% of the time, slid at most %4.1f cm while standing, lowest "
            "%5.1f cm; the true foot: %2d steps, standing %3.0f %%\n",
            quorvelin::hostsim::pictureProxyName(proxy), p.steps, 100.0 * p.standingShare, p.slideCm, p.lowestCm,
            t.steps, 100.0 * t.standingShare);
    }
}

bool writePicture(const Options& o, const quorvelin::motions::MotionInfo& motion,
                  const quorvelin::motions::DeviceSetInfo& set, std::vector<PictureFrame> frames,
                  const std::vector<SoundCueWatch::Cue>& cues, Clock::time_point motionStart) {
    quorvelin::hostsim::PictureInput input;
    input.title = std::string("hostsim: \"") + motion.name + "\" with the " + set.description;
    char floor[120];
    std::snprintf(floor, sizeof floor, "; the simulated user's floor %.0f cm above the tracking floor",
                  static_cast<double>(o.floorCm));
    input.subtitle = motion.description + std::string(floor) + "; positions as the host has them, in metres";
    input.frames = std::move(frames);
    for (const SoundCueWatch::Cue& cue : cues) {
        input.events.push_back({std::chrono::duration<double>(cue.at - motionStart).count(), cue.name});
    }
    std::ofstream file(std::filesystem::u8path(o.picture), std::ios::binary | std::ios::trunc);
    file << quorvelin::hostsim::motionPictureSvg(input);
    file.close();
    return static_cast<bool>(file);
}

// The run's end: a line naming what failed on stderr, and the status.
int fail(int status, const std::string& what) {
    std::fflush(stdout);
    std::fprintf(stderr, "hostsim: %s\n", what.c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const quorvelin::hostsim::ParsedOptions parsed = quorvelin::hostsim::parseOptions({argv + 1, argv + argc});
    const Options& o = parsed.options;
    if (o.help) {
        std::fputs(quorvelin::hostsim::helpText().c_str(), stdout);
        return 0;
    }
    if (o.list) {
        std::fputs(quorvelin::hostsim::listText().c_str(), stdout);
        return 0;
    }
    if (!parsed.errors.empty()) {
        for (const std::string& error : parsed.errors) std::fprintf(stderr, "hostsim: %s\n", error.c_str());
        return 2;
    }
    const quorvelin::motions::MotionInfo& motionInfo = *o.motion;
    const quorvelin::motions::DeviceSetInfo& setInfo = *o.devices;
    const quorvelin::motions::Motion motion(motionInfo.kind, quorvelin::motions::SimulatedUser{},
                                            quorvelin::motions::Placement{0.0f, Vec3{0.0f, 0.0f, o.floorCm}});
    MotionOnHost feed(motion, setInfo.set);
    std::printf(
        "hostsim: motion \"%s\" (%s, %.1f s) with the %s; the simulated user %.0f cm tall, their floor %.0f cm "
        "above the tracking floor\n",
        motionInfo.name, motionInfo.description, motionInfo.durationS, setInfo.description,
        static_cast<double>(motion.user().height), static_cast<double>(o.floorCm));
    if (o.seconds > 0.0) {
        std::printf("hostsim: the run stops %.1f s after Init (--seconds); the motion starts when the proxies appear\n",
                    o.seconds);
    } else {
        std::printf("hostsim: the motion starts when the proxies appear and the run stops %.1f s after its end\n",
                    kAfterMotionS);
    }
    std::printf(
        "hostsim: positions are the host's, in metres: x to the right, y up from the tracking floor, z backwards "
        "(the user starts facing -z)\n");

    const std::string saves = quorvelin::testing::savesFolderOf(o.dllPath);
    quorvelin::hostsim::SavesPlan plan;
    plan.fresh = o.freshSaves;
    plan.setup = o.saves;
    plan.userHeightCm = motion.user().height;
    if (o.saves == quorvelin::hostsim::SavesSetup::BindTrackers) plan.binds = motion.savedBinds(setInfo.set);
    const quorvelin::hostsim::SavesOutcome savesOutcome = quorvelin::hostsim::prepareSaves(saves, plan);
    if (!savesOutcome.failure.empty()) return fail(1, savesOutcome.failure);
    std::printf("hostsim: the saves the driver finds at Init, in %s:\n%s", saves.c_str(),
                savesOutcome.description.c_str());
    if (savesOutcome.earlierSaves) {
        std::printf("hostsim: saves of an earlier run are in use (--fresh-saves starts without them)\n");
    }

    std::printf("hostsim: loading %s\n", o.dllPath.c_str());
    std::error_code missing;
    if (!std::filesystem::is_regular_file(std::filesystem::u8path(o.dllPath), missing)) {
        return fail(1, "no DLL at " + o.dllPath + " (scripts/build-driver builds it)");
    }
    HMODULE dll = LoadLibraryA(o.dllPath.c_str());
    if (!dll) return fail(1, "could not load the DLL " + o.dllPath + " (error " + std::to_string(GetLastError()) + ")");
    using Factory = void* (*)(const char*, int*);
    auto factory = reinterpret_cast<Factory>(reinterpret_cast<void*>(GetProcAddress(dll, "HmdDriverFactory")));
    if (!factory) return fail(1, o.dllPath + " exports no HmdDriverFactory");
    int code = 0;
    auto* provider =
        static_cast<vr::IServerTrackedDeviceProvider*>(factory(vr::IServerTrackedDeviceProvider_Version, &code));
    if (!provider)
        return fail(1, "the DLL's factory refused the provider interface (code " + std::to_string(code) + ")");
    BindOffsetsWatch bindOffsets(saves + "\\bind_offsets.json");

    SoundCueWatch cueWatch;
    if (!cueWatch.install(dll))
        std::printf("hostsim: cannot watch the sound cues (the DLL imports no CreateFileW or waveOutOpen)\n");

    TimingHost host;
    if (!feed.addDevices(host)) return fail(1, "the host gave the devices other indices than the motion's");
    const auto realCount = static_cast<uint32_t>(feed.worn().size());
    OtherDriver lighthouse(host.context());  // the real devices' own driver
    // Serving before Init, as the companion programs do when SteamVR starts after them.
    std::unique_ptr<Companion> companionPrograms = o.companion ? std::make_unique<Companion>() : nullptr;

    const vr::EVRInitError initError = provider->Init(host.context());
    std::printf("hostsim: Init returned %d\n", static_cast<int>(initError));
    if (initError != vr::VRInitError_None)
        return fail(1, "the driver's Init failed (error " + std::to_string(initError) + ")");

    const auto start = Clock::now();
    auto nextPrint = start;
    auto nextSample = start;
    auto nextSavesCheck = start;
    Clock::time_point proxiesSeen{};
    std::vector<uint32_t> proxyIndices;
    std::vector<PictureFrame> frames;
    size_t cuesReported = 0;
    double motionPlayedS = 0.0;
    for (;;) {
        const auto now = Clock::now();
        const double t = std::chrono::duration<double>(now - start).count();
        const bool started = proxiesSeen != Clock::time_point{};
        const double motionT = started ? std::chrono::duration<double>(now - proxiesSeen).count() : 0.0;
        motionPlayedS = std::min(motionT, motion.duration());
        if (o.seconds > 0.0 ? t >= o.seconds
                            : (started ? motionT >= motion.duration() + kAfterMotionS : t >= kProxiesLimitS)) {
            break;
        }
        feed.setPoses(host, motionT);
        publishRealPoses(host, lighthouse, realCount);
        host.activateAddedDevices();
        if (!started && host.addedDevices().size() >= quorvelin::kProxyBones.size()) {
            proxiesSeen = now;
            for (const auto& d : host.addedDevices()) proxyIndices.push_back(d.objectId);
            std::printf("hostsim: the %zu proxies appeared %.2f s after Init: the motion starts", proxyIndices.size(),
                        t);
            if (o.seconds > 0.0) {
                std::printf(" and plays %.1f s of its %.1f s before the run stops",
                            std::min(o.seconds - t, motion.duration()), motion.duration());
            }
            std::printf("\n");
        }
        if (companionPrograms) companionPrograms->poll(t);
        const auto cues = cueWatch.cues();
        for (; cuesReported < cues.size(); ++cuesReported) {
            std::printf("hostsim: the driver played the sound cue \"%s\" at motion t=%.1fs\n",
                        cues[cuesReported].name.c_str(),
                        started ? std::chrono::duration<double>(cues[cuesReported].at - proxiesSeen).count() : 0.0);
        }
        if (now >= nextSavesCheck) {
            bindOffsets.poll(motionT);
            nextSavesCheck = now + std::chrono::milliseconds(100);
        }
        if (started && now >= nextSample) {
            frames.push_back(sampleFrame(host, feed, proxyIndices, motionT));
            nextSample =
                now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kSamplePeriodS));
        }
        if (now >= nextPrint) {
            printTable(host, feed, t, motionT);
            nextPrint += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.printEveryS));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double runS = std::chrono::duration<double>(Clock::now() - start).count();

    provider->Cleanup();
    std::printf("hostsim: Cleanup returned\n");
    const bool proxiesAppeared = proxiesSeen != Clock::time_point{};
    bindOffsets.poll(proxiesAppeared ? std::chrono::duration<double>(Clock::now() - proxiesSeen).count() : 0.0);
    if (proxiesAppeared) {
        std::printf("hostsim: the motion played %.1f s of its %.1f s\n", motionPlayedS, motion.duration());
        // The first second after the proxies appear holds the catch-up frames of the start delay.
        for (const auto& d : host.addedDevices())
            printTiming(host, d.serial, d.objectId, proxiesSeen + std::chrono::seconds(1));
        printSummaries(frames);
    }
    const auto cues = cueWatch.cues();
    std::printf("hostsim: sound cues the driver played:%s\n", cues.empty() ? " none" : "");
    for (const auto& cue : cues) {
        std::printf("  %-20s at motion t=%.1fs\n", cue.name.c_str(),
                    std::chrono::duration<double>(cue.at - proxiesSeen).count());
    }
    std::printf("hostsim: bind_offsets.json was rewritten %d times during the run; at the end it holds:\n%s",
                bindOffsets.rewrites(), describeBindOffsets(saves + "\\bind_offsets.json").c_str());
    bool pictureWritten = true;
    if (!o.picture.empty()) {
        pictureWritten = writePicture(o, motionInfo, setInfo, frames, cues, proxiesSeen);
        if (pictureWritten) {
            std::printf("hostsim: wrote the picture of what the host received to %s (%zu frames)\n", o.picture.c_str(),
                        frames.size());
        }
    }
    if (companionPrograms) companionPrograms->printReceived();
    printDriverLog(host.logLines());
    cueWatch.uninstall();
    if (!FreeLibrary(dll)) return fail(1, "FreeLibrary failed");
    std::printf("hostsim: FreeLibrary returned\n");
    if (!proxiesAppeared) {
        char what[120];
        std::snprintf(what, sizeof what, "no proxies appeared in the %.1f s after Init", runS);
        return fail(1, what);
    }
    if (!pictureWritten) return fail(1, "could not write the picture to " + o.picture);
    return 0;
}
