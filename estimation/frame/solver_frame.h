// SolverFrame: what every solver reads of the frame besides its own inputs. The estimator builds it
// once per solver call from its own members; a solver reads nothing else of the estimator.
#pragma once

#include <string_view>

#include "estimation/body/body_proportions.h"
#include "estimation/body/joint_sets.h"

namespace quorvelin {

struct SolverFrame {
    SolverFrame(const RoleJoints& fusedJoints, const SolvedJoints& lastJoints, const BodyProportions& proportions)
        : fused(fusedJoints), last(lastJoints), body(proportions) {}

    const RoleJoints& fused;   // fromDevices: this frame's joints fused from the devices
    const SolvedJoints& last;  // workingCopy: last frame's solved joints
    const BodyProportions& body;
    float dt = 0.0f;          // s
    bool publishing = false;  // the estimator publishes: the configurations' branches run only then
    // This frame is the estimator's first publishing one or comes before it: there is no last frame to
    // measure motion against, so the solvers take this frame's values as last frame's.
    bool firstFrame = true;
    // "", "CALIBRATING_TPOSE" or "CALIBRATING_REACH": the name every chooser returns while a calibration
    // of that style runs.
    std::string_view calibrationState;
    // The solver pattern's settings: the slots' blend rate (fallbackBlendSpeed), and, outside a
    // calibration, "Floor Collision"; a zero velocity while calibrating or with "Disable Velocity Math".
    float blendSpeed = 1.0f;
    bool floorCollision = false;
    bool zeroVelocity = false;
    bool alwaysCalculateVelocity = false;  // "Always Calculate Velocity"
};

}  // namespace quorvelin
