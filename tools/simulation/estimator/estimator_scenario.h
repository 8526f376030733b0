// The steady-state frame that the estimator's benchmark measures and its allocation check guards: a
// headset, two controllers and three trackers (hips and both feet) moving smoothly, with the settings
// the driver would hand over and "Motion Smoothing" on.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin::scenario {

inline void setFloat(BodyEstimator& est, const std::string& name, float v) {
    est.floatTargets[name] = v;
    est.intTargets[name] = static_cast<int32_t>(v);
}

inline DeviceRecord realDevice(const char* serial, int32_t index, int32_t type, Vec3 position) {
    DeviceRecord d;
    d.name = serial;
    d.index = index;
    d.deviceType = type;
    d.trackingType = Tracking6Dof;
    d.position = position;
    return d;
}

// The main loop's list of real devices; each frame copies it into the estimator.
struct RealDevices {
    std::vector<DeviceRecord> devices;
};

inline void setUp(BodyEstimator& est, RealDevices& real) {
    setFloat(est, "Calibration Mode", 1);
    setFloat(est, "User Height", 175.0f);
    setFloat(est, "Neck Length", 0.09f);
    setFloat(est, "Shoulder Width", 0.18f);
    setFloat(est, "Arm Length", 0.3f);
    setFloat(est, "Hip Width", 0.12f);
    setFloat(est, "Leg Length", 0.63f);
    setFloat(est, "Motion Smoothing", 5.0f);
    setFloat(est, "Fallback Blend Speed", 3.0f);
    setFloat(est, "Start Fallback Padding", 1.0f);
    setFloat(est, "End Fallback Padding", 1.0f);
    setFloat(est, "Link Range", 35.0f);
    for (int i = 1; i <= 10; ++i) setFloat(est, "Dev Float " + std::to_string(i), 0.0f);
    for (const char* name : {"Reduce Vertical Smoothing", "Tracking Status", "Distance", "Complete Tracking Loss",
                             "Use Proxy Trackers", "Floor Collision"}) {
        est.boolSettings[name] = true;
    }
    for (const char* name : {"Lock Offsets with Device Lock", "Disable Velocity Math", "Always Calculate Velocity"}) {
        est.boolSettings[name] = false;
    }
    est.stringSettings["Send Debug Info"] = "NONE";
    est.stringSettings["Calibration Style"] = "VRChat (T-Pose)";

    real.devices = {
        realDevice("LHR-HEADSET01", 0, DeviceHeadset, Vec3{0, 0, 165}),
        realDevice("LHR-CONTROLLER-LEFT", 1, DeviceControllerLeft, Vec3{25, -25, 110}),
        realDevice("LHR-CONTROLLER-RIGHT", 2, DeviceControllerRight, Vec3{25, 25, 110}),
        realDevice("LHR-TRACKER-HIPS-0001", 3, DeviceOther, Vec3{0, 0, 95}),
        realDevice("LHR-TRACKER-FOOT-LEFT", 4, DeviceOther, Vec3{0, -12, 8}),
        realDevice("LHR-TRACKER-FOOT-RIGHT", 5, DeviceOther, Vec3{0, 12, 8}),
    };
    est.savedBinds["LHR-TRACKER-HIPS-0001"] = SavedBind{RoleHips, Pose6{Vec3{-5, 0, 0}, Vec3{}}};
    est.savedBinds["LHR-TRACKER-FOOT-LEFT"] = SavedBind{RoleLeftFoot, Pose6{Vec3{0, 0, -3}, Vec3{}}};
    est.savedBinds["LHR-TRACKER-FOOT-RIGHT"] = SavedBind{RoleRightFoot, Pose6{Vec3{0, 0, -3}, Vec3{}}};
    est.steamVrFloorHeight = 0.0f;
}

// Moves every device a little, as a user standing and swaying does.
inline void move(RealDevices& real, int frame) {
    const float t = static_cast<float>(frame) / 120.0f;
    const float sway = std::sin(t * 1.3f);
    for (size_t i = 0; i < real.devices.size(); ++i) {
        DeviceRecord& d = real.devices[i];
        const float phase = static_cast<float>(i) * 0.7f;
        d.position.x += 0.05f * std::sin(t * 2.0f + phase);
        d.position.y += 0.05f * sway;
        d.rotation = Vec3{3.0f * sway, 5.0f * std::sin(t + phase), 20.0f * sway};
        d.velocity = Vec3{6.0f * std::cos(t * 2.0f + phase), 6.0f * sway, 0.0f};
    }
}

// One frame as the main loop runs it.
inline JointSet frame(BodyEstimator& est, RealDevices& real, int index) {
    move(real, index);
    est.inputDevices = real.devices;
    est.update(1.0f / 120.0f);
    return est.smoothOutputJoints(est.outputHeightOffset);
}

}  // namespace quorvelin::scenario
