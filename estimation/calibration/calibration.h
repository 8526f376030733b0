// The tests of the calibration pose: the arms-down value, the hands' stillness and the T-pose. The
// calibration steps of the frame are BodyEstimator members (calibration.cpp); these are free functions
// of the records they look at.
#pragma once

#include <string_view>

#include "estimation/body/device_record.h"

namespace quorvelin {

// The calibration state names, as the solvers' configuration choosers see them.
constexpr std::string_view kCalibratingTPose = "CALIBRATING_TPOSE";
constexpr std::string_view kCalibratingReach = "CALIBRATING_REACH";
// The values of the string "Calibration Style".
constexpr std::string_view kStyleTPose = "VRChat (T-Pose)";
constexpr std::string_view kStyleForwardReach = "Cluster (Forward Reach)";

// The larger of the two hands' downward share of the head-to-hand direction: near 1 with a hand hanging
// below the head, about 0.3 in a T-pose.
float armsDownValue(const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// The head moves slower than 75 cm/s and each hand slower than 45 cm/s. Keeps the two hand positions
// in records 13 and 14 of the set (which hold no joint).
bool isStillImpl(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// The forward-reach style's pose test: it records the stillness like the T-pose test but never holds, so
// with that style a calibration starts only from outside.
bool isStill(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right);

// Both hands on the head's sideways line, the controllers pointing opposite ways with the left one's y
// axis down and the right one's up, a hand span of 0.7 to 1.25 eye heights (of itself when eyeHeight is
// 0), the head upright, the hands at similar distances from it, and everything still. The stillness
// test runs whatever the other conditions give.
bool isTPoseHeld(JointSet& set, const DeviceRecord& head, const DeviceRecord& left, const DeviceRecord& right,
                 float eyeHeight);

// The stance after "Stance Adjustment Offset" s: a positive s narrows it toward 3 cm, a negative one
// widens it up to three times.
float adjustedStance(float stance, float s);

}  // namespace quorvelin
