// One enabled frame of the main loop, natively: the same steps, in the same order, over the same code
// (pose conversion, the estimator, the proxy trackers) with the fake host standing in for SteamVR. The
// provider itself is Windows-only, so the frame's steps are spelled out here; bind-offset saving and the
// hook snapshot are left out (both are cheap next to the estimator and the host calls).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "driver/host/host_context.h"
#include "driver/host/pose_conversion.h"
#include "driver/proxies/proxy_bones.h"
#include "driver/proxies/tracker_device.h"
#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"
#include "settings/settings_manager.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

struct FrameFixture {
    testing::FakeHost fake;
    SettingsManager settings{"unused-settings.json"};
    BodyEstimator estimator;
    std::vector<DeviceRecord> realDevices;
    std::vector<std::unique_ptr<TrackerDevice>> proxies;

    explicit FrameFixture(float motionSmoothing) {
        // A headset, two controllers and two trackers bound to the feet.
        struct Device {
            const char* serial;
            vr::ETrackedDeviceClass deviceClass;
            int32_t deviceType;
            float x, y, z;
        };
        const Device devices[] = {
            {"HMD", vr::TrackedDeviceClass_HMD, DeviceHeadset, 0.0f, 1.62f, 0.0f},
            {"CTRL-L", vr::TrackedDeviceClass_Controller, DeviceControllerLeft, -0.25f, 1.0f, -0.1f},
            {"CTRL-R", vr::TrackedDeviceClass_Controller, DeviceControllerRight, 0.25f, 1.0f, -0.1f},
            {"TRK-LF", vr::TrackedDeviceClass_GenericTracker, DeviceOther, -0.12f, 0.08f, 0.0f},
            {"TRK-RF", vr::TrackedDeviceClass_GenericTracker, DeviceOther, 0.12f, 0.08f, 0.0f}};
        for (const Device& d : devices) {
            const uint32_t index = fake.addRealDevice({d.serial, d.deviceClass});
            fake.setRawPose(index, testing::makeRawPose(d.x, d.y, d.z));
            DeviceRecord r;
            r.name = d.serial;
            r.index = static_cast<int32_t>(index);
            r.deviceType = d.deviceType;
            r.trackingType = Tracking6Dof;
            realDevices.push_back(r);
        }
        estimator.savedBinds["TRK-LF"] = SavedBind{RoleLeftFoot, Pose6{}};
        estimator.savedBinds["TRK-RF"] = SavedBind{RoleRightFoot, Pose6{}};
        host::initServerDriverContext(fake.context());
        copySettingsToTargets(settings, estimator.floatTargets, estimator.intTargets, estimator.boolSettings,
                              estimator.stringSettings);
        estimator.floatTargets["Motion Smoothing"] = motionSmoothing;
        estimator.proportions.update(163.0f);
        uint32_t id = 10;
        for (const ProxyBone& bone : kProxyBones) {
            proxies.push_back(std::make_unique<TrackerDevice>(bone.name));
            proxies.back()->modelNumber = "qrvlin_dab";
            proxies.back()->Activate(id++);
        }
        fake.clearRecords();
    }
    ~FrameFixture() { host::releaseServerDriverContext(); }

    void frame(float dt) {
        for (DeviceRecord& device : realDevices) refreshDeviceRecord(device, device.index);
        estimator.inputDevices = realDevices;
        estimator.update(dt);
        const JointSet out = estimator.smoothOutputJoints(estimator.outputHeightOffset);
        for (size_t i = 0; i < kProxyBones.size(); ++i) {
            proxies[i]->setRecord(out[static_cast<size_t>(kProxyBones[i].outputJoint)]);
        }
        const bool useProxyTrackers = settings.getBool("Use Proxy Trackers");
        for (size_t i = 0; i < kProxyBones.size(); ++i) {
            const ProxyBone& bone = kProxyBones[i];
            proxies[i]->reportDisconnected = proxyReportsDisconnected(
                settings.getStringRef(bone.name), useProxyTrackers, boneHasNoDevice(bone, estimator.roleBins));
        }
        const std::string& style = estimator.stringSettings["Tracker Model Style"];
        for (auto& proxy : proxies) {
            proxy->publishPose();
            proxy->updateRenderModel(style);
        }
    }
};

void runFrames(benchmark::State& state, float motionSmoothing) {
    FrameFixture fixture(motionSmoothing);
    for (int i = 0; i < 240; ++i) fixture.frame(1.0f / 120.0f);  // settle the estimator and its maps
    int64_t n = 0;
    for (auto _ : state) {
        fixture.frame(1.0f / 120.0f);
        // The fake host keeps every call it sees; empty it now and then, outside the timing.
        if (++n % 4096 == 0) {
            state.PauseTiming();
            fixture.fake.clearRecords();
            state.ResumeTiming();
        }
    }
    state.counters["publishEnabled"] = fixture.estimator.publishEnabled ? 1 : 0;
}

void BM_EnabledFrame(benchmark::State& state) { runFrames(state, 0.0f); }
void BM_EnabledFrameSmoothed(benchmark::State& state) { runFrames(state, 5.0f); }

// The estimator's share of the frame: update and output smoothing alone, over the same devices.
void BM_EstimatorShare(benchmark::State& state) {
    FrameFixture fixture(0.0f);
    for (int i = 0; i < 240; ++i) fixture.frame(1.0f / 120.0f);
    for (auto _ : state) {
        fixture.estimator.inputDevices = fixture.realDevices;
        fixture.estimator.update(1.0f / 120.0f);
        benchmark::DoNotOptimize(fixture.estimator.smoothOutputJoints(fixture.estimator.outputHeightOffset));
    }
}

// The host side's share: the five raw-pose fetches and the eight proxies' pose updates and render-model
// writes, which the fake host answers with a lock and a copy each.
void BM_HostCallsShare(benchmark::State& state) {
    FrameFixture fixture(0.0f);
    int64_t n = 0;
    for (auto _ : state) {
        for (DeviceRecord& device : fixture.realDevices) refreshDeviceRecord(device, device.index);
        for (auto& proxy : fixture.proxies) {
            proxy->publishPose();
            proxy->updateRenderModel("Standard");
        }
        if (++n % 4096 == 0) {
            state.PauseTiming();
            fixture.fake.clearRecords();
            state.ResumeTiming();
        }
    }
}

BENCHMARK(BM_EnabledFrame);
BENCHMARK(BM_EnabledFrameSmoothed);
BENCHMARK(BM_EstimatorShare);
BENCHMARK(BM_HostCallsShare);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
