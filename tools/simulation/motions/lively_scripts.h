// The scripts of the motions that look like people moving freely (weight shifts and gestures, a walk
// into a deep crouch, dancing, hops and a jump, kicks, quick turns), beside the ten of motion_scripts.cpp.
#pragma once

#include <cstdint>
#include <memory>

#include "estimation/body/body_proportions.h"
#include "tools/simulation/motions/motion.h"
#include "tools/simulation/motions/motion_script.h"

namespace quorvelin::motions {

// nullptr for a kind that is not one of these motions.
std::shared_ptr<const MotionScript> makeLivelyScript(MotionKind kind, const BodyProportions& proportions,
                                                     uint64_t seed);

}  // namespace quorvelin::motions
