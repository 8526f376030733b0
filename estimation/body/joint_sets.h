// The two sets of fifteen joint records and the index of each. The joints fused from the devices are
// read by body role (RoleJoints[RoleHead]); the joints the solvers write, publish and smooth by solved
// joint (SolvedJoints[JointHead]). The two index types are not interchangeable: reading one set with the
// other's index does not compile (tests/estimation/body/joint_sets_test.cpp checks it).
#pragma once

#include <array>
#include <cstddef>

#include "estimation/body/device_record.h"

namespace quorvelin {

constexpr int kJointCount = 15;

// The solved order: the indices of the working, published and smoothed sets. 13 and 14 hold no joint.
enum SolvedJoint : int {
    JointHead = 0,
    JointChest = 1,
    JointHips = 2,
    JointShoulderL = 3,
    JointShoulderR = 4,
    JointElbowL = 5,
    JointElbowR = 6,
    JointHandL = 7,
    JointHandR = 8,
    JointKneeL = 9,
    JointKneeR = 10,
    JointFootL = 11,
    JointFootR = 12,
    JointSpare1 = 13,
    JointSpare2 = 14,
};

namespace detail {

// Fifteen records read only through Index; record Index(i) lies at place i - kFirst.
template <class Index, int kFirst, class Other>
class JointRecords {
public:
    using Records = std::array<DeviceRecord, kJointCount>;

    DeviceRecord& operator[](Index i) { return records_[static_cast<size_t>(i - kFirst)]; }
    const DeviceRecord& operator[](Index i) const { return records_[static_cast<size_t>(i - kFirst)]; }
    DeviceRecord& operator[](Other) = delete;
    const DeviceRecord& operator[](Other) const = delete;

    typename Records::iterator begin() { return records_.begin(); }
    typename Records::iterator end() { return records_.end(); }
    typename Records::const_iterator begin() const { return records_.begin(); }
    typename Records::const_iterator end() const { return records_.end(); }
    static constexpr size_t size() { return kJointCount; }

protected:
    Records records_;
};

}  // namespace detail

// The joints fused from the devices, one per body role 1 to 15 (RoleUnbound has none).
class RoleJoints : public detail::JointRecords<BodyRole, 1, SolvedJoint> {};

// The solved joints. A place 0 to 14 reads the record there as well, for loops over the whole set.
class SolvedJoints : public detail::JointRecords<SolvedJoint, 0, BodyRole> {
public:
    using JointRecords::operator[];
    DeviceRecord& operator[](size_t place) { return records_[place]; }
    const DeviceRecord& operator[](size_t place) const { return records_[place]; }
};

// The set the estimator publishes and the driver reads.
using JointSet = SolvedJoints;

}  // namespace quorvelin
