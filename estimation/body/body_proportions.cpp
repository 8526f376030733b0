// The proportion formulas. bodyHeight is eye level / 0.93, and the head offset shrinks with the eye
// level toward half of its 180 cm size.
#include "estimation/body/body_proportions.h"

#include "estimation/math/body_math.h"

namespace quorvelin {

void BodyProportions::update(float eyeHeight) {
    eyeLevel = clampf(eyeHeight, 60.0f, 350.0f);
    const float bodyHeight = nonZero(eyeLevel) / 0.93f;
    neckLength = clampf(neckRatio, 0.0f, 0.9f) * bodyHeight;
    hipWidth = clampf(hipWidthRatio, 0.0f, 0.5f) * bodyHeight;
    shoulderWidth = clampf(shoulderWidthRatio, 0.1f, 1.0f) * bodyHeight;
    armLength = clampf(armRatio, 0.2f, 0.6f) * bodyHeight;
    const float k = lerpf(eyeLevel / 180.0f, 1.0f, 0.5f);
    headOffsetX = -10.0f * k;
    headOffsetZ = -8.0f * k;
    upperArmLength = armLength * 0.5f;
    forearmLength = armLength * 0.5f;
    legRatio = clampf(legRatio, 0.0f, 10000.0f);
    torsoRatio = clampf(torsoRatio, 0.0f, 10000.0f);
    footLength = bodyHeight * 0.15f;
    const float trunk = eyeLevel + headOffsetZ - neckLength;
    torsoLength = trunk * torsoRatio;
    legLength = trunk * legRatio;
    ankleHeight = eyeLevel / 180.0f * 9.5f;
    thighLength = (legLength - ankleHeight) * 0.5f;
    shinLength = thighLength;
}

}  // namespace quorvelin
