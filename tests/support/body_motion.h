// A user in motion for the estimator's tests: an estimator with every setting at its table default
// (copied in the way the driver copies the registry), real devices that a test moves frame by frame
// (headset, controllers, trackers bound through saved binds), and frames at 120 Hz as the main loop
// runs them. Before the first frame the proportions are computed as the main loop does at start;
// "RESET" builds a new estimator on the same persistent state, copies the settings in again and
// computes its proportions, as the driver's request handler does.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"

namespace quorvelin::test {

constexpr float kFrameDt = 1.0f / 120.0f;

struct BodyMotion {
    EstimatorPersistentState state;
    SettingsManager settings{""};  // the table's defaults; never loaded from or saved to a file
    std::unique_ptr<BodyEstimator> est;
    std::vector<DeviceRecord> devices;  // the main loop's list of real devices
    int frame = 0;

    BodyMotion() { reset(); }

    void reset() {
        est = std::make_unique<BodyEstimator>(state);
        copySettingsToTargets(settings, est->floatTargets, est->intTargets, est->boolSettings, est->stringSettings);
        est->proportions.update(163.0f);
    }

    // Changes a setting in the registry and hands it to the estimator, as "S_UPD" does.
    template <class T>
    void set(const std::string& name, T value) {
        settings.current.at(name).value = SettingValue{value};
        copySettingsToTargets(settings, est->floatTargets, est->intTargets, est->boolSettings, est->stringSettings);
    }

    void set(const std::string& name, const char* value) { set(name, std::string(value)); }

    DeviceRecord& add(const std::string& serial, int32_t type, Vec3 position, Vec3 rotation) {
        DeviceRecord d;
        d.name = serial;
        d.index = static_cast<int32_t>(devices.size());
        d.deviceType = type;
        d.trackingType = Tracking6Dof;
        d.status = StatusTracked;
        d.position = position;
        d.rotation = rotation;
        devices.push_back(d);
        return devices.back();
    }
    size_t addHeadset(Vec3 position, Vec3 rotation = Vec3{}) {
        add("HMD", DeviceHeadset, position, rotation);
        return devices.size() - 1;
    }
    size_t addController(int side, Vec3 position, Vec3 rotation = Vec3{}) {
        add(side == 0 ? "CTRL-L" : "CTRL-R", side == 0 ? DeviceControllerLeft : DeviceControllerRight, position,
            rotation);
        return devices.size() - 1;
    }
    // A tracker bound to the role with a zero offset: the joint is the tracker's pose.
    size_t addTracker(const std::string& serial, int32_t role, Vec3 position, Vec3 rotation = Vec3{}) {
        add(serial, DeviceOther, position, rotation);
        est->savedBinds[serial] = SavedBind{role, Pose6{}};
        return devices.size() - 1;
    }

    DeviceRecord& device(size_t i) { return devices[i]; }

    // Controllers held in a T beside the headset, which faces yawDeg: each 75 cm out to its side and
    // 15 cm lower, pointing outward with its top forward (the left one's y axis down, the right one's
    // up), as a user holds them to calibrate.
    void addTPoseControllers(float yawDeg) {
        addController(0, Vec3{}, Vec3{});
        addController(1, Vec3{}, Vec3{});
        holdTPose(yawDeg);
    }
    // The controllers in the T-pose, or hanging beside the hips, about the headset.
    void holdTPose(float yawDeg) { placeControllers(yawDeg, 75.0f, -15.0f, true); }
    void lowerArms(float yawDeg) { placeControllers(yawDeg, 22.0f, -80.0f, false); }
    // Frames of the T-pose until a pose calibration starts (at most 3 s); false if none does.
    bool holdUntilCalibrating() {
        for (int i = 0; i < 360 && !est->calibrating; ++i) step();
        return est->calibrating;
    }

    // One frame as the main loop runs it.
    void step() {
        est->inputDevices = devices;
        est->update(kFrameDt);
        ++frame;
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    const DeviceRecord& joint(int solvedIndex) const { return est->published[static_cast<size_t>(solvedIndex)]; }

private:
    void placeControllers(float yawDeg, float out, float down, bool outward) {
        const Vec3 yaw{0.0f, 0.0f, yawDeg};
        Vec3 head;
        for (const DeviceRecord& d : devices) {
            if (d.deviceType == DeviceHeadset) head = d.position;
        }
        for (DeviceRecord& c : devices) {
            if (c.deviceType != DeviceControllerLeft && c.deviceType != DeviceControllerRight) continue;
            const float w = c.deviceType == DeviceControllerLeft ? -1.0f : 1.0f;
            c.position = head + rotateVector(Vec3{0.0f, w * out, down}, yaw);
            // Outward along the arm, or hanging; the top forward either way.
            const Vec3 along = outward ? Vec3{0.0f, w, 0.0f} : Vec3{0.0f, 0.0f, -1.0f};
            c.rotation = combineRotations(lookRotationTurned(along, Vec3{1.0f, 0.0f, 0.0f}), yaw);
        }
    }
};

// Eased (smoothstep) and linear progress from 0 to 1 over `seconds` from `from`.
inline float ramp(float t, float from, float seconds) { return smoothstep(t, from, from + seconds); }
inline float linear(float t, float from, float seconds) { return clampf((t - from) / seconds, 0.0f, 1.0f); }

// Sitting down onto a seat behind and standing up again, t seconds from the start (7 s in all): a slow
// start at 0.5 s, a quick drop from 0.9 s (1 m/s down, 0.8 m/s back), settling a little higher, held,
// and a slow rise from 4 s to 5.5 s. How far the headset has gone down and back (cm), and its pitch.
struct SitDown {
    float down = 0.0f;
    float back = 0.0f;
    float pitch = 0.0f;
};
inline SitDown sitDownAt(float t) {
    const float seated = 1.0f - ramp(t, 4.0f, 1.5f);
    SitDown s;
    s.down = (10.0f * ramp(t, 0.5f, 0.4f) + 52.0f * linear(t, 0.9f, 0.5f) - 7.0f * ramp(t, 1.4f, 0.4f)) * seated;
    s.back = 40.0f * linear(t, 0.9f, 0.5f) * seated;
    s.pitch = -10.0f * ramp(t, 0.5f, 0.6f) * seated;
    return s;
}

// The horizontal heading of a rotation's x axis, degrees.
inline float headingOf(const Vec3& rotation) {
    const Vec3 x = rotatedAxisX(rotation);
    return std::atan2(x.y, x.x) * 57.29578f;
}

// The shortest turn between two headings, degrees, in [0, 180].
inline float headingGap(float a, float b) { return std::fabs(wrapAngle(b - a)); }

}  // namespace quorvelin::test
