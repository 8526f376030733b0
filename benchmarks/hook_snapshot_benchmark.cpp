// Cost of the pose-update detour's decision per call: the snapshot read plus the hiding rules, with a
// role-bin content of ten devices. For comparison, the lookup that copies and sorts every role-bin record
// on each call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "benchmarks/detour_scene.h"
#include "driver/devices/hook_snapshot.h"

namespace quorvelin {
namespace {

using bench::tenDevices;

void BM_SnapshotDecision(benchmark::State& state) {
    HookSnapshot snapshot;
    HookSnapshotData data;
    data.flags.useProxyTrackers = true;
    data.flags.hideUnboundDevices = true;
    data.setDevicesFromRoleBins(tenDevices());
    snapshot.publish(data);
    uint32_t index = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(snapshot.marksDisconnected(index));
        index = (index + 1) % 16;  // ten known devices and six unknown ones (other drivers, the proxies)
    }
}
BENCHMARK(BM_SnapshotDecision);

void BM_CopyAndSortLookup(benchmark::State& state) {
    const RoleBins bins = tenDevices();
    uint32_t index = 0;
    for (auto _ : state) {
        std::vector<DeviceRecord> all;
        for (const auto& bin : bins) all.insert(all.end(), bin.begin(), bin.end());
        std::stable_sort(all.begin(), all.end(),
                         [](const DeviceRecord& a, const DeviceRecord& b) { return a.index < b.index; });
        DeviceRecord found;
        for (const DeviceRecord& r : all) {
            if (r.index == static_cast<int32_t>(index)) {
                found = r;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        index = (index + 1) % 16;
    }
}
BENCHMARK(BM_CopyAndSortLookup);

}  // namespace
}  // namespace quorvelin

BENCHMARK_MAIN();
