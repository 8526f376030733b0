// The two joint sets are read only by their own index: the fused set by body role, the solved set by
// solved joint (or by place, for loops over it). The other set's index, or a plain number on the fused
// set, does not compile: the static_asserts below hold that, and a read that mixes them fails the build.
#include "estimation/body/joint_sets.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <type_traits>
#include <utility>

namespace quorvelin {
namespace {

template <class Set, class Index, class = void>
struct Indexable : std::false_type {};
template <class Set, class Index>
struct Indexable<Set, Index, std::void_t<decltype(std::declval<Set&>()[std::declval<Index>()])>> : std::true_type {};

static_assert(Indexable<RoleJoints, BodyRole>::value);
static_assert(Indexable<const RoleJoints, BodyRole>::value);
static_assert(!Indexable<RoleJoints, SolvedJoint>::value, "a fused record read by solved joint");
static_assert(!Indexable<const RoleJoints, SolvedJoint>::value, "a fused record read by solved joint");
static_assert(!Indexable<RoleJoints, int>::value, "a fused record read by a number");
static_assert(!Indexable<RoleJoints, size_t>::value, "a fused record read by a number");
static_assert(Indexable<SolvedJoints, SolvedJoint>::value);
static_assert(Indexable<const SolvedJoints, SolvedJoint>::value);
static_assert(Indexable<SolvedJoints, size_t>::value);
static_assert(!Indexable<SolvedJoints, BodyRole>::value, "a solved record read by body role");
static_assert(!Indexable<const SolvedJoints, BodyRole>::value, "a solved record read by body role");

// Each record marked with its index, then read back in order: the fused set holds roles 1 to 15 at
// places 0 to 14, the solved set each joint at its own number.
TEST(JointSets, EachIndexReadsItsOwnRecord) {
    RoleJoints fused;
    for (int role = RoleHead; role <= RoleRightFoot; ++role) fused[static_cast<BodyRole>(role)].index = role;
    int expected = RoleHead;
    for (const DeviceRecord& r : fused) EXPECT_EQ(r.index, expected++);
    EXPECT_EQ(expected, RoleRightFoot + 1);

    SolvedJoints solved;
    for (int joint = JointHead; joint <= JointSpare2; ++joint) solved[static_cast<SolvedJoint>(joint)].index = joint;
    expected = JointHead;
    for (const DeviceRecord& r : solved) EXPECT_EQ(r.index, expected++);
    EXPECT_EQ(solved[size_t{2}].index, JointHips);
    EXPECT_EQ(RoleJoints::size(), static_cast<size_t>(kJointCount));
    EXPECT_EQ(SolvedJoints::size(), static_cast<size_t>(kJointCount));
}

}  // namespace
}  // namespace quorvelin
