// A torso placed by hand for the limb solvers' tests: what the seat, hips, chest and feet stages leave in
// the estimator before the hands, shoulders, elbows and knees run (working Hips, Chest and Feet, the
// neck pose, the hip points and the ankle points), for a user standing upright at a given place and
// heading. Everything is written to `working` and to `published`, so a frame, which starts from the
// published joints, finds it too.
#pragma once

#include <string>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"

namespace quorvelin::test {

struct LimbTorso {
    Vec3 hips{0, 0, 95};   // working Hips position
    float yawDeg = 0.0f;   // heading of hips, chest and feet
    float neckAbove = 50;  // the neck point above the hips
    // Foot positions; by default under the hip points, on the floor.
    bool feetGiven = false;
    Vec3 footLeft;
    Vec3 footRight;
};

inline void setSolved(BodyEstimator& est, int joint, const Vec3& position, const Vec3& rotation) {
    for (JointSet* set : {&est.working, &est.published}) {
        DeviceRecord& r = (*set)[static_cast<size_t>(joint)];
        r.position = position;
        r.rotation = rotation;
    }
}

inline void placeTorso(BodyEstimator& est, const LimbTorso& t) {
    const Vec3 heading{0, 0, t.yawDeg};
    const BodyProportions& p = est.proportions;
    setSolved(est, JointHips, t.hips, heading);
    setSolved(est, JointChest, t.hips + Vec3{0, 0, t.neckAbove * 0.5f}, heading);
    est.seat.neckPose = Pose6{t.hips + Vec3{0, 0, t.neckAbove}, heading};

    const Vec3 side = rotatedAxisY(heading) * (p.hipWidth * 0.5f);
    est.hips.hipPointLeft = Pose6{t.hips - side, heading};
    est.hips.hipPointRight = Pose6{t.hips + side, heading};

    const Vec3 left = t.feetGiven ? t.footLeft : Vec3{t.hips.x - side.x, t.hips.y - side.y, 0};
    const Vec3 right = t.feetGiven ? t.footRight : Vec3{t.hips.x + side.x, t.hips.y + side.y, 0};
    setSolved(est, JointFootL, left, heading);
    setSolved(est, JointFootR, right, heading);
    est.feet.anklePointLeft = transformPoint(Vec3{0, 0, p.ankleHeight}, Pose6{left, heading});
    est.feet.anklePointRight = transformPoint(Vec3{0, 0, p.ankleHeight}, Pose6{right, heading});
}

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
        // No device: every fused joint as the fusion leaves a role without devices.
        for (DeviceRecord& r : est.fromDevices) r.status = StatusLost;
        torso.yawDeg = yawDeg;
        placeTorso(est, torso);
    }

    void liveFloat(const std::string& name, float v) { est.floatSettings[name] = v; }

    // A fused device record of the given role (role order), tracked unless said otherwise.
    DeviceRecord& device(int32_t role, const Vec3& position, const Vec3& rotation = Vec3{},
                         int32_t trackingType = Tracking6Dof, int32_t status = StatusTracked) {
        DeviceRecord& r = est.fromDevices[static_cast<size_t>(role - 1)];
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
        for (int side = 0; side < 2; ++side) est.solveHand(side);
        for (int side = 0; side < 2; ++side) est.solveShoulder(side);
        for (int side = 0; side < 2; ++side) est.solveElbow(side);
        for (int side = 0; side < 2; ++side) est.solveKnee(side);
    }

    const DeviceRecord& joint(int j) const { return est.working[static_cast<size_t>(j)]; }
    const std::string& target(int slot) const { return est.solverSlots[static_cast<size_t>(slot)].target; }
};

}  // namespace quorvelin::test
