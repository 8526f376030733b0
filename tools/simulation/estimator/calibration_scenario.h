// Calibration and bed-mode scenes for the tests and the benchmarks: a user's head and hands in a T-pose (or with the
// arms lowered by a chosen amount), written into the fused joints the way the fusion leaves them; live settings written
// directly so that a test can change one between frames without the easing; and the steady scenario in bed mode or in a
// running calibration.
#pragma once

#include <cmath>
#include <string>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tools/simulation/estimator/estimator_scenario.h"

namespace quorvelin::test {

// Controllers held in a T-pose: pointing outward along the arms with their tops forward, so the left
// one's y axis points down and the right one's up.
inline Vec3 leftControllerOutward() { return lookRotationTurned(Vec3{0.0f, -1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}); }
inline Vec3 rightControllerOutward() { return lookRotationTurned(Vec3{0.0f, 1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}); }

struct UpperBody {
    DeviceRecord head;
    DeviceRecord left;
    DeviceRecord right;
};

inline DeviceRecord trackedJoint(int32_t role, const Vec3& position, const Vec3& rotation) {
    DeviceRecord r;
    r.role = role;
    r.trackingType = Tracking6Dof;
    r.status = StatusTracked;
    r.position = position;
    r.rotation = rotation;
    return r;
}

// A level head at headZ facing yawDeg, the hands reach cm from the head, each to its side and lowered
// so that the arms-down value is armsDown (0 is straight out, about 0.3 a T-pose's, 1 hanging).
inline UpperBody armsOut(float armsDown, float reach = 80.0f, float headZ = 160.0f, float yawDeg = 0.0f) {
    const Vec3 yaw{0.0f, 0.0f, yawDeg};
    const Vec3 headPosition{0.0f, 0.0f, headZ};
    const float below = armsDown * reach;
    const float out = std::sqrt(reach * reach - below * below);
    UpperBody b;
    b.head = trackedJoint(RoleHead, headPosition, yaw);
    b.left = trackedJoint(RoleLeftHand, headPosition + rotateVector(Vec3{0.0f, -out, -below}, yaw),
                          combineRotations(leftControllerOutward(), yaw));
    b.right = trackedJoint(RoleRightHand, headPosition + rotateVector(Vec3{0.0f, out, -below}, yaw),
                           combineRotations(rightControllerOutward(), yaw));
    return b;
}

// The T-pose of a user of eye height 160 or so: hands 80 cm from the head, arms-down value 0.3.
inline UpperBody tPose(float yawDeg = 0.0f) { return armsOut(0.3f, 80.0f, 160.0f, yawDeg); }

inline void placeFused(BodyEstimator& est, const UpperBody& b) {
    est.fromDevices[RoleHead] = b.head;
    est.fromDevices[RoleLeftHand] = b.left;
    est.fromDevices[RoleRightHand] = b.right;
}

// A live setting as the frame reads it, without the easing toward a target.
inline void live(BodyEstimator& est, const std::string& name, float v) {
    est.floatSettings[name] = v;
    est.intSettings[name] = static_cast<int32_t>(v);
}

// The steady scenario's bed settings: "Bed Height" 55, the double tap on, no automatic leaving.
inline void bedSettings(BodyEstimator& est) {
    scenario::setFloat(est, "Bed Height", 55.0f);
    est.boolSettings["Double Tap Toggle"] = true;
    est.boolSettings["Auto Leave Bed"] = false;
}

// The steady scenario's user with the arms raised to the sides and a pose calibration running; it does
// not end while the arms stay up.
inline void calibrateWithArmsRaised(BodyEstimator& est, scenario::RealDevices& real) {
    real.devices[1].position = Vec3{0, -80, 150};
    real.devices[2].position = Vec3{0, 80, 150};
    est.calibrating = true;
    est.armsRaised = true;
    est.recomputeBinds = true;
}

}  // namespace quorvelin::test
