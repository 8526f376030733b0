// The output of the frame: the published joints lifted by the output height offset and, with "Motion
// Smoothing", the eight proxy joints run through One-Euro filters.
#include "estimation/estimator/output_smoothing.h"

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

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

namespace {

// The joint of each smoothing state, and whether its vertical axis may be filtered apart.
struct SmoothedJoint {
    int joint;
    bool verticalApart;
};
constexpr SmoothedJoint kSmoothedJoints[kSmoothedJointCount] = {
    {JointChest, true},  {JointElbowL, true}, {JointElbowR, true}, {JointFootL, false},
    {JointFootR, false}, {JointKneeL, false}, {JointKneeR, false}, {JointHips, true},
};

}  // namespace

JointSet BodyEstimator::smoothOutputJoints(float heightOffset) {
    JointSet out = published;
    for (int i = 0; i <= JointFootR; ++i) out[static_cast<size_t>(i)].position.z += heightOffset;

    // The decision runs whatever the offset: a floor at exactly 0 must not switch smoothing off.
    EstimatorPersistentState& state = *persistent_;
    const FrameSettings& settings = frameSettings();
    const float s = settings.smoothing.motionSmoothing;
    const bool smoothing = s > 0.0f && !calibrating && !externalCalibration;
    if (smoothing) {
        const float t = clampf(s / 10.0f, 0.0f, 1.0f);
        const OneEuroParams params{lerpf(5.0f, 0.5f, t), 0.02f, 1.0f};
        const OneEuroParams vertical = settings.smoothing.reduceVerticalSmoothing
                                           ? OneEuroParams{lerpf(20.0f, 10.0f, t), 0.2f, 1.0f}
                                           : OneEuroParams{};
        const bool disableVelocity = settings.pattern.disableVelocityMath;
        for (int k = 0; k < kSmoothedJointCount; ++k) {
            const SmoothedJoint& sj = kSmoothedJoints[k];
            smoothRecord(out[static_cast<size_t>(sj.joint)], smoothingStates[static_cast<size_t>(k)], frameDt, params,
                         disableVelocity, sj.verticalApart ? vertical : OneEuroParams{});
        }
        DeviceRecord& rightFoot = out[JointFootR];
        const Vec3 v = rightFoot.velocity;
        rightFoot.velocity = approachVec3(state.lastRightFootVelocity, v, frameDt, devFloats[0]);
        state.lastRightFootVelocity = v;
        state.smoothingWasActive = true;
    } else if (state.smoothingWasActive) {
        for (SmoothingState& st : smoothingStates) st = SmoothingState{};
        state.smoothingWasActive = false;
    }
    return out;
}

}  // namespace quorvelin
