// The pose-update hook as other drivers in the host process meet it: poses published through the host
// interface pointer pass the detour, which hides what the published snapshot says, and nothing else.
#include "driver/devices/hook_manager.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "settings/file_locations.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/host/other_driver.h"

namespace quorvelin {
namespace {

using testing::connectedDriverPose;
using testing::FakeHost;
using testing::OtherDriver;

// Tests the pose hook from both sides: a test installs it in the fake host's method table,
// publishes a snapshot of flags and device states, then sends poses as another driver would and
// looks at what the host received. The patched slot leads a call to the detour, which checks the
// device index against the snapshot and forwards either the caller's pose or a copy marked as
// disconnected. Install and remove have to be paired, since a second install without a removal
// fails. Later tests publish from several threads, hold calls inside the host, or run the whole
// provider.
constexpr uint32_t kIndex = 5;

// An object with virtual methods starts with a pointer to its method table, and entry 1 is the
// method that receives pose updates. The cast to the interface comes first so that the pointer
// read belongs to that base. The result is the address of the slot, so a test can watch it change.
// FakeHost objects share this table, so a patch left behind would reach into later tests.
void** poseSlotOf(FakeHost& host) {
    auto* iface = static_cast<vr::IVRServerDriverHost*>(&host);
    return &(*reinterpret_cast<void***>(iface))[1];
}

// Waits up to five seconds for a condition another thread makes true.
template <typename Condition>
bool eventually(Condition condition) {
    return test::waitUntil(condition, std::chrono::seconds(5));
}

class HookTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None); }
    // The removal also runs after tests that have removed the hook themselves; it then merely logs
    // its failures. It comes before the context is released, while there is still a host to log
    // to.
    void TearDown() override {
        HookManager::remove();
        host::releaseServerDriverContext();
    }

    std::vector<std::string> hookLines() const {
        std::vector<std::string> lines;
        for (const std::string& line : fake.logLines()) {
            // Searching backwards from position 0 can match at the very start only, so this is a
            // test for the prefix.
            if (line.rfind("[Hook Manager]", 0) == 0) lines.push_back(line);
        }
        return lines;
    }

    // Each call publishes a fresh snapshot that replaces the one before it, so the other indices
    // go back to their default state. The index is not checked and must lie within the device
    // array.
    void publishOne(const HookFlags& flags, uint32_t index, const HookDeviceState& device) {
        HookSnapshotData data;
        data.flags = flags;
        data.devices[index] = device;
        provider.hookSnapshot.publish(data);
    }

    // The connected flag the host receives for one pose of the other driver.
    bool hostSeesConnected(uint32_t index) {
        OtherDriver other(fake.context());
        const vr::DriverPose_t sent = connectedDriverPose();
        other.publish(index, sent);
        EXPECT_TRUE(sent.deviceIsConnected) << "the caller's pose is never changed";
        vr::DriverPose_t received{};
        EXPECT_TRUE(fake.lastPose(index, received));
        // The position must arrive as it was sent, whether the pose was forwarded as it is or as a
        // disconnected copy.
        EXPECT_EQ(received.vecPosition[1], sent.vecPosition[1]);
        return received.deviceIsConnected;
    }

    FakeHost fake;
    DeviceProvider provider;
};

TEST_F(HookTest, InstallLogsAndRemoveRestoresTheSlot) {
    void** slot = poseSlotOf(fake);
    void* original = *slot;
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    EXPECT_NE(*slot, original);
    EXPECT_EQ(hookLines(),
              (std::vector<std::string>{"[Hook Manager] Attempting hook...", "[Hook Manager] Hook SUCCESSFUL"}));
    HookManager::remove();
    EXPECT_EQ(*slot, original);
    EXPECT_EQ(hookLines().size(), 2u) << "a clean removal logs nothing";
}

TEST_F(HookTest, SecondInstallWithoutRemovalFailsAtInitialisationAndPatchesNothingTwice) {
    void** slot = poseSlotOf(fake);
    void* original = *slot;
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    void* detour = *slot;
    EXPECT_FALSE(HookManager::install(fake.context(), &provider.hookSnapshot));
    EXPECT_EQ(hookLines().back(), "[Hook Manager] ERROR: Failed to initialize MinHook");
    EXPECT_EQ(*slot, detour);
    HookManager::remove();
    EXPECT_EQ(*slot, original);

    // Installed again after a removal: the trampoline is still the host's method, not the detour itself
    // (which would call itself for ever).
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    publishOne({false, false, false, false, false, true, false}, kIndex,
               {true, RoleHips, false, DeviceOther, StatusTracked});
    EXPECT_FALSE(hostSeesConnected(kIndex));
    EXPECT_EQ(fake.poseUpdateCount(kIndex), 1u);
}

TEST_F(HookTest, RemovalWithoutInstallLogsBothFailures) {
    // Both steps are tried and logged in this order: a failure to disable the hook does not stop
    // the removal from going on to the next step.
    HookManager::remove();
    const auto lines = hookLines();
    EXPECT_EQ(lines, (std::vector<std::string>{"[Hook Manager] ERROR: Failed to disable hook",
                                               "[Hook Manager] ERROR: Failed to uninitialize MinHook"}));
}

// A context that answers everything but the server driver host.
class NoHostContext : public vr::IVRDriverContext {
public:
    // The inner context is kept as a plain pointer and not owned, so it must outlive this object.
    explicit NoHostContext(vr::IVRDriverContext* inner) : inner_(inner) {}
    virtual ~NoHostContext() = default;
    void* GetGenericInterface(const char* version, vr::EVRInitError* error) override {
        if (std::string(version) == vr::IVRServerDriverHost_Version) {
            // Reports the failure both ways, as an error code and as a null result. The error
            // pointer is optional.
            if (error) *error = vr::VRInitError_Init_InterfaceNotFound;
            return nullptr;
        }
        return inner_->GetGenericInterface(version, error);
    }
    vr::DriverHandle_t GetDriverHandle() override { return inner_->GetDriverHandle(); }

private:
    vr::IVRDriverContext* inner_;
};

TEST_F(HookTest, MissingHostInterfaceIsLoggedAndNothingIsHidden) {
    NoHostContext context(fake.context());
    EXPECT_FALSE(HookManager::install(&context, &provider.hookSnapshot));
    EXPECT_EQ(hookLines(), (std::vector<std::string>{"[Hook Manager] Attempting hook...",
                                                     "[Hook Manager] ERROR: Failed to get host interface"}));
    // This snapshot would hide the tracker if the detour were in place. The pose arrives connected
    // because the install stopped before it touched the slot.
    publishOne({false, false, false, false, false, true, false}, kIndex,
               {true, RoleHips, false, DeviceOther, StatusTracked});
    EXPECT_TRUE(hostSeesConnected(kIndex));
    HookManager::remove();
    EXPECT_EQ(hookLines().size(), 2u) << "MinHook's stand-in was initialised, so removal succeeds quietly";
}

// A context whose host object's table cannot be read, or holds no function in the slot.
class BrokenHostContext : public vr::IVRDriverContext {
public:
    explicit BrokenHostContext(void* hostObject) : hostObject_(hostObject) {}
    virtual ~BrokenHostContext() = default;
    void* GetGenericInterface(const char*, vr::EVRInitError* error) override {
        // Reports success, so the install gets past the interface lookup and fails only when it
        // comes to use the object's method table.
        if (error) *error = vr::VRInitError_None;
        return hostObject_;
    }
    vr::DriverHandle_t GetDriverHandle() override { return 1; }

private:
    void* hostObject_;
};

TEST_F(HookTest, AnUnreadableTableFailsTheCreateStep) {
    void* unmappedTable[1] = {reinterpret_cast<void*>(uintptr_t{0x10})};  // the object's first word
    static void* emptyTable[2] = {nullptr, nullptr};
    void* emptyObject[1] = {emptyTable};
    for (void* object : {static_cast<void*>(unmappedTable), static_cast<void*>(emptyObject)}) {
        fake.clearRecords();
        BrokenHostContext context(object);
        EXPECT_FALSE(HookManager::install(&context, &provider.hookSnapshot));
        EXPECT_EQ(hookLines(),
                  (std::vector<std::string>{"[Hook Manager] Attempting hook...",
                                            "[Hook Manager] ERROR: Failed to create hook for version 006"}));
        HookManager::remove();
        EXPECT_EQ(hookLines().size(), 2u);
    }
}

// One case of the hiding rules: the snapshot's flags and device state, and whether the pose should
// reach the host as disconnected. The text is printed when the case fails.
struct HidingRow {
    const char* what;
    HookFlags flags;
    HookDeviceState device;
    bool hidden;
};

// flags: disabledInUi, calibrating, externalCalibration, visualOnly, preserve, useProxy, hideUnbound
constexpr HookFlags kUseProxies{false, false, false, false, false, true, false};
constexpr HookFlags kNothingOn{};
// useProxy is on as well. Without it the tracker would stay visible anyway, and the row would not
// show that preserve makes the difference.
constexpr HookFlags kPreserve{false, false, false, false, true, true, false};
constexpr HookFlags kPreserveCalibrating{false, true, false, false, true, true, false};
constexpr HookFlags kPreserveExternal{false, false, true, false, true, true, false};
// useProxy is off, so whatever is hidden in these rows is hidden by the unbound rule alone.
constexpr HookFlags kHideUnbound{false, false, false, false, false, false, true};
// Both hiding rules are switched on, so a pose that gets through does so because of disabledInUi.
// The next set adds visualOnly, which brings the rules back.
constexpr HookFlags kDisabled{true, false, false, false, false, true, true};
constexpr HookFlags kDisabledVisualOnly{true, false, false, true, false, true, true};

// The leading true says that the device is in a role bin. A device that is not in one is passed
// through whatever its other fields say, as the last row shows.
HookDeviceState tracker(int32_t role, bool lock = false, int32_t status = StatusTracked) {
    return {true, role, lock, DeviceOther, status};
}

TEST_F(HookTest, HidingRulesAsOtherDriversSeeThem) {
    // The rows fix an order of precedence. Not being in a role bin passes first, then all bones
    // off without visual only, and after that a lost device is hidden. Proxies hide roles other
    // than head, hands and unbound, unless preserve is on and no calibration runs. Hide unbound
    // takes locked, unbound devices except the headset. For example, a locked unbound tracker
    // under kDisabledVisualOnly is spared by the proxy rule but caught by hide unbound, so it is
    // hidden.
    const HidingRow rows[] = {
        {"proxies replace a hips tracker", kUseProxies, tracker(RoleHips), true},
        {"proxies replace a foot tracker", kUseProxies, tracker(RoleRightFoot), true},
        {"a role outside 0 to 15 counts as replaced", kUseProxies, tracker(42), true},
        {"a negative role counts as replaced", kUseProxies, tracker(-1), true},
        {"the headset stays", kUseProxies, {true, RoleHead, false, DeviceHeadset, StatusTracked}, false},
        {"the left hand stays", kUseProxies, {true, RoleLeftHand, false, DeviceControllerLeft, StatusTracked}, false},
        {"the right hand stays",
         kUseProxies,
         {true, RoleRightHand, false, DeviceControllerRight, StatusTracked},
         false},
        {"an unbound tracker stays", kUseProxies, tracker(RoleUnbound), false},
        {"proxy trackers off", kNothingOn, tracker(RoleHips), false},
        {"preserve trackers keeps it", kPreserve, tracker(RoleHips), false},
        {"preserve yields to a calibration", kPreserveCalibrating, tracker(RoleHips), true},
        {"preserve yields to an external calibration", kPreserveExternal, tracker(RoleHips), true},
        {"a lost device is always hidden", kNothingOn, {true, RoleHead, false, DeviceHeadset, StatusLost}, true},
        {"fallback status is not lost", kNothingOn, tracker(RoleHips, false, StatusFallback), false},
        {"hide unbound: locked tracker", kHideUnbound, tracker(RoleUnbound, true), true},
        {"hide unbound: unlocked tracker", kHideUnbound, tracker(RoleUnbound, false), false},
        {"hide unbound: locked headset", kHideUnbound, {true, RoleUnbound, true, DeviceHeadset, StatusTracked}, false},
        {"hide unbound: locked controller",
         kHideUnbound,
         {true, RoleUnbound, true, DeviceControllerNoHint, StatusTracked},
         true},
        {"hide unbound: a bound locked tracker", kHideUnbound, tracker(RoleHips, true), false},
        {"all bones off passes everything", kDisabled, tracker(RoleHips), false},
        {"all bones off passes even a lost device", kDisabled, tracker(RoleUnbound, true, StatusLost), false},
        {"all bones off, visual only: rules apply", kDisabledVisualOnly, tracker(RoleHips), true},
        {"all bones off, visual only: hide unbound", kDisabledVisualOnly, tracker(RoleUnbound, true), true},
        {"not in a role bin (a proxy's own pose)",
         kUseProxies,
         {false, RoleHips, true, DeviceOther, StatusLost},
         false},
    };
    // One install serves all rows: the detour picks up each newly published snapshot without being
    // installed again.
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    for (const HidingRow& row : rows) {
        publishOne(row.flags, kIndex, row.device);
        EXPECT_EQ(hostSeesConnected(kIndex), !row.hidden) << row.what;
    }
}

TEST_F(HookTest, OnlyTheSnapshotsIndexIsAffected) {
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    publishOne(kUseProxies, kIndex, tracker(RoleHips));
    EXPECT_FALSE(hostSeesConnected(kIndex));
    EXPECT_TRUE(hostSeesConnected(kIndex + 1));
    // 63 is the last index a host can give out. The two after it lie outside the snapshot's
    // devices, so the detour has to check the range before it looks up a state, and must still
    // forward the pose.
    EXPECT_TRUE(hostSeesConnected(63));
    EXPECT_TRUE(hostSeesConnected(64)) << "beyond the host's indices";
    EXPECT_TRUE(hostSeesConnected(vr::k_unTrackedDeviceIndexInvalid));
}

TEST_F(HookTest, NullAndOtherSizedPosesPassThroughUnchanged) {
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    // The device is one that would be hidden, so the first four calls below get through because of
    // their null pointer or their size and not because of the rules.
    publishOne(kUseProxies, kIndex, tracker(RoleHips));
    OtherDriver other(fake.context());
    const vr::DriverPose_t pose = connectedDriverPose();

    other.publishNull(kIndex);
    other.publish(kIndex, pose, 200);  // an older, shorter struct
    other.publish(kIndex, pose, 0);
    other.publish(kIndex, pose, sizeof pose + 8);  // longer than ours: we cannot copy what we do not know
    other.publish(kIndex, pose);

    const auto updates = fake.poseUpdates();
    ASSERT_EQ(updates.size(), 5u);
    EXPECT_EQ(updates[0].address, nullptr);
    EXPECT_EQ(updates[0].size, sizeof pose);
    // These belong to updates 1 to 3; update 0 is the null call, which is why the loop adds one to
    // its index.
    const uint32_t sizes[] = {200, 0, sizeof pose + 8};
    for (int i = 0; i < 3; ++i) {
        const auto& u = updates[static_cast<size_t>(i) + 1];
        EXPECT_EQ(u.size, sizes[i]);
        EXPECT_EQ(u.address, &pose) << "passed through, not copied";
        // Of the three sizes, only the last covers a whole pose, so the connected flag is checked
        // for that one alone.
        if (u.size >= sizeof pose) {
            EXPECT_TRUE(u.pose.deviceIsConnected);
        }
    }
    EXPECT_NE(updates[4].address, &pose) << "a hidden pose reaches the host as a copy";
    EXPECT_FALSE(updates[4].pose.deviceIsConnected);
    EXPECT_TRUE(pose.deviceIsConnected);
}

TEST_F(HookTest, WithoutAProviderEverythingPasses) {
    // A null snapshot pointer is accepted: the hook is installed, and the detour has no rules to
    // apply.
    ASSERT_TRUE(HookManager::install(fake.context(), nullptr));
    EXPECT_TRUE(hostSeesConnected(kIndex));
}

TEST_F(HookTest, RemovalLeavesASlotThatAnotherHookTookOver) {
    void** slot = poseSlotOf(fake);
    void* original = *slot;
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    void* detour = *slot;

    // A static member function of a local struct cannot use the test's ordinary local variables,
    // so the address to pass calls on to is static.
    static void* chainedTo = nullptr;
    struct Chain {
        static void hook(vr::IVRServerDriverHost* h, uint32_t i, const vr::DriverPose_t* p, uint32_t s) {
            reinterpret_cast<void (*)(vr::IVRServerDriverHost*, uint32_t, const vr::DriverPose_t*, uint32_t)>(
                chainedTo)(h, i, p, s);
        }
    };
    // The other hook sits in front of ours, as a later hook would: a call goes from the slot to
    // Chain::hook, on to our detour, and from there to the host's method.
    chainedTo = detour;
    DWORD protect = 0;
    // Method tables normally lie in read-only memory, so the page has to be made writable before
    // the slot is changed. The old protection is kept and put back at the end.
    ASSERT_TRUE(VirtualProtect(slot, sizeof(void*), PAGE_READWRITE, &protect));
    *slot = reinterpret_cast<void*>(&Chain::hook);

    HookManager::remove();
    EXPECT_EQ(*slot, reinterpret_cast<void*>(&Chain::hook)) << "not ours any more, so not restored";
    // The snapshot says to hide this tracker, and calls still reach the detour through the chain.
    // A connected pose therefore shows that the removal made the detour drop its snapshot while
    // leaving it able to forward calls to the host.
    publishOne(kUseProxies, kIndex, tracker(RoleHips));
    EXPECT_TRUE(hostSeesConnected(kIndex)) << "the chained detour passes through once the provider is forgotten";

    *slot = original;
    DWORD ignored = 0;
    // The slot is put back before the page's protection is, as the write would otherwise fail.
    // Leaving Chain::hook in the shared table would send the poses of later tests through it.
    VirtualProtect(slot, sizeof(void*), protect, &ignored);
}

TEST_F(HookTest, InstallAndRemoveWhileOtherDriversPublish) {
    publishOne(kUseProxies, 3, tracker(RoleHips));
    std::vector<std::unique_ptr<OtherDriver>> drivers;
    for (uint32_t d = 0; d < 4; ++d) {
        drivers.push_back(std::make_unique<OtherDriver>(fake.context()));
        // The four drivers use indices 0 to 3 and 10 to 13, with index 3 common to them all and
        // marked as hidden. They publish from before the first install until after the last
        // removal.
        drivers.back()->start({d, 3, 10 + d}, connectedDriverPose());
    }
    for (int round = 0; round < 40; ++round) {
        ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        HookManager::remove();
        // The drivers are still publishing here, but their calls now go straight to the host, so
        // the count of calls inside the detour must be zero once remove has returned.
        EXPECT_EQ(HookManager::callsInFlight(), 0);
    }
    uint64_t published = 0;
    // The drivers are stopped before the host's counts are read, so both sums are final. Hidden
    // poses count too, because they are forwarded and not dropped.
    for (auto& d : drivers) published += d->stop();
    size_t received = 0;
    // Twenty indices cover the highest one in use, 13.
    for (uint32_t i = 0; i < 20; ++i) received += fake.poseUpdateCount(i);
    EXPECT_EQ(received, published) << "no pose is lost or duplicated while the slot changes";
    EXPECT_GT(published, 0u);
}

TEST_F(HookTest, SnapshotChangesWhileOtherDriversPublish) {
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    std::vector<std::unique_ptr<OtherDriver>> drivers;
    for (int d = 0; d < 3; ++d) {
        drivers.push_back(std::make_unique<OtherDriver>(fake.context()));
        drivers.back()->start({kIndex}, connectedDriverPose());
    }
    for (int frame = 0; frame < 2000; ++frame) {
        // Odd rounds hide the device and even rounds show it. What the host gets in between
        // depends on timing and is not checked; the snapshots that follow the loop have to take
        // full effect.
        publishOne(kUseProxies, kIndex, tracker(frame % 2 ? RoleHips : RoleHead));
    }
    for (auto& d : drivers) d->stop();
    // The head role keeps even a device of kind DeviceOther visible, so the proxy rule goes by the
    // role and not by the kind of device.
    publishOne(kUseProxies, kIndex, tracker(RoleHead));
    EXPECT_TRUE(hostSeesConnected(kIndex));
    publishOne(kUseProxies, kIndex, tracker(RoleHips));
    EXPECT_FALSE(hostSeesConnected(kIndex));
}

TEST_F(HookTest, RemovalWaitsForCallsInFlight) {
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    // Makes the fake host keep callers inside its pose method. The detour has then been entered
    // and not yet left, which is the state a removal has to wait out.
    fake.holdPoseUpdates(true);
    OtherDriver other(fake.context());
    std::thread caller([&] { other.publish(kIndex, connectedDriverPose()); });
    // The removal must not start before the call is really inside the host, or it could finish
    // with nothing to wait for.
    ASSERT_TRUE(eventually([&] { return fake.poseUpdatesWaiting() == 1; }));
    EXPECT_EQ(HookManager::callsInFlight(), 1);

    std::atomic<bool> removed{false};
    // Read before the remover starts, so a higher value later means that this removal has gone
    // through its waiting loop.
    const uint64_t waitsBefore = HookManager::removalWaitPasses();
    std::thread remover([&] {
        HookManager::remove();
        removed.store(true);
    });
    EXPECT_TRUE(eventually([&] { return HookManager::removalWaitPasses() > waitsBefore; })) << "remove waits";
    EXPECT_FALSE(removed.load()) << "a detour call is still inside the host method";
    // Must come before the joins: the caller is stuck in the host until it is released, and the
    // remover waits for the caller.
    fake.holdPoseUpdates(false);
    remover.join();
    caller.join();
    EXPECT_TRUE(removed.load());
    EXPECT_EQ(HookManager::callsInFlight(), 0);
    EXPECT_EQ(fake.poseUpdateCount(kIndex), 1u);
}

TEST_F(HookTest, DetourNeverWaitsForTheFrame) {
    ASSERT_TRUE(HookManager::install(fake.context(), &provider.hookSnapshot));
    publishOne(kUseProxies, kIndex, tracker(RoleHips));
    // The mutex is recursive and would let its own thread in again, so a detour that took it would
    // only be caught from another thread. That is why the driver below publishes from a thread of
    // its own.
    std::lock_guard<std::recursive_mutex> frame(provider.frame.mutex);  // a frame in progress
    OtherDriver other(fake.context());
    other.start({kIndex}, connectedDriverPose());
    EXPECT_TRUE(eventually([&] { return other.published() >= 100; })) << "other drivers blocked by the frame";
    other.stop();
    // The main loop's own pose updates, made inside its frame, pass as well.
    OtherDriver ownThread(fake.context());
    ownThread.publish(kIndex, connectedDriverPose());
    vr::DriverPose_t received{};
    ASSERT_TRUE(fake.lastPose(kIndex, received));
    // The pose is hidden, so the detour applied the snapshot while the frame was in progress and
    // did not merely let the call through.
    EXPECT_FALSE(received.deviceIsConnected);
}

TEST(HookThroughProvider, InitHooksAndCleanupUnhooks) {
    FakeHost fake;
    DeviceProvider provider;
    void** slot = poseSlotOf(fake);
    void* original = *slot;
    // There is no fixture here, so Init has to set up the host context and install the hook by
    // itself.
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    const auto lines = fake.logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], "[Hook Manager] Attempting hook...");
    EXPECT_EQ(lines[2], "[Hook Manager] Hook SUCCESSFUL");

    // The provider's own publish: role bins, flags and the four settings by their names.
    DeviceRecord hips;
    hips.index = kIndex;
    hips.role = RoleHips;
    DeviceRecord unbound;
    unbound.index = kIndex + 1;
    // The role is left at its default, which counts as unbound. Together with the lock, that is
    // what hide unbound looks for.
    unbound.lockRole = true;
    {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        addToRoleBin(provider.frame.estimator.roleBins, hips);
        addToRoleBin(provider.frame.estimator.roleBins, unbound);
        provider.frame.settings.current.at("Preserve Trackers").value = true;
        provider.frame.settings.current.at("Hide Unbound Devices").value = true;
    }
    const auto connectedAfterPublish = [&](uint32_t index) {
        // The detour does not read settings or role bins itself but goes by the published
        // snapshot, so each check publishes one after its change and before it sends a pose.
        provider.loop.publishHookSnapshot();
        OtherDriver other(fake.context());
        other.publish(index, connectedDriverPose());
        vr::DriverPose_t received{};
        EXPECT_TRUE(fake.lastPose(index, received));
        return received.deviceIsConnected;
    };
    EXPECT_TRUE(connectedAfterPublish(kIndex)) << "preserved";
    EXPECT_FALSE(connectedAfterPublish(kIndex + 1)) << "unbound and locked";
    provider.frame.estimator.calibrating = true;
    EXPECT_FALSE(connectedAfterPublish(kIndex)) << "hidden while calibrating";
    provider.frame.estimator.calibrating = false;
    provider.frame.settings.current.at("Preserve Trackers").value = false;
    // Neither preserve nor a calibration applies now. The use of proxies was not switched on here,
    // so it must be on by default.
    EXPECT_FALSE(connectedAfterPublish(kIndex)) << "replaced by the Hips proxy";
    provider.frame.disabledInUi.store(true);
    EXPECT_TRUE(connectedAfterPublish(kIndex)) << "all bones off";
    provider.frame.settings.current.at("Proxy Disable Is Visual Only").value = true;
    // All bones are still off from the step before; visual only brings the proxy rule back for the
    // hips tracker.
    EXPECT_FALSE(connectedAfterPublish(kIndex)) << "visual only";

    OtherDriver other(fake.context());
    vr::DriverPose_t received{};
    provider.Cleanup();
    EXPECT_EQ(*slot, original);
    // The last state before Cleanup would have hidden this pose, so a connected one shows that the
    // hook no longer acts.
    other.publish(kIndex, connectedDriverPose());
    ASSERT_TRUE(fake.lastPose(kIndex, received));
    EXPECT_TRUE(received.deviceIsConnected);
}

// The whole road: the device manager finds a tracker, the device settings bind it to the hips, the main
// loop's frame publishes the snapshot, and the tracker's own driver's poses reach the host disconnected
// while the "Hips" proxy publishes in its place.
TEST(HookEndToEnd, ATrackerBoundToTheHipsIsHiddenWhileTheHipsProxyPublishes) {
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "quorvelin-hook-end-to-end";
    fs::remove_all(root);
    fs::create_directories(root / "saves");
    overrideModulePath((root / "driver" / "bin" / "driver_quorvelin.dll").string());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before Init reads it. Role 3 is the hips.
    std::ofstream(root / "saves" / "dm_devices.json")
        << R"({"TRK-HIPS": {"role": 3, "lockRole": true}, "TRK-OTHER": {"role": 0, "lockRole": true}})";

    FakeHost fake;
    testing::SimulatedDevice hmd{"HMD", vr::TrackedDeviceClass_HMD, 0, false, testing::makeRawPose(0, 1.7f, 0)};
    testing::SimulatedDevice hips{"TRK-HIPS", vr::TrackedDeviceClass_GenericTracker, 0, false,
                                  testing::makeRawPose(0, 1.0f, 0)};
    testing::SimulatedDevice foot{"TRK-OTHER", vr::TrackedDeviceClass_GenericTracker, 0, false,
                                  testing::makeRawPose(0.2f, 0.1f, 0)};
    const uint32_t hmdIndex = fake.addRealDevice(hmd);
    const uint32_t hipsIndex = fake.addRealDevice(hips);
    const uint32_t otherIndex = fake.addRealDevice(foot);
    {
        // The provider lives in an inner block, so it is destroyed before the folder that holds
        // its files is removed.
        auto provider = std::make_unique<DeviceProvider>();
        ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
        OtherDriver lighthouse(fake.context());
        const auto hipsProxyPublishes = [&] {
            // Repeated on each poll, because the driver adds its proxies while it runs and the
            // host has to activate them. More than ten updates show that the proxy publishes
            // steadily and not just once.
            fake.activateAddedDevices();
            for (const auto& added : fake.addedDevices()) {
                if (added.serial == "Hips") return fake.poseUpdateCount(added.objectId) > 10;
            }
            return false;
        };
        const auto hostSees = [&](uint32_t index) {
            lighthouse.publish(index, connectedDriverPose());
            vr::DriverPose_t received{};
            EXPECT_TRUE(fake.lastPose(index, received));
            return received.deviceIsConnected;
        };
        EXPECT_TRUE(hostSees(hipsIndex)) << "before the first frame nothing is hidden";
        // Each poll sends a fresh pose and reads it back. The result of the wait is ignored,
        // because the two checks that follow tell which half was not reached.
        test::waitUntil([&] { return hipsProxyPublishes() && !hostSees(hipsIndex); });
        EXPECT_TRUE(hipsProxyPublishes());
        EXPECT_FALSE(hostSees(hipsIndex)) << "replaced by the Hips proxy";
        EXPECT_TRUE(hostSees(hmdIndex));
        // Role 0 means unbound, so no proxy takes this tracker's place.
        EXPECT_TRUE(hostSees(otherIndex)) << "locked unbound, and Hide Unbound Devices is off";
        provider->Cleanup();
        EXPECT_TRUE(hostSees(hipsIndex)) << "the hook is gone";
    }
    overrideModulePath("");
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorvelin
