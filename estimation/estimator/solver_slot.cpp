// The slot's switching and blending rules.
#include "estimation/estimator/solver_slot.h"

#include "estimation/math/approach.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {
constexpr std::string_view kNone = "None";
constexpr std::string_view kCalibrating = "CALIBRATING";
}  // namespace

void SolverSlot::request(std::string_view name, float dt) {
    if (requested == kNone && target == kNone && active == kNone) {
        active.assign(name);
        target.assign(name);
        requested.assign(name);
        blend = 1.0f;
    }
    if (name != requested) {
        hold = 0.0f;
    } else {
        hold += dt;
        // Any hold counts: the second consecutive request switches.
        if (hold >= 0.0f && requested != target) {
            target = requested;
            previous = current;
            blend = 0.0f;
        }
    }
    requested.assign(name);
}

void SolverSlot::advance(float rate, float dt) {
    if (active.find(kCalibrating) != std::string::npos || target.find(kCalibrating) != std::string::npos) {
        active = target;
        return;
    }
    if (blend >= 1.0f) return;
    blend = clampf(expApproach(blend, 1.0f, dt, rate), 0.0f, 1.0f);
    if (blend >= 0.999f) active = target;
    current = interpolateRecords(previous, current, cosineEase(blend));
}

void SolverSlot::force(std::string_view name) {
    active.assign(name);
    requested.assign(name);
    target.assign(name);
    blend = 1.0f;
}

// The returned view points into the caller's text, so that text must outlive its use.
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
