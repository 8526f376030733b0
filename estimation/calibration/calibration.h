// Calibration: the tests of the calibration pose (arms down, stillness, the T-pose), the levelling of the
// fused head while a calibration runs, and the calibration step of the frame: the missing hand mirrored,
// the pose held and the calibration started, an external calibration with its finish action, the eye
// height from "User Height", and the pose calibration with the floor capture and the alignments the hips
// and feet take in a T-pose.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "estimation/body/body_proportions.h"
#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/frame/live_settings.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// The calibration state names, as the solvers' configuration choosers see them.
constexpr std::string_view kCalibratingTPose = "CALIBRATING_TPOSE";
constexpr std::string_view kCalibratingReach = "CALIBRATING_REACH";
// The values of the string "Calibration Style".
constexpr std::string_view kStyleTPose = "VRChat (T-Pose)";
constexpr std::string_view kStyleForwardReach = "Cluster (Forward Reach)";

// "CALIBRATING_TPOSE" or "CALIBRATING_REACH" while a calibration of that style runs, else "".
std::string_view calibrationStateName(bool calibrating, bool externalCalibration, const std::string& style);

// --- The pose tests: free functions of the records they look at ---

// The larger of the two hands' downward share of the head-to-hand direction: near 1 with a hand hanging
// below the head, about 0.3 in a T-pose.
float armsDownValue(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// The head moves slower than 75 cm/s and each hand slower than 45 cm/s. Keeps the two hand positions
// in the set's spare records (JointSpare1 and JointSpare2).
bool isStillImpl(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// The forward-reach style's pose test: it records the stillness like the T-pose test but never holds, so
// with that style a calibration starts only from outside.
bool isStill(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// Both hands on the head's sideways line, the controllers pointing opposite ways with the left one's y
// axis down and the right one's up, a hand span of 0.7 to 1.25 eye heights (of itself when eyeHeight is
// 0), the head upright, the hands at similar distances from it, and everything still. The stillness
// test runs whatever the other conditions give.
bool isTPoseHeld(SolvedJoints& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                 float eyeHeight);

// The stance after "Stance Adjustment Offset" s: a positive s narrows it toward 3 cm, a negative one
// widens it up to three times.
float adjustedStance(float stance, float s);

// --- The calibration step ---

struct CalibrationSettings {
    LiveSetting<std::string> style;         // "Calibration Style"
    LiveSetting<float> activationTime;      // "Calibration Activation Time"
    LiveSetting<float> stanceAdjustment;    // "Stance Adjustment Offset"
    LiveSetting<float> depthAdjustment;     // "Depth Adjustment Offset"
    LiveSetting<float> rotationAdjustment;  // "Rotation Adjustment Offset"
    LiveSetting<float> waitDelay;           // "Auto Calibration Wait Delay"
    LiveSetting<bool> pencilPose;           // "Pencil Pose (Feet Together)"
    LiveSetting<bool> useProxyTrackers;     // "Use Proxy Trackers"
    LiveSetting<bool> manualStance;         // "Manual Stance Alignment"
    LiveSetting<bool> manualDepth;          // "Manual Depth Alignment"
    LiveSetting<bool> manualRotation;       // "Manual Rotation Alignment"
    LiveSetting<float> userHeight;          // "User Height", live

    void bind(SettingsReader& settings);
};

// What the calibration keeps for the life of the driver (EstimatorPersistentState holds it), so that a new
// estimator after "RESET" goes on with a running calibration's measures.
struct CalibrationMemory {
    float referenceHandSpan = 0.0f;  // cm: the hands' distance when the calibration began
    bool floorCaptureArmed = true;   // the next calibrating frame captures the floor
    float manualStanceValue = 0.0f;
    float manualDepthValue = 0.0f;
    float manualRotationValue = 0.0f;
    // User height: the floor offset follows a change of the stated height.
    bool userHeightSeen = false;
    float lastUserHeight = 0.0f;
};

// The estimator's values that the calibration reads and writes in place: the flags and the finish action
// the driver shares with it (the driver starts and ends external calibrations, and reads the flags), and
// the floor offset and eye height it captures.
struct CalibrationShared {
    bool& calibrating;
    bool& armsRaised;
    bool& recomputeBinds;
    bool& externalCalibration;
    bool& finishResult;
    float& externalCalibrationTimer;
    float& savedFloorOffset;  // cm
    float& eyeHeight;         // cm
    const std::function<bool()>& finishCalibrationAction;
};

// What the calibration reads of the estimator and the frame.
struct CalibrationInputs {
    explicit CalibrationInputs(const BodyProportions& proportions) : body(proportions) {}

    const BodyProportions& body;
    Pose6 headDeviceOffset;
    std::array<float, 3> eyeToNeck{};  // cm: forward, sideways, vertical (measured by the driver)
    float feetSeparation = 0.0f;       // cm, the measured values of an external calibration
    float eyeToHipDepth = 0.0f;        // cm
    float footSplayAngle = 0.0f;       // degrees
    float guessedEyeHeight = 0.0f;     // cm
    float statedUserHeight = 0.0f;     // "User Height" as stated: its target, which the live value eases toward
    float outputHeightOffset = 0.0f;   // cm
    float steamVrFloorHeight = 0.0f;   // cm
};

// A floor capture, for the UI's debug values.
struct FloorCapture {
    bool captured = false;
    float hmdHeight = 0.0f;  // "hmd_to_origin_z": the HMD above the SteamVR floor
};

struct CalibrationState {
    float poseHoldTime = 0.0f;  // s the calibration pose has been held
    float armsDownLevel = 0.0f;
    // The alignments a T-pose places the hips and feet by.
    float stanceAlignment = 0.0f;    // cm
    float depthAlignment = 0.0f;     // cm
    float rotationAlignment = 0.0f;  // degrees
};

class Calibration {
public:
    // Written by the calibration alone; the hips and feet read the alignments.
    CalibrationState state;

    // Ends any running calibration, pose or external: the frame's answer to "Calibration Mode" 0.
    void endCalibrations(CalibrationShared& shared, CalibrationMemory& memory);
    // While a calibration runs, levels the fused head (fully with the arms raised).
    void levelHead(const CalibrationShared& shared, const CalibrationInputs& in, RoleJoints& fused) const;
    // The calibration step. fused: this frame's fused joints, fusedHead the head as it was before the
    // levelling; working: last frame's solved joints (the floor capture reads the head; the pose tests keep
    // the hands in the spare records).
    FloorCapture run(const CalibrationInputs& in, const CalibrationSettings& settings, const RoleJoints& fused,
                     const DeviceRecord& fusedHead, float dt, CalibrationShared& shared, CalibrationMemory& memory,
                     SolvedJoints& working);

    // The eye height from "User Height" (a step of run); shifts the floor offset with a change of the
    // stated height.
    void applyUserHeight(const CalibrationInputs& in, const CalibrationSettings& settings, CalibrationShared& shared,
                         CalibrationMemory& memory);

    // Every NaN of the state and of the memory becomes 0.
    void sanitize(CalibrationMemory& memory);

private:
    void runExternalCalibration(const CalibrationInputs& in, const CalibrationSettings& settings, float dt,
                                CalibrationShared& shared);
    FloorCapture captureFloor(const CalibrationInputs& in, const SolvedJoints& working, CalibrationShared& shared,
                              CalibrationMemory& memory);
    // head, left and right: the calibration's inputs (heights against the calibrated floor, a missing
    // hand mirrored).
    FloorCapture runPoseCalibration(const CalibrationInputs& in, const CalibrationSettings& settings,
                                    const RoleJoints& fused, const DeviceRecord& head, const DeviceRecord& left,
                                    const DeviceRecord& right, bool tPoseStyle, float dt, CalibrationShared& shared,
                                    CalibrationMemory& memory, const SolvedJoints& working);
};

}  // namespace quorvelin
