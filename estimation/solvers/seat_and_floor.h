// SeatAndFloor: the first solver stage of the frame. It puts the head into the working set and measures
// the centre of gravity, how far the user stands up and where the hips' yaw is heading; then the pelvis
// estimate and seat detection with its sit blend. The hips, the chest, the postures and the limbs read
// what it leaves in its state. (Floor collision of the device joints runs between its two steps, in the
// estimator's frame.)
#pragma once

#include "estimation/body/joint_sets.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/math/vec3.h"
#include "estimation/solvers/pelvis_yaw_estimator.h"

namespace quorvelin {

struct SeatSettings {
    LiveSetting<float> triggerSensitivity;  // "Seat Estimation Trigger Sensitivity", 0 to 1
    LiveSetting<bool> seatEstimation;       // "Seat Estimation": off, the seat is followed but never blended in

    void bind(SettingsReader& settings);
};

// What the stage reads of the stages after it: their values of the last frame.
struct SeatInputs {
    // The hips solver's head-estimated hips rotation of the last frame and of the frame before.
    Vec3 estimatedHipsRotation;
    Vec3 lastEstimatedHipsRotation;
    float layingBlend = 0.0f;  // the hips solver's lying values
    float layFlatValue = 0.0f;
    float sitLayValue = 0.0f;     // the lying and seated legs' sit-to-lay value
    float headOffsetZ = 0.0f;     // cm: the headset's offset to the head joint (headDeviceOffset)
    bool resetReference = false;  // the bed state changed: the seat starts again under the hips
};

// What a hips device shows of the seat (the hips solver's sit test), for the stage to take in.
struct SeatFromHipsDevice {
    enum class Sitting { Unknown, Seated, Standing };
    Sitting sitting = Sitting::Unknown;
    Vec3 seatPoint;      // Seated: the device's position
    bool faces = false;  // the seat takes this rotation...
    Vec3 facing;
    bool turns = false;  // ...or eases toward this one
    Vec3 turnTarget;
};

struct SeatState {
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
};

// Every NaN of the state becomes 0.
void sanitize(SeatState& s);

// The device joints that floor collision keeps above the floor; the hands may reach below it.
void clampDeviceJointsToFloor(RoleJoints& fused);

class SeatAndFloor {
public:
    // Written by this stage alone (and by the hips' sit test through takeHipsDevice); the estimator
    // hands parts of it to the later stages.
    SeatState state;

    // The head into the working set, the centre of gravity, how far the user stands up. Reads the
    // working set as the last frame left it.
    void measureHead(const SolverFrame& frame, const SeatInputs& in, SolvedJoints& working);
    // The hips' yaw a tenth of a second ahead. Reads the working set as the last frame left it (or as
    // the first frame seeds it).
    void predictHipsYaw(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working);
    // The feet's mean heading, whether devices drive the legs, the neck point, the pelvis, seat
    // detection and the sit blend. Reads the working set as the last frame left it (or as the first
    // frame seeds it).
    void estimateSeat(const SolverFrame& frame, const SeatInputs& in, const SeatSettings& settings,
                      const SolvedJoints& working);
    // The hips solver's sit test of a hips device; dt is the frame's.
    void takeHipsDevice(const SeatFromHipsDevice& hipsDevice, float dt);

private:
    void estimatePelvis(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working);
    // The sit-down trigger of this frame's head motion, 0 to 1; counts and sets `sitting`.
    float detectSitDown(const SolverFrame& frame, const SeatSettings& settings, const Vec3& head);
    void sampleSeat(const SolverFrame& frame, const Vec3& head);
    void followPelvisYaw();
    void faceTheKnees(const SolverFrame& frame, const SolvedJoints& working);
    void resetUnderHips(const SolverFrame& frame, const SeatInputs& in, const SolvedJoints& working);
    void blendSit(const SolverFrame& frame, const SeatSettings& settings, float trigger);
};

}  // namespace quorvelin
