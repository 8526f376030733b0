// BodyEstimator: what the driver writes and reads of the body model, and the frame's order. The provider
// owns one; the main loop calls update and then smoothOutputJoints once per frame; the other threads of
// the driver hand it settings, device settings, saved binds, bed mode and calibration values by writing
// its members (serialised against the frame by the driver). What must survive a "RESET" (a new
// estimator) lives in the EstimatorPersistentState it points at.
//
// The frame's work is done by its units, each of which keeps its own state: the seat stage, the hips,
// chest, leg posture, feet, hands and shoulders, elbows and knees, the calibration, bed mode, the part
// modes and binding. The estimator hands each the frame (SolverFrame) and what it reads of the others,
// and takes back what it gives; no unit sees another. update() in body_estimator.cpp lists the stages in
// the frame's order; each stage's wiring (what it reads and writes) follows it there.
//
// Settings are read by name from the estimator's own maps: a missing name reads as 0, false or empty and
// is added to its map. The frame's stages read them through FrameSettings, bound to the maps' entries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "estimation/bed/bed_mode.h"
#include "estimation/body/body_proportions.h"
#include "estimation/body/device_record.h"
#include "estimation/body/eye_height_estimator.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/calibration/calibration.h"
#include "estimation/estimator/device_fusion.h"
#include "estimation/estimator/estimator_persistent_state.h"
#include "estimation/estimator/frame_settings.h"
#include "estimation/frame/live_settings.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/one_euro_filter.h"
#include "estimation/math/vec3.h"
#include "estimation/posture/leg_posture.h"
#include "estimation/solvers/elbow_solver.h"
#include "estimation/solvers/feet_solver.h"
#include "estimation/solvers/hands_and_shoulders.h"
#include "estimation/solvers/hips_solver.h"
#include "estimation/solvers/knee_solver.h"
#include "estimation/solvers/seat_and_floor.h"

namespace quorvelin {

using DebugValuesMap = std::unordered_map<std::string, float>;

// The eight smoothed proxy joints, in the order of smoothingStates.
constexpr int kSmoothedJointCount = 8;

class BodyEstimator {
public:
    // Uses a persistent state of its own (shared with its copies).
    BodyEstimator();
    // Uses the given persistent state, which must outlive the estimator.
    explicit BodyEstimator(EstimatorPersistentState& persistent);

    // --- Settings: targets filled by the driver, live values eased by the frame ---
    // Change their structure only through their own type (settings_map.h), never through a reference to
    // std::unordered_map: the frame's bound settings rely on it.
    FloatSettingsMap floatTargets;
    IntSettingsMap intTargets;
    FloatSettingsMap floatSettings;
    IntSettingsMap intSettings;
    BoolSettingsMap boolSettings;
    StringSettingsMap stringSettings;

    // --- Devices and bindings ---
    std::unordered_map<std::string, DeviceSettings> deviceSettings;  // by device serial
    bool devicesChanged = false;
    bool devicesChangedPending = false;
    bool deviceSettingsReloaded = false;
    float steamVrFloorHeight = 0.0f;  // cm
    float outputHeightOffset = 0.0f;  // cm
    bool bedMode = false;
    std::vector<DeviceRecord> inputDevices;
    RoleBins roleBins;
    RoleJoints fromDevices;

    // --- Calibration ---
    bool externalCalibration = false;
    bool finishResult = false;
    float externalCalibrationTimer = 0.0f;
    std::function<bool()> finishCalibrationAction;  // installed by the driver
    bool calibrating = false;
    bool armsRaised = false;
    bool recomputeBinds = false;
    float feetSeparation = 0.0f;       // cm
    float eyeToHipDepth = 0.0f;        // cm
    float footSplayAngle = 0.0f;       // degrees
    float eyeHeight = 0.0f;            // cm
    float guessedEyeHeight = 0.0f;     // cm
    float savedFloorOffset = 0.0f;     // cm
    std::array<float, 3> eyeToNeck{};  // cm: forward, sideways, vertical

    // --- Bindings, body and poses ---
    std::unordered_map<std::string, SavedBind> savedBinds;  // by device serial
    BodyProportions proportions;
    std::array<CustomPose, 10> customPoses;

    // --- Frame bookkeeping ---
    double elapsedTime = 0.0;  // s
    float frameDt = 0.0f;
    std::array<float, 10> devFloats{};
    DebugValuesMap debugValues;
    bool publishEnabled = false;
    bool resetReference = true;
    bool publishGateArmed = true;
    SolvedJoints working;
    SolvedJoints workingCopy;
    SolvedJoints published;
    EyeHeightEstimator eyeHeightEstimator;
    Pose6 headDeviceOffset;
    Pose6 leftHandDeviceOffset;
    Pose6 rightHandDeviceOffset;
    float fallbackBlendSpeed = 1.0f;
    float startFallbackPadding = 0.0f;  // s
    float endFallbackPadding = 0.0f;    // s
    // Chest, Elbow L, Elbow R, Foot L, Foot R, Knee L, Knee R, Hips.
    std::array<SmoothingState, kSmoothedJointCount> smoothingStates;
    std::array<SolverSlot, kSolverSlotCount> solverSlots;
    // -1 to 1; positive: the realign centre lies nearer the left foot. The frame measures it once both
    // feet are solved; the next frame's hips read it.
    float weightDistribution = 0.0f;
    // The solvers' first frame (see SolverFrame::firstFrame), and whether a publishing frame has run them.
    bool firstSolverFrame = true;
    bool solversStarted = false;

    // --- The frame's units, each with its own state (read by tests and benchmarks; the driver uses none) ---
    BedMode bed;
    Calibration calibration;
    SeatAndFloor seat;
    HipsSolver hips;
    LegPosture legs;
    FeetSolver feet;
    HandsAndShoulders hands;
    ElbowSolver elbows;
    KneeSolver knees;

    // --- The frame ---
    // dt: seconds, 0 to 0.5.
    void update(float dt);
    // The published joints lifted by heightOffset (cm) and, when "Motion Smoothing" asks for it, the eight
    // proxy joints filtered.
    JointSet smoothOutputJoints(float heightOffset);
    void easeLiveSettings(float dt, float rate);

    // --- Texts for the UI program ---
    std::vector<std::string> deviceListLines() const;
    std::vector<std::string> debugConfigLines() const;

    // --- Devices ---
    // 0 none, 1 distance or tracking-status rule, 2 complete loss, 3 lost.
    int32_t fallbackDecision(const DeviceRecord& device, bool noDistanceRule);
    void resetDeviceOffsets();
    // Binding, device settings, fallback and bind offsets of every input device, into the role bins.
    void runDeviceLoop();
    // The joint's pose of the last frame in the device's frame.
    Pose6 bindOffsetFor(const DeviceRecord& device, int32_t role) const;

    // --- Body proportions ---
    // The proportions of this frame; eyeZ is the fused head's height without the head offset.
    void updateBodyProportions(float eyeZ, float dt);

    // --- Settings by name: missing names read as 0, false or empty and are added ---
    float floatSetting(std::string_view name);
    int32_t intSetting(std::string_view name);
    bool boolSetting(std::string_view name);
    const std::string& stringSetting(std::string_view name);
    // The value the user stated: the float's target, which the live value is still easing toward (the
    // live value where there is no target).
    float statedFloatSetting(std::string_view name);
    // Every setting of the frame, bound to the live maps (bound again first if a map changed its nodes).
    const FrameSettings& frameSettings();

    // --- Debug values: cleared entries are kept aside and reused, so steady frames do not allocate ---
    void setDebugValue(std::string_view name, float value);
    void clearDebugValues();

    // --- The stages, in the frame's order; each hands its unit what it reads ---
    void blendBedHeight(float dt);
    // Automatic leaving, the double tap and the bed-mode edge, in this order.
    void runBedSteps(float dt);
    void autoLeaveBed(float dt);
    void doubleTapToggle(float dt);
    void applyBedModeEdge();
    // The fused records of every "Estimated" part become Virtual, in place.
    void applyEstimatedPartModes(RoleJoints& fused);
    int32_t autoBindTracker(const DeviceRecord& device, float linkRange);
    Vec3 roleRotation(int32_t role);
    // "CALIBRATING_TPOSE" or "CALIBRATING_REACH" while a calibration of that style runs, else "".
    std::string_view calibrationStateName();
    // Ends any running calibration, pose or external: the frame's answer to "Calibration Mode" 0.
    void endCalibrations();
    // While a calibration runs, levels the fused head (fully with the arms raised).
    void levelHeadForCalibration();
    // The calibration step; fusedHead is the fused head as it was before the levelling.
    void runCalibration(const DeviceRecord& fusedHead, float dt);
    // The eye height from "User Height" (part of the calibration step); shifts the floor offset with a
    // change of the stated height.
    void applyUserHeight();
    // What every solver reads of the frame, as the estimator stands now.
    SolverFrame solverFrame();
    // Clears the solver slots' solved flags and marks the solvers' first frame.
    void startSolvers();
    void estimateSeatAndFloor();
    void solveHips();
    void pushToRealign(SolverSlot& slot);
    void applyHipsPoseCorrection();
    void solveChest();
    void solveLegPosture();
    void solveLyingAndSeatedLegs();
    bool legStickTest(const Vec3& supportPoint);
    Pose6 computeLegTarget();
    void solveFoot(Side side);
    void updateWeightDistribution();
    void solveHand(Side side);
    void solveShoulder(Side side);
    void solveElbow(Side side);
    void solveKnee(Side side);

    // The driver's finish action; an empty one reads as false.
    bool callFinishCalibrationAction();

    EstimatorPersistentState& persistentState() { return *persistent_; }

private:
    // What each stage reads of the estimator and the other units.
    BedInputs bedInputs() const;
    CalibrationShared calibrationShared();
    CalibrationInputs calibrationInputs();
    SeatInputs seatInputs() const;
    HipsInputs hipsInputs() const;
    ChestInputs chestInputs() const;
    LegPostureInputs legPostureInputs() const;
    void seedRestingBody();
    int32_t decideFallback(const DeviceRecord& device, bool noDistanceRule, const DeviceLoopSettings& settings) const;
    // The device loop's treatment of one input device, in its steps.
    struct DeviceBinding;
    void treatDevice(const DeviceRecord& r, const DeviceLoopSettings& settings);
    DeviceBinding bindingOf(DeviceRecord& d);
    bool atTrackingOrigin(const DeviceRecord& d) const;
    int32_t paddedFallback(const DeviceRecord& d, int32_t decision, int32_t role);
    static void keepTrackedParts(DeviceRecord& d);
    void chooseBindOffset(const DeviceRecord& d, const DeviceLoopSettings& settings, DeviceBinding& binding) const;
    void placeOnJoint(DeviceRecord& d, const DeviceBinding& binding);
    void storeBinding(const DeviceRecord& d, const DeviceBinding& binding);
    void addToNextBins(const DeviceRecord& d);
    void applyNanGuards();
    // The guards of what the persistent state keeps besides the calibration's and bed mode's values.
    void sanitizeKeptForTheDriversLife();
    void writeDebugValues();
    bool targetsAsEased() const;
    void rememberEasedTargets();

    // Copies drop the spare nodes; they are only a cache.
    struct DebugNodePool {
        std::vector<DebugValuesMap::node_type> nodes;
        DebugNodePool() = default;
        DebugNodePool(const DebugNodePool&) {}
        DebugNodePool(DebugNodePool&&) = default;
        DebugNodePool& operator=(const DebugNodePool&) {
            nodes.clear();
            return *this;
        }
        DebugNodePool& operator=(DebugNodePool&&) = default;
    };

    // The targets as the last easing left them, when every live value had reached its target: while the
    // targets still match it, the easing has nothing to do. (The live maps are written by the estimator
    // alone; others only read them.)
    struct EasedTargets {
        bool valid = false;
        std::vector<std::pair<std::string, float>> floats;
        std::vector<std::pair<std::string, int32_t>> ints;
        // The targets maps as they were then: a map at the same generation, size and bucket count holds
        // the same nodes in the same order (nothing freed, re-keyed, added or rehashed), so only the
        // values need comparing, not the names.
        uint64_t floatGeneration = 0;
        uint64_t intGeneration = 0;
        size_t floatBuckets = 0;
        size_t intBuckets = 0;
    };

    std::shared_ptr<EstimatorPersistentState> ownState_;  // only a default-constructed estimator's
    EstimatorPersistentState* persistent_;
    EasedTargets easedTargets_;
    std::string settingKey_;  // the reused lookup key of the setting reads
    FrameSettings settings_;
    // The maps' generations settings_ was bound at; a copied estimator's maps take new generations, so its
    // settings are bound again to its own maps before they are read.
    SettingsReader::Generations settingsBoundAt_;
    bool settingsBound_ = false;
    RoleBins nextBins_;  // the bins being built; swapped with roleBins
    std::array<size_t, kBodyRoleCount> nextBinSizes_{};
    DeviceRecord device_;  // the device loop's working copy
    DebugNodePool debugPool_;
};

}  // namespace quorvelin
