// Part modes, automatic binding and the role rotation: which fused records an "Estimated" part gives up,
// which body part a tracker is bound to from where it sits, and a position-only tracker that keeps its
// place on its limb however the limb turns.
#include "estimation/binding/part_modes_and_binding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"
#include "tests/support/estimator_harness.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::binned;
using test::EstimatorHarness;
using test::expectNear;

// Eight settings steer twelve roles: an elbow or knee setting covers both segments of its limb,
// while chest, hips and feet have one role each. Head and hands have no entry here.
const char* const kPartSettings[] = {"Hips",      "Chest",      "Elbow Left", "Elbow Right",
                                     "Knee Left", "Knee Right", "Foot Left",  "Foot Right"};

// Gives all eight parts the same mode, so that a test can then change one setting and put any
// difference in the result down to it.
void allParts(EstimatorHarness& h, const std::string& mode) {
    for (const char* part : kPartSettings) h.setString(part, mode);
}

// Each row fills the records, runs the part modes on a copy and compares field by field. A part
// gives up its tracker through the tracking type alone; role, status and pose must come through
// untouched.
TEST(PartModes, EstimatedClearsTheTrackingTypeOfItsOwnRecordsOnly) {
    struct Row {
        const char* setting;
        const char* value;
        // The mode is matched exactly: "estimated" in lower case and "Estimated " with a trailing
        // space clear nothing, the same as "Off" and "Dynamic", so their lists are empty.
        std::vector<int32_t> roles;  // the records that lose their tracking type
    };
    const Row rows[] = {
        {"Chest", "Estimated", {RoleChest}},
        {"Hips", "Estimated", {RoleHips}},
        {"Elbow Left", "Estimated", {RoleLeftUpperArm, RoleLeftForearm}},
        {"Knee Left", "Estimated", {RoleLeftThigh, RoleLeftShin}},
        {"Foot Left", "Estimated", {RoleLeftFoot}},
        {"Elbow Right", "Estimated", {RoleRightUpperArm, RoleRightForearm}},
        {"Knee Right", "Estimated", {RoleRightThigh, RoleRightShin}},
        {"Foot Right", "Estimated", {RoleRightFoot}},
        {"Knee Left", "estimated", {}},
        {"Foot Right", "Estimated ", {}},
        {"Hips", "Off", {}},
        {"Hips", "Dynamic", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.setting) + " " + row.value);
        EstimatorHarness h;
        allParts(h, "Dynamic");
        h.setString(row.setting, row.value);
        RoleJoints in;
        for (int i = 0; i < kJointCount; ++i) {
            // Roles are numbered one above the joint index, so index 0 fills role 1 and role 0 is
            // not visited. The comparison below uses the same shift.
            DeviceRecord& r = in[static_cast<BodyRole>(i + 1)];
            const float f = static_cast<float>(i);
            r.role = i + 1;
            r.trackingType = Tracking6Dof;
            // The status cycles through 0, 1 and 2 and the vectors grow with the index, so a
            // record that was reset or mixed up with its neighbour shows up in the comparison.
            r.status = i % 3;
            r.position = Vec3{f, 2 * f, 3 * f};
            r.rotation = Vec3{f, 0, 10 * f};
            r.velocity = Vec3{0, f, 0};
        }
        // The call changes the set it is given, so the input is kept aside as the reference.
        RoleJoints out = in;
        h.est->applyEstimatedPartModes(out);
        for (int i = 0; i < kJointCount; ++i) {
            const DeviceRecord& a = in[static_cast<BodyRole>(i + 1)];
            const DeviceRecord& b = out[static_cast<BodyRole>(i + 1)];
            bool estimated = false;
            for (int32_t role : row.roles) estimated = estimated || role == i + 1;
            EXPECT_EQ(b.trackingType, estimated ? TrackingVirtual : Tracking6Dof) << bodyRoleName(i + 1);
            EXPECT_EQ(b.role, a.role);
            EXPECT_EQ(b.status, a.status);
            EXPECT_EQ(b.position, a.position);
            EXPECT_EQ(b.rotation, a.rotation);
            EXPECT_EQ(b.velocity, a.velocity);
        }
    }
}

// The same rule seen through whole frames: both feet have a bound tracker, only the left one is
// set to "Estimated", and the right one is the control that must stay 6-DoF.
TEST(PartModes, AnEstimatedFootGivesUpItsTrackerInTheFrame) {
    EstimatorHarness h;
    h.defaults();
    allParts(h, "Dynamic");
    h.setString("Foot Left", "Estimated");
    h.est->savedBinds["FOOT-L"] = SavedBind{RoleLeftFoot, Pose6{}};
    h.est->savedBinds["FOOT-R"] = SavedBind{RoleRightFoot, Pose6{}};
    h.est->inputDevices = {test::tracker("FOOT-L", 4, Vec3{0, -10, 5}), test::tracker("FOOT-R", 5, Vec3{0, 10, 5})};
    h.frames(3);
    EXPECT_EQ(h.est->fromDevices[RoleLeftFoot].trackingType, TrackingVirtual);
    // The record still carries the tracked status and the tracker's position, so neither shows
    // that the part is estimated. Code that needs a real device behind a role has to look at the
    // tracking type.
    EXPECT_EQ(h.est->fromDevices[RoleLeftFoot].status, StatusTracked);
    expectNear(h.est->fromDevices[RoleLeftFoot].position, Vec3{0, -10, 5}, 1e-4f);
    EXPECT_EQ(h.est->fromDevices[RoleRightFoot].trackingType, Tracking6Dof);
}

// A body standing facing +x, arms out to the sides, as last frame solved it.
void placeBody(JointSet& w, HipsState& hips) {
    const auto at = [&](int joint, Vec3 p) { w[static_cast<size_t>(joint)].position = p; };
    at(JointHead, {0, 0, 170});
    at(JointChest, {0, 0, 140});
    at(JointHips, {0, 0, 100});
    for (int side = 0; side < 2; ++side) {
        // Side 0 is the left one and lies at negative y, since the body faces +x with z up.
        const float s = side == 0 ? -1.0f : 1.0f;
        at(side == 0 ? JointShoulderL : JointShoulderR, {0, 20 * s, 145});
        at(side == 0 ? JointElbowL : JointElbowR, {0, 50 * s, 145});
        at(side == 0 ? JointHandL : JointHandR, {0, 80 * s, 145});
        at(side == 0 ? JointKneeL : JointKneeR, {0, 10 * s, 52});
        at(side == 0 ? JointFootL : JointFootR, {0, 10 * s, 5});
    }
    // The hip points live in the hips' state and not among the joints, so they have to be placed
    // as well. The thigh runs from them to the knee: from z 100 to 52 is 48 cm, and its last
    // quarter starts at 52 + 12 = 64, the upper end of the range the binding test lists.
    hips.hipPoints.left.position = {0, -10, 100};
    hips.hipPoints.right.position = {0, 10, 100};
}

// Calls the binding for one device directly, without a frame, and checks the role it returns. The
// rows cover each part, the tie, the edges of the link range, the part modes, the device status
// and the roles that are never rebound.
TEST(AutomaticBinding, TheNearestDynamicPartWithinTheLinkRange) {
    // Segments: upper arm y 42.5 to 50, forearm 50 to 57.5 (z 145); thigh z 64 to 52, shin 42.6 to 40.25
    // (y 10); chest, hips and feet are points. Each tracker below sits 5 cm in front of its part.
    struct Row {
        const char* what;
        Vec3 position;
        int32_t role;    // the device's role coming in
        int32_t status;  // after the fallback decision
        float linkRange;
        // An empty name leaves every part on "Dynamic".
        const char* setting;  // a part setting changed from "Dynamic"
        const char* value;
        int32_t expected;
    };
    // The link range is inclusive: at x 35 the tracker is exactly 35 cm from the chest point and
    // binds, at 35.5 it does not. "Knee Left" off must drop both left segments: the shin's upper
    // end at z 42.6 is only 16.2 cm away and would otherwise win over the right thigh at sqrt(5² +
    // 20²) = 20.6 cm. Devices on the head or a hand keep their role even when lost or 500 cm away,
    // so those roles come before the status and range checks.
    const Row rows[] = {
        {"chest", {5, 0, 140}, 0, 0, 35, "", "", RoleChest},
        {"hips", {5, 0, 100}, 0, 0, 35, "", "", RoleHips},
        {"left upper arm", {5, -45, 145}, 0, 0, 35, "", "", RoleLeftUpperArm},
        {"left forearm", {5, -55, 145}, 0, 0, 35, "", "", RoleLeftForearm},
        {"left thigh", {5, -10, 58}, 0, 0, 35, "", "", RoleLeftThigh},
        {"left shin", {5, -10, 41.5f}, 0, 0, 35, "", "", RoleLeftShin},
        {"left foot", {5, -10, 5}, 0, 0, 35, "", "", RoleLeftFoot},
        {"right upper arm", {5, 45, 145}, 0, 0, 35, "", "", RoleRightUpperArm},
        {"right forearm", {5, 55, 145}, 0, 0, 35, "", "", RoleRightForearm},
        {"right thigh", {5, 10, 58}, 0, 0, 35, "", "", RoleRightThigh},
        {"right shin", {5, 10, 41.5f}, 0, 0, 35, "", "", RoleRightShin},
        {"right foot", {5, 10, 5}, 0, 0, 35, "", "", RoleRightFoot},
        {"tie at the elbow: the forearm, later in the order", {5, -50, 145}, 0, 0, 35, "", "", RoleLeftForearm},
        {"at the link range", {35, 0, 140}, 0, 0, 35, "", "", RoleChest},
        {"beyond the link range", {35.5f, 0, 140}, 0, 0, 35, "", "", RoleUnbound},
        {"link range 0, on the thigh", {0, -10, 58}, 0, 0, 0, "", "", RoleLeftThigh},
        {"link range 0, just off it", {0.01f, -10, 58}, 0, 0, 0, "", "", RoleUnbound},
        {"chest off", {5, 0, 140}, 0, 0, 35, "Chest", "Off", RoleUnbound},
        {"chest estimated", {5, 0, 140}, 0, 0, 35, "Chest", "Estimated", RoleUnbound},
        {"chest in lower case", {5, 0, 140}, 0, 0, 35, "Chest", "dynamic", RoleUnbound},
        {"left knee off: the right thigh, 20.6 cm away", {5, -10, 58}, 0, 0, 35, "Knee Left", "Off", RoleRightThigh},
        {"degraded tracker", {5, 0, 140}, 0, StatusDegraded, 35, "", "", RoleChest},
        {"fallen-back tracker", {5, 0, 140}, 0, StatusFallback, 35, "", "", RoleUnbound},
        {"lost tracker", {5, 0, 140}, 0, StatusLost, 35, "", "", RoleUnbound},
        {"a device on the left hand stays", {5, 0, 140}, RoleLeftHand, 0, 35, "", "", RoleLeftHand},
        {"a device on the right hand stays", {5, 0, 140}, RoleRightHand, StatusLost, 35, "", "", RoleRightHand},
        {"a device on the head stays", {500, 0, 0}, RoleHead, 0, 35, "", "", RoleHead},
        {"a tracker on the hips moves", {5, 0, 140}, RoleHips, 0, 35, "", "", RoleChest},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EstimatorHarness h;
        allParts(h, "Dynamic");
        if (row.setting[0] != '\0') h.setString(row.setting, row.value);
        // The direct call below works on the joints in `working`. The tests that run whole frames
        // write `published` instead.
        placeBody(h.est->working, h.est->hips.state);
        DeviceRecord d = test::tracker("T", 3, row.position);
        // Role and status are set by hand because the device loop, which would otherwise supply
        // them, does not run here.
        d.role = row.role;
        d.status = row.status;
        EXPECT_EQ(h.est->autoBindTracker(d, row.linkRange), row.expected);
    }
}

// Runs the device loop in three stages: arms down, arms raised, arms down again. Only the middle
// one may change roles, and only for devices whose role is not locked.
TEST(AutomaticBinding, TheDeviceLoopRebindsUnlockedTrackersWhileTheArmsAreRaised) {
    EstimatorHarness h;
    h.defaults();
    allParts(h, "Dynamic");
    h.setFloat("Link Range", 35);
    placeBody(h.est->published, h.est->hips.state);
    DeviceSettings locked;
    locked.role = RoleHips;
    locked.lockRole = true;
    h.est->deviceSettings["LOCKED"] = locked;
    DeviceSettings free;
    free.role = RoleChest;
    h.est->deviceSettings["FREE"] = free;
    // Each tracker sits 5 cm in front of a part other than its set role: FREE, set to the chest,
    // is at the left thigh; LOCKED, set to the hips, is at the right thigh. LOOSE has no settings
    // and is at the right foot, so it starts out unbound.
    h.est->inputDevices = {test::tracker("FREE", 3, Vec3{5, -10, 58}), test::tracker("LOCKED", 4, Vec3{5, 10, 58}),
                           test::tracker("LOOSE", 5, Vec3{5, 10, 5})};

    h.frames(1);  // arms down: the roles stay as set
    EXPECT_EQ(binned(*h.est, "FREE").role, RoleChest);
    EXPECT_EQ(binned(*h.est, "LOOSE").role, RoleUnbound);

    // The flag is written directly; the placed body holds its arms out to the sides throughout.
    h.est->armsRaised = true;
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "FREE").role, RoleLeftThigh);
    // The new role must reach the saved binds and the device settings as well as this frame's
    // device, or the binding would not outlast the raised arms.
    EXPECT_EQ(h.est->savedBinds["FREE"].role, RoleLeftThigh);
    EXPECT_EQ(h.est->deviceSettings["FREE"].role, RoleLeftThigh);
    EXPECT_EQ(binned(*h.est, "LOCKED").role, RoleHips);
    EXPECT_EQ(binned(*h.est, "LOOSE").role, RoleRightFoot);
    EXPECT_EQ(h.est->savedBinds["LOOSE"].role, RoleRightFoot);

    // Once the arms are down the bindings stay where the devices are moved.
    h.est->armsRaised = false;
    // Index 0 is FREE. In the placed pose this spot is 5 cm from the chest, so automatic binding
    // would give the chest again if it were still running.
    h.est->inputDevices[0].position = Vec3{5, 0, 140};
    h.frames(1);
    EXPECT_EQ(binned(*h.est, "FREE").role, RoleLeftThigh);
}

// Checks the rotation lookup and the role-to-joint mapping against one table. Both segments of a
// limb share the joint between them: upper arm and forearm use the elbow, thigh and shin the knee.
TEST(RoleRotation, TheLastPublishedRotationOfTheRolesJoint) {
    EstimatorHarness h;
    for (int i = 0; i < kJointCount; ++i) {
        const float f = static_cast<float>(i);
        // Every joint gets a different rotation and none is zero (index 0 gives 0, -10, -70), so a
        // wrong joint cannot pass for the right one, nor for the zero returned when there is no
        // joint.
        h.est->published[static_cast<size_t>(i)].rotation = Vec3{3 * f, 2 * f - 10, 10 * f - 70};
    }
    struct Row {
        int32_t role;
        int joint;  // -1: none
    };
    // The last two rows lie just outside the role numbers on either side; they must give no joint
    // instead of indexing past the set.
    const Row rows[] = {
        {RoleUnbound, -1},
        {RoleHead, JointHead},
        {RoleChest, JointChest},
        {RoleHips, JointHips},
        {RoleLeftUpperArm, JointElbowL},
        {RoleLeftForearm, JointElbowL},
        {RoleLeftHand, JointHandL},
        {RoleLeftThigh, JointKneeL},
        {RoleLeftShin, JointKneeL},
        {RoleLeftFoot, JointFootL},
        {RoleRightUpperArm, JointElbowR},
        {RoleRightForearm, JointElbowR},
        {RoleRightHand, JointHandR},
        {RoleRightThigh, JointKneeR},
        {RoleRightShin, JointKneeR},
        {RoleRightFoot, JointFootR},
        {16, -1},
        {-1, -1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        const Vec3 expected = row.joint >= 0 ? h.est->published[static_cast<size_t>(row.joint)].rotation : Vec3{};
        EXPECT_EQ(h.est->roleRotation(row.role), expected);
        EXPECT_EQ(solvedJointOfRole(row.role), row.joint);
    }
}

TEST(RoleRotation, APositionOnlyTrackerKeepsItsPlaceOnItsLimbAsTheLimbTurns) {
    // The tracker sits 3 cm forward, 6 cm to the side and 4 cm up in its joint's frame. It is bound with
    // the limb in one pose, then limb and tracker turn and move together: the device's joint must land
    // on the limb's joint. Seated, the knee's long axis lies along the hips' -x axis; with the arm held
    // forward the elbow's lies along the chest's x axis.
    const Vec3 onLimb{3, 6, 4};
    struct Posture {
        const char* what;
        Vec3 elbowRotation;
        Vec3 kneeRotation;
    };
    const Posture postures[] = {
        {"standing, arms hanging", Vec3{5, -8, 20}, Vec3{-4, 6, -15}},
        {"seated, arms held forward", lookRotation(Vec3{1, 0.02f, -0.01f}, Vec3{0, 0, -1}),
         lookRotation(Vec3{-1, 0.01f, 0.02f}, Vec3{0, 0, -1})},
    };
    // The arm roles are left ones only, which is why the arm position below has a fixed negative y
    // while the legs choose their side.
    const int32_t roles[] = {RoleLeftUpperArm, RoleLeftForearm, RoleLeftThigh,
                             RoleLeftShin,     RoleRightThigh,  RoleRightShin};
    for (const Posture& posture : postures) {
        for (int32_t role : roles) {
            SCOPED_TRACE(std::string(posture.what) + ", " + bodyRoleName(role));
            EstimatorHarness h;
            h.defaults();
            const int joint = solvedJointOfRole(role);
            const bool arm = role == RoleLeftUpperArm || role == RoleLeftForearm;
            // A reference into the estimator's own state: writing to it changes the pose the next
            // frame starts from, and the expectations read it again after that frame.
            DeviceRecord& limb = h.est->published[static_cast<size_t>(joint)];
            limb.position =
                arm ? Vec3{30, -25, 120} : Vec3{40, role == RoleLeftThigh || role == RoleLeftShin ? -10.0f : 10.0f, 50};
            limb.rotation = arm ? posture.elbowRotation : posture.kneeRotation;
            DeviceSettings s;
            s.role = role;
            s.trackingType = 1;  // position only
            h.est->deviceSettings["T"] = s;
            // Puts the tracker at the fixed offset in the given joint's frame. Its own rotation
            // stays at (0, 0, 77) however the limb turns, so the offset can only follow through
            // the limb's rotation.
            const auto trackerAt = [&](const DeviceRecord& j) {
                return test::tracker("T", 3, j.position + rotateVector(onLimb, j.rotation), Vec3{0, 0, 77});
            };

            // The first frame records the offset between tracker and joint. It has to be off again
            // for the turns: recomputing the bind in every frame would put the device on the joint
            // anyway and hide an offset that does not turn.
            h.est->recomputeBinds = true;
            h.est->inputDevices = {trackerAt(limb)};
            h.frames(1);
            expectNear(binned(*h.est, "T").position, limb.position, 1e-3f);

            h.est->recomputeBinds = false;
            for (const Vec3 turn : {Vec3{5, 10, 25}, Vec3{-20, 30, -60}, Vec3{0, -45, 170}}) {
                SCOPED_TRACE(test::text(turn));
                // Limb first, tracker second: the tracker is placed from the limb's new pose. The
                // turns build on each other, since each one is combined with the rotation the limb
                // has by then.
                limb.rotation = combineRotations(limb.rotation, turn);
                limb.position += Vec3{10, -5, 3};
                h.est->inputDevices = {trackerAt(limb)};
                h.frames(1);
                expectNear(binned(*h.est, "T").position, limb.position, 2e-3f);
            }
        }
    }
}

}  // namespace
}  // namespace quorvelin
