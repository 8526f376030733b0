// LyingAndSeatedLegs: the leg poses of lying, sitting on the floor and sitting on a seat, with the
// user's custom poses, faded in by how low the head is (the floor) and by the seat blend, and the hips
// pose correction that goes with them. It runs inside the leg posture, on the leg posture's feet.
#pragma once

#include <array>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct LegPosesSettings {
    LiveSetting<float> sitDepth;               // "Sit Depth"
    LiveSetting<float> sitSpread;              // "Sit Spread"
    LiveSetting<float> layDepth;               // "Lay Depth"
    LiveSetting<float> laySpread;              // "Lay Spread"
    LiveSetting<float> seatDepth;              // "Seat Depth"
    LiveSetting<float> seatSpread;             // "Seat Spread"
    LiveSetting<std::string> crossPreference;  // "Cross Preference"
    LiveSetting<bool> useCustomPoses;          // "Use Custom Poses"

    void bind(SettingsReader& settings);
};

// What the poses read of the hips solver and the seat stage, this frame.
struct LegPosesInputs {
    PerSide<Pose6> hipPoints;
    float layPull = 0.0f;
    float layFlatValue = 0.0f;
    float layHipsHeight = 0.0f;
    Vec3 pelvisRotation;
    Vec3 seatPoint;
    Vec3 seatRotation;
    float sitBlend = 0.0f;
};

// The leg posture's feet that the poses blend: its working foot poses and the planted feet.
struct LegPosesFeet {
    PerSide<Pose6>& footPoses;
    PerSide<Pose6>& plantedFeet;
};

// What the poses report for the UI's debug values.
struct LegPosesReport {
    float floorWeight = 0.0f;  // "foot_layingBlend"
    bool sitLayShown = false;  // a custom sitting pose is in use: "sitLayValue" is reported
};

struct LegPosesState {
    Vec3 torsoLookRotation;    // eased torso frame: z from the hips toward the head
    float sitLayValue = 0.0f;  // 0 upright (sitting on the floor), 1 flat (lying)
    // The hips correction the poses bring: position in torso lengths, rotation in degrees. The frame
    // applies it to the next frame's hips.
    Pose6 hipsPoseCorrection;
};

// Every NaN among the state's floats becomes 0.
void sanitize(LegPosesState& state);

class LyingAndSeatedLegs {
public:
    // Written by the poses alone; the seat stage reads sitLayValue (last frame's), the frame the hips
    // correction.
    LegPosesState state;

    // customPoses: slots 0 to 4 the user's poses (the driver loads them), 5 to 9 their smoothed copies,
    // which follow them here.
    LegPosesReport solve(const SolverFrame& frame, const LegPosesInputs& in, const LegPosesSettings& settings,
                         const SolvedJoints& working, std::array<CustomPose, 10>& customPoses, LegPosesFeet feet);
};

}  // namespace quorvelin
