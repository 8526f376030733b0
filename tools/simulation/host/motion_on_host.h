// A scripted motion (tools/simulation/motions) as the host sees it: the simulated user's headset,
// controllers and trackers as real devices of the fake host, their raw poses made from the motion's
// device records through the driver's own pose conversion (host/pose_conversion.h), and the save files
// that bind the trackers the way the motion's saved binds say, as the UI program leaves them.
//
// Used by the host simulator and by the tests that drive the loaded DLL with a motion. Free of the
// Windows API, so its own tests run natively too.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "driver/host/openvr_driver_api.h"
#include "estimation/body/device_record.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::testing {

// The raw pose the host reports for a device record of the body model: the driver's conversion to a host
// pose (position, quaternion, velocity) with the quaternion as the rotation matrix; valid, connected,
// tracking. The driver's refresh of a record from it gives the record's pose back (to float rounding).
vr::TrackedDevicePose_t hostRawPose(const DeviceRecord& record);

// How the host lists a device of the motion library: its serial, class and controller role hint.
SimulatedDevice hostDevice(const motions::SimulatedDevice& device);

class MotionOnHost {
public:
    MotionOnHost(motions::Motion motion, motions::DeviceSet set);

    const motions::Motion& motion() const { return motion_; }
    motions::DeviceSet deviceSet() const { return set_; }
    const std::vector<motions::SimulatedDevice>& worn() const { return motion_.worn(set_); }

    // Adds the worn devices to a host that has none yet; false when the host hands out other indices
    // than the motion's (the records carry those indices, so the driver would mix the devices up).
    bool addDevices(FakeHost& host) const;
    // Every device's raw pose at motion time t (s; outside the motion it holds the first or last moment).
    void setPoses(FakeHost& host, double timeS);

    // Of the last setPoses: the device records in host index order and the true body.
    const std::vector<DeviceRecord>& records() const { return records_; }
    const motions::Skeleton& truth() const { return truth_; }

private:
    motions::Motion motion_;
    motions::DeviceSet set_;
    std::vector<DeviceRecord> records_;
    motions::Skeleton truth_;
};

// The saves folder of a driver at dllPath: "saves", two levels above the DLL's folder.
std::string savesFolderOf(const std::string& dllPath);

// The trackers bound as `binds` says, as the UI program and an earlier session leave them: each tracker's
// role, locked, in "dm_devices.json" and its role and offset in "bind_offsets.json" (both replaced).
bool writeTrackerBinds(const std::string& savesFolder, const std::unordered_map<std::string, SavedBind>& binds);
// Both files emptied: no tracker bound or locked, every one free for a calibration to bind.
bool clearTrackerBinds(const std::string& savesFolder);
// "User Height" in the folder's "settings.json" set to heightCm; the file's other settings stay and the
// missing ones get their defaults, as the driver's own save would write them. A missing folder is made.
bool writeUserHeight(const std::string& savesFolder, float heightCm);

}  // namespace quorvelin::testing
