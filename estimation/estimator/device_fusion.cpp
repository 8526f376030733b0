// The fusion's two steps.
#include "estimation/estimator/device_fusion.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

using WeightRow = std::array<JointWeight, kBodyRoleCount>;
using WeightRows = std::vector<WeightRow*>;

// The records themselves stay where they are (in the bins or the caller's vector): sorting and reading
// them through pointers copies no serial.
DeviceList listOf(const std::vector<DeviceRecord>& devices) {
    DeviceList list;
    list.reserve(devices.size());
    for (const DeviceRecord& d : devices) list.push_back(&d);
    return list;
}

// Insertion sort by host index: stable (bin order breaks ties) and free of allocation.
void sortByIndex(DeviceList& devices) {
    for (size_t i = 1; i < devices.size(); ++i) {
        for (size_t j = i; j > 0 && devices[j - 1]->index > devices[j]->index; --j)
            std::swap(devices[j - 1], devices[j]);
    }
}

// Each device's weight row, looked up (and made) once; the map's values never move.
void lookUpRows(const DeviceList& devices, DeviceWeights& weights, WeightRows& rows) {
    rows.resize(devices.size());
    for (size_t i = 0; i < devices.size(); ++i) rows[i] = &weights[devices[i]->index];
}

// A weight of 0 or less excludes the device, and so does one that is not finite: eased toward infinity a
// weight would turn the running mean into NaN, and from there never ease back.
bool usableWeight(float weight) { return weight > 0.0f && std::isfinite(weight); }

void updateWeightRows(const DeviceList& devices, const WeightRows& rows, float dt, float rate) {
    for (int32_t j = 0; j < kBodyRoleCount; ++j) {
        int32_t pBest = 0;
        int32_t rBest = 0;
        for (const DeviceRecord* device : devices) {
            const DeviceRecord& d = *device;
            if (d.role != j || d.status != StatusTracked || d.hidden || !usableWeight(d.influenceWeight)) continue;
            if (d.trackingType != TrackingRotationOnly) pBest = std::max(pBest, d.priority);
            if (d.trackingType != TrackingPositionOnly) rBest = std::max(rBest, d.priority);
        }
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceRecord& d = *devices[i];
            JointWeight& w = (*rows[i])[static_cast<size_t>(j)];
            if (d.hidden) {
                w = JointWeight{};
                continue;
            }
            // The weights outlive "RESET": one that is not finite must not stay.
            if (!std::isfinite(w.positionWeight)) w.positionWeight = 0.0f;
            if (!std::isfinite(w.rotationWeight)) w.rotationWeight = 0.0f;
            float tp = 0.0f;
            float tr = 0.0f;
            if (d.role == j) {
                // An excluded device must not ease toward a negative or infinite weight.
                const float weight = usableWeight(d.influenceWeight) ? d.influenceWeight : 0.0f;
                tp = d.priority < pBest ? 0.0f : weight;
                tr = d.priority < rBest ? 0.0f : weight;
                if (d.status != StatusTracked) tp = tr = 0.0f;
            } else if (w.positionWeight == 0.0f && w.rotationWeight == 0.0f) {
                continue;
            }
            w.positionWeight = expApproach(w.positionWeight, tp, dt, rate);
            w.rotationWeight = expApproach(w.rotationWeight, tr, dt, rate);
        }
    }
}

// record: the joint's fused record of the last frame on entry, this frame's on return. A held joint keeps
// its record where it is instead of being copied out and back.
void fuseJointFromRows(int32_t joint, const DeviceList& devices, const WeightRows& rows, DeviceRecord& record) {
    DeviceRecord out;
    float P = 0.0f;
    float R = 0.0f;
    int count = 0;
    int32_t best = StatusLost;
    bool hasPosition = false;
    bool hasRotation = false;
    for (size_t i = 0; i < devices.size(); ++i) {
        const DeviceRecord& d = *devices[i];
        const JointWeight& w = (*rows[i])[static_cast<size_t>(joint)];
        const float wp = w.positionWeight;
        const float wr = w.rotationWeight;
        if (wp != 0.0f || wr != 0.0f) {
            // A running weighted mean: the first weighted device takes the joint over completely.
            const float sp = P > 0.0f ? wp / nonZero(wp + P) : 1.0f;
            const float sr = R > 0.0f ? wr / nonZero(wr + R) : 1.0f;
            if (d.trackingType != TrackingRotationOnly) {
                out.position = lerpVec3(out.position, d.position, sp);
                out.velocity = lerpVec3(out.velocity, d.velocity, sp);
            }
            if (d.trackingType != TrackingPositionOnly) out.rotation = slerpRotation(out.rotation, d.rotation, sr);
        }
        if (d.trackingType != TrackingRotationOnly) P += wp;
        if (d.trackingType != TrackingPositionOnly) R += wr;
        if (d.role == joint) {
            ++count;
            best = std::min(best, d.status);
            if (d.status == StatusTracked) {
                if (d.trackingType == TrackingRotationOnly || d.trackingType == Tracking6Dof) hasRotation = true;
                if (d.trackingType == TrackingPositionOnly || d.trackingType == Tracking6Dof) hasPosition = true;
            }
        }
    }
    if (count == 0) {
        record.trackingType = TrackingVirtual;
        record.status = StatusLost;
        return;
    }
    if (P == 0.0f && R == 0.0f) {
        // The pose is frozen: it must not pass for a live device.
        record.status = std::max(best, static_cast<int32_t>(StatusDegraded));
        return;
    }
    out.status = best;
    if (hasPosition && hasRotation) {
        out.trackingType = Tracking6Dof;
    } else if (hasPosition) {
        out.trackingType = TrackingPositionOnly;
    } else if (hasRotation) {
        out.trackingType = TrackingRotationOnly;
    } else {
        out.trackingType = record.trackingType;
    }
    out.role = joint;
    record = std::move(out);
}

}  // namespace

const RoleJoints& estimateJointsFromDevices(const RoleBins& bins, float dt, float rate, FusionState& state) {
    DeviceList& devices = state.devices;
    devices.clear();
    for (const std::vector<DeviceRecord>& bin : bins) {
        for (const DeviceRecord& d : bin) devices.push_back(&d);
    }
    sortByIndex(devices);
    lookUpRows(devices, state.weights, state.rows);
    updateWeightRows(devices, state.rows, dt, rate);
    for (int32_t j = 1; j < kBodyRoleCount; ++j)
        fuseJointFromRows(j, devices, state.rows, state.previous[static_cast<BodyRole>(j)]);
    return state.previous;
}

void updateDeviceWeights(const std::vector<DeviceRecord>& devices, DeviceWeights& weights, float dt, float rate) {
    const DeviceList list = listOf(devices);
    WeightRows rows;
    lookUpRows(list, weights, rows);
    updateWeightRows(list, rows, dt, rate);
}

DeviceRecord estimateJoint(int32_t joint, const std::vector<DeviceRecord>& devices, const DeviceRecord& previous,
                           DeviceWeights& weights) {
    const DeviceList list = listOf(devices);
    WeightRows rows;
    lookUpRows(list, weights, rows);
    DeviceRecord fused = previous;
    fuseJointFromRows(joint, list, rows, fused);
    return fused;
}

}  // namespace quorvelin
