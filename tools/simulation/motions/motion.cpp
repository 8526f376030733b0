/*
 * Answers, for a moment in a motion, where the body and the worn devices are. The script made at
 * construction gives a posture, which is built into a body with the user's proportions, moved to
 * the placement, and then read as a skeleton or as device records. Device lists are computed once
 * per set in the constructor, while poses are worked out afresh on each query, so times may be
 * asked for in any order.
 */
#include "tools/simulation/motions/motion.h"

#include <algorithm>

#include "tools/simulation/motions/motion_script.h"
#include "tools/simulation/motions/worn_devices.h"

namespace quorvelin::motions {

namespace {

// Rows must stay in the order of the enum's values, because motionInfo indexes by kind without a
// search. The 16.0 of weight-shift equals kDurationS in its script, which brings the weight back
// to the middle before that time; change both together.
const std::array<MotionInfo, kMotionCount> kMotions{{
    {MotionKind::Standing, "standing", 10.0, "standing still, swaying and looking around"},
    {MotionKind::Walking, "walking", 10.5, "walking forward about four metres and stopping"},
    {MotionKind::Turning, "turning", 15.0, "turning on the spot through a full circle to the right, then back"},
    {MotionKind::Crouching, "crouching", 12.0, "a deep crouch held for two seconds, then a quick half crouch"},
    {MotionKind::Chair, "chair", 13.5, "sitting down on a chair, looking around, standing up"},
    {MotionKind::FloorSit, "floor-sit", 18.0, "sitting down on the floor, stretching the legs out, getting up"},
    {MotionKind::LyingBack, "lying-back", 19.5, "sitting down on the floor, lying on the back, getting up"},
    {MotionKind::LyingSide, "lying-side", 23.0,
     "lying down on the back, rolling onto the left side and back, getting up"},
    {MotionKind::TPose, "tpose", 11.5, "a T-pose calibration: arms raised to a T, held four seconds, lowered"},
    {MotionKind::ArmSwing, "arm-swing", 12.5, "arms swinging forward and back, then raised out to the sides"},
    {MotionKind::WeightShift, "weight-shift", 16.0,
     "standing, the weight moving from foot to foot, looking about and gesturing (seeded)"},
    {MotionKind::CrouchWalk, "walk-to-crouch", 14.5,
     "six steps forward, down into a deep crouch to the heels, held, and back up"},
    {MotionKind::Dance, "dance", 14.5, "half-squat dancing to a beat with side steps, bouncing and sinking deeper"},
    {MotionKind::Hops, "hops", 9.5, "four small hops in place, then a jump forward landing in a crouch"},
    {MotionKind::Kick, "kick", 10.5, "a front kick with the right leg, then one with the left"},
    {MotionKind::QuickTurns, "quick-turns", 14.0, "quick stepped turns of 90 to 180 degrees, right and left"},
}};

}  // namespace

const std::array<MotionInfo, kMotionCount>& motionList() { return kMotions; }

const MotionInfo& motionInfo(MotionKind kind) { return kMotions[static_cast<size_t>(kind)]; }

// The match is exact and case-sensitive; the pointer leads into the static table, so nobody frees
// it.
const MotionInfo* findMotion(std::string_view name) {
    for (const MotionInfo& info : kMotions) {
        if (name == info.name) return &info;
    }
    return nullptr;
}

// The script reads user_.proportions, not the moved-from parameter, so user_ must be declared
// before script_ in the class.
Motion::Motion(MotionKind kind, SimulatedUser user, Placement placement, uint64_t seed)
    : kind_(kind),
      user_(std::move(user)),
      placement_(placement),
      seed_(seed),
      script_(makeMotionScript(kind, user_.proportions, seed)) {
    for (const DeviceSetInfo& set : deviceSets()) worn_[static_cast<size_t>(set.set)] = devicesOf(set.set, user_);
}

// Times before the start hold the first pose and times past the end hold the last.
double Motion::clampTime(double timeS) const { return std::clamp(timeS, 0.0, duration()); }

Posture Motion::posture(double timeS) const { return script_->at(clampTime(timeS)); }

TrueBody Motion::body(double timeS) const {
    return placeBody(buildBody(posture(timeS), user_.proportions), placement_);
}

Skeleton Motion::skeleton(double timeS) const { return toSkeleton(body(timeS)); }

const std::vector<SimulatedDevice>& Motion::worn(DeviceSet set) const { return worn_[static_cast<size_t>(set)]; }

void Motion::devices(double timeS, DeviceSet set, std::vector<DeviceRecord>& out) const {
    placeWornDevices(body(timeS), worn(set), out);
    addVelocities(timeS, set, out);
}

// The body is built once for both outputs, so the records and the truth describe the same pose.
void Motion::devices(double timeS, DeviceSet set, std::vector<DeviceRecord>& out, Skeleton& truth) const {
    const TrueBody now = body(timeS);
    placeWornDevices(now, worn(set), out);
    addVelocities(timeS, set, out);
    truth = toSkeleton(now);
}

// Velocities come from the bodies one step before and after. Near an end the clamp shortens the
// span: at time 0 it is one step instead of two, hence the real difference is passed on. A step or
// more outside the motion, both times coincide and the span is 0.
void Motion::addVelocities(double timeS, DeviceSet set, std::vector<DeviceRecord>& out) const {
    const double before = clampTime(timeS - kVelocityStepS);
    const double after = clampTime(timeS + kVelocityStepS);
    addWornVelocities(body(before), body(after), after - before, worn(set), out);
}

std::vector<DeviceRecord> Motion::devices(double timeS, DeviceSet set) const {
    std::vector<DeviceRecord> out;
    devices(timeS, set, out);
    return out;
}

// Built from the same user as the worn lists, so each bind inverts the mount used there; the
// headset-only set gives an empty map.
std::unordered_map<std::string, SavedBind> Motion::savedBinds(DeviceSet set) const { return savedBindsOf(set, user_); }

}  // namespace quorvelin::motions
