// One-Euro filters and smoothRecord (see one_euro_filter.h).
#include "estimation/math/one_euro_filter.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin {
namespace {

constexpr float kTwoPi = 6.283185f;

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

}  // namespace

float oneEuroScalar(float raw, OneEuroScalarState& state, float dt, float minCutoff, float beta,
                    float derivativeCutoff) {
    clearNan(state.lastOutput);
    clearNan(state.derivative);
    clearNan(state.lastRaw);
    if (state.reset || dt <= 0.0f) {
        state.lastOutput = raw;
        state.derivative = 0.0f;
        state.lastRaw = raw;
        state.outputVelocity = 0.0f;
        state.reset = false;
        return raw;
    }
    const float prev = state.lastRaw;
    state.lastRaw = raw;
    state.derivative = lerpf(state.derivative, (raw - prev) / dt, alpha(derivativeCutoff, dt));
    const float speed = std::fabs(state.derivative);
    const float a = alpha(speed * beta + minCutoff, dt);
    const float out = lerpf(state.lastOutput, raw, a);
    state.outputVelocity = (out - state.lastOutput) / dt;
    state.lastOutput = out;
    return out;
}

Vec3 oneEuroPosition(const Vec3& raw, OneEuroPositionState& state, float dt, const OneEuroParams& params) {
    clearNan(state.lastOutput);
    clearNan(state.derivative);
    clearNan(state.lastRaw);
    clearNan(state.outputVelocity);
    if (state.reset || dt <= 0.0f) {
        state.lastOutput = raw;
        state.derivative = Vec3{};
        state.lastRaw = raw;
        state.outputVelocity = Vec3{};
        state.reset = false;
        return raw;
    }
    const Vec3 prev = state.lastRaw;
    state.lastRaw = raw;
    const float ad = alpha(params.derivativeCutoff, dt);
    state.derivative =
        Vec3{lerpf(state.derivative.x, (raw.x - prev.x) / dt, ad), lerpf(state.derivative.y, (raw.y - prev.y) / dt, ad),
             lerpf(state.derivative.z, (raw.z - prev.z) / dt, ad)};
    const float speed = length(state.derivative);
    const float a = alpha(speed * params.beta + params.minCutoff, dt);
    const Vec3 out = lerpVec3(state.lastOutput, raw, a);
    state.outputVelocity = (out - state.lastOutput) / dt;
    state.lastOutput = out;
    return out;
}

Vec3 oneEuroRotation(const Vec3& raw, OneEuroRotationState& state, float dt, const OneEuroParams& params) {
    clearNan(state.lastOutput);
    clearNan(state.derivative);
    clearNan(state.lastRaw);
    if (state.reset || dt <= 0.0f) {
        state.lastOutput = raw;
        state.derivative = Vec3{};
        state.lastRaw = raw;
        state.reset = false;
        return raw;
    }
    const Vec3 prev = state.lastRaw;
    state.lastRaw = raw;
    const float ad = alpha(params.derivativeCutoff, dt);
    state.derivative =
        Vec3{lerpf(state.derivative.x, (raw.x - prev.x) / dt, ad), lerpf(state.derivative.y, (raw.y - prev.y) / dt, ad),
             lerpf(state.derivative.z, (raw.z - prev.z) / dt, ad)};
    const Vec3& d = state.derivative;
    const float speed = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const float a = alpha(speed * params.beta + params.minCutoff, dt);
    const Vec3 out = slerpRotation(state.lastOutput, raw, a);
    state.lastOutput = out;
    return out;
}

void smoothRecord(DeviceRecord& record, SmoothingState& state, float dt, const OneEuroParams& params,
                  bool disableVelocity, const OneEuroParams& verticalParams) {
    sanitizeVec3(record.position);
    sanitizeVec3(record.rotation);
    sanitizeVec3(record.velocity);
    const bool vertical =
        verticalParams.minCutoff != 0.0f || verticalParams.beta != 0.0f || verticalParams.derivativeCutoff != 0.0f;
    float z = 0.0f;
    if (vertical) {
        z = oneEuroScalar(record.position.z, state.vertical, dt, verticalParams.minCutoff, verticalParams.beta,
                          verticalParams.derivativeCutoff);
    }
    record.position = oneEuroPosition(record.position, state.position, dt, params);
    if (vertical) record.position.z = z;
    record.rotation = oneEuroRotation(record.rotation, state.rotation, dt, params);
    if (!disableVelocity) {
        record.velocity = state.position.outputVelocity;
        if (vertical) record.velocity.z = state.vertical.outputVelocity;
    }
}

}  // namespace quorvelin
