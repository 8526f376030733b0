// The limbs' cost: the two-bone IK and its elbow and knee wrappers per call, and the limb stage of the
// frame (hands, shoulders, elbows, knees, both sides) against the whole frame it runs in. The frame is the
// estimator benchmark's scenario (headset, two controllers, hips and feet trackers), whose torso stages
// place the hip and ankle points the knees work from.
#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "estimation/estimator/body_estimator.h"
#include "estimation/solvers/two_bone_ik.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin {
namespace {

constexpr size_t kInputs = 256;

// Roots, ends within and beyond reach of 30 + 30 cm bones, poles and end rotations.
struct Limbs {
    std::array<Vec3, kInputs> roots;
    std::array<Vec3, kInputs> ends;
    std::array<Vec3, kInputs> poles;
    std::array<Vec3, kInputs> rotations;
};

const Limbs& limbs() {
    static const Limbs in = [] {
        Limbs r;
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f), reach(-40.0f, 40.0f), ang(-180.0f, 180.0f),
            pitch(-89.0f, 89.0f);
        for (size_t i = 0; i < kInputs; ++i) {
            r.roots[i] = Vec3{pos(rng), pos(rng), pos(rng)};
            r.ends[i] = r.roots[i] + Vec3{reach(rng), reach(rng), reach(rng)};
            r.poles[i] = r.roots[i] + Vec3{pos(rng), pos(rng), pos(rng)};
            r.rotations[i] = Vec3{ang(rng), pitch(rng), ang(rng)};
        }
        return r;
    }();
    return in;
}

void BM_SolveTwoBoneIk(benchmark::State& state) {
    const Limbs& in = limbs();
    const TwoBoneIkOptions options{true, true, 0.2f};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(solveTwoBoneIk(in.roots[i], in.ends[i], in.poles[i], 31.5f, 31.5f, options));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_SolveTwoBoneIk);

void BM_ElbowIk(benchmark::State& state) {
    const Limbs& in = limbs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(elbowIk(in.roots[i], in.ends[i], in.rotations[i], 30.0f, 30.0f));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_ElbowIk);

void BM_KneeIk(benchmark::State& state) {
    const Limbs& in = limbs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kneeIk(in.roots[i], in.ends[i], in.rotations[i], 30.0f, 30.0f));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_KneeIk);

struct SettledFrame {
    EstimatorPersistentState persistent;
    BodyEstimator est{persistent};
    scenario::RealDevices real;
    int frame = 0;
    SettledFrame() {
        scenario::setUp(est, real);
        est.stringSettings["Elbow Rotation Represents"] = "Upper Arm";
        est.stringSettings["Knee Rotation Represents"] = "Thigh";
        for (; frame < 1200; ++frame) step();
    }
    JointSet step() { return scenario::frame(est, real, frame); }
};

void BM_FrameWithLimbs(benchmark::State& state) {
    SettledFrame f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.step());
        ++f.frame;
    }
}
BENCHMARK(BM_FrameWithLimbs);

// The limb stage alone, on the settled frame's state (argument -1), or one of its solvers for both
// sides (0 hands, 1 shoulders, 2 elbows, 3 knees).
void BM_LimbStage(benchmark::State& state) {
    SettledFrame f;
    BodyEstimator& est = f.est;
    const int only = static_cast<int>(state.range(0));
    for (auto _ : state) {
        for (int slot = SlotHandL; slot <= SlotKneeR; ++slot)
            est.solverSlots[static_cast<size_t>(slot)].solvedThisFrame = false;
        for (Side side : kSides) {
            if (only < 0 || only == 0) est.solveHand(side);
        }
        for (Side side : kSides) {
            if (only < 0 || only == 1) est.solveShoulder(side);
        }
        for (Side side : kSides) {
            if (only < 0 || only == 2) est.solveElbow(side);
        }
        for (Side side : kSides) {
            if (only < 0 || only == 3) est.solveKnee(side);
        }
        benchmark::DoNotOptimize(est.working);
    }
}
BENCHMARK(BM_LimbStage)->Arg(-1)->Arg(0)->Arg(1)->Arg(2)->Arg(3);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
