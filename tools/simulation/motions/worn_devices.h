// The worn devices' records on a true body, shared by every motion (scripted or recorded): each device
// sits on its joint by its mount, reports 6DOF tracking, and moves with the central difference of its
// position between two moments.
#pragma once

#include <vector>

#include "estimation/body/device_record.h"
#include "tools/simulation/motions/device_sets.h"
#include "tools/simulation/motions/posture.h"

namespace quorvelin::motions {

// Serial, index, device type, tracking type 6DOF, status 0, position and rotation; velocity zero and
// every other field as in a new record. out is resized and reused.
void placeWornDevices(const TrueBody& body, const std::vector<SimulatedDevice>& worn, std::vector<DeviceRecord>& out);
// Each device's velocity from the bodies at two moments dtS apart (nothing when dtS is not above 0).
void addWornVelocities(const TrueBody& before, const TrueBody& after, double dtS,
                       const std::vector<SimulatedDevice>& worn, std::vector<DeviceRecord>& out);

}  // namespace quorvelin::motions
