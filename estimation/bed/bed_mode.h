// BedMode: the output height offset gliding between the calibrated floor and "Bed Height", leaving bed
// mode when the head is back at its upright height, the double tap of both hands above the bed that
// toggles it, and the edge that places the hips' lying reference.
#pragma once

#include "estimation/bed/double_tap_detector.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"
#include "estimation/frame/live_settings.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

struct BedSettings {
    LiveSetting<float> bedHeight;       // "Bed Height", cm
    LiveSetting<bool> autoLeaveBed;     // "Auto Leave Bed"
    LiveSetting<bool> doubleTapToggle;  // "Double Tap Toggle"

    void bind(SettingsReader& settings);
};

// What bed mode keeps for the life of the driver (EstimatorPersistentState holds it).
struct BedMemory {
    float autoLeaveBedTime = 0.0f;  // s the head has been at its upright height
    float bedToggleTime = 0.0f;     // s since the last toggle
    bool lastBedMode = false;       // the bed mode the last edge was taken at
};

// The estimator's values bed mode reads and writes in place: the bed mode the driver sets and reads,
// the bed-state change the seat stage takes in, and the output height offset the driver lifts the
// proxies by.
struct BedShared {
    bool& bedMode;
    bool& resetReference;
    float& outputHeightOffset;  // cm
};

// What the bed steps read of the estimator: the floor, whether a calibration runs, and last frame's
// joints (the fused hands' velocities and tracking, the solved head and hands).
struct BedInputs {
    float steamVrFloorHeight = 0.0f;  // cm
    float savedFloorOffset = 0.0f;    // cm
    bool calibrating = false;         // a pose or an external calibration: it works against the floor
    float eyeLevel = 0.0f;            // cm, last frame's
};

// The double tap test's values for the UI (when the test ran), and the lying reference of an entered bed.
struct BedReport {
    bool tapTested = false;
    float tapHeight = 0.0f;  // "bedTapHeight"
    bool leftInRange = false;
    bool rightInRange = false;
    bool entered = false;  // the bed was entered: the hips lie toward this point
    Vec3 lyingReference;
};

struct BedState {
    float bedBlend = 0.0f;  // 0 to 1, eased toward the bed mode
    PerSide<DoubleTapDetector> tapDetectors;
};

class BedMode {
public:
    // bedBlend eased toward the bed mode, and the output height offset from it.
    void blendBedHeight(const BedInputs& in, const BedSettings& settings, float dt, BedShared& shared);
    void autoLeaveBed(const BedInputs& in, const BedSettings& settings, const SolvedJoints& working, float dt,
                      BedShared& shared, BedMemory& memory);
    void doubleTapToggle(const BedInputs& in, const BedSettings& settings, const RoleJoints& fused,
                         const SolvedJoints& working, float dt, BedShared& shared, BedMemory& memory,
                         BedReport& report);
    void applyBedModeEdge(const SolvedJoints& working, BedShared& shared, BedMemory& memory, BedReport& report);

    // Every NaN of the state and of the memory becomes 0.
    void sanitize(BedMemory& memory);

    const BedState& state() const { return state_; }

private:
    BedState state_;
};

}  // namespace quorvelin
