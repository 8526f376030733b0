/*
 * Converts device poses between the host's form and the body model's records. Inbound, a raw
 * tracked pose becomes a DriverPose_t, then a fresh DeviceRecord, and is finally merged into the
 * caller's record, which keeps its last good pose when the fresh one is unusable. Outbound, a
 * record is written over part of an existing DriverPose_t, so the remaining fields must be filled
 * beforehand, as defaultDriverPose does. Nothing is stored between calls, and only
 * refreshDeviceRecord contacts the host.
 */
#include "driver/host/pose_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "driver/host/host_context.h"
#include "estimation/math/body_math.h"
#include "estimation/math/quaternion.h"

namespace quorvelin {

namespace {
// Rounding can leave a sum that should be 0 at something like -1e-7, whose root would be NaN. The
// argument order matters too: std::max(0.0, NaN) returns 0.0.
double rootOfNonNegative(double a) { return std::sqrt(std::max(0.0, a)); }

// The host may hand over any 32-bit value in an enum field; it is read as the integer it is, since a
// value outside the enum's list cannot be loaded as the enum itself.
int32_t rawResult(const vr::ETrackingResult& field) {
    int32_t value = 0;
    std::memcpy(&value, &field, sizeof value);
    return value;
}
}  // namespace

vr::DriverPose_t defaultDriverPose() {
    vr::DriverPose_t pose{};
    pose.qWorldFromDriverRotation.w = 1.0;
    pose.qDriverFromHeadRotation.w = 1.0;
    pose.qRotation.w = 1.0;
    pose.result = vr::TrackingResult_Running_OK;
    pose.poseIsValid = true;
    pose.willDriftInYaw = false;
    pose.shouldApplyHeadModel = false;
    pose.deviceIsConnected = true;
    return pose;
}

void deviceRecordToDriverPose(const DeviceRecord& record, vr::DriverPose_t& pose) {
    // Body (100, 20, 150) cm becomes host (0.2, 1.5, -1.0) m.
    pose.vecPosition[0] = static_cast<double>(record.position.y) / 100.0;
    pose.vecPosition[1] = static_cast<double>(record.position.z) / 100.0;
    pose.vecPosition[2] = -static_cast<double>(record.position.x) / 100.0;

    const Quaternion q = eulerToQuaternion(record.rotation);
    // The exact inverse of the mapping in driverPoseToDeviceRecord; change both together. A body
    // turn of 90 degrees about z, (0, 0, 0.707) with w 0.707, gives host y = -0.707.
    pose.qRotation.w = static_cast<double>(q.w);
    pose.qRotation.x = -static_cast<double>(q.y);
    pose.qRotation.y = -static_cast<double>(q.z);
    pose.qRotation.z = static_cast<double>(q.x);

    pose.vecVelocity[0] = static_cast<double>(record.velocity.y) / 100.0;
    pose.vecVelocity[1] = static_cast<double>(record.velocity.z) / 100.0;
    pose.vecVelocity[2] = -static_cast<double>(record.velocity.x) / 100.0;

    pose.deviceIsConnected = record.status != StatusLost;

    for (double& v : pose.vecPosition) sanitizeDouble(v);
    sanitizeDouble(pose.qRotation.x);
    sanitizeDouble(pose.qRotation.y);
    sanitizeDouble(pose.qRotation.z);
    sanitizeDouble(pose.qRotation.w);
    for (double& v : pose.vecVelocity) sanitizeDouble(v);
}

vr::DriverPose_t matrixToDriverPose(const vr::HmdMatrix34_t& matrix) {
    vr::DriverPose_t pose = defaultDriverPose();
    const auto m = [&](int r, int c) { return static_cast<double>(matrix.m[r][c]); };
    pose.vecPosition[0] = m(0, 3);
    pose.vecPosition[1] = m(1, 3);
    pose.vecPosition[2] = m(2, 3);
    // The roots give only magnitudes; each sign comes from the difference of two mirrored
    // off-diagonal elements, with w taken as non-negative. For 90 degrees about y, m00 = m22 = 0,
    // m11 = 1, m02 = 1 and m20 = -1: w = y = sqrt(2) / 2, and y is positive because 1 - (-1) > 0.
    pose.qRotation.w = rootOfNonNegative(1.0 + m(0, 0) + m(1, 1) + m(2, 2)) / 2.0;
    pose.qRotation.x = std::copysign(rootOfNonNegative(1.0 + m(0, 0) - m(1, 1) - m(2, 2)) / 2.0, m(2, 1) - m(1, 2));
    pose.qRotation.y = std::copysign(rootOfNonNegative(1.0 - m(0, 0) + m(1, 1) - m(2, 2)) / 2.0, m(0, 2) - m(2, 0));
    pose.qRotation.z = std::copysign(rootOfNonNegative(1.0 - m(0, 0) - m(1, 1) + m(2, 2)) / 2.0, m(1, 0) - m(0, 1));
    return pose;
}

vr::DriverPose_t trackedPoseToDriverPose(const vr::TrackedDevicePose_t& tp) {
    vr::DriverPose_t pose = matrixToDriverPose(tp.mDeviceToAbsoluteTracking);
    for (int i = 0; i < 3; ++i) pose.vecVelocity[i] = static_cast<double>(tp.vVelocity.v[i]);
    // Copied as bytes so that an unlisted result passes through unchanged; rawResult reads it the
    // same way later.
    std::memcpy(&pose.result, &tp.eTrackingResult, sizeof pose.result);
    pose.poseIsValid = tp.bPoseIsValid;
    pose.deviceIsConnected = tp.bDeviceIsConnected;
    return pose;
}

int32_t trackingResultToStatus(int32_t result) {
    switch (result) {
        case vr::TrackingResult_Uninitialized:
            return StatusLost;
        case vr::TrackingResult_Calibrating_InProgress:
        case vr::TrackingResult_Calibrating_OutOfRange:
        case vr::TrackingResult_Running_OutOfRange:
        case vr::TrackingResult_Fallback_RotationOnly:
            return StatusDegraded;
        default:
            return StatusTracked;
    }
}

DeviceRecord driverPoseToDeviceRecord(const vr::DriverPose_t& pose) {
    DeviceRecord record;
    const double* p = pose.vecPosition;
    record.position =
        Vec3{static_cast<float>(-p[2] * 100.0), static_cast<float>(p[0] * 100.0), static_cast<float>(p[1] * 100.0)};
    const vr::HmdQuaternion_t& h = pose.qRotation;
    Quaternion q{static_cast<float>(h.z), static_cast<float>(-h.x), static_cast<float>(-h.y), static_cast<float>(h.w)};
    // A matrix that isn't orthonormal yields a quaternion whose length isn't 1, so it is scaled
    // before the angles are taken.
    normalizeQuaternion(q);
    record.rotation = quaternionToEuler(q);
    const double* v = pose.vecVelocity;
    record.velocity =
        Vec3{static_cast<float>(-v[2] * 100.0), static_cast<float>(v[0] * 100.0), static_cast<float>(v[1] * 100.0)};
    record.status = trackingResultToStatus(rawResult(pose.result));
    record.trackingType = Tracking6Dof;
    return record;
}

void refreshDeviceRecordFrom(DeviceRecord& record, const vr::TrackedDevicePose_t& raw) {
    const DeviceRecord fresh = driverPoseToDeviceRecord(trackedPoseToDriverPose(raw));
    record.status = fresh.status;
    // Cleared before the early returns, so a record that keeps its old pose doesn't keep its old
    // motion.
    record.velocity = Vec3{};
    if (fresh.status == StatusLost) return;
    // Positions are already in centimetres here. Host (0.003, 0.004, 0) m has length 0.5 and
    // counts as the origin; exactly 1.0 doesn't.
    if (length(fresh.position) < 1.0f) {
        // The host reports the tracking origin itself: present but not tracked; keep the last good pose.
        record.status = StatusFallback;
        return;
    }
    record.position = fresh.position;
    record.rotation = fresh.rotation;
    record.velocity = fresh.velocity;
}

void refreshDeviceRecord(DeviceRecord& record, int32_t index) {
    vr::TrackedDevicePose_t raw{};
    // A zeroed result would map to StatusTracked, so without this a missing host or bad index
    // would look like a tracked device.
    raw.eTrackingResult = vr::TrackingResult_Uninitialized;
    vr::IVRServerDriverHost* serverHost = host::serverDriverHost();
    if (serverHost && index >= 0 && index < static_cast<int32_t>(vr::k_unMaxTrackedDeviceCount)) {
        // The host fills the array from index 0, so one device still costs a full fetch; for
        // several devices, fetch once and use refreshDeviceRecordFrom.
        vr::TrackedDevicePose_t poses[vr::k_unMaxTrackedDeviceCount] = {};
        serverHost->GetRawTrackedDevicePoses(0.0f, poses, vr::k_unMaxTrackedDeviceCount);
        raw = poses[index];
    }
    refreshDeviceRecordFrom(record, raw);
}

}  // namespace quorvelin
