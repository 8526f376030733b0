// One estimator frame as the main loop runs it (update, then smoothOutputJoints) with a headset, two
// controllers and three trackers, and the heap allocations of a steady-state frame, counted by a
// replaced global operator new.
#include <benchmark/benchmark.h>

#include <string>

#include "estimation/estimator/body_estimator.h"
#include "tools/simulation/allocations/allocation_counter.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin {
namespace {

void runFrames(benchmark::State& bench, const char* debugMode) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    est.stringSettings["Send Debug Info"] = debugMode;
    int frame = 0;
    for (; frame < 1200; ++frame) scenario::frame(est, real, frame);  // settle: binds, weights, easing

    long frames = 0;
    testing::startCountingAllocations();
    for (auto _ : bench) {
        JointSet out = scenario::frame(est, real, frame++);
        benchmark::DoNotOptimize(out);
        ++frames;
    }
    const long allocations = testing::stopCountingAllocations();
    bench.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames > 0 ? frames : 1));
    bench.counters["published"] = est.publishEnabled ? 1 : 0;
}

void BM_EstimatorFrame(benchmark::State& bench) { runFrames(bench, "NONE"); }
void BM_EstimatorFrameDebugGeneral(benchmark::State& bench) { runFrames(bench, "General"); }

// The easing alone with a registry's worth of settings: every float and int setting reaches both target
// maps, so the driver hands over about a hundred entries to each.
void BM_EaseLiveSettings(benchmark::State& bench) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    for (int i = 0; i < 100; ++i) scenario::setFloat(est, "Setting Name Of Typical Length " + std::to_string(i), 1.0f);
    est.easeLiveSettings(1.0f / 120.0f, 10.0f);
    testing::startCountingAllocations();
    long frames = 0;
    for (auto _ : bench) {
        est.easeLiveSettings(1.0f / 120.0f, 10.0f);
        ++frames;
    }
    const long allocations = testing::stopCountingAllocations();
    bench.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(frames > 0 ? frames : 1));
}

BENCHMARK(BM_EstimatorFrame);
BENCHMARK(BM_EstimatorFrameDebugGeneral);
BENCHMARK(BM_EaseLiveSettings);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
