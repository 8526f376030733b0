/*
 * Turns what the host reports about its devices into DeviceRecords. Poses come from one batch call
 * that fills a 64-entry array, properties come from the device's own container, and
 * makeDeviceRecordFrom joins the two. Nothing is cached, so each query asks the host again. A
 * caller that scans many indices can fetch once and hand each pose to makeDeviceRecordFrom,
 * whereas makeDeviceRecord fetches all 64 poses for a single device.
 */
#include "driver/devices/host_devices.h"

#include <algorithm>
#include <vector>

#include "driver/host/host_context.h"
#include "driver/host/pose_conversion.h"

namespace quorvelin {
namespace {

vr::PropertyContainerHandle_t containerOf(uint32_t index) {
    vr::IVRProperties* props = host::properties();
    return props ? props->TrackedDeviceToPropertyContainer(index) : vr::k_ulInvalidPropertyContainer;
}

// Prop_DeviceClass_Int32, 0 when it cannot be read.
int32_t readDeviceClass(uint32_t index) {
    vr::ETrackedPropertyError error = vr::TrackedProp_Success;
    const int32_t value = host::getInt32Property(containerOf(index), vr::Prop_DeviceClass_Int32, &error);
    // 0 is also TrackedDeviceClass_Invalid, so a device whose class cannot be read fails
    // isSupportedClass and becomes DeviceOther in deviceTypeFor.
    return error == vr::TrackedProp_Success ? value : 0;
}

bool isSupportedClass(int32_t deviceClass) {
    return deviceClass == vr::TrackedDeviceClass_HMD || deviceClass == vr::TrackedDeviceClass_Controller ||
           deviceClass == vr::TrackedDeviceClass_GenericTracker;
}

}  // namespace

void fetchRawPoses(vr::TrackedDevicePose_t (&poses)[kScannedIndexCount]) {
    // Cleared first because the host call is skipped when there is no host; callers then read
    // bDeviceIsConnected as false instead of stack garbage.
    for (vr::TrackedDevicePose_t& pose : poses) pose = vr::TrackedDevicePose_t{};
    if (vr::IVRServerDriverHost* serverHost = host::serverDriverHost()) {
        serverHost->GetRawTrackedDevicePoses(0.0f, poses, kScannedIndexCount);
    }
}

bool isDeviceConnected(uint32_t index) {
    if (index >= kScannedIndexCount) return false;
    vr::TrackedDevicePose_t poses[kScannedIndexCount];
    fetchRawPoses(poses);
    return poses[index].bDeviceIsConnected;
}

bool isSupportedDeviceClass(uint32_t index) { return isSupportedClass(readDeviceClass(index)); }

int32_t deviceTypeFor(int32_t deviceClass, bool hintRead, int32_t roleHint) {
    if (deviceClass == vr::TrackedDeviceClass_HMD) return DeviceHeadset;
    if (deviceClass != vr::TrackedDeviceClass_Controller) return DeviceOther;
    // Tested before the switch, so roleHint counts only when it was read. A controller with a
    // readable hint outside the four cases below ends as DeviceOther, not as a controller without
    // hint.
    if (!hintRead) return DeviceControllerNoHint;
    switch (roleHint) {
        case vr::TrackedControllerRole_LeftHand:
            return DeviceControllerLeft;
        case vr::TrackedControllerRole_RightHand:
            return DeviceControllerRight;
        case vr::TrackedControllerRole_Invalid:
        case vr::TrackedControllerRole_OptOut:
            return DeviceControllerNoHint;
        default:
            return DeviceOther;
    }
}

DeviceRecord makeDeviceRecordFrom(uint32_t index, const vr::TrackedDevicePose_t& raw) {
    DeviceRecord record = driverPoseToDeviceRecord(trackedPoseToDriverPose(raw));
    record.index = static_cast<int32_t>(index);
    const vr::PropertyContainerHandle_t container = containerOf(index);
    const int32_t deviceClass = readDeviceClass(index);
    record.name = host::getStringProperty(container, vr::Prop_SerialNumber_String);
    bool hintRead = false;
    int32_t hint = 0;
    // Other classes skip the host read: deviceTypeFor returns for them before it looks at hintRead
    // or hint.
    if (deviceClass == vr::TrackedDeviceClass_Controller) {
        vr::ETrackedPropertyError error = vr::TrackedProp_Success;
        hint = host::getInt32Property(container, vr::Prop_ControllerRoleHint_Int32, &error);
        hintRead = error == vr::TrackedProp_Success;
    }
    record.deviceType = deviceTypeFor(deviceClass, hintRead, hint);
    return record;
}

DeviceRecord makeDeviceRecord(uint32_t index) {
    vr::TrackedDevicePose_t poses[kScannedIndexCount];
    fetchRawPoses(poses);
    // The bound protects only the array access. An index of 64 or more gets a zeroed pose, while
    // its properties are still asked for under that index.
    return makeDeviceRecordFrom(index, index < kScannedIndexCount ? poses[index] : vr::TrackedDevicePose_t{});
}

vr::DriverPose_t readRawDevicePose(uint32_t index) {
    if (index >= kScannedIndexCount) return defaultDriverPose();
    vr::TrackedDevicePose_t poses[kScannedIndexCount];
    fetchRawPoses(poses);
    return trackedPoseToDriverPose(poses[index]);
}

bool compareDeviceRecordsByIndex(const DeviceRecord& a, const DeviceRecord& b) { return a.index < b.index; }

DeviceRecord findDeviceRecordByIndex(const RoleBins& bins, int32_t index) {
    std::vector<DeviceRecord> all;
    for (const std::vector<DeviceRecord>& bin : bins) all.insert(all.end(), bin.begin(), bin.end());
    // Stability decides between duplicates: with index 7 in bins 2 and 5, the record of bin 2
    // stays ahead and is returned. HookSnapshotData::setDevicesFromRoleBins picks the same one, so
    // both must change together.
    std::stable_sort(all.begin(), all.end(), compareDeviceRecordsByIndex);
    for (const DeviceRecord& record : all) {
        if (record.index == index) return record;
    }
    return DeviceRecord{};
}

}  // namespace quorvelin
