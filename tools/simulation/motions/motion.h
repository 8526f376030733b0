// Scripted motions of a simulated user: standing, walking, turning, crouching, sitting on a chair or on
// the floor, lying down, a T-pose and swinging arms; and motions that look like people moving freely:
// weight shifts with gestures, a walk into a deep crouch, dancing, hops and a jump, kicks, quick turns. A motion is a
// function of time: for any moment it gives the true body and the device records that the driver's main loop would hand
// the estimator. Every motion begins and ends standing; its small sway is seeded, so a motion is the same on every run
// and on every platform. A placement turns and moves the whole motion (every pose and velocity) for
// tests that compare a body with its turned and moved twin.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "estimation/body/device_record.h"
#include "tools/simulation/motions/device_sets.h"
#include "tools/simulation/motions/motion_source.h"
#include "tools/simulation/motions/posture.h"
#include "tools/simulation/motions/simulated_user.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::motions {

enum class MotionKind : int {
    Standing,
    Walking,
    Turning,
    Crouching,
    Chair,
    FloorSit,
    LyingBack,
    LyingSide,
    TPose,
    ArmSwing,
    WeightShift,
    CrouchWalk,
    Dance,
    Hops,
    Kick,
    QuickTurns,
};
constexpr int kMotionCount = 16;

struct MotionInfo {
    MotionKind kind;
    const char* name;  // for command lines: "standing", "walking", ...
    double durationS;
    const char* description;
};

const std::array<MotionInfo, kMotionCount>& motionList();
const MotionInfo& motionInfo(MotionKind kind);
// nullptr for a name that is not one of the motions.
const MotionInfo* findMotion(std::string_view name);

class MotionScript;

class Motion final : public MotionSource {
public:
    static constexpr uint64_t kDefaultSeed = 0x51756f7276656c69ull;
    // The time step of the velocities the devices report (a central difference), s.
    static constexpr double kVelocityStepS = 0.001;

    explicit Motion(MotionKind kind, SimulatedUser user = SimulatedUser{}, Placement placement = Placement{},
                    uint64_t seed = kDefaultSeed);

    const MotionInfo& info() const { return motionInfo(kind_); }
    const char* name() const override { return info().name; }
    double duration() const override { return info().durationS; }
    const SimulatedUser& user() const override { return user_; }
    const Placement& placement() const override { return placement_; }
    uint64_t seed() const { return seed_; }

    // Times outside 0 to duration() hold the first or last moment.
    // The script's posture, before the placement.
    Posture posture(double timeS) const;
    // The true body, placed, in double precision.
    TrueBody body(double timeS) const;
    Skeleton skeleton(double timeS) const;

    // The set's devices in host index order, as the main loop copies them into the estimator: serial,
    // index, device type, tracking type 6DOF, status 0, position, rotation and velocity (the device's
    // own, as the host reports it); every other field as in a new record. out is resized and reused.
    void devices(double timeS, DeviceSet set, std::vector<DeviceRecord>& out) const;
    // The same, with the true body of that moment.
    void devices(double timeS, DeviceSet set, std::vector<DeviceRecord>& out, Skeleton& truth) const override;
    std::vector<DeviceRecord> devices(double timeS, DeviceSet set) const;
    // What the driver keeps beside the devices so that the set's trackers are bound.
    std::unordered_map<std::string, SavedBind> savedBinds(DeviceSet set) const override;
    const std::vector<SimulatedDevice>& worn(DeviceSet set) const override;

private:
    double clampTime(double timeS) const;
    void addVelocities(double timeS, DeviceSet set, std::vector<DeviceRecord>& out) const;

    MotionKind kind_;
    SimulatedUser user_;
    Placement placement_;
    uint64_t seed_;
    std::shared_ptr<const MotionScript> script_;
    std::array<std::vector<SimulatedDevice>, 3> worn_;
};

}  // namespace quorvelin::motions
