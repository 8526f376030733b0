// SolverSlot: which configuration one solved body part uses. A new configuration becomes the target
// only when it is asked for on two frames in a row, and the part's record then blends from the old
// result to the new one, so the output never jumps. Calibration configurations switch at once.
//
// The thirteen slots' places and the configuration choice shared by every part's chooser live here too.
#pragma once

#include <string>
#include <string_view>

#include "estimation/body/device_record.h"
#include "estimation/body/joint_sets.h"
#include "estimation/body/side.h"

namespace quorvelin {

// The thirteen solver slots.
enum SolverSlotIndex : int {
    SlotCog = 0,
    SlotChest = 1,
    SlotHips = 2,
    SlotFootL = 3,
    SlotFootR = 4,
    SlotHandL = 5,
    SlotHandR = 6,
    SlotShoulderL = 7,
    SlotShoulderR = 8,
    SlotElbowL = 9,
    SlotElbowR = 10,
    SlotKneeL = 11,
    SlotKneeR = 12,
};
constexpr int kSolverSlotCount = 13;

// The slot of a part on one side.
constexpr SolverSlotIndex footSlot(Side side) { return side == Side::Left ? SlotFootL : SlotFootR; }
constexpr SolverSlotIndex handSlot(Side side) { return side == Side::Left ? SlotHandL : SlotHandR; }
constexpr SolverSlotIndex shoulderSlot(Side side) { return side == Side::Left ? SlotShoulderL : SlotShoulderR; }
constexpr SolverSlotIndex elbowSlot(Side side) { return side == Side::Left ? SlotElbowL : SlotElbowR; }
constexpr SolverSlotIndex kneeSlot(Side side) { return side == Side::Left ? SlotKneeL : SlotKneeR; }

class SolverSlot {
public:
    DeviceRecord current;   // the part's record of this frame
    DeviceRecord previous;  // the record at the last switch: the start of the blend
    float blend = 1.0f;     // 0 to 1, from previous to the target's result
    float hold = 0.0f;      // seconds the requested name has been asked for in a row
    bool solvedThisFrame = false;

    void request(std::string_view name, float dt);
    // rate: per second (the solvers pass the estimator's fallbackBlendSpeed).
    void advance(float rate, float dt);
    void force(std::string_view name);

    const std::string& active() const { return active_; }        // configuration shown fully
    const std::string& target() const { return target_; }        // configuration computed now
    const std::string& requested() const { return requested_; }  // configuration asked for on the last frame

private:
    // The names change only here, and each change settles the decisions below once, so that a steady
    // frame compares no name but the chooser's against the requested one.
    void namesChanged();

    std::string active_ = "None";
    std::string target_ = "None";
    std::string requested_ = "None";
    bool unnamed_ = true;            // all three names still "None"
    bool requestedIsTarget_ = true;  // the requested name is the target's
    bool calibrating_ = false;       // the active or the target name is a calibration's
};

// The four configuration names of one part, by what its device record supplies.
struct ConfigurationNames {
    std::string_view sixDof;
    std::string_view position;
    std::string_view rotation;
    std::string_view estimate;
};

// A non-empty calibration state name wins. Otherwise the part's tracking type decides, counted only
// while its status is 0: 6DOF, PositionOnly, RotationOnly, anything else the estimate.
std::string_view chooseConfiguration(const DeviceRecord& part, std::string_view calibrationState,
                                     const ConfigurationNames& names);

}  // namespace quorvelin
