// The hook on the host's pose-update method: every TrackedDevicePoseUpdated call in the host process,
// from any driver, passes through the detour, which may mark a real device that the proxies replace as
// disconnected before the host sees the pose.
//
// The hook is a patch of slot 1 of the host object's table of virtual functions (every driver reaches the
// host through that table). The steps keep the shape of a function-hooking library's: initialise, create
// (read and keep the original slot, the trampoline), enable (write the detour into the slot), disable
// (put the original back if the slot still holds the detour) and uninitialise; each has its log text.
#pragma once

#include <cstdint>

#include "driver/devices/hook_snapshot.h"
#include "driver/host/openvr_driver_api.h"

namespace quorvelin {

// The patch is the process's own (every driver in it reaches the host through the one table), so its
// state is too: the patched tables, and the snapshot the detour reads, kept from install to remove.
class HookManager {
public:
    // Result true when the hook is active. The snapshot is kept (atomic) for the detour until remove; null
    // hides nothing.
    static bool install(vr::IVRDriverContext* context, const HookSnapshot* snapshot);

    // Has the host method's own arguments; `this` arrives as the first. The pose is taken as a pointer so
    // that a null from a careless caller can be seen and passed through.
    static void poseUpdatedDetour(vr::IVRServerDriverHost* host, uint32_t index, const vr::DriverPose_t* pose,
                                  uint32_t size);

    // Restores every patched slot, waits until no detour call is running, forgets the snapshot.
    static void remove();

    // Detour calls running at this moment (for tests and for remove's wait).
    static int callsInFlight();
    // Passes remove has made so far waiting for calls in flight: a test sees from it that remove is
    // waiting, where a sleep could only guess.
    static uint64_t removalWaitPasses();
};

}  // namespace quorvelin
