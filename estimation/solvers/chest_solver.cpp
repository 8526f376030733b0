// The chest solver: a chest tracker used as it is, or the chest placed near the neck on the line from
// the hips to the head (chestFromNeck), turned by the advanced chest heading.
#include "estimation/solvers/chest_solver.h"

#include <cmath>

#include "estimation/calibration/calibration.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

std::string_view chooseChestConfig(const RoleJoints& fused, std::string_view calibrationName) {
    return chooseConfiguration(fused[RoleChest], calibrationName,
                               ConfigurationNames{kChest6Dof, kChestFromPosition, kChestFromRotation, kChestEstimated});
}

void ChestSettings::bind(SettingsReader& settings) { advancedChest = settings.boolSetting("Advanced Chest"); }

void solveChest(const SolverFrame& frame, const ChestInputs& in, const ChestSettings& settings, SolverSlot& slot,
                SolvedJoints& working) {
    const DeviceRecord& device = frame.fused[RoleChest];
    solvePart(
        frame, slot, working[JointChest], RoleChest, device,
        [&] { return chooseChestConfig(frame.fused, frame.calibrationState); },
        [&](SolverSlot& s) {
            DeviceRecord& cur = s.current;
            // A T-pose calibration shows the estimate itself, from this frame on.
            if (s.target() == kCalibratingTPose) s.force(kChestEstimated);
            if (s.target() == kChest6Dof) {
                cur = device;
            } else if (s.target() == kChestFromPosition) {
                const Vec3 a = advancedChest(in, settings, working);
                cur.position = device.position;
                cur.rotation = lookRotation(working[JointHead].position - cur.position, rotatedAxisX(a));
            } else if (s.target() == kChestFromRotation) {
                const Pose6 p = chestFromNeck(frame.body, working, device.rotation);
                cur.position = p.position;
                cur.rotation = p.rotation;
            } else if (s.target() == kChestEstimated) {
                const Pose6 p = chestFromNeck(frame.body, working, advancedChest(in, settings, working));
                cur.position = p.position;
                cur.rotation = p.rotation;
            }
        });
}

Pose6 chestFromNeck(const BodyProportions& body, const SolvedJoints& working, const Vec3& r) {
    const Vec3& H = working[JointHead].position;
    const Vec3& Q = working[JointHips].position;
    const Vec3& hipsRotation = working[JointHips].rotation;
    const float torso = body.torsoLength;
    const float neck = body.neckLength;
    Pose6 o;
    o.position = Q + rotatedAxisZ(hipsRotation) * (torso * 0.45f);
    o.rotation = lookRotationYawMinus90(directionTo(o.position, H), rotatedAxisY(r));
    o.position += rotatedAxisZ(o.rotation) * (torso * 0.3f);
    // A head farther from the hips than the torso and neck allow pulls the chest after it by the excess.
    o.position += directionTo(Q, H) * (Vec3::distance(H, Q) - (torso + neck));
    const float most = static_cast<float>(static_cast<double>(torso) * 0.25 + static_cast<double>(neck));
    if (Vec3::distance(o.position, H) > most) o.position = H - directionTo(o.position, H) * most;
    return o;
}

Vec3 advancedChest(const ChestInputs& in, const ChestSettings& settings, const SolvedJoints& working) {
    const Vec3& headRotation = working[JointHead].rotation;
    const Vec3& hipsRotation = working[JointHips].rotation;
    const float up = in.standUpPercent;

    // The hips turned toward the arms the more they reach out, then toward the resting hands' heading.
    Vec3 o = slerpRotation(hipsRotation, in.armsHeading, in.armReach * (up + 1.0f) / 2.0f * 0.5f);
    if (settings.advancedChest) o = slerpRotation(o, in.restingHandsHeading, in.handsRest);

    // Keep the heading within 80 degrees of the head's (or of the head's up axis made the reference).
    const Vec3 rolledUp = lookRotationRolledUp(o, headRotation);
    const float reference = std::fabs(angleDelta(rolledUp.z, o.z)) > std::fabs(angleDelta(headRotation.z, o.z))
                                ? headRotation.z
                                : rolledUp.z;
    const float e = angleDelta(o.z, reference);
    const float g = std::fabs(e) > 80.0f ? signOf(e) * (std::fabs(e) - 80.0f) : 0.0f;
    o.z += signOf(g) * smoothstep(std::fabs(inverseLerp(g, 0.0f, 80.0f, false)), 0.0f, 1.0f) * 80.0f;

    // A chest whose up axis disagrees strongly with the head's falls back to halfway between the
    // pelvis base and the hips.
    const float m =
        clampf(inverseLerp(dot(rotatedAxisZ(o), rotatedAxisZ(headRotation)), 0.1f, 0.5f, false), 0.0f, 1.0f);
    return slerpRotation(slerpRotation(in.pelvisBase, hipsRotation, 0.5f), o, m);
}

}  // namespace quorvelin
