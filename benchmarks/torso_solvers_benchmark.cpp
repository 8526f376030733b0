// The torso solvers one at a time (seat and floor, hips, chest, both feet), on the settled frame of the
// estimator benchmark: with its hips and foot trackers (argument 1) and with the headset and controllers
// alone (argument 0), where the hips, chest and feet are estimated from the head. Each iteration runs
// one solver once more on the state the last frame left; the frame's other stages are not repeated.
#include <benchmark/benchmark.h>

#include "estimation/estimator/body_estimator.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin {
namespace {

template <class Solve>
void runSolver(benchmark::State& bench, Solve&& solve) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    if (bench.range(0) == 0) real.devices.resize(3);  // headset and controllers only
    for (int frame = 0; frame < 1200; ++frame) scenario::frame(est, real, frame);
    for (auto _ : bench) {
        solve(est);
        benchmark::DoNotOptimize(est.working);
    }
    bench.counters["published"] = est.publishEnabled ? 1 : 0;
}

void BM_SeatAndFloor(benchmark::State& bench) {
    runSolver(bench, [](BodyEstimator& est) { est.estimateSeatAndFloor(); });
}

void BM_Hips(benchmark::State& bench) {
    runSolver(bench, [](BodyEstimator& est) {
        est.solverSlots[SlotHips].solvedThisFrame = false;
        est.solveHips();
    });
}

void BM_Chest(benchmark::State& bench) {
    runSolver(bench, [](BodyEstimator& est) {
        est.solverSlots[SlotChest].solvedThisFrame = false;
        est.solveChest();
    });
}

void BM_FeetBoth(benchmark::State& bench) {
    runSolver(bench, [](BodyEstimator& est) {
        est.solverSlots[SlotFootL].solvedThisFrame = false;
        est.solverSlots[SlotFootR].solvedThisFrame = false;
        est.solveFoot(Side::Left);
        est.solveFoot(Side::Right);
    });
}

// The whole frame of the same two scenarios, for the core's share.
void BM_Frame(benchmark::State& bench) {
    EstimatorPersistentState persistent;
    BodyEstimator est(persistent);
    scenario::RealDevices real;
    scenario::setUp(est, real);
    if (bench.range(0) == 0) real.devices.resize(3);
    int frame = 0;
    for (; frame < 1200; ++frame) scenario::frame(est, real, frame);
    for (auto _ : bench) {
        JointSet out = scenario::frame(est, real, frame++);
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_Frame)->Arg(1)->Arg(0);
BENCHMARK(BM_SeatAndFloor)->Arg(1)->Arg(0);
BENCHMARK(BM_Hips)->Arg(1)->Arg(0);
BENCHMARK(BM_Chest)->Arg(1)->Arg(0);
BENCHMARK(BM_FeetBoth)->Arg(1)->Arg(0);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
