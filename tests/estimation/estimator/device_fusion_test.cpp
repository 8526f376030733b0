// Device fusion (weights, running weighted mean, hand-over), the velocity rule, the fallback decision and
// the bind offset of a device.
#include "estimation/estimator/device_fusion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "estimation/estimator/body_estimator.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;

// 600 frames at this step are five seconds and 1200 are ten, the two waits used below for a weight
// to settle. At rate 3 an exponential has e^-15, about 3e-7, of its way left after the first and
// e^-30 after the second.
constexpr float kDt = 1.0f / 120.0f;
constexpr float kRate = 3.0f;

// The index does double duty: it makes the name ("T4" for 4) and is the key of the device's
// weights, so two devices in one test need different indices. The role picks the bin that
// addToRoleBin puts the record in.
DeviceRecord bound(int32_t index, int32_t role, Vec3 position, Vec3 rotation = Vec3{}) {
    DeviceRecord d = test::tracker("T" + std::to_string(index), index, position, rotation);
    d.role = role;
    return d;
}

// The state outlives a run and the bins do not, so a second run on the same object goes on from
// the weights and joints the first one left. Tests that need a clean history make another object
// (g, only, rot).
struct Fusion {
    FusionState state;
    // The bins are filled once and the same ones go into every frame, so devices cannot move
    // within a run; a test that moves one calls run again. Only the last frame's joints come back,
    // and with 0 frames that would be a RoleJoints no fusion has touched.
    RoleJoints run(const std::vector<DeviceRecord>& devices, int frames = 1) {
        RoleBins bins;
        for (const DeviceRecord& d : devices) addToRoleBin(bins, d);
        RoleJoints out;
        for (int i = 0; i < frames; ++i) out = estimateJointsFromDevices(bins, kDt, kRate, state);
        return out;
    }
    // Weights are kept per device index and then per joint, so one device can carry weight on two
    // joints at once, as it does while it is handed over from the hips to the chest.
    const JointWeight& weight(int32_t index, int32_t joint) { return state.weights[index][static_cast<size_t>(joint)]; }
};

// Returns a reference into the set, so the set must outlive it: bind the result of run to a
// variable first, as the tests do, and do not pass the call itself.
const DeviceRecord& joint(const RoleJoints& set, int32_t role) { return set[static_cast<BodyRole>(role)]; }

TEST(DeviceFusion, NoDeviceGivesLostVirtualJoints) {
    Fusion f;
    // Three frames instead of one feed the state left by an empty frame back in, so the joints
    // must also stay lost and virtual, not just start so.
    const RoleJoints out = f.run({}, 3);
    for (const DeviceRecord& r : out) {
        EXPECT_EQ(r.trackingType, TrackingVirtual);
        EXPECT_EQ(r.status, StatusLost);
    }
}

TEST(DeviceFusion, OneTrackerTakesItsJointOverFromTheFirstFrame) {
    Fusion f;
    const Vec3 p{12, -4, 95};
    const Vec3 r{5, -10, 40};
    // A lone device's share of the weighted mean is its weight over itself, which is 1 however
    // small the weight. That is why the position matches exactly although the weight is only about
    // 0.025 after this frame.
    const RoleJoints out = f.run({bound(4, RoleHips, p, r)});
    const DeviceRecord& hips = joint(out, RoleHips);
    EXPECT_EQ(hips.position, p);
    expectSameRotation(hips.rotation, r, 1e-4f);
    EXPECT_EQ(hips.trackingType, Tracking6Dof);
    EXPECT_EQ(hips.status, StatusTracked);
    EXPECT_EQ(hips.role, RoleHips);
    // The joint gets its pose, status and tracking type from the device but not its identity:
    // index and name keep the values of a new record.
    EXPECT_EQ(hips.index, -1);
    EXPECT_TRUE(hips.name.empty());
    // The weight only starts to rise: 1 - e^(-3/120).
    expectNear(f.weight(4, RoleHips).positionWeight, 1.0f - std::exp(-kRate * kDt), 1e-5f);
    EXPECT_EQ(joint(out, RoleChest).status, StatusLost);
}

TEST(DeviceFusion, ADeviceRolledExactlyHalfATurnTakesItsJointOverWithItsOwnRotation) {
    // A controller pitched past vertical reads a roll of exactly 180 beside its pitch and yaw.
    for (const Vec3& r : {Vec3{180, 35, 60}, Vec3{180, -50, -120}, Vec3{180, 0, 0}}) {
        SCOPED_TRACE(test::text(r));
        Fusion f;
        // One frame per run, so each result is checked. From the second frame on, the state
        // already holds a joint at the half turn, which must not disturb the next result.
        for (int frame = 0; frame < 3; ++frame) {
            const RoleJoints out = f.run({bound(2, RoleLeftHand, Vec3{20, -30, 110}, r)});
            // Compared as a rotation and not number by number, since a roll of 180 and one of -180
            // are the same turn.
            expectSameRotation(joint(out, RoleLeftHand).rotation, r, 1e-4f);
        }
    }
}

TEST(DeviceFusion, TwoEqualTrackersSettleOnTheMidpointAndHalfwayRotation) {
    Fusion f;
    const DeviceRecord a = bound(4, RoleHips, Vec3{0, -10, 90}, Vec3{0, 0, 20});
    const DeviceRecord b = bound(6, RoleHips, Vec3{10, 10, 100}, Vec3{0, 0, 60});
    // The devices go in with the higher index first, so the result must not lean on sorted input.
    // The means are (0+10)/2 = 5, (-10+10)/2 = 0 and (90+100)/2 = 95, and the turn is (20+60)/2 =
    // 40.
    const RoleJoints out = f.run({b, a}, 600);
    const DeviceRecord& hips = joint(out, RoleHips);
    expectNear(hips.position, Vec3{5, 0, 95}, 1e-3f);
    expectSameRotation(hips.rotation, Vec3{0, 0, 40}, 1e-3f);
}

// An influence weight that is not finite leaves its device out instead of poisoning the joint, and the
// weights (which outlive "RESET") never keep such a value: once the weight is sane again, the two
// devices settle on their midpoint as if nothing had happened. A weight already NaN heals in a frame.
TEST(DeviceFusion, AWeightThatIsNotFiniteNeverPoisonsTheJoint) {
    for (const float bad : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(bad);
        Fusion f;
        DeviceRecord a = bound(4, RoleHips, Vec3{0, -10, 90}, Vec3{0, 0, 20});
        const DeviceRecord b = bound(6, RoleHips, Vec3{10, 10, 100}, Vec3{0, 0, 60});
        a.influenceWeight = bad;
        RoleJoints out = f.run({b, a}, 120);
        // With one device left out the joint stands on the other alone, not on a midpoint of 5, 0,
        // 95.
        expectNear(joint(out, RoleHips).position, b.position, 1e-3f);
        EXPECT_EQ(f.weight(4, RoleHips).positionWeight, 0.0f);
        EXPECT_EQ(f.weight(4, RoleHips).rotationWeight, 0.0f);

        // The state is kept on purpose: the weight has to climb from the 0 it was held at, which
        // it could not do from a stored NaN, since NaN plus anything stays NaN.
        a.influenceWeight = 1.0f;
        out = f.run({b, a}, 600);
        expectNear(joint(out, RoleHips).position, Vec3{5, 0, 95}, 1e-3f);
    }
    Fusion f;
    const DeviceRecord a = bound(4, RoleHips, Vec3{0, -10, 90});
    f.run({a});
    // Written straight into the state after a normal frame, with a different bad value in each
    // half, because position and rotation weights are healed separately. One more frame must make
    // both finite.
    f.state.weights[4][RoleHips] =
        JointWeight{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
    const RoleJoints out = f.run({a});
    EXPECT_TRUE(std::isfinite(f.weight(4, RoleHips).positionWeight));
    EXPECT_TRUE(std::isfinite(f.weight(4, RoleHips).rotationWeight));
    expectNear(joint(out, RoleHips).position, a.position, 1e-3f);
}

TEST(DeviceFusion, OnlyTheHighestPriorityGetsWeight) {
    Fusion f;
    DeviceRecord high = bound(4, RoleHips, Vec3{0, 0, 90});
    high.priority = 1;
    DeviceRecord low = bound(6, RoleHips, Vec3{20, 0, 90});
    // Both weighted first, then the low one loses its weight to the new priority.
    RoleJoints out = f.run({high, low}, 600);
    expectNear(joint(out, RoleHips).position, Vec3{0, 0, 90}, 1e-6f);
    EXPECT_EQ(f.weight(6, RoleHips).positionWeight, 0.0f);
    // Exact equality, so the weight has to land on 1 and not just come near it: a bare exponential
    // would still be about 3e-7 short after 600 frames.
    EXPECT_EQ(f.weight(4, RoleHips).positionWeight, 1.0f);
    // The bar starts at priority 0: a device of negative priority never gets weight, even alone.
    Fusion g;
    DeviceRecord negative = bound(2, RoleChest, Vec3{1, 2, 3});
    negative.priority = -2;
    out = g.run({negative}, 10);
    EXPECT_EQ(g.weight(2, RoleChest).positionWeight, 0.0f);
    // A device is in the bin but has no weight, so the joint reads degraded. Lost and virtual is
    // kept for a role that has no device at all.
    EXPECT_EQ(joint(out, RoleChest).status, StatusDegraded);
}

TEST(DeviceFusion, AFallingBackTrackerFadesThenFreezesTheJoint) {
    Fusion f;
    DeviceRecord t = bound(4, RoleHips, Vec3{0, 0, 90});
    // The weight must be built up first; without it there would be nothing to fade and the joint
    // would freeze at its start value.
    f.run({t}, 600);
    t.status = StatusDegraded;
    t.position = Vec3{0, 0, 80};
    RoleJoints out = f.run({t});
    // Still weighted: the joint follows it, with its status.
    EXPECT_GT(f.weight(4, RoleHips).positionWeight, 0.0f);
    // The joint jumps the whole 10 cm at once. Fading the weight does not smooth the motion of a
    // lone device, since its share stays 1 until the weight reaches 0.
    EXPECT_EQ(joint(out, RoleHips).position, (Vec3{0, 0, 80}));
    EXPECT_EQ(joint(out, RoleHips).status, StatusDegraded);
    out = f.run({t}, 1200);
    // The fade has to end at exactly 0. Any weight left, however tiny, would give the device a
    // share of 1 again and the joint would follow the move below.
    ASSERT_EQ(f.weight(4, RoleHips).positionWeight, 0.0f);
    t.position = Vec3{50, 50, 50};
    out = f.run({t});
    // The joint holds the last place it had while the device still carried weight, 80, and ignores
    // the move to 50, 50, 50.
    EXPECT_EQ(joint(out, RoleHips).position, (Vec3{0, 0, 80}));
    EXPECT_EQ(joint(out, RoleHips).status, StatusDegraded);
}

TEST(DeviceFusion, AJointWhoseDevicesCarryNoWeightIsNotReportedTracked) {
    // A tracked device with no influence holds the role: the frozen joint must not pass for live.
    Fusion f;
    DeviceRecord t = bound(4, RoleHips, Vec3{0, 0, 90});
    t.influenceWeight = 0.0f;
    const RoleJoints out = f.run({t}, 5);
    EXPECT_EQ(joint(out, RoleHips).status, StatusDegraded);
    // No device ever had weight here, so there is no earlier pose to hold and the joint stays at
    // the zero position.
    EXPECT_EQ(joint(out, RoleHips).position, Vec3{});
    // A negative weight excludes the device as well; it never takes the joint over.
    Fusion g;
    t.influenceWeight = -1.0f;
    const RoleJoints out2 = g.run({t}, 5);
    EXPECT_EQ(g.weight(4, RoleHips).positionWeight, 0.0f);
    EXPECT_EQ(joint(out2, RoleHips).position, Vec3{});
    EXPECT_EQ(joint(out2, RoleHips).status, StatusDegraded);
}

TEST(DeviceFusion, AHiddenDeviceLosesItsWeightAtOnce) {
    Fusion f;
    DeviceRecord t = bound(4, RoleHips, Vec3{10, 0, 90});
    f.run({t}, 600);
    // The device now reports the tracking origin: the joint must not be pulled there.
    t.hidden = true;
    t.position = Vec3{};
    // A single frame, where a degraded device would still be fading. A fade would not do here: the
    // lone device would keep a share of 1 and take the joint to the origin with it.
    const RoleJoints out = f.run({t});
    EXPECT_EQ(f.weight(4, RoleHips).positionWeight, 0.0f);
    EXPECT_EQ(f.weight(4, RoleHips).rotationWeight, 0.0f);
    EXPECT_EQ(joint(out, RoleHips).position, (Vec3{10, 0, 90}));
    EXPECT_EQ(joint(out, RoleHips).status, StatusDegraded);
}

TEST(DeviceFusion, ARoleChangeHandsTheDeviceOver) {
    Fusion f;
    const DeviceRecord stay = bound(2, RoleHips, Vec3{0, 0, 90});
    DeviceRecord moving = bound(4, RoleHips, Vec3{20, 0, 90});
    f.run({stay, moving}, 600);
    moving.role = RoleChest;
    // Only the height changes with the role; x stays 20, so the x of the hips read below shows
    // nothing but how much of the device is still blended in.
    moving.position = Vec3{20, 0, 130};
    RoleJoints out = f.run({stay, moving});
    // The chest follows it from its first frame of weight.
    EXPECT_EQ(joint(out, RoleChest).position, (Vec3{20, 0, 130}));
    // The hips still blend it in while its weight there fades.
    const float hx = joint(out, RoleHips).position.x;
    // Dropping the old weight at once would give x = 0. If it falls at the rate it rose, it is
    // about 0.975 beside the other's 1, so x is near 20 * 0.975 / 1.975 = 9.9, and the bound of 1
    // leaves wide room.
    EXPECT_GT(hx, 1.0f);
    out = f.run({stay, moving}, 1200);
    EXPECT_EQ(f.weight(4, RoleHips).positionWeight, 0.0f);
    expectNear(joint(out, RoleHips).position, Vec3{0, 0, 90}, 1e-5f);
}

TEST(DeviceFusion, PositionOnlyAndRotationOnlyDevicesSupplyTheirPartOnly) {
    DeviceRecord full = bound(2, RoleHips, Vec3{0, 0, 90}, Vec3{0, 0, 30});
    // The turn of -80 is a decoy that must not show in the joint, as is the position -40, 0, 0 of
    // the rotation-only device below.
    DeviceRecord positionOnly = bound(4, RoleHips, Vec3{20, 0, 90}, Vec3{0, 0, -80});
    positionOnly.trackingType = TrackingPositionOnly;
    DeviceRecord rotationOnly = bound(6, RoleHips, Vec3{-40, 0, 0}, Vec3{0, 0, 90});
    rotationOnly.trackingType = TrackingRotationOnly;

    Fusion f;
    // Position averages both devices, (0+20)/2 = 10, while rotation comes from the full one alone
    // and stays 30. The rotation-only pair below is the mirror case: position unmoved, turn
    // (30+90)/2 = 60.
    RoleJoints out = f.run({full, positionOnly}, 600);
    expectNear(joint(out, RoleHips).position, Vec3{10, 0, 90}, 1e-3f);
    expectSameRotation(joint(out, RoleHips).rotation, Vec3{0, 0, 30}, 1e-4f);
    EXPECT_EQ(joint(out, RoleHips).trackingType, Tracking6Dof);

    Fusion g;
    out = g.run({full, rotationOnly}, 600);
    expectNear(joint(out, RoleHips).position, Vec3{0, 0, 90}, 1e-4f);
    expectSameRotation(joint(out, RoleHips).rotation, Vec3{0, 0, 60}, 1e-3f);

    Fusion only;
    out = only.run({positionOnly}, 10);
    // Alone, a partial device passes its own type on, so a reader of the joint can tell that the
    // rotation of 0 was not measured.
    EXPECT_EQ(joint(out, RoleHips).trackingType, TrackingPositionOnly);
    EXPECT_EQ(joint(out, RoleHips).rotation, Vec3{});
    Fusion rot;
    out = rot.run({rotationOnly}, 10);
    EXPECT_EQ(joint(out, RoleHips).trackingType, TrackingRotationOnly);
    EXPECT_EQ(joint(out, RoleHips).position, Vec3{});
}

TEST(DeviceFusion, ALostDeviceHoldsTheJointAsLost) {
    Fusion f;
    DeviceRecord t = bound(4, RoleLeftFoot, Vec3{10, -10, 5});
    f.run({t}, 600);
    t.status = StatusLost;
    // Long enough for the weight to fade out, so this checks the held joint. It keeps its place
    // and the device's tracking type, which sets it apart from a joint with no device, lost but
    // virtual.
    const RoleJoints out = f.run({t}, 1200);
    EXPECT_EQ(joint(out, RoleLeftFoot).status, StatusLost);
    EXPECT_EQ(joint(out, RoleLeftFoot).position, (Vec3{10, -10, 5}));
    EXPECT_EQ(joint(out, RoleLeftFoot).trackingType, Tracking6Dof);
}

TEST(DeviceFusion, WeightsAreMadeOncePerDevice) {
    Fusion f;
    // The unbound device gets an entry too, and 50 frames add no more: entries go by device index,
    // not by role or frame.
    f.run({bound(4, RoleHips, Vec3{}), bound(9, RoleUnbound, Vec3{1, 1, 1})}, 50);
    EXPECT_EQ(f.state.weights.size(), 2u);
}

// --- Velocity -------------------------------------------------------------------------------------------

struct VelocityRow {
    const char* what;
    // Zero stands for a device that reports no velocity; only then, or when calculation is forced,
    // is the step used.
    Vec3 ownVelocity;
    int32_t trackingType;
    Vec3 step;  // position minus previous position
    float dt;
    // Drops a velocity the device reports itself; the row that sets it expects 0, not the 100 cm/s
    // the step would give.
    bool zero;
    bool always;
    Vec3 expected;
};

TEST(UpdateVelocity, Rules) {
    // The numbers are the step over dt: 1 cm in 0.01 s is 100 cm/s and 2 cm is 200. A step of 6 cm
    // makes 600, past the limit of 500, and gives 0 instead of being capped at 500. With dt 0 the
    // plain quotient would be infinite or NaN, so the rule must not divide.
    const VelocityRow rows[] = {
        {"own velocity kept", {0, 0, 5}, Tracking6Dof, {1, 0, 0}, 0.01f, false, false, {0, 0, 5}},
        {"own velocity zeroed", {0, 0, 5}, Tracking6Dof, {1, 0, 0}, 0.01f, true, false, {0, 0, 0}},
        {"computed from the step", {0, 0, 0}, Tracking6Dof, {1, 0, 2}, 0.01f, false, false, {100, 0, 200}},
        {"above 500 cm/s dropped", {0, 0, 0}, Tracking6Dof, {6, 0, 0}, 0.01f, false, false, {0, 0, 0}},
        {"always calculated", {0, 0, 5}, Tracking6Dof, {1, 0, 0}, 0.01f, false, true, {100, 0, 0}},
        {"rotation-only always calculated",
         {0, 0, 5},
         TrackingRotationOnly,
         {0, 2, 0},
         0.01f,
         false,
         false,
         {0, 200, 0}},
        {"dt 0 gives 0", {0, 0, 0}, Tracking6Dof, {1, 0, 0}, 0.0f, false, false, {0, 0, 0}},
    };
    for (const VelocityRow& row : rows) {
        SCOPED_TRACE(row.what);
        DeviceRecord previous;
        // Away from zero, so a velocity worked out from the position alone, not from the
        // difference, would miss the expected values.
        previous.position = Vec3{10, 20, 30};
        DeviceRecord r;
        r.trackingType = row.trackingType;
        r.velocity = row.ownVelocity;
        r.position = previous.position + row.step;
        updateVelocity(r, previous, row.dt, row.zero, row.always);
        expectNear(r.velocity, row.expected, 0.01f);
        EXPECT_FALSE(std::isnan(r.velocity.x));
    }
}

// --- Fallback decision ---------------------------------------------------------------------------------

struct DecisionRow {
    const char* what;
    int32_t status;
    int32_t role;
    int32_t trackingType;
    Vec3 position;
    double elapsedS;
    bool noDistanceRule;
    bool allOn;  // every fallback setting on, else all off
    // In the rows 3 goes with a lost device, 2 with host status 2 or a device at the origin, 1
    // with one that is too far away or degraded, and 0 with no rule met. Lost gives 3 even with
    // the settings off; the far and degraded rows fall to 0 then.
    int32_t expected;
};

TEST(FallbackDecision, Rules) {
    // The head is at (0, 0, 160), the centre of gravity at (0, 0, 100); "User Height" 180 gives an arm
    // length of 54.29 cm (limit 119.4) and an eye level of 168.3 (limit 117.8).
    const DecisionRow rows[] = {
        {"lost, all off", StatusLost, RoleHips, Tracking6Dof, {0, 0, 100}, 0.0, false, false, 3},
        {"lost, all on", StatusLost, RoleHips, Tracking6Dof, {0, 0, 100}, 20.0, false, true, 3},
        {"host status 2", StatusFallback, RoleHips, Tracking6Dof, {0, 0, 100}, 0.0, false, true, 2},
        {"at the origin", StatusTracked, RoleHips, Tracking6Dof, {0.5f, 0, -12}, 0.0, false, true, 2},
        {"rotation-only at the origin",
         StatusTracked,
         RoleHips,
         TrackingRotationOnly,
         {0, 0, -12},
         0.0,
         false,
         true,
         0},
        {"hand far, after 10 s", StatusTracked, RoleLeftHand, Tracking6Dof, {125, 0, 160}, 10.5, false, true, 1},
        {"hand far, before 10 s", StatusTracked, RoleLeftHand, Tracking6Dof, {125, 0, 160}, 9.5, false, true, 0},
        {"hand far, no distance rule", StatusTracked, RoleLeftHand, Tracking6Dof, {125, 0, 160}, 10.5, true, true, 0},
        {"hand far, rotation only",
         StatusTracked,
         RoleLeftHand,
         TrackingRotationOnly,
         {125, 0, 160},
         10.5,
         false,
         true,
         0},
        {"hand within reach", StatusTracked, RoleRightHand, Tracking6Dof, {115, 0, 160}, 10.5, false, true, 0},
        {"hand far, all off", StatusTracked, RoleLeftHand, Tracking6Dof, {125, 0, 160}, 10.5, false, false, 0},
        {"foot far from the centre", StatusTracked, RoleLeftFoot, Tracking6Dof, {0, 120, 100}, 10.5, false, true, 1},
        {"foot near the centre", StatusTracked, RoleLeftFoot, Tracking6Dof, {0, 115, 100}, 10.5, false, true, 0},
        {"degraded", StatusDegraded, RoleHips, Tracking6Dof, {0, 0, 100}, 0.0, false, true, 1},
        {"degraded, all off", StatusDegraded, RoleHips, Tracking6Dof, {0, 0, 100}, 0.0, false, false, 0},
    };
    // Distances sit close to either side of the limits: a hand 125 cm from the head is past 119.4
    // and one at 115 is not; a foot 120 cm from the centre of gravity is past 117.8 and one at 115
    // is not.
    for (const DecisionRow& row : rows) {
        SCOPED_TRACE(row.what);
        test::EstimatorHarness h;
        // The four settings are switched together, so a row shows whether a rule can be turned off
        // but not which of the names does it.
        for (const char* name : {"Complete Tracking Loss", "Use Proxy Trackers", "Distance", "Tracking Status"}) {
            h.setBool(name, row.allOn);
        }
        // This offset is why the origin rows stand at z = -12: a device reporting the tracking
        // origin appears there, and -12 + 12 = 0. Change one and the other must follow.
        h.est->outputHeightOffset = 12.0f;
        // The ratio has to be in place before update, which works out the arm length from it; set
        // afterwards, it would not enter the 54.29 cm the hand limit rests on.
        h.est->proportions.armRatio = 0.3f;
        h.est->proportions.update(168.3f);
        // No frame is run, so the inputs of the decision are set by hand: the head that hands are
        // measured from, the centre of gravity for feet, and the elapsed time that holds the
        // distance rule back for the first 10 s.
        h.est->fromDevices[RoleHead].position = Vec3{0, 0, 160};
        h.est->seat.state.centerOfGravity = Vec3{0, 0, 100};
        h.est->elapsedTime = row.elapsedS;
        DeviceRecord d = bound(3, row.role, row.position);
        d.status = row.status;
        d.trackingType = row.trackingType;
        EXPECT_EQ(h.est->fallbackDecision(d, row.noDistanceRule), row.expected);
    }
}

// --- Bind offsets --------------------------------------------------------------------------------------

TEST(BindOffset, CarriesTheDeviceToItsJointOfLastFrame) {
    test::EstimatorHarness h;
    h.est->proportions.update(160.0f);
    h.est->resetDeviceOffsets();
    const DeviceRecord anywhere = bound(3, RoleUnbound, Vec3{40, 50, 60}, Vec3{10, 20, 30});
    // An unbound device has no joint to be carried to, so its offset is zero wherever it is. Head
    // and hands use offsets the estimator stores and do not depend on the device's pose either.
    EXPECT_EQ(h.est->bindOffsetFor(anywhere, RoleUnbound), Pose6{});
    EXPECT_EQ(h.est->bindOffsetFor(anywhere, RoleHead), h.est->headDeviceOffset);
    EXPECT_EQ(h.est->bindOffsetFor(anywhere, RoleLeftHand), h.est->leftHandDeviceOffset);
    EXPECT_EQ(h.est->bindOffsetFor(anywhere, RoleRightHand), h.est->rightHandDeviceOffset);
    // A role without a joint measures against the zero pose.
    const Pose6 none = h.est->bindOffsetFor(anywhere, 16);
    // The target comes first and the device second: the result is the target as seen from the
    // device, which is what applyOffset needs to bring the device onto it.
    const Pose6 expected = relativePose(Pose6{}, anywhere.pose());
    expectNear(none.position, expected.position, 1e-4f);
    expectSameRotation(none.rotation, expected.rotation, 1e-4f);

    // Exactly at the hips: no offset.
    h.est->working[JointHips].position = Vec3{3, 4, 95};
    h.est->working[JointHips].rotation = Vec3{0, 5, 70};
    const Pose6 zero = h.est->bindOffsetFor(bound(3, RoleHips, Vec3{3, 4, 95}, Vec3{0, 5, 70}), RoleHips);
    expectNear(zero.position, Vec3{}, 1e-4f);
    expectSameRotation(zero.rotation, Vec3{}, 1e-4f);

    // Each role's joint: applying the offset carries the device onto it.
    const std::pair<int32_t, int> roles[] = {
        {RoleChest, JointChest},         {RoleHips, JointHips},
        {RoleLeftUpperArm, JointElbowL}, {RoleLeftForearm, JointElbowL},
        {RoleLeftThigh, JointKneeL},     {RoleLeftShin, JointKneeL},
        {RoleLeftFoot, JointFootL},      {RoleRightUpperArm, JointElbowR},
        {RoleRightForearm, JointElbowR}, {RoleRightThigh, JointKneeR},
        {RoleRightShin, JointKneeR},     {RoleRightFoot, JointFootR},
    };
    for (const auto& [role, index] : roles) {
        SCOPED_TRACE(role);
        // The pose is made from the role number, so reading another joint's entry would give a
        // different x. It is rewritten for each row because two roles can share a joint, such as
        // upper arm and forearm at the elbow.
        h.est->working[static_cast<size_t>(index)].position = Vec3{static_cast<float>(role), -7, 50};
        h.est->working[static_cast<size_t>(index)].rotation = Vec3{10, -20, static_cast<float>(role) * 10};
        DeviceRecord device = bound(3, role, Vec3{-5, 8, 70}, Vec3{-30, 15, 100});
        // A round trip: the offset is measured from the unmoved device, then applied to it. Device
        // and joint are turned about all three axes, so a wrong order of composition would show.
        device.applyOffset(h.est->bindOffsetFor(device, role));
        expectNear(device.position, h.est->working[static_cast<size_t>(index)].position, 1e-3f);
        expectSameRotation(device.rotation, h.est->working[static_cast<size_t>(index)].rotation, 1e-3f);
    }
}

TEST(BindOffset, PositionOnlyAndRotationOnlyDevicesBorrowTheJointsMissingPart) {
    test::EstimatorHarness h;
    h.est->working[JointHips].position = Vec3{0, 0, 90};
    h.est->working[JointHips].rotation = Vec3{0, 0, 90};
    DeviceRecord positionOnly = bound(3, RoleHips, Vec3{10, 0, 90}, Vec3{0, 0, -45});
    positionOnly.trackingType = TrackingPositionOnly;
    // The device's own turn of -45 must be ignored. Were it used, the position would be seen in
    // the wrong frame and the rotation offset would not be zero.
    const Pose6 p = h.est->bindOffsetFor(positionOnly, RoleHips);
    // The device takes the hips' rotation: the offset is the world step (-10, 0, 0) seen in that frame.
    expectNear(p.position, inverseRotateVector(Vec3{-10, 0, 0}, Vec3{0, 0, 90}), 1e-4f);
    expectSameRotation(p.rotation, Vec3{}, 1e-4f);
    DeviceRecord rotationOnly = bound(3, RoleHips, Vec3{50, 50, 50}, Vec3{0, 0, 0});
    rotationOnly.trackingType = TrackingRotationOnly;
    // Here the position 50, 50, 50 is the part to ignore: the joint's own is borrowed, leaving no
    // position offset, and the rotation offset is the full 90 from the device's 0 to the hips.
    const Pose6 r = h.est->bindOffsetFor(rotationOnly, RoleHips);
    expectNear(r.position, Vec3{}, 1e-4f);
    expectSameRotation(r.rotation, Vec3{0, 0, 90}, 1e-4f);
}

}  // namespace
}  // namespace quorvelin
