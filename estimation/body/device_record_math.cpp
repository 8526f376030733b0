// The pose operations of the body records that need the rotation math: offsets, interpolation and the
// custom pose guard.
#include "estimation/body/device_record.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

void DeviceRecord::applyOffset(const Pose6& offset) {
    const Pose6 p = composePose(offset, pose());
    position = p.position;
    rotation = p.rotation;
}

void DeviceRecord::applyOffsetParts(const Vec3& positionOffset, const Vec3& newRotation) {
    rotation = newRotation;
    position = position + rotateVector(positionOffset, newRotation);
}

DeviceRecord interpolateRecords(const DeviceRecord& a, const DeviceRecord& b, float t) {
    DeviceRecord r = t < 0.5f ? a : b;
    r.position = lerpVec3(a.position, b.position, t);
    r.rotation = slerpRotation(a.rotation, b.rotation, t);
    r.velocity = lerpVec3(a.velocity, b.velocity, t);
    return r;
}

void CustomPose::sanitize() {
    sanitizePose6(hips);
    sanitizePose6(left);
    sanitizePose6(right);
}

}  // namespace quorvelin
