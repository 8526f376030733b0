/*
 * Turns worn devices on a true body into device records, matched to the worn list by index.
 * placeWornDevices sizes the records and fills in the poses with zero velocity; addWornVelocities
 * then overwrites the velocities, so it must run second and with the same list.
 */
#include "tools/simulation/motions/worn_devices.h"

#include "tools/simulation/motions/motion_math.h"

namespace quorvelin::motions {

void placeWornDevices(const TrueBody& body, const std::vector<SimulatedDevice>& worn, std::vector<DeviceRecord>& out) {
    out.resize(worn.size());
    for (size_t i = 0; i < worn.size(); ++i) {
        const SimulatedDevice& d = worn[i];
        const Frame pose = body[d.joint].compose(toFrame(d.mount));
        DeviceRecord& r = out[i];
        r.name = d.serial;
        r.index = d.index;
        r.role = RoleUnbound;
        r.lockRole = false;
        r.deviceType = d.deviceType;
        r.trackingType = Tracking6Dof;
        r.status = StatusTracked;
        r.hidden = false;
        r.priority = 0;
        r.influenceWeight = 1.0f;
        r.position = toVec3(pose.position);
        r.rotation = eulerAngles(pose.rotation);
        r.velocity = Vec3{};
    }
}

void addWornVelocities(const TrueBody& before, const TrueBody& after, double dtS,
                       const std::vector<SimulatedDevice>& worn, std::vector<DeviceRecord>& out) {
    // The negated test also catches NaN; the velocities then keep their earlier values.
    if (!(dtS > 0.0)) return;
    for (size_t i = 0; i < worn.size(); ++i) {
        const Frame mount = toFrame(worn[i].mount);
        const Vector from = before[worn[i].joint].compose(mount).position;
        const Vector to = after[worn[i].joint].compose(mount).position;
        // A device that moves 2 cm in 0.02 s gets 100 cm/s.
        out[i].velocity = toVec3((to - from) * (1.0 / dtS));
    }
}

}  // namespace quorvelin::motions
