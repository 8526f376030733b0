// The hands (from their controllers, or hanging at the side) and the shoulders (shrug and swing).
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"

namespace quorvelin {

struct HandsState {
    bool crossBehindLeft = false;  // the hand was behind the neck point when it last did not cross the body
    bool crossBehindRight = false;
};

// "Hand 6DOF" for a tracked 6DOF controller, "Hand Position" for a tracked position-only one, else "Chest"
// (the hand hangs at the side). joints: fromDevices (role order); side 0 left, 1 right.
std::string_view chooseHandConfig(const JointSet& joints, int side, std::string_view calibrationName);

// Always "Chest | Hand" outside a calibration.
std::string_view chooseShoulderConfig(const JointSet& joints, int side, std::string_view calibrationName);

}  // namespace quorvelin
