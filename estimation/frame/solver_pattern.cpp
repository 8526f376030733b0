// The two rules of the solver pattern: floor collision and the velocity of a solved joint.
#include "estimation/frame/solver_pattern.h"

#include "estimation/math/body_math.h"

namespace quorvelin {

void clampToFloor(Vec3& position) {
    if (position.z <= 0.0f) position.z = 0.0f;
}

void updateVelocity(DeviceRecord& record, const DeviceRecord& previous, float dt, bool zeroVelocity,
                    bool alwaysCalculate) {
    const bool noOwnVelocity = record.velocity == Vec3{};
    if (noOwnVelocity || record.trackingType == TrackingRotationOnly || alwaysCalculate) {
        if (zeroVelocity || dt == 0.0f) {
            record.velocity = Vec3{};
            return;
        }
        record.velocity = pointVelocity(previous.position, record.position, dt);
        if (length(record.velocity) > 500.0f) record.velocity = Vec3{};
    } else if (zeroVelocity) {
        record.velocity = Vec3{};
    }
}

}  // namespace quorvelin
