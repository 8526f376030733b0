#include "tools/simulation/host/motion_on_host.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "driver/devices/device_save_files.h"
#include "driver/host/pose_conversion.h"
#include "settings/save_file.h"
#include "settings/settings_manager.h"

namespace quorvelin::testing {

namespace {

std::string inFolder(const std::string& folder, const char* name) {
    const auto path = std::filesystem::u8path(folder) / name;
    const auto text = path.u8string();
    // Copying by iterators works whether u8string gives a std::string or, from C++20 on, a
    // std::u8string.
    return std::string(text.begin(), text.end());
}

// A unit quaternion (w, x, y, z) of the host's right-handed frame as its rotation matrix.
void writeRotation(const vr::HmdQuaternion_t& q, vr::HmdMatrix34_t& m) {
    // The formula holds for a unit quaternion only, and nothing here normalizes q. A quarter turn
    // about z, q = (0.7071, 0, 0, 0.7071), gives the rows (0, -1, 0), (1, 0, 0), (0, 0, 1).
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    const double rows[3][3] = {
        {1.0 - 2.0 * (y * y + z * z), 2.0 * (x * y - w * z), 2.0 * (x * z + w * y)},
        {2.0 * (x * y + w * z), 1.0 - 2.0 * (x * x + z * z), 2.0 * (y * z - w * x)},
        {2.0 * (x * z - w * y), 2.0 * (y * z + w * x), 1.0 - 2.0 * (x * x + y * y)},
    };
    // Fills the left 3x3 block and leaves column 3, the translation, to the caller.
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) m.m[r][c] = static_cast<float>(rows[r][c]);
    }
}

}  // namespace

vr::TrackedDevicePose_t hostRawPose(const DeviceRecord& record) {
    vr::DriverPose_t pose = defaultDriverPose();
    // The copy is marked as tracked so that the status in the caller's record has no say in the
    // conversion, in line with the fixed flags set at the end.
    DeviceRecord tracked = record;
    tracked.status = StatusTracked;
    deviceRecordToDriverPose(tracked, pose);

    vr::TrackedDevicePose_t raw{};
    // Only the pose's own rotation and position are used. Its world-from-driver and
    // driver-from-head transforms are not applied, so the result is the device's pose only while
    // those are identity.
    writeRotation(pose.qRotation, raw.mDeviceToAbsoluteTracking);
    for (int i = 0; i < 3; ++i) {
        raw.mDeviceToAbsoluteTracking.m[i][3] = static_cast<float>(pose.vecPosition[i]);
        raw.vVelocity.v[i] = static_cast<float>(pose.vecVelocity[i]);
    }
    raw.eTrackingResult = vr::TrackingResult_Running_OK;
    raw.bPoseIsValid = true;
    raw.bDeviceIsConnected = true;
    return raw;
}

SimulatedDevice hostDevice(const motions::SimulatedDevice& device) {
    // This is the fake host's SimulatedDevice; the parameter is the motion library's type of the
    // same name.
    SimulatedDevice d;
    d.serial = device.serial;
    switch (device.deviceType) {
        case DeviceHeadset:
            d.deviceClass = vr::TrackedDeviceClass_HMD;
            d.hasRoleHint = false;
            break;
        case DeviceControllerLeft:
            d.deviceClass = vr::TrackedDeviceClass_Controller;
            d.roleHint = vr::TrackedControllerRole_LeftHand;
            break;
        case DeviceControllerRight:
            d.deviceClass = vr::TrackedDeviceClass_Controller;
            d.roleHint = vr::TrackedControllerRole_RightHand;
            break;
        // Every type that is not the headset or a controller is listed as a tracker, without a
        // role hint.
        default:
            d.deviceClass = vr::TrackedDeviceClass_GenericTracker;
            d.hasRoleHint = false;
            break;
    }
    return d;
}

MotionOnHost::MotionOnHost(motions::Motion motion, motions::DeviceSet set) : motion_(std::move(motion)), set_(set) {
    motion_.devices(0.0, set_, records_, truth_);
}

bool MotionOnHost::addDevices(FakeHost& host) const {
    bool ordered = true;
    for (const motions::SimulatedDevice& device : worn()) {
        SimulatedDevice d = hostDevice(device);
        for (const DeviceRecord& r : records_) {
            // The pose is set before the device is added, so the host has its time 0 pose from the
            // start.
            if (r.name == d.serial) d.pose = hostRawPose(r);
        }
        // The call stands left of && so that it runs even after a mismatch: if the headset gets
        // index 1 instead of 0, the result is false, but the controllers and trackers are still
        // added.
        ordered = host.addRealDevice(d) == static_cast<uint32_t>(device.index) && ordered;
    }
    return ordered;
}

void MotionOnHost::setPoses(FakeHost& host, double timeS) {
    motion_.devices(timeS, set_, records_, truth_);
    for (const DeviceRecord& r : records_) host.setRawPose(static_cast<uint32_t>(r.index), hostRawPose(r));
}

std::string savesFolderOf(const std::string& dllPath) {
    // The path is worked out as text, without touching the disk: "C:/drv/bin/win64/driver.dll"
    // becomes "C:/drv/bin/win64/../../saves" and then "C:/drv/saves".
    const auto folder = std::filesystem::u8path(dllPath).parent_path() / ".." / ".." / "saves";
    const auto text = folder.lexically_normal().u8string();
    return std::string(text.begin(), text.end());
}

bool writeTrackerBinds(const std::string& savesFolder, const std::unordered_map<std::string, SavedBind>& binds) {
    // Unlike writeUserHeight, nothing is loaded first: the files are to hold the given trackers
    // and no entries from before.
    SaveFile devices(inFolder(savesFolder, "dm_devices.json"));
    SaveFile offsets(inFolder(savesFolder, "bind_offsets.json"));
    for (const auto& [serial, bind] : binds) {
        SaveMap settings;
        settings["role"] = SaveValue{bind.role};
        settings["lockRole"] = SaveValue{true};
        settings["trackingType"] = SaveValue{int32_t{0}};  // 6DOF
        settings["hidden"] = SaveValue{false};
        settings["priority"] = SaveValue{int32_t{0}};
        settings["influenceWeight"] = SaveValue{1.0f};
        devices.set(serial, SaveValue{settings});

        offsets.set(serial, bindOffsetValue(bind));
    }
    // The second file is saved only if the first one was, so after false the two may disagree.
    return devices.save() && offsets.save();
}

bool clearTrackerBinds(const std::string& savesFolder) {
    SaveFile devices(inFolder(savesFolder, "dm_devices.json"));
    SaveFile offsets(inFolder(savesFolder, "bind_offsets.json"));
    return devices.save() && offsets.save();
}

bool writeUserHeight(const std::string& savesFolder, float heightCm) {
    // The settings file's save makes no folder, unlike the save store's.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::u8path(savesFolder), error);
    if (error) return false;
    SettingsManager settings(inFolder(savesFolder, "settings.json"));
    settings.load();
    const auto found = settings.current.find("User Height");
    if (found == settings.current.end()) return false;
    found->second.value = heightCm;
    return settings.save();
}

}  // namespace quorvelin::testing
