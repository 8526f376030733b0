// BodyEstimator: the whole state of the body model and its frame. The provider owns one; the main loop
// calls update and then smoothOutputJoints once per frame; the other threads of the driver hand it
// settings, device settings, saved binds, bed mode and calibration values by writing its members
// (serialised against the frame by the driver). What must survive a "RESET" (a new estimator) lives in
// the EstimatorPersistentState it points at.
//
// Settings are read by name from the estimator's own maps: a missing name reads as 0, false or empty and
// is added to its map. The readers take a string_view and look up through one reused key buffer, so the
// frame builds no std::string per read (C++17's unordered_map has no lookup by string_view); sharing that
// buffer, they are serialised like every other access to the estimator. A read whose name was found
// before, in a map that has freed or re-keyed no node since, takes the entry found then without any
// lookup (settingHints_).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "estimation/bed/double_tap_detector.h"
#include "estimation/body/body_proportions.h"
#include "estimation/body/device_record.h"
#include "estimation/body/eye_height_estimator.h"
#include "estimation/estimator/device_fusion.h"
#include "estimation/estimator/estimator_persistent_state.h"
#include "estimation/estimator/settings_map.h"
#include "estimation/estimator/solver_slot.h"
#include "estimation/math/one_euro_filter.h"
#include "estimation/math/vec3.h"
#include "estimation/posture/leg_posture.h"
#include "estimation/posture/lying_and_seated_legs.h"
#include "estimation/solvers/elbow_solver.h"
#include "estimation/solvers/feet_solver.h"
#include "estimation/solvers/hands_and_shoulders.h"
#include "estimation/solvers/hips_solver.h"
#include "estimation/solvers/knee_solver.h"
#include "estimation/solvers/seat_and_floor.h"

namespace quorvelin {

using FloatSettingsMap = SettingsMap<float>;
using IntSettingsMap = SettingsMap<int32_t>;
using BoolSettingsMap = SettingsMap<bool>;
using StringSettingsMap = SettingsMap<std::string>;
using DebugValuesMap = SettingsMap<float>;

// The thirteen solver slots.
enum SolverSlotIndex : int {
    SlotCog = 0,
    SlotChest = 1,
    SlotHips = 2,
    SlotFootL = 3,
    SlotFootR = 4,
    SlotHandL = 5,
    SlotHandR = 6,
    SlotShoulderL = 7,
    SlotShoulderR = 8,
    SlotElbowL = 9,
    SlotElbowR = 10,
    SlotKneeL = 11,
    SlotKneeR = 12,
};
constexpr int kSolverSlotCount = 13;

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
    // std::unordered_map: the readers' hints rely on it.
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
    float bedBlend = 0.0f;
    std::vector<DeviceRecord> inputDevices;
    RoleBins roleBins;
    JointSet fromDevices;  // role order

    // --- Calibration ---
    bool externalCalibration = false;
    bool finishResult = false;
    float externalCalibrationTimer = 0.0f;
    std::function<bool()> finishCalibrationAction;  // installed by the driver
    float poseHoldTime = 0.0f;
    bool calibrating = false;
    bool armsRaised = false;
    bool recomputeBinds = false;
    float feetSeparation = 0.0f;     // cm
    float eyeToHipDepth = 0.0f;      // cm
    float footSplayAngle = 0.0f;     // degrees
    float stanceAlignment = 0.0f;    // cm
    float depthAlignment = 0.0f;     // cm
    float rotationAlignment = 0.0f;  // degrees
    float eyeHeight = 0.0f;          // cm
    float guessedEyeHeight = 0.0f;   // cm
    float savedFloorOffset = 0.0f;   // cm

    // --- Bindings, body and poses ---
    std::unordered_map<std::string, SavedBind> savedBinds;  // by device serial
    BodyProportions proportions;
    std::array<CustomPose, 10> customPoses;

    // --- Frame bookkeeping ---
    double elapsedTime = 0.0;  // s
    float frameDt = 0.0f;
    std::array<float, 10> devFloats{};
    DebugValuesMap debugValues;  // changed, like the settings maps, only through its own type
    bool publishEnabled = false;
    bool resetReference = true;
    bool publishGateArmed = true;
    std::array<float, 3> eyeToNeck{};  // cm: forward, sideways, vertical
    JointSet working;                  // solved order
    JointSet workingCopy;              // solved order
    JointSet published;                // solved order
    EyeHeightEstimator eyeHeightEstimator;
    Pose6 headDeviceOffset;
    Pose6 leftHandDeviceOffset;
    Pose6 rightHandDeviceOffset;
    float fallbackBlendSpeed = 1.0f;
    float startFallbackPadding = 0.0f;  // s
    float endFallbackPadding = 0.0f;    // s
    float armsDownLevel = 0.0f;
    DoubleTapDetector leftTapDetector;
    DoubleTapDetector rightTapDetector;
    // Chest, Elbow L, Elbow R, Foot L, Foot R, Knee L, Knee R, Hips.
    std::array<SmoothingState, kSmoothedJointCount> smoothingStates;
    std::array<SolverSlot, kSolverSlotCount> solverSlots;

    // --- Solver state: what each solver keeps between frames, under the solver's name ---
    Pose6 hipsPoseCorrection;         // position in torso lengths, rotation in degrees
    float weightDistribution = 0.0f;  // -1 to 1; positive: the centre lies nearer the left foot
    SeatEstimationState seat;         // head, centre of gravity, pelvis, seat
    HipsState hips;
    FeetState feet;
    LegPostureState legs;
    LegPosesState legPoses;  // lying, floor-sitting and seat leg poses
    HandsState hands;
    ElbowState elbows;
    KneeState knees;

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
    // The eye height from "User Height" (part of the calibration step); shifts the floor offset with a
    // change of the stated height.
    void applyUserHeight();
    // The proportions of this frame; eyeZ is the fused head's height without the head offset.
    void updateBodyProportions(float eyeZ, float dt);

    // --- Settings by name: missing names read as 0, false or empty and are added ---
    // A name's text must stay where it is, unchanged, while the estimator lives (a literal or a constant
    // table): the readers' hints are keyed by its address and length.
    float floatSetting(std::string_view name);
    int32_t intSetting(std::string_view name);
    bool boolSetting(std::string_view name);
    const std::string& stringSetting(std::string_view name);
    // The value the user stated: the float's target, which the live value is still easing toward (the
    // live value where there is no target).
    float statedFloatSetting(std::string_view name);

    // --- Debug values: cleared entries are kept aside and reused, so steady frames do not allocate ---
    // The name's text must stay put as a setting name's does: the entry is found through the same hints.
    void setDebugValue(std::string_view name, float value);
    void clearDebugValues();

    // --- The solvers, in the frame's order (side 0 left, 1 right) ---
    void estimateSeatAndFloor();
    void solveHips();
    void estimateHipsFromHead(SolverSlot& slot);
    void pushToRealign(SolverSlot& slot);
    void solveChest();
    Pose6 chestFromNeck(const Vec3& r);
    Vec3 advancedChest();
    void solveLegPosture();
    bool legStickTest(const Vec3& supportPoint);
    Pose6 computeLegTarget();
    void solveLyingAndSeatedLegs();
    void solveFoot(int side);
    void solveHand(int side);
    void solveShoulder(int side);
    void solveElbow(int side);
    void solveKnee(int side);

    // --- Part modes and automatic binding ---
    // joints: role order; the records of every "Estimated" part become Virtual, in place.
    void applyEstimatedPartModes(JointSet& joints);
    int32_t autoBindTracker(const DeviceRecord& device, float linkRange);
    Vec3 roleRotation(int32_t role);

    // --- Calibration ---
    // "CALIBRATING_TPOSE" or "CALIBRATING_REACH" while a calibration of that style runs, else "".
    std::string_view calibrationStateName();
    // Ends any running calibration, pose or external: the frame's answer to "Calibration Mode" 0.
    void endCalibrations();
    // While a calibration runs, levels the fused head (fully with the arms raised).
    void levelHeadForCalibration();
    // The calibration step; fusedHead is the fused head as it was before the levelling.
    void runCalibration(const DeviceRecord& fusedHead, float dt);

    // --- Bed mode ---
    // bedBlend eased toward bedMode, and the output height offset from it.
    void blendBedHeight(float dt);
    // Automatic leaving, the double tap and the bed-mode edge, in this order.
    void runBedSteps(float dt);
    void autoLeaveBed(float dt);
    void doubleTapToggle(float dt);
    void applyBedModeEdge();

    // The driver's finish action; an empty one reads as false.
    bool callFinishCalibrationAction();

    // The solver pattern every part follows. choose() returns the configuration name; branch(slot)
    // computes slot.current for slot.target (it runs only while the estimator publishes); statusSource
    // gives the tracking type and status that the part reports.
    template <class Choose, class Branch>
    void solvePart(SolverSlot& slot, int workingIndex, int32_t role, const DeviceRecord& statusSource, Choose&& choose,
                   Branch&& branch);
    // The same pattern for a part that reports in its own way: report(current) sets the tracking type and
    // status before the blend, assignRole(current) the role at the end.
    template <class Choose, class Branch, class Report, class AssignRole>
    void solvePartReporting(SolverSlot& slot, int workingIndex, Choose&& choose, Branch&& branch, Report&& report,
                            AssignRole&& assignRole);

    EstimatorPersistentState& persistentState() { return *persistent_; }

private:
    // The settings of the fallback decision, read once per frame.
    struct FallbackSettings {
        bool completeTrackingLoss = false;
        bool useProxyTrackers = false;
        bool distance = false;
        bool trackingStatus = false;
    };
    FallbackSettings readFallbackSettings();
    int32_t decideFallback(const DeviceRecord& device, bool noDistanceRule, const FallbackSettings& settings) const;

    // The hips of the slot's target configuration, before the realign step.
    void solveHipsConfiguration(SolverSlot& slot);
    // For the first frame the solvers publish, which has no last frame: last frame's joints (as this
    // frame's solvers read them) of a body standing at rest under the head, facing its heading.
    void seedRestingBody();
    // The feet of that body: planted, estimated, the leg posture's working poses and last frame's feet.
    void seedFeetUnderHips(const Vec3& hipsPoint, const Vec3& heading);
    // The foot of one side (0 left, 1 right) under the hips at the calibrated stance.
    Pose6 tPoseStance(int side);
    // The x axis of the hips' lying direction, computed once for each value the direction takes (the
    // head estimate and the realign step both read it).
    const Vec3& layForward();

    void treatDevice(const DeviceRecord& r, const FallbackSettings& fallback);
    void applyHipsPoseCorrection();
    void updateWeightDistribution();
    void applyNanGuards();
    void sanitizeCalibration();
    // The guards of what the persistent state keeps besides the calibration's and bed mode's values.
    void sanitizeKeptForTheDriversLife();
    void sanitizeBedMode();
    void runExternalCalibration(float dt);
    void captureFloor();
    // head, left and right: the calibration's inputs (heights against the calibrated floor, a missing
    // hand mirrored).
    void runPoseCalibration(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                            bool tPoseStyle, float dt);
    void writeDebugValues();

    // The settings every part's solver pattern applies.
    struct SolverPatternSettings {
        bool zeroVelocity = false;
        bool alwaysCalculate = false;
        bool floorCollision = false;
    };
    SolverPatternSettings readSolverPatternSettings();
    // While update() runs its solvers, the first part's read serves every later part of the frame: the
    // solvers write no setting and neither calibration flag, and nothing else runs between them. A
    // solver called on its own (outside update) reads the settings for itself.
    const SolverPatternSettings& solverPatternSettings();
    bool solverPatternHeld_ = false;
    std::optional<SolverPatternSettings> heldSolverPattern_;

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
    bool targetsAsEased() const;
    void rememberEasedTargets();

    std::shared_ptr<EstimatorPersistentState> ownState_;  // only a default-constructed estimator's
    EstimatorPersistentState* persistent_;
    EasedTargets easedTargets_;
    std::string settingKey_;  // the reused lookup key of the setting readers
    // The entry where a name the readers were called with was last found in each settings map, so that
    // a read neither hashes nor compares the name (the readers were about a tenth of a frame). A hint is
    // keyed by the address and length of the caller's name (the call sites pass literals and constant
    // tables, whose addresses stay put) and by the map. It is used only on the map it was taken from
    // (a copied estimator's hints name the other estimator's maps) and only while that map's generation
    // is the one it was taken at, that is while no node has been freed or re-keyed since: the entry is
    // then still the name's, and its value is the one a lookup would find. Any other hint costs one
    // ordinary lookup, which takes a new one.
    enum SettingMap : uint32_t { FloatMap, IntMap, BoolMap, StringMap, FloatTargetMap, DebugMap };
    struct SettingHint {
        const char* name = nullptr;
        size_t size = 0;
        SettingMap map = FloatMap;
        const void* owner = nullptr;  // the map the entry is in; nullptr: not found yet
        uint64_t generation = 0;      // the owner's generation when it was found
        void* value = nullptr;        // the entry's mapped value
    };
    // An open-addressed table of fixed size, made once: a name for which no slot is free is looked up
    // the ordinary way.
    static constexpr size_t kSettingHintSlots = 256;  // a power of two
    std::vector<SettingHint> settingHints_;
    SettingHint* settingHint(std::string_view name, SettingMap map);
    template <class Map>
    static typename Map::mapped_type* hintedEntry(Map& map, const SettingHint* hint);
    template <class Map>
    static void remember(SettingHint* hint, Map& map, typename Map::mapped_type& value);
    template <class Map>
    typename Map::mapped_type& findOrAddHinted(Map& map, std::string_view name, SettingMap which);
    RoleBins nextBins_;  // the bins being built; swapped with roleBins
    std::array<size_t, kBodyRoleCount> nextBinSizes_{};
    DeviceRecord device_;  // the device loop's working copy
    struct RotationAxis {
        bool valid = false;
        Vec3 of;    // the rotation
        Vec3 axis;  // its axis
    };
    RotationAxis layForward_;
    DebugNodePool debugPool_;
};

template <class Choose, class Branch>
void BodyEstimator::solvePart(SolverSlot& slot, int workingIndex, int32_t role, const DeviceRecord& statusSource,
                              Choose&& choose, Branch&& branch) {
    solvePartReporting(
        slot, workingIndex, std::forward<Choose>(choose), std::forward<Branch>(branch),
        [&statusSource](DeviceRecord& current) {
            current.trackingType = statusSource.trackingType;
            current.status = statusSource.status;
        },
        [role](DeviceRecord& current) { current.role = role; });
}

template <class Choose, class Branch, class Report, class AssignRole>
void BodyEstimator::solvePartReporting(SolverSlot& slot, int workingIndex, Choose&& choose, Branch&& branch,
                                       Report&& report, AssignRole&& assignRole) {
    if (slot.solvedThisFrame) return;
    slot.request(choose(), frameDt);
    DeviceRecord& w = working[static_cast<size_t>(workingIndex)];
    slot.current = w;
    slot.current.velocity = Vec3{};
    // The branch follows the target, which changes one frame after the chooser first names a new one.
    if (publishEnabled) branch(slot);
    report(slot.current);
    slot.advance(fallbackBlendSpeed, frameDt);
    const SolverPatternSettings& pattern = solverPatternSettings();
    if (pattern.floorCollision) clampToFloor(slot.current.position);
    updateVelocity(slot.current, w, frameDt, pattern.zeroVelocity, pattern.alwaysCalculate);
    assignRole(slot.current);
    w = slot.current;
    slot.solvedThisFrame = true;
}

// The entry the hint holds, while it is still the one a lookup in this map would find; else nullptr.
template <class Map>
inline typename Map::mapped_type* BodyEstimator::hintedEntry(Map& map, const SettingHint* hint) {
    if (hint == nullptr || hint->owner != &map || hint->generation != map.generation()) return nullptr;
    return static_cast<typename Map::mapped_type*>(hint->value);
}

template <class Map>
inline void BodyEstimator::remember(SettingHint* hint, Map& map, typename Map::mapped_type& value) {
    if (hint == nullptr) return;
    hint->owner = &map;
    hint->generation = map.generation();
    hint->value = &value;
}

}  // namespace quorvelin
