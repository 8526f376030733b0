// The slot's switching and blending rules.
#include "estimation/frame/solver_slot.h"

#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {
constexpr std::string_view kNone = "None";
constexpr std::string_view kCalibrating = "CALIBRATING";
}  // namespace

void SolverSlot::request(std::string_view name, float dt) {
    if (unnamed_) {
        active_.assign(name);
        target_.assign(name);
        requested_.assign(name);
        blend = 1.0f;
        namesChanged();
    }
    if (name != requested_) {
        hold = 0.0f;
        requested_.assign(name);
        namesChanged();
        return;
    }
    hold += dt;
    // Any hold counts: the second consecutive request switches.
    if (hold >= 0.0f && !requestedIsTarget_) {
        target_ = requested_;
        previous = current;
        blend = 0.0f;
        namesChanged();
    }
}

void SolverSlot::advance(float rate, float dt) {
    if (calibrating_) {
        if (active_ != target_) {
            active_ = target_;
            namesChanged();
        }
        return;
    }
    if (blend >= 1.0f) return;
    blend = clampf(expApproach(blend, 1.0f, dt, rate), 0.0f, 1.0f);
    if (blend >= 0.999f && active_ != target_) {
        active_ = target_;
        namesChanged();
    }
    current = interpolateRecords(previous, current, cosineEase(blend));
}

void SolverSlot::force(std::string_view name) {
    active_.assign(name);
    requested_.assign(name);
    target_.assign(name);
    blend = 1.0f;
    namesChanged();
}

void SolverSlot::namesChanged() {
    unnamed_ = requested_ == kNone && target_ == kNone && active_ == kNone;
    requestedIsTarget_ = requested_ == target_;
    calibrating_ = active_.find(kCalibrating) != std::string::npos || target_.find(kCalibrating) != std::string::npos;
}

std::string_view chooseConfiguration(const DeviceRecord& part, std::string_view calibrationState,
                                     const ConfigurationNames& names) {
    if (!calibrationState.empty()) return calibrationState;
    const int32_t t = part.status == StatusTracked ? part.trackingType : TrackingVirtual;
    switch (t) {
        case Tracking6Dof:
            return names.sixDof;
        case TrackingPositionOnly:
            return names.position;
        case TrackingRotationOnly:
            return names.rotation;
        default:
            return names.estimate;
    }
}

}  // namespace quorvelin
