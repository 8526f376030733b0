// A torso placed by hand for the limb solvers' tests: what the seat, hips, chest and feet stages leave in
// the estimator before the hands, shoulders, elbows and knees run (working Hips, Chest and Feet, the
// neck pose, the hip points and the ankle points), for a user standing upright at a given place and
// heading. Everything is written to `working` and to `published`, so a frame, which starts from the
// published joints, finds it too.
#pragma once

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"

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
    est.seat.state.neckPose = Pose6{t.hips + Vec3{0, 0, t.neckAbove}, heading};

    const Vec3 side = rotatedAxisY(heading) * (p.hipWidth * 0.5f);
    est.hips.state.hipPoints.left = Pose6{t.hips - side, heading};
    est.hips.state.hipPoints.right = Pose6{t.hips + side, heading};

    const Vec3 left = t.feetGiven ? t.footLeft : Vec3{t.hips.x - side.x, t.hips.y - side.y, 0};
    const Vec3 right = t.feetGiven ? t.footRight : Vec3{t.hips.x + side.x, t.hips.y + side.y, 0};
    setSolved(est, JointFootL, left, heading);
    setSolved(est, JointFootR, right, heading);
    est.feet.state.anklePoints.left = transformPoint(Vec3{0, 0, p.ankleHeight}, Pose6{left, heading});
    est.feet.state.anklePoints.right = transformPoint(Vec3{0, 0, p.ankleHeight}, Pose6{right, heading});
}

}  // namespace quorvelin::test
