// The solver pattern every part follows: its slot asks for the chooser's configuration, the branch of
// the slot's target computes the part's record (only while the estimator publishes), the part reports
// its tracking, the slot blends, then floor collision, the velocity rule and the part's role; the record
// goes back into the working set. Also the two rules it applies, floor collision and velocity.
#pragma once

#include <utility>

#include "estimation/body/device_record.h"
#include "estimation/frame/solver_frame.h"
#include "estimation/frame/solver_slot.h"
#include "estimation/math/vec3.h"

namespace quorvelin {

// Nothing solved goes below the floor: z becomes 0 when it is 0 or less.
void clampToFloor(Vec3& position);

// previous: the same joint's record of the last frame. A dt of 0 gives velocity 0.
void updateVelocity(DeviceRecord& record, const DeviceRecord& previous, float dt, bool zeroVelocity,
                    bool alwaysCalculate);

// The pattern for a part that reports in its own way. record: the part's record in the working set
// (last frame's on entry). choose() returns the configuration name; branch(slot) computes slot.current
// for slot.target(); report(current) sets the tracking type and status before the blend, and
// assignRole(current) the role at the end. A slot already solved this frame is left as it is.
template <class Choose, class Branch, class Report, class AssignRole>
void solvePartReporting(const SolverFrame& frame, SolverSlot& slot, DeviceRecord& record, Choose&& choose,
                        Branch&& branch, Report&& report, AssignRole&& assignRole) {
    if (slot.solvedThisFrame) return;
    slot.request(choose(), frame.dt);
    slot.current = record;
    slot.current.velocity = Vec3{};
    // The branch follows the target, which changes one frame after the chooser first names a new one.
    if (frame.publishing) branch(slot);
    report(slot.current);
    slot.advance(frame.blendSpeed, frame.dt);
    if (frame.floorCollision) clampToFloor(slot.current.position);
    updateVelocity(slot.current, record, frame.dt, frame.zeroVelocity, frame.alwaysCalculateVelocity);
    assignRole(slot.current);
    record = slot.current;
    slot.solvedThisFrame = true;
}

// The pattern for a part that reports the tracking type and status of statusSource and takes role.
template <class Choose, class Branch>
void solvePart(const SolverFrame& frame, SolverSlot& slot, DeviceRecord& record, int32_t role,
               const DeviceRecord& statusSource, Choose&& choose, Branch&& branch) {
    solvePartReporting(
        frame, slot, record, std::forward<Choose>(choose), std::forward<Branch>(branch),
        [&statusSource](DeviceRecord& current) {
            current.trackingType = statusSource.trackingType;
            current.status = statusSource.status;
        },
        [role](DeviceRecord& current) { current.role = role; });
}

}  // namespace quorvelin
