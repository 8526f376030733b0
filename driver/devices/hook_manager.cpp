#include "driver/devices/hook_manager.h"

#include <windows.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "settings/driver_log.h"

namespace quorvelin {
namespace {

// The host method as its slot holds it: `this` first, the pose reference as the pointer it is.
using PoseUpdatedFn = void (*)(vr::IVRServerDriverHost*, uint32_t, const vr::DriverPose_t*, uint32_t);
constexpr int kPoseUpdatedSlot = 1;  // TrackedDevicePoseUpdated in both "_005" and "_006"

// One table we have taken an original from. Entries are never dropped: a detour call that read the slot
// just before a removal still finds its way to the host method.
struct HookedTable {
    std::atomic<void**> table{nullptr};
    std::atomic<PoseUpdatedFn> original{nullptr};
    std::atomic<bool> enabled{false};  // the slot holds our detour
};
constexpr size_t kMaxTables = 8;
std::array<HookedTable, kMaxTables> tables;

std::mutex installMutex;  // install and remove, both on the host's thread; never taken by the detour
std::atomic<bool> initialized{false};
std::atomic<const HookSnapshot*> hookedSnapshot{nullptr};
std::atomic<int> inFlight{0};
std::atomic<uint64_t> removalWaits{0};

void* detourAddress() { return reinterpret_cast<void*>(&HookManager::poseUpdatedDetour); }

bool isExecutable(DWORD protect) {
    return (protect & (PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY)) != 0;
}

// True when a pointer-sized read at address cannot fault.
bool readable(const void* address, DWORD* protect = nullptr) {
    MEMORY_BASIC_INFORMATION info{};
    if (!address || VirtualQuery(address, &info, sizeof info) == 0) return false;
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) return false;
    const auto end = reinterpret_cast<uintptr_t>(info.BaseAddress) + info.RegionSize;
    if (reinterpret_cast<uintptr_t>(address) + sizeof(void*) > end) return false;
    if (protect) *protect = info.Protect;
    return true;
}

// Swaps the slot from expected to desired, leaving it alone when it holds anything else. False only when
// the page's protection could not be changed.
bool swapSlot(void** slot, void* expected, void* desired, bool& swapped) {
    DWORD current = 0;
    swapped = false;
    if (!readable(slot, &current)) return false;
    DWORD previous = 0;
    // Keep execute rights where the page has them: other code on the page may be running.
    if (!VirtualProtect(slot, sizeof(void*), isExecutable(current) ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE,
                        &previous)) {
        return false;
    }
    swapped = InterlockedCompareExchangePointer(slot, desired, expected) == expected;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof(void*), previous, &ignored);
    return true;
}

HookedTable* findTable(void** table) {
    for (HookedTable& entry : tables) {
        if (entry.table.load(std::memory_order_acquire) == table) return &entry;
    }
    return nullptr;
}

// The create step: the table's slot read and kept as the trampoline. False when the object, its table or
// the slot cannot be read, the slot holds our detour without us knowing its original, or no entry is left.
bool createHook(vr::IVRServerDriverHost* host) {
    if (!readable(host)) return false;
    void** table = *reinterpret_cast<void** const*>(host);
    if (!readable(table) || !readable(&table[kPoseUpdatedSlot])) return false;
    void* current = table[kPoseUpdatedSlot];
    if (HookedTable* known = findTable(table)) {
        // A table seen before: keep its original; when it was restored meanwhile, that is the slot again.
        if (current != detourAddress() && current) known->original.store(reinterpret_cast<PoseUpdatedFn>(current));
        return true;
    }
    if (!current || current == detourAddress()) return false;
    for (HookedTable& entry : tables) {
        if (entry.table.load(std::memory_order_relaxed)) continue;
        entry.original.store(reinterpret_cast<PoseUpdatedFn>(current));
        entry.table.store(table, std::memory_order_release);  // published after its original
        return true;
    }
    return false;
}

// The enable step for every created hook.
bool enableHooks() {
    bool ok = true;
    for (HookedTable& entry : tables) {
        void** table = entry.table.load();
        if (!table || entry.enabled.load()) continue;
        void* original = reinterpret_cast<void*>(entry.original.load());
        bool swapped = false;
        if (!swapSlot(&table[kPoseUpdatedSlot], original, detourAddress(), swapped)) {
            ok = false;
            continue;
        }
        if (swapped || table[kPoseUpdatedSlot] == detourAddress()) {
            entry.enabled.store(true);
        } else {
            ok = false;  // someone else changed the slot between create and enable
        }
    }
    return ok;
}

// The disable step: each slot gets its original back if it still holds our detour; a slot that another
// hook has taken over since is left to that hook, which then calls our detour as its original.
bool disableHooks() {
    bool ok = true;
    for (HookedTable& entry : tables) {
        void** table = entry.table.load();
        if (!table || !entry.enabled.load()) continue;
        bool swapped = false;
        if (!swapSlot(&table[kPoseUpdatedSlot], detourAddress(), reinterpret_cast<void*>(entry.original.load()),
                      swapped)) {
            ok = false;
            continue;
        }
        entry.enabled.store(false);
    }
    return ok;
}

struct InFlightCall {
    InFlightCall() { inFlight.fetch_add(1); }
    ~InFlightCall() { inFlight.fetch_sub(1); }
    InFlightCall(const InFlightCall&) = delete;
    InFlightCall& operator=(const InFlightCall&) = delete;
};

}  // namespace

bool HookManager::install(vr::IVRDriverContext* context, const HookSnapshot* snapshot) {
    std::lock_guard<std::mutex> lock(installMutex);
    DriverLogger::log("[Hook Manager] Attempting hook...");
    hookedSnapshot.store(snapshot);

    if (initialized.exchange(true)) {
        DriverLogger::log("[Hook Manager] ERROR: Failed to initialize MinHook");
        return false;
    }

    const char* version = vr::IVRServerDriverHost_Version;
    vr::EVRInitError error = vr::VRInitError_None;
    auto* host =
        context ? static_cast<vr::IVRServerDriverHost*>(context->GetGenericInterface(version, &error)) : nullptr;
    if (!host) {
        DriverLogger::log("[Hook Manager] ERROR: Failed to get host interface");
        return false;
    }

    const bool is005 = std::strcmp(version, vr::IVRServerDriverHost_Version005) == 0;
    const bool is006 = std::strcmp(version, vr::IVRServerDriverHost_Version) == 0;
    if (!is005 && !is006) {
        DriverLogger::log("[Hook Manager] ERROR: Unsupported interface version");
        return false;
    }

    if (!createHook(host)) {
        DriverLogger::log(is005 ? "[Hook Manager] ERROR: Failed to create hook for version 005"
                                : "[Hook Manager] ERROR: Failed to create hook for version 006");
        return false;
    }

    if (!enableHooks()) {
        DriverLogger::log("[Hook Manager] ERROR: Failed to enable hook");
        return false;
    }

    DriverLogger::log("[Hook Manager] Hook SUCCESSFUL");
    return true;
}

void HookManager::poseUpdatedDetour(vr::IVRServerDriverHost* host, uint32_t index, const vr::DriverPose_t* pose,
                                    uint32_t size) {
    const InFlightCall call;
    void** table = *reinterpret_cast<void** const*>(host);
    const HookedTable* entry = findTable(table);
    const PoseUpdatedFn original = entry ? entry->original.load() : nullptr;
    if (!original) return;  // only a table we patched leads here

    // A null pose or a struct of another size is not ours to copy: the host gets the call as it was made.
    const HookSnapshot* snapshot = hookedSnapshot.load();
    if (snapshot && pose && size == sizeof(vr::DriverPose_t) && snapshot->marksDisconnected(index)) {
        vr::DriverPose_t copy;
        std::memcpy(&copy, pose, sizeof copy);
        copy.deviceIsConnected = false;
        original(host, index, &copy, size);
        return;
    }
    original(host, index, pose, size);
}

void HookManager::remove() {
    std::lock_guard<std::mutex> lock(installMutex);
    if (!initialized.load() || !disableHooks()) DriverLogger::log("[Hook Manager] ERROR: Failed to disable hook");
    // Calls that entered before the slots were restored may still be on their way to the host method.
    while (inFlight.load() != 0) {
        removalWaits.fetch_add(1);
        std::this_thread::yield();
    }
    if (!initialized.exchange(false)) DriverLogger::log("[Hook Manager] ERROR: Failed to uninitialize MinHook");
    hookedSnapshot.store(nullptr);
}

int HookManager::callsInFlight() { return inFlight.load(); }

uint64_t HookManager::removalWaitPasses() { return removalWaits.load(); }

}  // namespace quorvelin
