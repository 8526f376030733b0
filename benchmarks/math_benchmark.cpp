// Cost per call of the hot body-math primitives: the ones every solver calls many times per frame and
// the per-joint output smoothing. Inputs cycle through a fixed table so nothing folds to a constant.
#include <benchmark/benchmark.h>

#include <array>
#include <random>

#include "estimation/estimator/output_smoothing.h"
#include "estimation/math/body_math.h"
#include "estimation/math/one_euro_filter.h"

namespace quorvelin {
namespace {

// A power of two with unsigned counters, so the wrap (i + 1) % kInputs can compile to a mask
// instead of a division inside the timed loops.
constexpr size_t kInputs = 256;

struct Inputs {
    std::array<Vec3, kInputs> vectors;
    std::array<Vec3, kInputs> rotations;
};

// The table is a function-local static, built on the first call and only read afterwards. The
// benchmarks call this before their loops, which keeps the random generation out of the timing.
const Inputs& inputs() {
    static const Inputs in = [] {
        Inputs r;
        // The fixed seed gives repeated runs of one build the same inputs, so their timings can be
        // compared.
        std::mt19937 rng(7);
        // Pitch stops 1 degree short of straight up and down, where roll and yaw turn about the
        // same axis and the angles stop being unique.
        std::uniform_real_distribution<float> pos(-100.0f, 100.0f), ang(-180.0f, 180.0f), pitch(-89.0f, 89.0f);
        for (size_t i = 0; i < kInputs; ++i) {
            r.vectors[i] = Vec3{pos(rng), pos(rng), pos(rng)};
            r.rotations[i] = Vec3{ang(rng), pitch(rng), ang(rng)};
        }
        return r;
    }();
    return in;
}

void BM_rotateVector(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(rotateVector(in.vectors[i], in.rotations[i]));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_rotateVector);

void BM_combineRotations(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        // Pairs each entry with its neighbour; at i = 255 the second index wraps to 0 and stays
        // inside the table.
        benchmark::DoNotOptimize(combineRotations(in.rotations[i], in.rotations[(i + 1) % kInputs]));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_combineRotations);

void BM_slerpRotation(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(slerpRotation(in.rotations[i], in.rotations[(i + 1) % kInputs], 0.3f));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_slerpRotation);

void BM_lookRotation(benchmark::State& state) {
    const Inputs& in = inputs();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lookRotation(in.vectors[i], in.vectors[(i + 1) % kInputs]));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_lookRotation);

void BM_oneEuroPosition(benchmark::State& state) {
    const Inputs& in = inputs();
    const OneEuroParams params{1.0f, 0.5f, 1.0f};
    // Kept outside the loop so that each call continues from the state the previous one left, as a
    // running filter does.
    OneEuroPositionState filter;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(oneEuroPosition(in.vectors[i], filter, 1.0f / 120.0f, params));
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_oneEuroPosition);

void BM_smoothRecord(benchmark::State& state) {
    const Inputs& in = inputs();
    const OneEuroParams params{1.0f, 0.5f, 1.0f};
    const OneEuroParams vertical{0.5f, 0.1f, 1.0f};
    SmoothingState smoothing;
    DeviceRecord record;
    size_t i = 0;
    for (auto _ : state) {
        // The smoothed result is read back from this same record, so both fields are reloaded each
        // round; otherwise the filter would be fed its own last output.
        record.position = in.vectors[i];
        record.rotation = in.rotations[i];
        smoothRecord(record, smoothing, 1.0f / 120.0f, params, false, vertical);
        benchmark::DoNotOptimize(record.position);
        benchmark::ClobberMemory();
        i = (i + 1) % kInputs;
    }
}
BENCHMARK(BM_smoothRecord);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
