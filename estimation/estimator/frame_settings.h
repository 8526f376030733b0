// FrameSettings: every setting the frame reads, each stage's in a struct of its own, bound to the live
// maps' entries by name (see frame/live_settings.h). The estimator binds it again whenever a live map
// has freed or re-keyed a node, so the frame looks no name up.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "estimation/bed/bed_mode.h"
#include "estimation/binding/part_modes_and_binding.h"
#include "estimation/calibration/calibration.h"
#include "estimation/frame/live_settings.h"
#include "estimation/posture/leg_posture.h"
#include "estimation/solvers/chest_solver.h"
#include "estimation/solvers/elbow_solver.h"
#include "estimation/solvers/hips_solver.h"
#include "estimation/solvers/knee_solver.h"
#include "estimation/solvers/seat_and_floor.h"

namespace quorvelin {

// The device loop's: the fallback rules, their paddings and blend rate, and the binding.
struct DeviceLoopSettings {
    LiveSetting<bool> completeTrackingLoss;       // "Complete Tracking Loss"
    LiveSetting<bool> useProxyTrackers;           // "Use Proxy Trackers"
    LiveSetting<bool> distance;                   // "Distance"
    LiveSetting<bool> trackingStatus;             // "Tracking Status"
    LiveSetting<float> startFallbackPadding;      // "Start Fallback Padding", s
    LiveSetting<float> endFallbackPadding;        // "End Fallback Padding", s
    LiveSetting<float> fallbackBlendSpeed;        // "Fallback Blend Speed", per second
    LiveSetting<float> linkRange;                 // "Link Range", cm
    LiveSetting<bool> lockOffsetsWithDeviceLock;  // "Lock Offsets with Device Lock"

    void bind(SettingsReader& settings);
};

// The proportions' ratios and the stated height.
struct ProportionSettings {
    LiveSetting<float> neckLength;     // "Neck Length"
    LiveSetting<float> shoulderWidth;  // "Shoulder Width"
    LiveSetting<float> hipWidth;       // "Hip Width"
    LiveSetting<float> armLength;      // "Arm Length"
    LiveSetting<float> legLength;      // "Leg Length"
    LiveSetting<float> userHeight;     // "User Height", cm; 0 estimates it

    void bind(SettingsReader& settings);
};

// The solver pattern's: velocity and floor collision.
struct SolverPatternSettings {
    LiveSetting<bool> disableVelocityMath;      // "Disable Velocity Math"
    LiveSetting<bool> alwaysCalculateVelocity;  // "Always Calculate Velocity"
    LiveSetting<bool> floorCollision;           // "Floor Collision"

    void bind(SettingsReader& settings);
};

// The output smoothing's: how much, and whether the vertical axis is filtered apart ("Disable Velocity
// Math" is the solver pattern's).
struct OutputSmoothingSettings {
    LiveSetting<float> motionSmoothing;         // "Motion Smoothing", 0 (off) to 10
    LiveSetting<bool> reduceVerticalSmoothing;  // "Reduce Vertical Smoothing"

    void bind(SettingsReader& settings);
};

struct FrameSettings {
    std::array<LiveSetting<float>, 10> devFloats;  // "Dev Float 1" to "Dev Float 10"
    LiveSetting<int32_t> calibrationMode;          // "Calibration Mode"; 0 switches calibration off
    LiveSetting<std::string> sendDebugInfo;        // "Send Debug Info"
    BedSettings bed;
    DeviceLoopSettings devices;
    PartModeSettings parts;
    CalibrationSettings calibration;
    ProportionSettings proportions;
    SolverPatternSettings pattern;
    SeatSettings seat;
    HipsSettings hips;
    ChestSettings chest;
    LegPostureSettings legs;
    ElbowSettings elbows;
    KneeSettings knees;
    OutputSmoothingSettings smoothing;

    void bind(SettingsReader& settings);
};

}  // namespace quorvelin
