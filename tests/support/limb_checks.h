// Checks the limb tests share: finite values, a middle joint's bend direction about its limb's line, a
// line of the UI's configuration text, and a tracker's type and status for the chooser tables.
#pragma once

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/body/device_record.h"
#include "estimation/math/body_math.h"

namespace quorvelin::test {

using quorvelin::isFinite;

// The direction of the middle joint's offset from the root-to-end line, normalised.
inline Vec3 bendDirection(const Vec3& root, const Vec3& end, const Vec3& middle) {
    const Vec3 axis = directionTo(root, end);
    const Vec3 off = middle - root;
    return (off - axis * dot(off, axis)).normalized();
}

inline bool hasLine(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

struct TrackerState {
    int32_t type;
    int32_t status;
};

// The states of the chooser tables' rows: no device (as fused), and tracked 6DOF, position, rotation.
namespace trackers {
constexpr TrackerState none{TrackingVirtual, StatusLost};
constexpr TrackerState six{Tracking6Dof, StatusTracked};
constexpr TrackerState pos{TrackingPositionOnly, StatusTracked};
constexpr TrackerState rot{TrackingRotationOnly, StatusTracked};
}  // namespace trackers

}  // namespace quorvelin::test
