// The frame budget: for each device set of the scripted motions, the estimator's whole frame as the main
// loop runs it (the copy of the devices, update, smoothOutputJoints), its split by stage, the heap
// allocations of a steady frame, and the pose-update detour's decision, in one run. The same program
// builds natively and in the windows preset (run under wine: the DLL's own compiler and maths library).
//
// Each device set plays every motion of the library in turn (standing, walking, turning, crouching, a
// chair, the floor, lying on the back and on the side, a T-pose, arm swings: 17470 frames at 120 Hz),
// with the registry's default settings, "User Height" stated and "Motion Smoothing" 5. One repetition
// times every frame of that sequence once, after the estimator has settled.
//
// BM_Frame/<set>: the whole frame; the counter allocs/frame is the heap allocations per frame.
// BM_Stages/<set>: after each frame, every stage once more on the state the frame left, each timed
// alone, less the cost of reading the clock (counters in us per frame; the benchmark's own time is their
// sum). The stages' sum comes near
// the whole frame but not to it: the frame's own closing steps (hips pose correction, weight
// distribution, NaN guards, debug values, the copies of the joint sets) are not among them.
// BM_DetourDecision: one detour decision (the hook snapshot's read and the hiding rules).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/detour_scene.h"
#include "driver/devices/hook_snapshot.h"
#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"
#include "tools/simulation/allocations/allocation_counter.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin {
namespace {

constexpr int kFps = 120;
constexpr float kDt = 1.0f / static_cast<float>(kFps);
constexpr size_t kSettleFrames = 1200;

// Every motion's devices, frame by frame, for one device set.
struct DeviceStream {
    motions::DeviceSet set;
    std::vector<std::vector<DeviceRecord>> frames;
    std::unordered_map<std::string, SavedBind> binds;
    float userHeight = 0.0f;
};

DeviceStream makeStream(motions::DeviceSet set) {
    DeviceStream s;
    s.set = set;
    for (const motions::MotionInfo& info : motions::motionList()) {
        const motions::Motion motion(info.kind);
        s.binds = motion.savedBinds(set);
        s.userHeight = motion.user().height;
        const int n = static_cast<int>(motion.duration() * kFps + 0.5) + 1;
        for (int i = 0; i < n; ++i) s.frames.push_back(motion.devices(static_cast<double>(i) / kFps, set));
    }
    return s;
}

const std::vector<DeviceStream>& streams() {
    static const std::vector<DeviceStream> all = [] {
        std::vector<DeviceStream> v;
        for (const motions::DeviceSetInfo& info : motions::deviceSets()) v.push_back(makeStream(info.set));
        return v;
    }();
    return all;
}

// The estimator as the driver sets it up: the registry's defaults copied in, the binds of the worn
// trackers, the proportions computed once before the first frame.
struct Scene {
    EstimatorPersistentState persistent;
    BodyEstimator est{persistent};
    const DeviceStream& stream;
    size_t next = 0;

    // settleFrames: frames run before the timing starts, from the stream's start.
    Scene(const DeviceStream& s, size_t settleFrames) : stream(s) {
        SettingsManager settings("frame-budget-settings.json");  // never loaded or saved
        settings.current.at("User Height").value = s.userHeight;
        settings.current.at("Motion Smoothing").value = 5.0f;
        copySettingsToTargets(settings, est.floatTargets, est.intTargets, est.boolSettings, est.stringSettings);
        est.savedBinds = s.binds;
        est.proportions.update(est.eyeHeight > 0.0f ? est.eyeHeight : 163.0f);
        for (size_t i = 0; i < settleFrames; ++i) frame();
        next = 0;
    }

    JointSet frame() {
        est.inputDevices = stream.frames[next];
        next = (next + 1) % stream.frames.size();
        est.update(kDt);
        return est.smoothOutputJoints(est.outputHeightOffset);
    }
};

// Settled over the whole sequence once: the first calibration of an estimator's life grows a few
// strings and adds its debug values, once.
void BM_Frame(benchmark::State& bench, const DeviceStream* stream) {
    auto scene = std::make_unique<Scene>(*stream, stream->frames.size());
    long frames = 0;
    testing::startCountingAllocations();
    for (auto _ : bench) {
        JointSet out = scene->frame();
        benchmark::DoNotOptimize(out);
        ++frames;
    }
    const long allocations = testing::stopCountingAllocations();
    bench.counters["allocs/frame"] = static_cast<double>(allocations) / static_cast<double>(frames > 0 ? frames : 1);
}

// The stages of the frame, in its order; each runs once more on the state the frame left.
struct Stage {
    const char* name;
    void (*run)(BodyEstimator& est);
};

void unsolve(BodyEstimator& est, std::initializer_list<int> slots) {
    for (int s : slots) est.solverSlots[static_cast<size_t>(s)].solvedThisFrame = false;
}

const Stage kStages[] = {
    {"easing", [](BodyEstimator& est) { est.easeLiveSettings(kDt, 10.0f); }},
    {"bed",
     [](BodyEstimator& est) {
         est.blendBedHeight(kDt);
         est.runBedSteps(kDt);
     }},
    {"device loop",
     [](BodyEstimator& est) {
         est.resetDeviceOffsets();
         est.runDeviceLoop();
     }},
    {"fusion",
     [](BodyEstimator& est) {
         est.fromDevices =
             estimateJointsFromDevices(est.roleBins, kDt, est.fallbackBlendSpeed, est.persistentState().fusion);
         est.applyEstimatedPartModes(est.fromDevices);
     }},
    {"calibration",
     [](BodyEstimator& est) {
         const DeviceRecord fusedHead = est.fromDevices[RoleHead];
         est.levelHeadForCalibration();
         est.runCalibration(fusedHead, kDt);
     }},
    {"proportions",
     [](BodyEstimator& est) {
         est.updateBodyProportions(est.fromDevices[RoleHead].position.z - est.headDeviceOffset.position.z, kDt);
     }},
    {"seat and floor", [](BodyEstimator& est) { est.estimateSeatAndFloor(); }},
    {"hips",
     [](BodyEstimator& est) {
         unsolve(est, {SlotHips});
         est.solveHips();
     }},
    {"chest",
     [](BodyEstimator& est) {
         unsolve(est, {SlotChest});
         est.solveChest();
     }},
    {"leg posture", [](BodyEstimator& est) { est.solveLegPosture(); }},
    {"feet",
     [](BodyEstimator& est) {
         unsolve(est, {SlotFootL, SlotFootR});
         est.solveFoot(Side::Left);
         est.solveFoot(Side::Right);
     }},
    {"hands",
     [](BodyEstimator& est) {
         unsolve(est, {SlotHandL, SlotHandR});
         est.solveHand(Side::Left);
         est.solveHand(Side::Right);
     }},
    {"shoulders",
     [](BodyEstimator& est) {
         unsolve(est, {SlotShoulderL, SlotShoulderR});
         est.solveShoulder(Side::Left);
         est.solveShoulder(Side::Right);
     }},
    {"elbows",
     [](BodyEstimator& est) {
         unsolve(est, {SlotElbowL, SlotElbowR});
         est.solveElbow(Side::Left);
         est.solveElbow(Side::Right);
     }},
    {"knees",
     [](BodyEstimator& est) {
         unsolve(est, {SlotKneeL, SlotKneeR});
         est.solveKnee(Side::Left);
         est.solveKnee(Side::Right);
     }},
    {"output smoothing",
     [](BodyEstimator& est) {
         JointSet out = est.smoothOutputJoints(est.outputHeightOffset);
         benchmark::DoNotOptimize(out);
     }},
};
constexpr size_t kStageCount = sizeof(kStages) / sizeof(kStages[0]);

using Clock = std::chrono::steady_clock;

// The mean cost of the two clock reads around a stage, taken off each stage's time (under wine a read
// costs about a quarter of a microsecond).
double clockReadSeconds() {
    constexpr int kReads = 20000;
    double total = 0.0;
    for (int i = 0; i < kReads; ++i) {
        const auto start = Clock::now();
        total += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return total / kReads;
}

void BM_Stages(benchmark::State& bench, const DeviceStream* stream) {
    auto scene = std::make_unique<Scene>(*stream, kSettleFrames);
    const double clockRead = clockReadSeconds();
    double seconds[kStageCount] = {};
    for (auto _ : bench) {
        JointSet out = scene->frame();
        benchmark::DoNotOptimize(out);
        double sum = 0.0;
        for (size_t i = 0; i < kStageCount; ++i) {
            const auto start = Clock::now();
            kStages[i].run(scene->est);
            const double s = std::chrono::duration<double>(Clock::now() - start).count() - clockRead;
            seconds[i] += s;
            sum += s;
        }
        bench.SetIterationTime(sum);
    }
    const double frames = static_cast<double>(bench.iterations() > 0 ? bench.iterations() : 1);
    for (size_t i = 0; i < kStageCount; ++i) bench.counters[kStages[i].name] = seconds[i] / frames * 1e6;
}

// The cost of reading the clock around a stage.
void BM_ClockRead(benchmark::State& bench) {
    for (auto _ : bench) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(std::chrono::duration<double>(Clock::now() - start).count());
    }
}

void BM_DetourDecision(benchmark::State& bench) {
    HookSnapshot snapshot;
    HookSnapshotData data;
    data.flags.useProxyTrackers = true;
    data.flags.hideUnboundDevices = true;
    data.setDevicesFromRoleBins(bench::tenDevices());
    snapshot.publish(data);
    uint32_t index = 0;
    for (auto _ : bench) {
        benchmark::DoNotOptimize(snapshot.marksDisconnected(index));
        index = (index + 1) % 16;  // ten known devices and six unknown ones (other drivers, the proxies)
    }
}

}  // namespace
}  // namespace quorvelin

int main(int argc, char** argv) {
    using namespace quorvelin;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const DeviceStream& s : streams()) {
        const std::string set = motions::deviceSetInfo(s.set).name;
        const auto frames = static_cast<benchmark::IterationCount>(s.frames.size());
        benchmark::RegisterBenchmark(("BM_Frame/" + set).c_str(), BM_Frame, &s)
            ->Iterations(frames)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const DeviceStream& s : streams()) {
        const std::string set = motions::deviceSetInfo(s.set).name;
        const auto frames = static_cast<benchmark::IterationCount>(s.frames.size());
        benchmark::RegisterBenchmark(("BM_Stages/" + set).c_str(), BM_Stages, &s)
            ->Iterations(frames)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("BM_ClockRead", BM_ClockRead);
    benchmark::RegisterBenchmark("BM_DetourDecision", BM_DetourDecision);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
