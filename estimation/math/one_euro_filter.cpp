// One-Euro filters (see one_euro_filter.h): one step shared by the three forms, which differ only in
// how the signal's speed is measured and how the output moves toward the input.
#include "estimation/math/one_euro_filter.h"

#include <cmath>
#include <type_traits>

#include "estimation/math/body_math.h"

namespace quorvelin {
namespace {

constexpr float kTwoPi = 6.283185f;

// Weight of the new sample in a first-order low-pass step. With a cutoff of 1 Hz and dt 0.01, r is
// about 0.063 and the weight about 0.059; a cutoff of 0 gives 0, which holds the old value.
float alpha(float cutoff, float dt) {
    const float r = cutoff * kTwoPi * dt;
    return r / (r + 1.0f);
}

// State NaNs are read as 0 so that one bad frame cannot poison the filter for good.
void clearNan(float& x) {
    if (std::isnan(x)) x = 0.0f;
}

void clearNan(Vec3& v) {
    clearNan(v.x);
    clearNan(v.y);
    clearNan(v.z);
}

// The linear step of both value types; a Vec3 moves axis by axis, as lerpVec3 does, but written here so
// that the filter's steps inline it.
float lerpValue(float a, float b, float t) { return lerpf(a, b, t); }
Vec3 lerpValue(const Vec3& a, const Vec3& b, float t) {
    return Vec3{lerpf(a.x, b.x, t), lerpf(a.y, b.y, t), lerpf(a.z, b.z, t)};
}

// The rotation state keeps no output velocity.
template <typename State>
constexpr bool kKeepsVelocity = !std::is_same_v<State, OneEuroRotationState>;

// One filter step. speedOf measures the derivative; blend moves the last output toward raw by the
// step's factor. outputVelocity is written on both roads and never read, so it needs no NaN guard.
template <typename State, typename Value, typename SpeedOf, typename Blend>
Value filterStep(const Value& raw, State& state, float dt, const OneEuroParams& params, SpeedOf speedOf, Blend blend) {
    clearNan(state.lastOutput);
    clearNan(state.derivative);
    clearNan(state.lastRaw);
    if (state.reset || dt <= 0.0f) {
        state.lastOutput = raw;
        state.derivative = Value{};
        state.lastRaw = raw;
        if constexpr (kKeepsVelocity<State>) state.outputVelocity = Value{};
        state.reset = false;
        return raw;
    }
    const Value prev = state.lastRaw;
    state.lastRaw = raw;
    state.derivative = lerpValue(state.derivative, (raw - prev) / dt, alpha(params.derivativeCutoff, dt));
    const float a = alpha(speedOf(state.derivative) * params.beta + params.minCutoff, dt);
    const Value out = blend(state.lastOutput, raw, a);
    if constexpr (kKeepsVelocity<State>) state.outputVelocity = (out - state.lastOutput) / dt;
    state.lastOutput = out;
    return out;
}

}  // namespace

float oneEuroScalar(float raw, OneEuroScalarState& state, float dt, float minCutoff, float beta,
                    float derivativeCutoff) {
    return filterStep(
        raw, state, dt, OneEuroParams{minCutoff, beta, derivativeCutoff}, [](float d) { return std::fabs(d); },
        [](float from, float to, float t) { return lerpValue(from, to, t); });
}

Vec3 oneEuroPosition(const Vec3& raw, OneEuroPositionState& state, float dt, const OneEuroParams& params) {
    return filterStep(
        raw, state, dt, params, [](const Vec3& d) { return length(d); },
        [](const Vec3& from, const Vec3& to, float t) { return lerpValue(from, to, t); });
}

Vec3 oneEuroRotation(const Vec3& raw, OneEuroRotationState& state, float dt, const OneEuroParams& params) {
    // The speed in single precision, unlike the position's length.
    return filterStep(
        raw, state, dt, params, [](const Vec3& d) { return std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z); },
        [](const Vec3& from, const Vec3& to, float t) { return slerpRotation(from, to, t); });
}

}  // namespace quorvelin
