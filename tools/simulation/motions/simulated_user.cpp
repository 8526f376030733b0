#include "tools/simulation/motions/simulated_user.h"

#include <memory>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin::motions {

namespace {

// The settings' defaults have legs of 0.63 and a torso of 0.37 of the trunk (a ratio of 1.70) and arms
// of 0.3 of the height. The short user's leg-to-torso ratio is 8 per cent lower (1.57: legs 0.6104) and
// their arms 6 per cent shorter (0.282); the tall user's leg-to-torso ratio is 8 per cent higher (1.84:
// legs 0.6477) and their arms 7 per cent longer (0.321).
const std::array<BodyInfo, 3> kBodies{{
    {BodyKind::EstimatorsOwn, "proportions", 175.0f, ProportionRatios{}, "175 cm with the estimator's own proportions"},
    {BodyKind::Short, "short", 155.0f, ProportionRatios{0.09f, 0.18f, 0.282f, 0.12f, 0.6104f},
     "155 cm, legs short for the torso (leg to torso 8 per cent below), arms 6 per cent short"},
    {BodyKind::Tall, "tall", 195.0f, ProportionRatios{0.09f, 0.18f, 0.321f, 0.12f, 0.6477f},
     "195 cm, legs long for the torso (leg to torso 8 per cent above), arms 7 per cent long"},
}};

}  // namespace

const std::array<BodyInfo, 3>& bodyList() { return kBodies; }

const BodyInfo& bodyInfo(BodyKind kind) { return kBodies[static_cast<size_t>(kind)]; }

const BodyInfo* findBody(std::string_view name) {
    for (const BodyInfo& info : kBodies) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

SimulatedUser::SimulatedUser(BodyKind kind) : SimulatedUser(bodyInfo(kind).heightCm, bodyInfo(kind).ratios) {
    body = kind;
}

SimulatedUser::SimulatedUser(float heightCm, ProportionRatios r) : height(heightCm), ratios(r) {
    proportions.neckRatio = ratios.neck;
    proportions.shoulderWidthRatio = ratios.shoulderWidth;
    proportions.hipWidthRatio = ratios.hipWidth;
    proportions.armRatio = ratios.arm;
    proportions.legRatio = ratios.leg;
    proportions.torsoRatio = 1.0f - ratios.leg;
    proportions.update(eyeHeight());

    // The offsets come from the estimator itself, so that a change of its formulas moves the devices
    // with it.
    EstimatorPersistentState state;
    auto estimator = std::make_unique<BodyEstimator>(state);
    estimator->proportions = proportions;
    estimator->resetDeviceOffsets();
    headDeviceOffset = estimator->headDeviceOffset;
    leftHandDeviceOffset = estimator->leftHandDeviceOffset;
    rightHandDeviceOffset = estimator->rightHandDeviceOffset;
}

float SimulatedUser::eyeHeight() const { return height * 0.935f; }

}  // namespace quorvelin::motions
