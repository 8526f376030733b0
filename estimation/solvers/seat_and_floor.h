// The first solver stage of the frame: the head, the centre of gravity, the pelvis estimate, seat
// detection with its sit blend, and the floor clamp that every solver applies.
#pragma once

#include "estimation/math/vec3.h"
#include "estimation/solvers/pelvis_yaw_estimator.h"

namespace quorvelin {

// What the seat and floor stage keeps between frames; a new estimator starts from these values.
struct SeatEstimationState {
    Vec3 centerOfGravity;  // mean of the head and the usable hips, chest and feet devices
    float standUpPercent = 0.0f;
    float predictedHipsYaw = 0.0f;
    Vec3 feetMeanRotation;
    bool legsDeviceTracked = true;
    Pose6 neckPose;  // the neck point on the hips-head line, with the chest's rotation
    Vec3 pelvisRotation;
    PelvisYawEstimator pelvisYawEstimator;
    bool sitting = false;
    float sitTriggerCounter = 0.0f;
    float sitTriggerGrace = 0.0f;
    float sitBlend = 0.0f;
    float sitHeight = 0.0f;
    Vec3 seatPoint;
    Vec3 seatRotation;
    Vec3 seatSampleSum;
    float seatSampleWeight = 0.0f;
    float seatSampleTime = 0.0f;
    float leanBackBlend = 0.0f;
    float timeSinceReset = 0.0f;
    // A new estimator has no previous frame to measure motion against. Until the frame on which it
    // first publishes (that one included), the solvers take this frame's head as last frame's and seed
    // what they would otherwise carry over, so that every velocity they derive starts at 0.
    bool solversStarted = false;   // a publishing frame has run the solvers before this one
    bool firstSolverFrame = true;  // this frame is the first publishing one, or comes before it
};

// Nothing solved goes below the floor: z becomes 0 when it is 0 or less.
void clampToFloor(Vec3& position);

// Every NaN of the state becomes 0.
void sanitize(SeatEstimationState& s);

}  // namespace quorvelin
