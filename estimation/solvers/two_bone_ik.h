// The two-bone IK that elbows and knees share: the middle joint of a limb between a root (shoulder, hip
// point) and an end (hand, ankle point) by the law of cosines, with a bend that fades out near full
// reach, and the two wrappers that derive the bend direction from a rotation at the end of the limb.
// Pure geometry: nothing here keeps state between calls. Axes and units: see math/vec3.h.
#pragma once

#include "estimation/math/vec3.h"

namespace quorvelin {

struct TwoBoneIkOptions {
    bool clampEndToReach = false;  // beyond reach: the returned end is pulled back to full reach
    bool pullRootToReach = false;  // beyond reach: the returned root is pulled to full reach of the target
    float softness = 0.0f;         // fraction of the total length, back from full reach, over which the bend fades
};

struct TwoBoneIkResult {
    Vec3 rootPosition;
    Vec3 midPosition;
    Vec3 endPosition;
    float bendAngle = 0.0f;  // degrees between the root-to-target line and the upper bone; 0 beyond reach
};

// The middle joint lies upperLength from the root, in the plane of root, target and pole, on the pole's
// side. Degenerate input gives a finite result: a target at the root folds the limb (90 degrees toward
// the pole), bones without length put the middle joint on the root-to-target line.
TwoBoneIkResult solveTwoBoneIk(const Vec3& root, const Vec3& target, const Vec3& pole, float upperLength,
                               float lowerLength, const TwoBoneIkOptions& options);

// The elbow between shoulder (root) and hand (end): the pole lies behind the arm as endRotation's y axis
// defines it. The bones are lengthened by 5 per cent, so the arm is straight only from 1.05 times its
// length. The rotation's z axis points up the upper arm, its x axis away from the pole.
Pose6 elbowIk(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength, float lowerLength);

// The knee between hip point (root) and ankle point (end): the pole lies in front of the leg for a foot
// rotation facing forward. The rotation's z axis points up the thigh, its x axis toward the pole.
Pose6 kneeIk(const Vec3& root, const Vec3& end, const Vec3& endRotation, float upperLength, float lowerLength);

}  // namespace quorvelin
