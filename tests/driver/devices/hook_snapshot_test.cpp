// The detour's snapshot: what the main loop publishes is what any thread reads, whole and never torn,
// and the role bins fold into it the way the detour's lookup by index expects. Portable: also runs
// natively, under ThreadSanitizer.
#include "driver/devices/hook_snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quorvelin {
namespace {

// Defaults describe a tracked, unlocked device of no special type, so a test spells out only what
// it checks. Fields not assigned here keep what DeviceRecord's own initialisation gives them.
DeviceRecord recordAt(int32_t index, int32_t role, int32_t status = StatusTracked, bool lock = false,
                      int32_t deviceType = DeviceOther) {
    DeviceRecord r;
    r.index = index;
    r.role = role;
    r.status = status;
    r.lockRole = lock;
    r.deviceType = deviceType;
    return r;
}

TEST(HookSnapshot, BeforeTheFirstPublishNothingIsPresent) {
    HookSnapshot snapshot;
    // Runs past the last slot, 63, so indices 64 to 69 must also answer false.
    for (uint32_t i = 0; i < 70; ++i) EXPECT_FALSE(snapshot.marksDisconnected(i)) << i;
    HookFlags flags;
    HookDeviceState device;
    snapshot.read(0, flags, device);
    EXPECT_FALSE(device.present);
}

TEST(HookSnapshot, ReadGivesBackEveryPublishedField) {
    HookSnapshotData data;
    // Filled by position, in the order the flag checks below follow. The values alternate, so two
    // neighbouring flags swapped on the way would show.
    data.flags = {true, false, true, false, true, false, true};
    // Positional as well: present, role, lockRole, deviceType, status.
    data.devices[7] = {true, -3, true, 7, StatusLost};
    // The last valid index, with both int32 extremes and -1, so a field narrowed or stripped of
    // its sign on the way would show. The minimum is written as a subtraction because 2147483648
    // does not fit an int.
    data.devices[63] = {true, 2147483647, false, -2147483647 - 1, -1};
    HookSnapshot snapshot;
    snapshot.publish(data);

    HookFlags flags;
    HookDeviceState device;
    snapshot.read(7, flags, device);
    EXPECT_TRUE(flags.disabledInUi);
    EXPECT_FALSE(flags.calibrating);
    EXPECT_TRUE(flags.externalCalibration);
    EXPECT_FALSE(flags.proxyDisableIsVisualOnly);
    EXPECT_TRUE(flags.preserveTrackers);
    EXPECT_FALSE(flags.useProxyTrackers);
    EXPECT_TRUE(flags.hideUnboundDevices);
    EXPECT_TRUE(device.present);
    EXPECT_EQ(device.role, -3);
    EXPECT_TRUE(device.lockRole);
    EXPECT_EQ(device.deviceType, 7);
    EXPECT_EQ(device.status, StatusLost);

    // The same device object is reused, so lockRole must be overwritten from true to false.
    snapshot.read(63, flags, device);
    EXPECT_EQ(device.role, 2147483647);
    EXPECT_EQ(device.deviceType, -2147483647 - 1);
    EXPECT_EQ(device.status, -1);
    EXPECT_FALSE(device.lockRole);

    // Device still says present from index 63; the read has to clear that itself.
    snapshot.read(64, flags, device);
    EXPECT_FALSE(device.present) << "past the host's indices";
    EXPECT_TRUE(flags.hideUnboundDevices) << "flags are read for any index";
}

TEST(HookSnapshotData, RoleBinsGiveTheFirstRecordPerIndexInBinOrder) {
    RoleBins bins;
    bins[RoleUnbound].push_back(recordAt(4, RoleUnbound, StatusTracked, true));
    bins[RoleHips].push_back(recordAt(2, RoleHips));
    bins[RoleHips].push_back(recordAt(4, RoleHips));           // same device in a later bin: the first one wins
    bins[RoleLeftFoot].push_back(recordAt(-1, RoleLeftFoot));  // an estimated record without a device
    bins[RoleRightFoot].push_back(recordAt(64, RoleRightFoot));
    bins[RoleRightFoot].push_back(recordAt(0, RoleRightFoot, StatusLost, false, DeviceHeadset));

    HookSnapshotData data;
    data.devices[9] = {true, RoleHips, false, 0, 0};  // stale content is replaced whole
    data.setDevicesFromRoleBins(bins);

    int present = 0;
    for (const HookDeviceState& d : data.devices) present += d.present ? 1 : 0;
    EXPECT_EQ(present, 3);
    EXPECT_EQ(data.devices[4].role, RoleUnbound);
    EXPECT_TRUE(data.devices[4].lockRole);
    EXPECT_EQ(data.devices[2].role, RoleHips);
    EXPECT_EQ(data.devices[0].status, StatusLost);
    EXPECT_EQ(data.devices[0].deviceType, DeviceHeadset);
    EXPECT_FALSE(data.devices[9].present);
}

// One writer flips between snapshots whose fields all encode the same generation; readers on other
// threads must never see fields of two generations together.
TEST(HookSnapshot, ReadersNeverSeeAHalfPublishedSnapshot) {
    HookSnapshot snapshot;
    std::atomic<int> readersDone{0};
    constexpr int kReaders = 3;
    constexpr int kReadsEach = 20000;
    std::atomic<int> torn{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        // The reader number is captured by value because the loop variable changes while the
        // threads run; the rest is shared by reference and must outlive them.
        readers.emplace_back([&, r] {
            HookFlags flags;
            HookDeviceState device;
            for (int i = 0; i < kReadsEach; ++i) {
                // Adding the reader number makes the readers start on different slots.
                const auto index = static_cast<uint32_t>((i + r) % 64);
                snapshot.read(index, flags, device);
                if (!device.present) continue;  // before the first publish
                const int32_t generation = device.role;
                const bool odd = (generation & 1) != 0;
                // Everything is checked against the role just read. For generation 5 at index 3,
                // deviceType is 5, status 8, lockRole and useProxyTrackers true and calibrating
                // false. Calibrating is published as the opposite of odd, so equality means a mix.
                if (device.deviceType != generation || device.status != generation + static_cast<int32_t>(index) ||
                    device.lockRole != odd || flags.useProxyTrackers != odd || flags.calibrating == odd) {
                    torn.fetch_add(1);
                }
            }
            readersDone.fetch_add(1);
        });
    }
    HookSnapshotData data;
    // Publishing goes on until the last reader has finished, so that reads keep overlapping with
    // writes.
    for (int32_t generation = 0; readersDone.load() < kReaders; ++generation) {
        const bool odd = (generation & 1) != 0;
        data.flags.useProxyTrackers = odd;
        data.flags.calibrating = !odd;
        for (uint32_t i = 0; i < HookSnapshotData::kIndexCount; ++i) {
            // Adding the index to status makes slots of one generation differ, so a read answered
            // from the wrong slot is counted too.
            data.devices[i] = {true, generation, odd, generation, generation + static_cast<int32_t>(i)};
        }
        snapshot.publish(data);
    }
    // Joined before the count is read, and before the locals the readers refer to go away.
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace quorvelin
