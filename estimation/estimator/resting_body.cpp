// The first frame the solvers publish, which has no last frame: last frame's joints (as this frame's
// solvers read them) of a body standing at rest under the head, facing its heading.
#include "estimation/estimator/body_estimator.h"
#include "estimation/math/axes.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

void BodyEstimator::seedRestingBody() {
    const DeviceRecord& head = working[JointHead];
    const DeviceRecord& hipsDevice = fromDevices[RoleHips];
    const bool hipsPosition = hipsDevice.status == StatusTracked && (hipsDevice.trackingType == Tracking6Dof ||
                                                                     hipsDevice.trackingType == TrackingPositionOnly);
    const float torso = proportions.torsoLength;
    const float neck = proportions.neckLength;
    const Vec3 hipsPoint = hipsPosition ? hipsDevice.position : head.position - Vec3{0.0f, 0.0f, neck + torso};
    const Vec3 heading = lookRotationZUp(rotatedAxisX(head.rotation));
    const Vec3 right = rotatedAxisY(heading);

    // The neck point, the pelvis and the realign centre read the hips, the chest and the hands of the
    // last frame; the hanging hands read last frame's shoulders.
    DeviceRecord& hipsJoint = working[JointHips];
    hipsJoint.position = hipsPoint;
    hipsJoint.rotation = heading;
    DeviceRecord& chest = working[JointChest];
    chest.position = hipsPoint + kUp * (torso * 0.75f);
    chest.rotation = heading;
    const Vec3 neckPoint = lerpVec3(hipsPoint, head.position, inverseLerp(torso, 0.0f, torso + neck, true));
    for (Side side : kSides) {
        const float w = sideSign(side);
        DeviceRecord& shoulder = working[shoulderJoint(side)];
        shoulder.position = neckPoint + right * (w * proportions.shoulderWidth * 0.5f);
        shoulder.rotation = heading;
        DeviceRecord& hand = working[handJoint(side)];
        const DeviceRecord& controller = fromDevices[handRole(side)];
        if (controller.status == StatusTracked &&
            (controller.trackingType == Tracking6Dof || controller.trackingType == TrackingPositionOnly)) {
            hand.position = controller.position;
            hand.rotation = controller.rotation;
        } else {
            // Hanging toward a point beside the hips, as an untracked hand does.
            const Vec3 beside = hipsPoint + right * (w * proportions.shoulderWidth * 0.75f);
            hand.position = shoulder.position + directionTo(shoulder.position, beside) * proportions.armLength;
            hand.rotation = heading;
            hand.rotation.y -= 90.0f;
        }
    }

    hips.seedResting(head, heading, proportions);

    // The feet under the hip points, planted: the leg posture's working poses too, whose easing keeps
    // part of the last ones.
    const Vec3 side = rotatedAxisY(heading) * (proportions.hipWidth * 0.5f);
    const Pose6 left{Vec3{hipsPoint.x - side.x, hipsPoint.y - side.y, 0.0f}, heading};
    const Pose6 rightFoot{Vec3{hipsPoint.x + side.x, hipsPoint.y + side.y, 0.0f}, heading};
    legs.seedStanding(left, rightFoot);
    working[JointFootL].position = left.position;
    working[JointFootL].rotation = heading;
    working[JointFootR].position = rightFoot.position;
    working[JointFootR].rotation = heading;
}

}  // namespace quorvelin
