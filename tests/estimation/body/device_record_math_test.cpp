// Pose operations of the body records: offsets, interpolation, the custom pose guard.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/body/device_record.h"
#include "estimation/math/body_math.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;

// Only the pose is set; the other fields keep their defaults, so what a test sees change comes
// from the pose operation it calls.
DeviceRecord recordAt(const Vec3& position, const Vec3& rotation) {
    DeviceRecord r;
    r.position = position;
    r.rotation = rotation;
    return r;
}

TEST(RecordOffsets, ZeroOffsetLeavesThePose) {
    const Vec3 rotations[] = {{0, 0, 0}, {0, 0, 90}, {30, -45, 170}, {-120, 60, -10}};
    for (const Vec3& rot : rotations) {
        SCOPED_TRACE(test::text(rot));
        DeviceRecord r = recordAt(Vec3{5, -6, 7}, rot);
        r.applyOffset(Pose6{});
        EXPECT_EQ(r.position, (Vec3{5, -6, 7}));
        // The position is compared exactly, because a zero offset adds nothing whatever the
        // rotation is. The rotation is compared as an orientation with a tolerance, since
        // composing rotations and reading angles back can round them or give another triple for
        // the same orientation.
        expectSameRotation(r.rotation, rot, 1e-5f);
    }
}

TEST(RecordOffsets, OffsetIsGivenInTheRecordsOwnFrame) {
    DeviceRecord r = recordAt(Vec3{1, 2, 3}, Vec3{0, 0, 90});
    // Ten forward in the record's frame becomes (0, 10, 0) under a yaw of 90, so y goes from 2 to
    // 12 while x and z stay.
    r.applyOffset(Pose6{{10, 0, 0}, {0, 0, 0}});
    expectNear(r.position, Vec3{1, 12, 3}, 1e-5f);  // forward of a yaw of 90 is +y

    // The offset rotation is applied first, inside the record's frame: R = R_record * R_offset.
    const Vec3 recordRot{20, 30, -40}, offsetRot{-10, 45, 100};
    // The record starts at the origin, so the position after the call is the rotated offset alone.
    DeviceRecord s = recordAt(Vec3{}, recordRot);
    s.applyOffset(Pose6{{0, 0, 5}, offsetRot});
    expectNear(s.position, test::apply(test::rotationMatrix(recordRot), Vec3{0, 0, 5}), 1e-5f);
    // The order of the factors matters: swapping them gives a different matrix for these angles,
    // and the test would then accept an offset applied in the world frame.
    const test::Matrix3 expected = test::multiply(test::rotationMatrix(recordRot), test::rotationMatrix(offsetRot));
    // The three axes of the matrices are compared instead of Euler angles, because different
    // angles can describe the same rotation.
    for (int axis = 0; axis < 3; ++axis)
        expectNear(test::axis(test::rotationMatrix(s.rotation), axis), test::axis(expected, axis), 1e-4f);
}

TEST(RecordOffsets, OffsetPartsReplaceTheRotationFirst) {
    DeviceRecord r = recordAt(Vec3{1, 2, 3}, Vec3{50, 60, 70});
    // Unlike applyOffset, this call does not compose: the old (50, 60, 70) is gone afterwards and
    // the given rotation stands as it is.
    r.applyOffsetParts(Vec3{}, Vec3{0, 0, -90});
    EXPECT_EQ(r.rotation, (Vec3{0, 0, -90}));  // even with no position offset
    EXPECT_EQ(r.position, (Vec3{1, 2, 3}));

    // The position moves in the new rotation's frame, not the old one.
    DeviceRecord s = recordAt(Vec3{1, 2, 3}, Vec3{0, 0, 0});
    // In the old frame the result would be (11, 2, 3). The new yaw of 90 turns the offset to +y
    // first, which gives (1, 12, 3).
    s.applyOffsetParts(Vec3{10, 0, 0}, Vec3{0, 0, 90});
    expectNear(s.position, Vec3{1, 12, 3}, 1e-5f);
}

TEST(InterpolateRecords, FieldsSwitchAtOneHalfPoseBlends) {
    // The two records differ in each field that sameFields checks, so a field taken from the wrong
    // record is noticed.
    DeviceRecord a;
    a.name = "A";
    a.index = 3;
    a.role = RoleLeftFoot;
    a.lockRole = false;
    a.deviceType = DeviceOther;
    a.trackingType = TrackingPositionOnly;
    a.status = StatusTracked;
    a.hidden = false;
    a.priority = 1;
    a.influenceWeight = 0.25f;
    a.position = Vec3{0, 0, 0};
    a.rotation = Vec3{0, 0, 10};
    a.velocity = Vec3{0, 10, 0};
    DeviceRecord b;
    b.name = "B";
    b.index = 7;
    b.role = RoleRightFoot;
    b.lockRole = true;
    b.deviceType = DeviceControllerRight;
    b.trackingType = Tracking6Dof;
    b.status = StatusLost;
    b.hidden = true;
    b.priority = 5;
    b.influenceWeight = 0.75f;
    b.position = Vec3{10, 20, 30};
    b.rotation = Vec3{0, 0, 50};
    b.velocity = Vec3{4, 0, 0};

    // The influence weight is among the switched fields although it is a float: it comes out as
    // 0.25 or 0.75, not as a blend such as 0.5.
    const auto sameFields = [](const DeviceRecord& r, const DeviceRecord& from) {
        EXPECT_EQ(r.name, from.name);
        EXPECT_EQ(r.index, from.index);
        EXPECT_EQ(r.role, from.role);
        EXPECT_EQ(r.lockRole, from.lockRole);
        EXPECT_EQ(r.deviceType, from.deviceType);
        EXPECT_EQ(r.trackingType, from.trackingType);
        EXPECT_EQ(r.status, from.status);
        EXPECT_EQ(r.hidden, from.hidden);
        EXPECT_EQ(r.priority, from.priority);
        EXPECT_EQ(r.influenceWeight, from.influenceWeight);
    };

    // Exactly one half already belongs to the second record. Position, rotation and velocity are
    // the midpoints, for example a yaw of 30 between 10 and 50.
    const DeviceRecord half = interpolateRecords(a, b, 0.5f);
    sameFields(half, b);
    EXPECT_EQ(half.position, (Vec3{5, 10, 15}));
    expectNear(half.rotation, Vec3{0, 0, 30}, 1e-3f);
    EXPECT_EQ(half.velocity, (Vec3{2, 5, 0}));

    // Just below one half the fields are still the first record's, while the position has moved by
    // 0.49 of the way: 4.9 of 10.
    const DeviceRecord early = interpolateRecords(a, b, 0.49f);
    sameFields(early, a);
    expectNear(early.position, Vec3{4.9f, 9.8f, 14.7f}, 1e-5f);

    // At 0 and 1 the positions must be exactly those of the end records, without a rounding
    // residue from the blend.
    const DeviceRecord start = interpolateRecords(a, b, 0.0f);
    sameFields(start, a);
    EXPECT_EQ(start.position, a.position);
    expectSameRotation(start.rotation, a.rotation, 1e-5f);
    const DeviceRecord end = interpolateRecords(a, b, 1.0f);
    sameFields(end, b);
    EXPECT_EQ(end.position, b.position);
    expectSameRotation(end.rotation, b.rotation, 1e-5f);
}

TEST(CustomPoseGuard, ClearsEveryNanAndInfinityOfTheEighteenFloats) {
    const float kNan = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    // One pass for each float, with a fresh pose, so a float that sanitize misses is named by the
    // index in the failure message.
    for (int bad = 0; bad < 18; ++bad) {
        CustomPose pose;
        pose.name = "Sitting";
        Pose6* parts[3] = {&pose.hips, &pose.left, &pose.right};
        // A flat view of the pose: float i of part p is f[p * 6 + i]. For example f[8] is the z
        // position of the left part (p = 1, i = 2).
        float* f[18];
        for (int p = 0; p < 3; ++p) {
            float* six[6] = {&parts[p]->position.x, &parts[p]->position.y, &parts[p]->position.z,
                             &parts[p]->rotation.x, &parts[p]->rotation.y, &parts[p]->rotation.z};
            for (int i = 0; i < 6; ++i) f[p * 6 + i] = six[i];
        }
        // The good values are 1 to 18, distinct and not zero, so clearing or moving a healthy
        // float shows. The bad one is NaN, plus infinity or minus infinity as its index modulo 3
        // is 0, 1 or 2.
        for (int i = 0; i < 18; ++i) *f[i] = static_cast<float>(i + 1);
        *f[bad] = bad % 3 == 0 ? kNan : (bad % 3 == 1 ? kInf : -kInf);
        pose.sanitize();
        // The bad float becomes 0 by itself; the other floats of the same position or rotation
        // keep their values.
        for (int i = 0; i < 18; ++i) EXPECT_EQ(*f[i], i == bad ? 0.0f : static_cast<float>(i + 1)) << bad << " " << i;
        EXPECT_EQ(pose.name, "Sitting");
    }
}

}  // namespace
}  // namespace quorvelin
