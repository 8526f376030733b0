// Part modes and automatic binding: what the user's per-part setting ("Off", "Estimated", "Dynamic") lets
// the estimator do with real devices, the body part a tracker is bound to while the arms are raised in a
// calibration, and the rotation a position-only device borrows from its body part. The operations
// themselves are BodyEstimator members (binding/part_modes_and_binding.cpp); this header holds what the
// device loop shares with them.
#pragma once

#include <cstdint>

namespace quorvelin {

// The solved joint (an index of the working and published sets) that represents a body role: the head,
// chest, hips, hands and feet their own joints, the upper arm and forearm the elbow, the thigh and shin
// the knee. -1 for role 0 (Unbound) and for any value outside 1 to 15.
int solvedJointOfRole(int32_t role);

}  // namespace quorvelin
