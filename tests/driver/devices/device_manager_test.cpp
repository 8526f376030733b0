// The device manager over a fake host of varied devices: which indices become real devices, with which
// device type and log lines, and what a device that drops out and returns does.
#include "driver/devices/device_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/devices/host_devices.h"
#include "driver/host/host_context.h"
#include "driver/proxies/tracker_device.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::makeRawPose;
using testing::SimulatedDevice;

// hasHint is separate from hint because a controller whose role hint cannot be read is a different
// case from one whose hint reads as 0. The defaults give a readable hint of 0.
SimulatedDevice device(const std::string& serial, vr::ETrackedDeviceClass cls, int32_t hint = 0, bool hasHint = true) {
    SimulatedDevice d;
    d.serial = serial;
    d.deviceClass = cls;
    d.roleHint = hint;
    d.hasRoleHint = hasHint;
    // The three coordinates differ, so a test that checks a converted position can tell a swapped
    // or negated axis from a correct one.
    d.pose = makeRawPose(0.1f, 1.0f, 0.2f);
    return d;
}

std::vector<std::string> managerLines(const FakeHost& host) {
    std::vector<std::string> lines;
    for (const std::string& line : host.logLines()) {
        // rfind with start position 0 can match only at the beginning of the line, so this is a
        // prefix test. Lines that other parts of the driver write to the same host log are
        // dropped.
        if (line.rfind("[DeviceManager]", 0) == 0) lines.push_back(line);
    }
    return lines;
}

// Waits until the device manager has logged `count` lines.
bool waitForLines(const FakeHost& host, size_t count) {
    // The comparison is >= because several lines can arrive between two polls. A surplus line
    // therefore does not fail here; the tests catch it by comparing the exact lines afterwards.
    return test::waitUntil([&] { return managerLines(host).size() >= count; });
}

// Waits for `count` more whole scans of the device manager.
bool waitForScans(const DeviceProvider& provider, uint64_t count) {
    // Counts from the moment of the call, so scans that finished earlier do not satisfy it. Use it
    // where no new log line is expected and waitForLines would have nothing to wait for.
    return test::waitForPasses([&] { return provider.devices.scans.load(); }, count);
}

// The type depends on three inputs. A headset ignores the hint, and a generic tracker is
// DeviceOther even with hint 1. For a controller an unread hint outweighs its value: hint 1 gives
// the left type when read and the no-hint type when not. Hints 0 and 3 also count as no hint,
// while 4 and -7 fall through to DeviceOther.
TEST(DeviceType, FromClassAndRoleHint) {
    struct Row {
        int32_t deviceClass;
        bool hintRead;
        int32_t hint;
        int32_t type;
    } rows[] = {
        {vr::TrackedDeviceClass_HMD, false, 0, DeviceHeadset},
        {vr::TrackedDeviceClass_HMD, true, 1, DeviceHeadset},
        {vr::TrackedDeviceClass_Controller, true, 1, DeviceControllerLeft},
        {vr::TrackedDeviceClass_Controller, true, 2, DeviceControllerRight},
        {vr::TrackedDeviceClass_Controller, true, 0, DeviceControllerNoHint},
        {vr::TrackedDeviceClass_Controller, true, 3, DeviceControllerNoHint},
        {vr::TrackedDeviceClass_Controller, false, 1, DeviceControllerNoHint},
        {vr::TrackedDeviceClass_Controller, true, 4, DeviceOther},  // treadmill
        {vr::TrackedDeviceClass_Controller, true, -7, DeviceOther},
        {vr::TrackedDeviceClass_GenericTracker, true, 1, DeviceOther},
        {vr::TrackedDeviceClass_TrackingReference, false, 0, DeviceOther},
        {0, false, 0, DeviceOther},
    };
    for (const Row& r : rows) {
        // The class and hint are streamed because the rows share this one line, and a failure
        // would not otherwise show which row it belongs to.
        EXPECT_EQ(deviceTypeFor(r.deviceClass, r.hintRead, r.hint), r.type) << r.deviceClass << " " << r.hint;
    }
}

// Of the eleven devices, seven must be taken: indices 0, 2, 3, 4, 5, 6 and 9. Indices 1, 8 and 10
// drop out by class and 7 because it is not connected. The skipped ones still use up an index, so
// the logged IDs have gaps.
TEST(DeviceManager, ScanFindsHeadsetsControllersAndTrackersOnly) {
    FakeHost host;
    host.addRealDevice(device("HMD-1", vr::TrackedDeviceClass_HMD));                         // 0
    host.addRealDevice(device("BASE-1", vr::TrackedDeviceClass_TrackingReference));          // 1
    host.addRealDevice(device("CTRL-L", vr::TrackedDeviceClass_Controller, 1));              // 2
    host.addRealDevice(device("CTRL-R", vr::TrackedDeviceClass_Controller, 2));              // 3
    host.addRealDevice(device("CTRL-OPT", vr::TrackedDeviceClass_Controller, 3));            // 4
    host.addRealDevice(device("CTRL-NOHINT", vr::TrackedDeviceClass_Controller, 0, false));  // 5
    host.addRealDevice(device("TRK-HIPS", vr::TrackedDeviceClass_GenericTracker));           // 6
    SimulatedDevice off = device("TRK-OFF", vr::TrackedDeviceClass_GenericTracker);
    // Changed before the device is added, so the first scan already sees it disconnected and no
    // record is made for it.
    off.pose.bDeviceIsConnected = false;
    host.addRealDevice(off);                                                         // 7
    host.addRealDevice(device("INVALID", vr::TrackedDeviceClass_Invalid));           // 8
    host.addRealDevice(device("TREADMILL", vr::TrackedDeviceClass_Controller, 4));   // 9
    host.addRealDevice(device("REDIRECT", vr::TrackedDeviceClass_DisplayRedirect));  // 10

    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // Nine lines are the start line, seven connections and one count line.
    ASSERT_TRUE(waitForLines(host, 9));
    ASSERT_TRUE(waitForScans(provider, 2));  // a whole scan after the one that logged: nothing changes
    // Cleanup comes before the checks because they read provider.frame without its mutex, which is
    // sound only once the workers have stopped.
    provider.Cleanup();

    // The whole list is compared, so this also proves the order by index, the silence about
    // skipped devices and a count line that comes once, not after each scan.
    EXPECT_EQ(managerLines(host),
              (std::vector<std::string>{
                  "[DeviceManager] Starting...",
                  "[DeviceManager] New device connected! (Serial: HMD-1, ID: 0, DeviceType: 1)",
                  "[DeviceManager] New device connected! (Serial: CTRL-L, ID: 2, DeviceType: 3)",
                  "[DeviceManager] New device connected! (Serial: CTRL-R, ID: 3, DeviceType: 4)",
                  "[DeviceManager] New device connected! (Serial: CTRL-OPT, ID: 4, DeviceType: 2)",
                  "[DeviceManager] New device connected! (Serial: CTRL-NOHINT, ID: 5, DeviceType: 2)",
                  "[DeviceManager] New device connected! (Serial: TRK-HIPS, ID: 6, DeviceType: 0)",
                  "[DeviceManager] New device connected! (Serial: TREADMILL, ID: 9, DeviceType: 0)",
                  "[DeviceManager] Active: 7 | Total: 7",
              }));
    // ASSERT rather than EXPECT, since the next lines index into the vector.
    ASSERT_EQ(provider.frame.realDevices.size(), 7u);
    EXPECT_TRUE(provider.frame.estimator.devicesChanged);
    const DeviceRecord& hmd = provider.frame.realDevices[0];
    EXPECT_EQ(hmd.name, "HMD-1");
    EXPECT_EQ(hmd.index, 0);
    EXPECT_EQ(hmd.trackingType, Tracking6Dof);
    EXPECT_EQ(hmd.status, StatusTracked);
    EXPECT_EQ(hmd.role, RoleUnbound);
    EXPECT_FALSE(hmd.lockRole);
    EXPECT_FLOAT_EQ(hmd.influenceWeight, 1.0f);
    // Host (0.1, 1.0, 0.2) m is body-model (-20, 10, 100) cm.
    EXPECT_NEAR(hmd.position.x, -20.0f, 1e-3f);
    // Body-model x is the negated host z, y is the host x and z is the host y, each times 100 to
    // turn metres into centimetres.
    EXPECT_NEAR(hmd.position.y, 10.0f, 1e-3f);
    EXPECT_NEAR(hmd.position.z, 100.0f, 1e-3f);
}

// A base station is present but has an unsupported class, so the counts stay at zero. The count
// line is logged on a change, so no "Active: 0 | Total: 0" appears.
TEST(DeviceManager, NoDevicesLogsOnlyTheStart) {
    FakeHost host;
    host.addRealDevice(device("BASE-1", vr::TrackedDeviceClass_TrackingReference));
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitForScans(provider, 3));  // at least two whole scans
    provider.Cleanup();
    EXPECT_EQ(managerLines(host), (std::vector<std::string>{"[DeviceManager] Starting..."}));
    EXPECT_TRUE(provider.frame.realDevices.empty());
    EXPECT_FALSE(provider.frame.estimator.devicesChanged);
}

// The record of a lost device is kept: Active falls to 2 while Total stays at 3. On return the
// same record becomes active again, so the log gains a count line but no second "New device
// connected!".
TEST(DeviceManager, ADeviceThatDropsOutAndReturnsIsCountedNotAddedAgain) {
    FakeHost host;
    host.addRealDevice(device("HMD-1", vr::TrackedDeviceClass_HMD));
    host.addRealDevice(device("CTRL-L", vr::TrackedDeviceClass_Controller, 1));
    const uint32_t right = host.addRealDevice(device("CTRL-R", vr::TrackedDeviceClass_Controller, 2));
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // Start line, three connections and the first count line.
    ASSERT_TRUE(waitForLines(host, 5));
    EXPECT_EQ(managerLines(host).back(), "[DeviceManager] Active: 3 | Total: 3");

    {
        // The workers are running from here on, so the shared frame may be touched only under its
        // mutex.
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.estimator.devicesChanged = false;  // as the estimator's update would have taken it
    }
    vr::TrackedDevicePose_t gone = makeRawPose(0.1f, 1.0f, 0.2f);
    gone.bDeviceIsConnected = false;
    host.setRawPose(right, gone);
    ASSERT_TRUE(waitForLines(host, 6));
    EXPECT_EQ(managerLines(host).back(), "[DeviceManager] Active: 2 | Total: 3");
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        // Losing a device must raise the flag just as finding one does, or the estimator would not
        // learn that its set of devices changed.
        EXPECT_TRUE(provider.frame.estimator.devicesChanged);
    }

    // The pose comes back at another place, x 0.3 instead of 0.1, so the device is matched without
    // relying on its position.
    host.setRawPose(right, makeRawPose(0.3f, 1.0f, 0.2f));
    ASSERT_TRUE(waitForLines(host, 7));
    EXPECT_EQ(managerLines(host).back(), "[DeviceManager] Active: 3 | Total: 3");
    provider.Cleanup();
    // Start, three connections and three count lines. An eighth line would mean that the returning
    // controller had been announced as new.
    EXPECT_EQ(managerLines(host).size(), 7u);
    EXPECT_EQ(provider.frame.realDevices.size(), 3u);
}

// The host lists the driver's own trackers among its devices. Taking one as a real device would
// feed the driver's output back in as input.
TEST(DeviceManager, OwnProxyTrackersAreNeverTakenAsRealDevices) {
    FakeHost host;
    host.addRealDevice(device("HMD-1", vr::TrackedDeviceClass_HMD));
    const uint32_t proxyIndex = host.addRealDevice(device("Hips", vr::TrackedDeviceClass_GenericTracker));
    DeviceProvider provider;
    TrackerDevice* hips = new TrackerDevice("Hips");  // the provider deletes its proxies
    // Set before Init so that the first scan can already recognise the proxy. The fake device
    // matches it both by this index and by its serial "Hips".
    hips->objectId.store(proxyIndex);
    provider.frame.proxies["Hips"] = hips;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // Start line, the headset and the count line. A proxy taken by mistake would add a connection
    // line and raise the total to 2.
    ASSERT_TRUE(waitForLines(host, 3));
    provider.Cleanup();
    EXPECT_EQ(managerLines(host), (std::vector<std::string>{
                                      "[DeviceManager] Starting...",
                                      "[DeviceManager] New device connected! (Serial: HMD-1, ID: 0, DeviceType: 1)",
                                      "[DeviceManager] Active: 1 | Total: 1",
                                  }));
}

// The records outlive Cleanup, so the second run finds both serials already known. It logs a new
// count line but no connection lines.
TEST(DeviceManager, ASecondInitDoesNotAddTheSameDevicesAgain) {
    FakeHost host;
    host.addRealDevice(device("HMD-1", vr::TrackedDeviceClass_HMD));
    host.addRealDevice(device("TRK-1", vr::TrackedDeviceClass_GenericTracker));
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitForLines(host, 4));
    provider.Cleanup();
    // Without this the four lines of the first run would satisfy the wait for two lines below at
    // once, and the final comparison would include them.
    host.clearRecords();

    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitForLines(host, 2));
    // Allows further scans after the count line, so that a late duplicate would still show up in
    // the checks.
    ASSERT_TRUE(waitForScans(provider, 2));
    provider.Cleanup();
    EXPECT_EQ(managerLines(host),
              (std::vector<std::string>{"[DeviceManager] Starting...", "[DeviceManager] Active: 2 | Total: 2"}));
    EXPECT_EQ(provider.frame.realDevices.size(), 2u);
}

// Appending to a vector can move its storage, which would leave a concurrent walk reading freed
// memory. The frame mutex must therefore cover both the growth and every walk.
TEST(DeviceManager, RealDevicesGrowSafelyWhileAnotherThreadWalksThem) {
    FakeHost host;
    for (int i = 0; i < 40; ++i)
        host.addRealDevice(device("TRK-" + std::to_string(i), vr::TrackedDeviceClass_GenericTracker));
    DeviceProvider provider;
    std::atomic<bool> stop{false};
    std::atomic<size_t> walks{0};
    // Started before Init so that it is already walking while the forty records are added.
    std::thread walker([&] {
        while (!stop.load()) {
            std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
            size_t named = 0;
            // Counts records that have a name. A record that became visible before it was filled
            // in would make this smaller than the size.
            for (const DeviceRecord& r : provider.frame.realDevices) named += r.name.empty() ? 0 : 1;
            EXPECT_EQ(named, provider.frame.realDevices.size());
            walks.fetch_add(1);
        }
    });
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // Start line, forty connections and one count line.
    ASSERT_TRUE(waitForLines(host, 42));
    provider.Cleanup();
    // The walker must be stopped and joined before the size is read without the lock, and before
    // the locals it captures by reference go away.
    stop.store(true);
    walker.join();
    EXPECT_EQ(provider.frame.realDevices.size(), 40u);
    // Guards against a pass in which the walker never got to run.
    EXPECT_GT(walks.load(), 0u);
}

// Two records share index 4, one in the RoleUnbound bin and one in the RoleHips bin. The lookup
// must return the one from bin 0 each time, so equal indices keep the order of the bins.
TEST(DeviceRecordLookup, FirstRecordOfAnIndexAfterSortingByIndex) {
    RoleBins bins;
    DeviceRecord a;
    a.index = 4;
    a.name = "in bin 0";
    bins[RoleUnbound].push_back(a);
    DeviceRecord b = a;
    b.name = "in bin 3";
    bins[RoleHips].push_back(b);
    DeviceRecord c;
    c.index = 2;
    c.name = "two";
    bins[RoleLeftFoot].push_back(c);

    EXPECT_EQ(findDeviceRecordByIndex(bins, 4).name, "in bin 0");
    EXPECT_EQ(findDeviceRecordByIndex(bins, 2).name, "two");
    // A miss returns a default record, not an error. Callers recognise it by index -1 and the
    // empty name.
    const DeviceRecord none = findDeviceRecordByIndex(bins, 7);
    EXPECT_EQ(none.index, -1);
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(findDeviceRecordByIndex(RoleBins{}, -1).index, -1);
}

// Calls the free functions with no provider, so the driver context has to be set up by hand and
// released at the end.
TEST(RawDevicePose, ConvertsTheHostsRawPose) {
    FakeHost host;
    host.addRealDevice(device("HMD-1", vr::TrackedDeviceClass_HMD));
    ASSERT_EQ(host::initServerDriverContext(host.context()), vr::VRInitError_None);
    const vr::DriverPose_t pose = readRawDevicePose(0);
    // The position keeps the host's axes and metres here, unlike the body-model position in a
    // DeviceRecord. The tolerance is needed because 0.1f widened to double is not exactly 0.1.
    EXPECT_NEAR(pose.vecPosition[0], 0.1, 1e-6);
    EXPECT_NEAR(pose.vecPosition[1], 1.0, 1e-6);
    EXPECT_TRUE(pose.deviceIsConnected);
    EXPECT_TRUE(isDeviceConnected(0));
    EXPECT_FALSE(isDeviceConnected(1));
    // 64 is one past the last index OpenVR can give a device, so this checks the upper bound
    // rather than an empty slot.
    EXPECT_FALSE(isDeviceConnected(64));
    EXPECT_TRUE(isSupportedDeviceClass(0));
    EXPECT_FALSE(isSupportedDeviceClass(1)) << "no device there: the class cannot be read";
    // An index out of range still yields a pose whose rotation has w 1, not an all-zero quaternion
    // that could not be normalised.
    EXPECT_EQ(readRawDevicePose(70).qRotation.w, 1.0);
    host::releaseServerDriverContext();
}

}  // namespace
}  // namespace quorvelin
