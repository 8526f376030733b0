// The limb solvers run one by one over a placed torso (limb_torso.h), as the frame runs them after the
// torso stages.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "estimation/estimator/body_estimator.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/limb_checks.h"
#include "tests/support/limb_torso.h"

namespace quorvelin::test {

// An estimator ready to run the limb solvers one by one, as the frame would after the torso: publishing,
// the default settings live, the body of a 163 cm eye height (upper arm 21.9 cm, thigh 38.2 cm), switches
// completed at once, and the torso placed.
struct LimbRig {
    EstimatorHarness h;
    BodyEstimator& est = *h.est;
    LimbTorso torso;

    explicit LimbRig(float yawDeg = 0.0f) {
        h.defaults();
        h.setString("Elbow Rotation Represents", "Upper Arm");
        h.setString("Knee Rotation Represents", "Thigh");
        h.setFloat("Elbow Roll Offset", 0.0f);
        h.setFloat("Knee Roll Offset", 0.0f);
        est.easeLiveSettings(1.0f / 120.0f, 10.0f);
        est.proportions.update(163.0f);
        est.publishEnabled = true;
        est.frameDt = 1.0f / 120.0f;
        est.fallbackBlendSpeed = 0.0f;
        // Frames after the estimator's first, whose solvers ease from what they kept.
        est.firstSolverFrame = false;
        // No device: every fused joint as the fusion leaves a role without devices.
        for (DeviceRecord& r : est.fromDevices) r.status = StatusLost;
        torso.yawDeg = yawDeg;
        placeTorso(est, torso);
    }

    void liveFloat(const std::string& name, float v) { est.floatSettings[name] = v; }

    // A fused device record of the given role (role order), tracked unless said otherwise.
    DeviceRecord& device(int32_t role, const Vec3& position, const Vec3& rotation = Vec3{},
                         int32_t trackingType = Tracking6Dof, int32_t status = StatusTracked) {
        DeviceRecord& r = est.fromDevices[static_cast<BodyRole>(role)];
        r.role = role;
        r.trackingType = trackingType;
        r.status = status;
        r.position = position;
        r.rotation = rotation;
        return r;
    }

    // One frame of the limb stage: hands, shoulders, elbows, knees, left before right.
    void solveLimbs() {
        for (int slot = SlotHandL; slot <= SlotKneeR; ++slot)
            est.solverSlots[static_cast<size_t>(slot)].solvedThisFrame = false;
        for (Side side : kSides) est.solveHand(side);
        for (Side side : kSides) est.solveShoulder(side);
        for (Side side : kSides) est.solveElbow(side);
        for (Side side : kSides) est.solveKnee(side);
    }

    const DeviceRecord& joint(int j) const { return est.working[static_cast<size_t>(j)]; }
    const std::string& target(int slot) const { return est.solverSlots[static_cast<size_t>(slot)].target(); }
};

// One row of a limb chooser's table: the two trackers' types and statuses, the calibration name and the
// configuration expected.
struct LimbChooserRow {
    TrackerState upper;
    TrackerState lower;
    const char* calibration;
    const char* expected;
};

// The limb of one kind on both sides: its chooser, its trackers' roles and the label of its slots in the
// UI's configuration text.
struct LimbKind {
    std::string_view (*choose)(const RoleJoints& fused, Side side, std::string_view calibrationName);
    PerSide<int32_t> upperRole;
    PerSide<int32_t> lowerRole;
    const char* label;     // "ELBOW" or "KNEE"
    const char* estimate;  // the configuration without trackers
};

// For each side and row: the name chosen, the other side unmoved by these trackers, and (outside a
// calibration) the configuration text after a frame.
template <size_t N>
void checkLimbChooser(const LimbKind& kind, const LimbChooserRow (&rows)[N]) {
    for (Side side : kSides) {
        for (const LimbChooserRow& row : rows) {
            SCOPED_TRACE(testing::Message() << (side == Side::Left ? "left" : "right") << ": " << row.expected);
            LimbRig rig;
            rig.device(kind.upperRole[side], Vec3{5, 0, 100}, Vec3{}, row.upper.type, row.upper.status);
            rig.device(kind.lowerRole[side], Vec3{10, 0, 80}, Vec3{}, row.lower.type, row.lower.status);
            EXPECT_EQ(kind.choose(rig.est.fromDevices, side, row.calibration), row.expected);
            EXPECT_EQ(kind.choose(rig.est.fromDevices, otherSide(side), ""), kind.estimate);
            if (row.calibration[0] != '\0') continue;
            rig.solveLimbs();
            const std::string line = std::string(kind.label) + (side == Side::Left ? " L: " : " R: ") + row.expected;
            EXPECT_TRUE(hasLine(rig.est.debugConfigLines(), line));
        }
    }
}

}  // namespace quorvelin::test
