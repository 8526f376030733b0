// Bed mode: the output height offset gliding between the calibrated floor and "Bed Height", leaving bed
// mode when the head is back at its upright height, the double tap of both hands above the bed that
// toggles it, and the edge that places the hips' lying reference.
#include "estimation/bed/bed_mode.h"

#include "estimation/math/approach.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

void BedSettings::bind(SettingsReader& settings) {
    bedHeight = settings.floatSetting("Bed Height");
    autoLeaveBed = settings.boolSetting("Auto Leave Bed");
    doubleTapToggle = settings.boolSetting("Double Tap Toggle");
}

void BedMode::blendBedHeight(const BedInputs& in, const BedSettings& settings, float dt, BedShared& shared) {
    state_.bedBlend = expApproach(state_.bedBlend, shared.bedMode ? 1.0f : 0.0f, dt, 10.0f);
    // A calibration always works against the floor; the blend itself keeps moving.
    const float b = in.calibrating ? 0.0f : state_.bedBlend;
    shared.outputHeightOffset = in.steamVrFloorHeight + lerpf(in.savedFloorOffset, settings.bedHeight, b);
}

void BedMode::autoLeaveBed(const BedInputs& in, const BedSettings& settings, const SolvedJoints& working, float dt,
                           BedShared& shared, BedMemory& memory) {
    if (!settings.autoLeaveBed || !shared.bedMode) return;
    // With the full blend the joints stand on the bed surface, so an upright head sits this high; the eye
    // level is last frame's.
    const float uprightZ = in.savedFloorOffset + in.eyeLevel - settings.bedHeight;
    const float z = working[JointHead].position.z;
    if (uprightZ - 10.0f < z && z < uprightZ + 10.0f) {
        memory.autoLeaveBedTime += dt;
    } else {
        memory.autoLeaveBedTime = 0.0f;
    }
    if (memory.autoLeaveBedTime > 0.7f) {
        shared.resetReference = true;
        shared.bedMode = false;
        // A bed mode entered again holds the upright head for its own 0.7 s before it leaves.
        memory.autoLeaveBedTime = 0.0f;
    }
}

void BedMode::doubleTapToggle(const BedInputs& in, const BedSettings& settings, const RoleJoints& fused,
                              const SolvedJoints& working, float dt, BedShared& shared, BedMemory& memory,
                              BedReport& report) {
    const DeviceRecord& leftHand = fused[RoleLeftHand];
    const DeviceRecord& rightHand = fused[RoleRightHand];
    DoubleTapDetector& left = state_.tapDetectors.left;
    DoubleTapDetector& right = state_.tapDetectors.right;
    left.update(leftHand.velocity, dt);
    right.update(rightHand.velocity, dt);
    if (!settings.doubleTapToggle || leftHand.trackingType == TrackingVirtual ||
        rightHand.trackingType == TrackingVirtual) {
        return;
    }
    // The bed surface at floor + "Bed Height", in the joints' heights whatever the blend.
    const float tap = settings.bedHeight - (shared.outputHeightOffset - in.steamVrFloorHeight);
    const float leftZ = working[JointHandL].position.z;
    const float rightZ = working[JointHandR].position.z;
    const bool inLeft = tap + 8.0f < leftZ && leftZ < tap + 28.0f;
    const bool inRight = tap + 8.0f < rightZ && rightZ < tap + 28.0f;
    report.tapTested = true;
    report.tapHeight = tap;
    report.leftInRange = inLeft;
    report.rightInRange = inRight;
    // Taps just after a toggle do not count.
    if (memory.bedToggleTime < 0.5f) {
        left.tapCount = 0;
        right.tapCount = 0;
    }
    if (!inLeft || !inRight) {
        left.tapCount = 0;
        right.tapCount = 0;
        memory.bedToggleTime += dt;
    } else if (left.tapCount >= 2 && right.tapCount >= 2) {
        left.tapCount = 0;
        right.tapCount = 0;
        shared.resetReference = true;
        shared.bedMode = !shared.bedMode;
        memory.bedToggleTime = 0.0f;
    } else {
        memory.bedToggleTime += dt;
    }
}

void BedMode::applyBedModeEdge(const SolvedJoints& working, BedShared& shared, BedMemory& memory, BedReport& report) {
    if (shared.bedMode == memory.lastBedMode) return;
    if (shared.bedMode) {
        // Three head-to-hands distances beyond the hands, horizontally, at the hands' height.
        const Vec3 m = midpoint(working[JointHandL].position, working[JointHandR].position);
        report.entered = true;
        report.lyingReference = m + kHorizontal.multiply((m - working[JointHead].position) * 3.0f);
    }
    shared.resetReference = true;
    memory.lastBedMode = shared.bedMode;
}

void BedMode::sanitize(BedMemory& memory) {
    sanitizeFloat(state_.bedBlend);
    sanitizeFloat(memory.autoLeaveBedTime);
    sanitizeFloat(memory.bedToggleTime);
}

}  // namespace quorvelin
