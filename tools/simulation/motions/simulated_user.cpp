#include "tools/simulation/motions/simulated_user.h"

#include <memory>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin::motions {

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
