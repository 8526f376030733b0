// What a run of the estimator needs of the user's motion, whether a script plays it (Motion) or a
// recording (tools/simulation/mocap): the user's stated body, the devices the driver's main loop would
// copy in at any moment with the true body beside them, and the saved binds of the worn trackers.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "estimation/body/device_record.h"
#include "tools/simulation/motions/device_sets.h"
#include "tools/simulation/motions/simulated_user.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::motions {

class MotionSource {
public:
    virtual ~MotionSource() = default;

    // For command lines and labels: "walking", "salsa-low-lunge", ...
    virtual const char* name() const = 0;
    // s; times outside 0 to duration() hold the first or last moment.
    virtual double duration() const = 0;
    // The stated height with the proportions and device offsets the estimator derives from it.
    virtual const SimulatedUser& user() const = 0;
    virtual const Placement& placement() const = 0;
    // The set's devices in host index order, as the main loop copies them into the estimator, and the
    // true body of that moment. out is resized and reused.
    virtual void devices(double timeS, DeviceSet set, std::vector<DeviceRecord>& out, Skeleton& truth) const = 0;
    virtual std::unordered_map<std::string, SavedBind> savedBinds(DeviceSet set) const = 0;
    virtual const std::vector<SimulatedDevice>& worn(DeviceSet set) const = 0;
};

}  // namespace quorvelin::motions
