// Body proportions with the proportion settings at their defaults ("Neck Length" 0.09, "Shoulder Width"
// 0.18, "Arm Length" 0.3, "Hip Width" 0.12, "Leg Length" 0.63), for tests and benchmarks that need a
// body without running the frame's proportions step.
#pragma once

#include "estimation/body/body_proportions.h"

namespace quorvelin::test {

inline BodyProportions settingsDefaultProportions() {
    BodyProportions p;
    p.neckRatio = 0.09f;
    p.shoulderWidthRatio = 0.18f;
    p.armRatio = 0.3f;
    p.hipWidthRatio = 0.12f;
    p.legRatio = 0.63f;
    p.torsoRatio = 1.0f - 0.63f;
    return p;
}

}  // namespace quorvelin::test
