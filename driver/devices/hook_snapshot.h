// What the pose-update detour needs to decide whether a device reaches the host as disconnected: per host
// index the role-bin record's role, lock, device type and status, plus the provider's and estimator's
// flags and four bool settings. The main loop publishes it at the end of each frame; the detour reads it
// on any thread without blocking, so other drivers' pose threads never wait for the frame (nor for the
// main loop's own pose updates made inside it). Portable: no host or Windows header.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/host/openvr_driver_api.h"
#include "estimation/body/device_record.h"

namespace quorvelin {

// One host index as the estimator holds it in its role bins.
struct HookDeviceState {
    bool present = false;  // some role bin holds a record with this index
    int32_t role = RoleUnbound;
    bool lockRole = false;
    int32_t deviceType = DeviceOther;
    int32_t status = StatusTracked;
};

// The flags and settings the decision reads, the same for every index.
struct HookFlags {
    bool disabledInUi = false;
    bool calibrating = false;
    bool externalCalibration = false;
    bool proxyDisableIsVisualOnly = false;  // "Proxy Disable Is Visual Only"
    bool preserveTrackers = false;          // "Preserve Trackers"
    bool useProxyTrackers = false;          // "Use Proxy Trackers"
    bool hideUnboundDevices = false;        // "Hide Unbound Devices"
};

// Plain value that the main loop fills and publishes.
struct HookSnapshotData {
    static constexpr uint32_t kIndexCount = vr::k_unMaxTrackedDeviceCount;  // the host's device indices 0 to 63

    HookFlags flags;
    std::array<HookDeviceState, kIndexCount> devices{};

    // Fills `devices` from the role bins: per index the first record of bin 0 to bin 15 that carries it,
    // which is what a stable sort of all bin records by index finds first. Indices outside 0 to 63 are
    // never asked for by the host and are left out.
    void setDevicesFromRoleBins(const RoleBins& bins);
};

// The detour's decision for a device, given the device's state and the flags: true when the host must
// receive the pose with deviceIsConnected false.
inline bool hidesDevice(const HookFlags& flags, const HookDeviceState& device) {
    const bool active = flags.disabledInUi ? flags.proxyDisableIsVisualOnly : true;
    if (!active || !device.present) return false;
    if (device.status == StatusLost) return true;
    const bool preserve = flags.preserveTrackers && !flags.calibrating && !flags.externalCalibration;
    if (!preserve && flags.useProxyTrackers) {
        const int32_t role = device.role;
        const bool keptByProxies =
            role == RoleUnbound || role == RoleHead || role == RoleLeftHand || role == RoleRightHand;
        if (!keptByProxies) return true;  // a role outside 0 to 15 counts as replaced too
    }
    return flags.hideUnboundDevices && device.role == RoleUnbound && device.lockRole &&
           device.deviceType != DeviceHeadset;
}

inline void HookSnapshotData::setDevicesFromRoleBins(const RoleBins& bins) {
    devices.fill(HookDeviceState{});
    for (const std::vector<DeviceRecord>& bin : bins) {
        for (const DeviceRecord& record : bin) {
            if (record.index < 0 || static_cast<uint32_t>(record.index) >= kIndexCount) continue;
            HookDeviceState& state = devices[static_cast<uint32_t>(record.index)];
            if (state.present) continue;
            state = HookDeviceState{true, record.role, record.lockRole, record.deviceType, record.status};
        }
    }
}

// A seqlock over atomics: `publish` never waits for readers, `read` takes no lock and retries only while
// a publish is half done (some 130 relaxed stores). Every shared field is an atomic, so readers and the
// writer never race in the C++ memory model; the fences order the plain relaxed accesses against the
// sequence number.
class HookSnapshot {
public:
    HookSnapshot() {
        for (AtomicDevice& d : devices_) {
            d.roleAndType.store(0, std::memory_order_relaxed);
            d.statusAndBits.store(0, std::memory_order_relaxed);
        }
    }
    HookSnapshot(const HookSnapshot&) = delete;
    HookSnapshot& operator=(const HookSnapshot&) = delete;

    // Any thread; publishers are serialised among themselves, readers are never waited for.
    void publish(const HookSnapshotData& data) {
        std::lock_guard<std::mutex> lock(writer_);
        const uint32_t sequence = sequence_.load(std::memory_order_relaxed);
        sequence_.store(sequence + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
        flags_.store(packFlags(data.flags), std::memory_order_relaxed);
        for (uint32_t i = 0; i < HookSnapshotData::kIndexCount; ++i) {
            const HookDeviceState& d = data.devices[i];
            devices_[i].roleAndType.store(pack(d.role, static_cast<uint32_t>(d.deviceType)), std::memory_order_relaxed);
            devices_[i].statusAndBits.store(pack(d.status, (d.present ? 1u : 0u) | (d.lockRole ? 2u : 0u)),
                                            std::memory_order_relaxed);
        }
        sequence_.store(sequence + 2, std::memory_order_release);
    }

    // The flags and one index's state as last published; an index of 64 or more reads as not present.
    void read(uint32_t index, HookFlags& flags, HookDeviceState& device) const {
        const bool known = index < HookSnapshotData::kIndexCount;
        uint32_t packedFlags = 0;
        uint64_t roleAndType = 0;
        uint64_t statusAndBits = 0;
        for (unsigned attempt = 0;; ++attempt) {
            const uint32_t before = sequence_.load(std::memory_order_acquire);
            if ((before & 1u) == 0) {
                packedFlags = flags_.load(std::memory_order_relaxed);
                if (known) {
                    roleAndType = devices_[index].roleAndType.load(std::memory_order_relaxed);
                    statusAndBits = devices_[index].statusAndBits.load(std::memory_order_relaxed);
                }
                std::atomic_thread_fence(std::memory_order_acquire);
                if (sequence_.load(std::memory_order_relaxed) == before) break;
            }
            // Only a publisher that lost its time slice mid-publish keeps us here for long.
            if (attempt >= 64) std::this_thread::yield();
        }
        unpackFlags(packedFlags, flags);
        device.role = high(roleAndType);
        device.deviceType = static_cast<int32_t>(static_cast<uint32_t>(roleAndType));
        device.status = high(statusAndBits);
        device.present = (statusAndBits & 1u) != 0;
        device.lockRole = (statusAndBits & 2u) != 0;
    }

    // The whole decision for one pose update. Before the first publish nothing is present, so nothing is
    // hidden.
    bool marksDisconnected(uint32_t index) const {
        HookFlags flags;
        HookDeviceState device;
        read(index, flags, device);
        return hidesDevice(flags, device);
    }

private:
    struct AtomicDevice {
        std::atomic<uint64_t> roleAndType;    // role in the high half, device type in the low half
        std::atomic<uint64_t> statusAndBits;  // status in the high half; bit 0 present, bit 1 role lock
    };

    static uint64_t pack(int32_t high, uint32_t low) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low;
    }
    static int32_t high(uint64_t word) { return static_cast<int32_t>(static_cast<uint32_t>(word >> 32)); }

    static uint32_t packFlags(const HookFlags& d) {
        return (d.disabledInUi ? 1u : 0u) | (d.calibrating ? 2u : 0u) | (d.externalCalibration ? 4u : 0u) |
               (d.proxyDisableIsVisualOnly ? 8u : 0u) | (d.preserveTrackers ? 16u : 0u) |
               (d.useProxyTrackers ? 32u : 0u) | (d.hideUnboundDevices ? 64u : 0u);
    }
    static void unpackFlags(uint32_t bits, HookFlags& d) {
        d.disabledInUi = (bits & 1u) != 0;
        d.calibrating = (bits & 2u) != 0;
        d.externalCalibration = (bits & 4u) != 0;
        d.proxyDisableIsVisualOnly = (bits & 8u) != 0;
        d.preserveTrackers = (bits & 16u) != 0;
        d.useProxyTrackers = (bits & 32u) != 0;
        d.hideUnboundDevices = (bits & 64u) != 0;
    }

    std::mutex writer_;                  // serialises publishers only
    std::atomic<uint32_t> sequence_{0};  // odd while a publish is in progress
    std::atomic<uint32_t> flags_{0};
    std::array<AtomicDevice, HookSnapshotData::kIndexCount> devices_;
};

}  // namespace quorvelin
