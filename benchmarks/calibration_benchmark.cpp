// The cost of calibration and bed mode in the frame: the whole estimator frame in bed mode (double tap
// running) and during a pose calibration (arms raised, every bind offset recomputed each frame), beside
// the calibration step and the T-pose test alone. The frame's allocations are guarded by the test
// program estimation_allocation_check, not here.
#include <benchmark/benchmark.h>

#include "estimation/calibration/calibration.h"
#include "estimation/estimator/body_estimator.h"
#include "tools/simulation/estimator/calibration_scenario.h"

namespace quorvelin {
namespace {

enum class Mode { Standing, Bed, Calibrating };

void runFrames(benchmark::State& bench, Mode mode) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    test::bedSettings(est);
    est.bedMode = mode == Mode::Bed;
    if (mode == Mode::Calibrating) test::calibrateWithArmsRaised(est, real);
    int frame = 0;
    for (; frame < 1200; ++frame) scenario::frame(est, real, frame);
    for (auto _ : bench) {
        JointSet out = scenario::frame(est, real, frame++);
        benchmark::DoNotOptimize(out);
    }
    bench.counters["calibrating"] = est.calibrating ? 1 : 0;
    bench.counters["bed"] = est.bedMode ? 1 : 0;
}

void BM_FrameStanding(benchmark::State& bench) { runFrames(bench, Mode::Standing); }
void BM_FrameInBedMode(benchmark::State& bench) { runFrames(bench, Mode::Bed); }
void BM_FrameWhileCalibrating(benchmark::State& bench) { runFrames(bench, Mode::Calibrating); }

// The calibration step alone with the arms raised: the T-pose test, the pose calibration and the manual
// alignment inputs.
void BM_CalibrationStep(benchmark::State& bench) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    est.easeLiveSettings(0.0f, 10.0f);
    est.proportions.update(163.0f);
    est.resetDeviceOffsets();
    test::placeFused(est, test::tPose());
    est.calibrating = true;
    for (auto _ : bench) {
        est.runCalibration(est.fromDevices[RoleHead], 1.0f / 120.0f);
        benchmark::DoNotOptimize(est.calibration.state.stanceAlignment);
    }
}

void BM_TPoseTest(benchmark::State& bench) {
    const test::UpperBody b = test::tPose(30.0f);
    JointSet set;
    for (auto _ : bench) benchmark::DoNotOptimize(isTPoseHeld(set, b.head, b.left, b.right, 160.0f));
}

BENCHMARK(BM_FrameStanding);
BENCHMARK(BM_FrameInBedMode);
BENCHMARK(BM_FrameWhileCalibrating);
BENCHMARK(BM_CalibrationStep);
BENCHMARK(BM_TPoseTest);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
