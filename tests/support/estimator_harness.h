// A small harness for the estimator's tests: an estimator over a persistent state the harness owns (kept
// across reset(), as the driver keeps it across "RESET"), settings written the way the driver copies them,
// and device records.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "estimation/estimator/body_estimator.h"

namespace quorvelin::test {

struct EstimatorHarness {
    EstimatorPersistentState state;
    std::unique_ptr<BodyEstimator> est = std::make_unique<BodyEstimator>(state);

    // A float setting reaches both target maps (the int one truncated), as the driver copies it.
    void setFloat(const std::string& name, float v) {
        est->floatTargets[name] = v;
        est->intTargets[name] = static_cast<int32_t>(v);
    }
    void setInt(const std::string& name, int32_t v) {
        est->intTargets[name] = v;
        est->floatTargets[name] = static_cast<float>(v);
    }
    void setBool(const std::string& name, bool v) { est->boolSettings[name] = v; }
    void setString(const std::string& name, const std::string& v) { est->stringSettings[name] = v; }

    // The defaults of the settings the estimator core reads.
    void defaults() {
        setInt("Calibration Mode", 1);
        setFloat("User Height", 0.0f);
        setFloat("Neck Length", 0.09f);
        setFloat("Shoulder Width", 0.18f);
        setFloat("Arm Length", 0.3f);
        setFloat("Hip Width", 0.12f);
        setFloat("Leg Length", 0.63f);
        setFloat("Motion Smoothing", 0.0f);
        setFloat("Fallback Blend Speed", 3.0f);
        setFloat("Start Fallback Padding", 1.0f);
        setFloat("End Fallback Padding", 1.0f);
        setBool("Reduce Vertical Smoothing", true);
        setBool("Tracking Status", true);
        setBool("Distance", true);
        setBool("Complete Tracking Loss", true);
        setBool("Use Proxy Trackers", true);
        setBool("Lock Offsets with Device Lock", false);
        setBool("Disable Velocity Math", false);
        setBool("Always Calculate Velocity", false);
        setBool("Floor Collision", true);
        setString("Send Debug Info", "NONE");
    }

    // Rebuilds the estimator as "RESET" does; the persistent state carries on.
    void reset() { est = std::make_unique<BodyEstimator>(state); }

    void frames(int n, float dt = 1.0f / 120.0f) {
        for (int i = 0; i < n; ++i) est->update(dt);
    }
};

inline DeviceRecord device(const std::string& name, int32_t index, int32_t deviceType, Vec3 position,
                           Vec3 rotation = Vec3{}) {
    DeviceRecord r;
    r.name = name;
    r.index = index;
    r.deviceType = deviceType;
    r.trackingType = Tracking6Dof;
    r.status = StatusTracked;
    r.position = position;
    r.rotation = rotation;
    return r;
}

inline DeviceRecord headset(Vec3 position = Vec3{0.0f, 0.0f, 160.0f}) {
    return device("HMD-1", 0, DeviceHeadset, position);
}

inline DeviceRecord tracker(const std::string& name, int32_t index, Vec3 position, Vec3 rotation = Vec3{}) {
    return device(name, index, DeviceOther, position, rotation);
}

// The device loop's record of the device with this serial; a failure (and an empty record) when the
// bins do not hold it.
inline const DeviceRecord& binned(const BodyEstimator& est, const std::string& name) {
    for (const auto& bin : est.roleBins) {
        for (const DeviceRecord& d : bin) {
            if (d.name == name) return d;
        }
    }
    ADD_FAILURE() << "no device " << name << " in the role bins";
    static const DeviceRecord missing;
    return missing;
}

}  // namespace quorvelin::test
