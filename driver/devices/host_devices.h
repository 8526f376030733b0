// The real devices the host knows, read from the host as the device manager and the floor and bed
// requests need them: which host indices hold a headset, controller or tracker, how such a device becomes
// a DeviceRecord, and the lookup of the estimator's record of a device by its host index.
#pragma once

#include <cstdint>

#include "driver/host/openvr_driver_api.h"
#include "estimation/body/device_record.h"

namespace quorvelin {

inline constexpr uint32_t kScannedIndexCount = vr::k_unMaxTrackedDeviceCount;  // host device indices 0 to 63

// The 64 raw poses (0 s of prediction) in one host call; all zero (not connected) without a host.
void fetchRawPoses(vr::TrackedDevicePose_t (&poses)[kScannedIndexCount]);

// The device-connected flag of the raw pose at index; false for an index of 64 or more.
bool isDeviceConnected(uint32_t index);
// Prop_DeviceClass_Int32 was read and is a headset, controller or generic tracker.
bool isSupportedDeviceClass(uint32_t index);

// The DeviceType of a host device class and controller role hint (hintRead false: unreadable hint).
int32_t deviceTypeFor(int32_t deviceClass, bool hintRead, int32_t roleHint);

// A new record of the device at index: pose, velocity and status of its raw pose, tracking type 6DOF,
// the index, its serial as name (empty when unreadable) and its device type. Role, lock, hidden flag,
// priority and weight keep a new record's values.
DeviceRecord makeDeviceRecord(uint32_t index);
DeviceRecord makeDeviceRecordFrom(uint32_t index, const vr::TrackedDevicePose_t& raw);

// The raw pose at index as a driver pose; the default pose for an index of 64 or more.
vr::DriverPose_t readRawDevicePose(uint32_t index);

// True when a's host index is smaller.
bool compareDeviceRecordsByIndex(const DeviceRecord& a, const DeviceRecord& b);

// A copy of the first record, after a stable sort of every bin's records by index (bins 0 to 15 in
// order), whose index equals index; a new record (index -1) when none does.
DeviceRecord findDeviceRecordByIndex(const RoleBins& bins, int32_t index);

}  // namespace quorvelin
