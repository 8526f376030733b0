// The one place where poses cross between the host and the body model.
//
// Host (OpenVR): metres, quaternions (w, x, y, z as doubles), a right-handed y-up frame with -z forward.
// Body model: centimetres, Euler degrees, x forward, y right, z up (left-handed; see vec3.h).
// Axes: body x = host -z, body y = host x, body z = host y; the handedness flips, so a quaternion's
// vector part changes sign as well as being permuted.
#pragma once

#include <cstdint>

#include "driver/host/openvr_driver_api.h"
#include "estimation/body/device_record.h"

namespace quorvelin {

// Every field zero, the three quaternions identity, result 200, pose valid, device connected.
vr::DriverPose_t defaultDriverPose();

// Writes position, rotation, velocity and deviceIsConnected (status is not 3) of pose and nothing else.
// A NaN or infinite number among the ten written becomes 0; a quaternion with such a component is not
// renormalised.
void deviceRecordToDriverPose(const DeviceRecord& record, vr::DriverPose_t& pose);

// The default pose with the matrix's translation and the quaternion of its 3x3 part. A matrix that is
// not orthonormal still gives a quaternion: the square roots never see a negative argument.
vr::DriverPose_t matrixToDriverPose(const vr::HmdMatrix34_t& m);

// matrixToDriverPose of the raw pose's matrix with its velocity, result and both flags copied.
vr::DriverPose_t trackedPoseToDriverPose(const vr::TrackedDevicePose_t& tp);

// Host tracking result (as the integer the host wrote) to TrackingStatus: 1 lost (3); 100, 101, 201, 300
// degraded (1); every other value 0.
int32_t trackingResultToStatus(int32_t result);

// A new record with the pose's position, rotation (normalised first) and velocity, status from its
// tracking result and tracking type 6DOF. Name, index and device type are the caller's.
DeviceRecord driverPoseToDeviceRecord(const vr::DriverPose_t& pose);

// Updates record from the host's raw pose at index: status, velocity 0, and the fresh pose unless the
// device is lost (status 3) or sits within 1 cm of the tracking origin (then status 2 and the last good
// pose is kept). An index outside 0..63, or no host, reads as no data (status 3). Other fields stay.
void refreshDeviceRecord(DeviceRecord& record, int32_t index);

// The same over raw poses the caller has already fetched (64 of them, one per host index).
void refreshDeviceRecordFrom(DeviceRecord& record, const vr::TrackedDevicePose_t& raw);

}  // namespace quorvelin
