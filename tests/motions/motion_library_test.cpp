// The motions library itself: its names, its user's proportions (the estimator's own), its seeded
// sameness, its placement (a turned and moved motion is the same body turned and moved, exactly), and
// the device records it hands over (what the main loop would copy in, with bound trackers).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "estimation/math/quaternion.h"
#include "settings/settings_manager.h"
#include "tests/support/motion_run.h"
#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Joint;
using motions::Motion;
using motions::MotionKind;
using motions::Placement;
using motions::SimulatedUser;

TEST(MotionList, NamesReadWellOnACommandLineAndFindTheirMotion) {
    const std::array<const char*, motions::kMotionCount> expected{
        "standing", "walking",   "turning",      "crouching",      "chair", "floor-sit", "lying-back", "lying-side",
        "tpose",    "arm-swing", "weight-shift", "walk-to-crouch", "dance", "hops",      "kick",       "quick-turns"};
    ASSERT_EQ(motions::motionList().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const motions::MotionInfo& info = motions::motionList()[i];
        EXPECT_STREQ(info.name, expected[i]);
        EXPECT_EQ(static_cast<size_t>(info.kind), i);
        EXPECT_GT(info.durationS, 5.0) << info.name;
        ASSERT_NE(motions::findMotion(expected[i]), nullptr) << expected[i];
        EXPECT_EQ(motions::findMotion(expected[i])->kind, info.kind);
    }
    EXPECT_EQ(motions::findMotion("Walking"), nullptr);
    EXPECT_EQ(motions::findMotion(""), nullptr);
    for (const char* set : {"headset", "hips-feet", "elbows-knees"}) {
        ASSERT_NE(motions::findDeviceSet(set), nullptr) << set;
        EXPECT_STREQ(motions::deviceSetInfo(motions::findDeviceSet(set)->set).name, set);
    }
    EXPECT_EQ(motions::findDeviceSet("full"), nullptr);
}

// Every motion starts and ends standing still with both feet planted, so that runs can be chained and
// the estimator sees an upright user first.
TEST(MotionList, EveryMotionStartsAndEndsStandingOnBothFeet) {
    const SimulatedUser user;
    for (const motions::MotionInfo& info : motions::motionList()) {
        const Motion motion(info.kind, user);
        for (double t : {0.0, motion.duration()}) {
            const motions::Skeleton s = motion.skeleton(t);
            EXPECT_TRUE(s.footPlanted[0] && s.footPlanted[1]) << info.name << " at " << t << " s";
            EXPECT_NEAR(s[Joint::Hips].position.z, user.proportions.legLength, 1.5f) << info.name << " at " << t;
        }
    }
}

// The list's other bodies state their height and differ from the settings' proportions as real users do:
// the leg-to-torso ratio and the arm ratio each by at most 8 per cent, the rest as the defaults. Their true
// bones are the estimator's formulas for their own ratios, so the estimator given their height alone (the
// proportion settings left at their defaults) has other lengths.
TEST(SimulatedUser, TheListsBodiesDifferFromTheEstimatorsProportionsByUpToEightPerCent) {
    const motions::ProportionRatios defaults;
    const double defaultLeg = defaults.leg;
    const double defaultLegToTorso = defaultLeg / (1.0 - defaultLeg);
    ASSERT_EQ(motions::bodyList().size(), 3u);
    EXPECT_EQ(motions::bodyList()[0].kind, motions::BodyKind::EstimatorsOwn);
    for (const motions::BodyInfo& b : motions::bodyList()) {
        SCOPED_TRACE(b.name);
        ASSERT_NE(motions::findBody(b.name), nullptr);
        EXPECT_EQ(motions::findBody(b.name)->kind, b.kind);
        const SimulatedUser user(b.kind);
        EXPECT_EQ(user.body, b.kind);
        EXPECT_EQ(user.height, b.heightCm);
        const double leg = user.ratios.leg;
        const double legToTorso = leg / (1.0 - leg);
        EXPECT_LE(std::fabs(legToTorso / defaultLegToTorso - 1.0), 0.0801);
        EXPECT_LE(std::fabs(user.ratios.arm / defaults.arm - 1.0f), 0.0801f);
        EXPECT_EQ(user.ratios.neck, defaults.neck);
        EXPECT_EQ(user.ratios.shoulderWidth, defaults.shoulderWidth);
        EXPECT_EQ(user.ratios.hipWidth, defaults.hipWidth);
        // The estimator takes the eye height from the stated height alone.
        EXPECT_EQ(user.proportions.eyeLevel, SimulatedUser(b.heightCm).proportions.eyeLevel);
        if (b.kind == motions::BodyKind::EstimatorsOwn) continue;
        const MotionRun run = runMotion(Motion(MotionKind::Standing, user));
        EXPECT_NE(run.proportions.thighLength, user.proportions.thighLength);
        EXPECT_NE(run.proportions.upperArmLength, user.proportions.upperArmLength);
        EXPECT_EQ(run.trueProportions.thighLength, user.proportions.thighLength);
        const SimulatedUser ownProportions(b.heightCm);
        EXPECT_EQ(std::memcmp(&run.proportions, &ownProportions.proportions, sizeof(BodyProportions)), 0);
    }
    EXPECT_EQ(motions::findBody("average"), nullptr);
}

TEST(SimulatedUser, DefaultRatiosAreTheProportionSettingsDefaults) {
    const SettingsManager settings("unused.json");
    const motions::ProportionRatios ratios;
    const std::array<std::pair<const char*, float>, 5> rows{{{"Neck Length", ratios.neck},
                                                             {"Shoulder Width", ratios.shoulderWidth},
                                                             {"Arm Length", ratios.arm},
                                                             {"Hip Width", ratios.hipWidth},
                                                             {"Leg Length", ratios.leg}}};
    for (const auto& [name, value] : rows) {
        EXPECT_EQ(std::get<float>(settings.defaults.at(name).value), value) << name;
    }
}

// The user's bone lengths are the ones the estimator computes for a user who states the same height.
TEST(SimulatedUser, ProportionsAreTheEstimatorsForTheStatedHeight) {
    for (float height : {150.0f, 175.0f, 198.0f}) {
        SCOPED_TRACE(height);
        const Motion motion(MotionKind::Standing, SimulatedUser(height));
        const MotionRun run = runMotion(motion);
        const BodyProportions& mine = motion.user().proportions;
        const BodyProportions& theirs = run.proportions;
        EXPECT_EQ(std::memcmp(&mine, &theirs, sizeof(BodyProportions)), 0);
        EXPECT_EQ(mine.thighLength, theirs.thighLength);
        EXPECT_EQ(mine.upperArmLength, theirs.upperArmLength);
        EXPECT_EQ(mine.headOffsetX, theirs.headOffsetX);
    }
}

// Standing upright, the user's eyes (the headset) are at the eye height the estimator assumes, less the
// centimetre or so of the knees' slight bend.
TEST(SimulatedUser, StandsWithTheHeadsetAtEyeHeight) {
    for (float height : {150.0f, 175.0f, 198.0f}) {
        const Motion motion(MotionKind::Standing, SimulatedUser(height));
        const float eye = motion.user().proportions.eyeLevel;
        const float z = motion.devices(0.0, DeviceSet::HeadsetAndControllers)[0].position.z;
        EXPECT_LT(z, eye) << height;
        EXPECT_GT(z, eye - 2.0f) << height;
    }
}

// With "User Height" at its default, the estimator's guess from the headset comes out near the stated
// height's eye level, so runs that let it guess still see nearly the same body.
TEST(SimulatedUser, EstimatorGuessesNearlyTheStatedEyeHeight) {
    const Motion motion(MotionKind::Standing);
    MotionRunOptions options;
    options.statedUserHeight = false;
    const MotionRun run = runMotion(motion, options);
    EXPECT_NEAR(run.proportions.eyeLevel, motion.user().proportions.eyeLevel, 2.0f);
}

TEST(Motion, IsTheSameOnEveryRunAndDiffersWithTheSeed) {
    const Motion a(MotionKind::Chair);
    const Motion b(MotionKind::Chair);
    const Motion other(MotionKind::Chair, SimulatedUser{}, Placement{}, 12345);
    double difference = 0.0;
    for (double t = 0.0; t < a.duration(); t += 0.37) {
        const motions::Skeleton sa = a.skeleton(t);
        const motions::Skeleton sb = b.skeleton(t);
        const motions::Skeleton so = other.skeleton(t);
        for (size_t j = 0; j < sa.joints.size(); ++j) {
            EXPECT_TRUE(sa.joints[j] == sb.joints[j]) << motions::jointName(static_cast<Joint>(j)) << " at " << t;
            difference = std::max<double>(difference, Vec3::distance(sa.joints[j].position, so.joints[j].position));
        }
        const auto da = a.devices(t, DeviceSet::ElbowsAndKnees);
        std::vector<DeviceRecord> db;
        motions::Skeleton truth;
        b.devices(t, DeviceSet::ElbowsAndKnees, db, truth);
        for (size_t i = 0; i < da.size(); ++i) {
            EXPECT_TRUE(da[i].pose() == db[i].pose() && da[i].velocity == db[i].velocity) << da[i].name << " at " << t;
        }
        for (size_t j = 0; j < sa.joints.size(); ++j) EXPECT_TRUE(truth.joints[j] == sa.joints[j]) << t;
    }
    // The sway is small: a few millimetres of the hips, a degree of the head and arms.
    EXPECT_GT(difference, 0.05);
    EXPECT_LT(difference, 5.0);
}

struct PlacementRow {
    float yawDeg;
    Vec3 offset;
};

constexpr std::array<PlacementRow, 7> kPlacements{{
    {0.0f, {0.0f, 0.0f, 0.0f}},
    {90.0f, {0.0f, 0.0f, 0.0f}},
    {179.0f, {250.0f, -120.0f, 0.0f}},
    {180.0f, {0.0f, 0.0f, 0.0f}},
    {181.0f, {-300.0f, 410.0f, 0.0f}},
    {270.0f, {35.0f, 0.0f, 0.0f}},
    {-45.0f, {0.0f, 0.0f, 12.0f}},
}};

// Turning and moving a motion turns and moves every joint and every device, and turns every velocity.
TEST(Motion, PlacementTurnsAndMovesTheBodyAndTheDevicesExactly) {
    for (MotionKind kind : {MotionKind::Walking, MotionKind::Turning, MotionKind::LyingSide}) {
        const Motion base(kind);
        for (const PlacementRow& row : kPlacements) {
            const Placement placement{row.yawDeg, row.offset};
            const Motion placed(kind, SimulatedUser{}, placement);
            for (double t = 0.0; t < base.duration(); t += 0.71) {
                SCOPED_TRACE(std::string(base.name()) + " yaw " + std::to_string(row.yawDeg) + " at " +
                             std::to_string(t));
                const motions::Skeleton expected = motions::placeSkeleton(base.skeleton(t), placement);
                const motions::Skeleton actual = placed.skeleton(t);
                for (size_t j = 0; j < actual.joints.size(); ++j) {
                    EXPECT_TRUE(isNear(actual.joints[j].position, expected.joints[j].position, 1e-3f));
                    EXPECT_TRUE(isSameRotation(actual.joints[j].rotation, expected.joints[j].rotation, 1e-5f));
                }
                EXPECT_EQ(actual.footPlanted, expected.footPlanted);
                const auto from = base.devices(t, DeviceSet::ElbowsAndKnees);
                const auto to = placed.devices(t, DeviceSet::ElbowsAndKnees);
                for (size_t i = 0; i < to.size(); ++i) {
                    const Pose6 p = motions::placePose(from[i].pose(), placement);
                    EXPECT_TRUE(isNear(to[i].position, p.position, 1e-3f)) << to[i].name;
                    EXPECT_TRUE(isSameRotation(to[i].rotation, p.rotation, 1e-5f)) << to[i].name;
                    EXPECT_TRUE(isNear(to[i].velocity, motions::placeDirection(from[i].velocity, placement), 1e-2f))
                        << to[i].name;
                }
            }
        }
    }
}

// A placed pose of the library agrees with the tests' own rotation matrices.
TEST(Placement, TurnsAboutTheVerticalAxisThenMoves) {
    const Placement placement{90.0f, Vec3{10.0f, 20.0f, 0.0f}};
    expectNear(motions::placePoint(Vec3{1.0f, 0.0f, 5.0f}, placement), Vec3{10.0f, 21.0f, 5.0f}, 1e-5f);
    const Pose6 p = motions::placePose(Pose6{Vec3{}, Vec3{10.0f, 20.0f, 30.0f}}, placement);
    const Matrix3 expected =
        multiply(rotationMatrix(Vec3{0.0f, 0.0f, 90.0f}), rotationMatrix(Vec3{10.0f, 20.0f, 30.0f}));
    for (int i = 0; i < 3; ++i) expectNear(axis(rotationMatrix(p.rotation), i), axis(expected, i), 1e-6f);
}

TEST(Devices, EachSetWearsItsDevicesAsTheMainLoopHandsThemOver) {
    struct Row {
        DeviceSet set;
        size_t count;
    };
    for (const Row& row : {Row{DeviceSet::HeadsetAndControllers, 3}, Row{DeviceSet::HipsAndFeet, 6},
                           Row{DeviceSet::ElbowsAndKnees, 10}}) {
        const Motion motion(MotionKind::Walking);
        const std::vector<DeviceRecord> devices = motion.devices(3.0, row.set);
        ASSERT_EQ(devices.size(), row.count);
        std::set<std::string> serials;
        for (size_t i = 0; i < devices.size(); ++i) {
            const DeviceRecord& d = devices[i];
            serials.insert(d.name);
            EXPECT_EQ(d.index, static_cast<int32_t>(i));
            EXPECT_EQ(d.trackingType, Tracking6Dof);
            EXPECT_EQ(d.status, StatusTracked);
            EXPECT_EQ(d.role, RoleUnbound);
            EXPECT_FALSE(d.lockRole || d.hidden);
            EXPECT_EQ(d.priority, 0);
            EXPECT_EQ(d.influenceWeight, 1.0f);
        }
        EXPECT_EQ(serials.size(), devices.size());
        EXPECT_EQ(devices[0].deviceType, DeviceHeadset);
        EXPECT_EQ(devices[1].deviceType, DeviceControllerLeft);
        EXPECT_EQ(devices[2].deviceType, DeviceControllerRight);

        // Only the trackers are bound by saved binds; each bind's offset is its mount undone.
        const auto binds = motion.savedBinds(row.set);
        EXPECT_EQ(binds.size(), row.count - 3);
        for (const motions::SimulatedDevice& worn : motion.worn(row.set)) {
            const auto it = binds.find(worn.serial);
            if (worn.deviceType != DeviceOther) {
                EXPECT_EQ(it, binds.end()) << worn.serial;
                continue;
            }
            ASSERT_NE(it, binds.end()) << worn.serial;
            EXPECT_EQ(it->second.role, worn.role);
            DeviceRecord mounted;
            mounted.position = worn.mount.position;
            mounted.rotation = worn.mount.rotation;
            mounted.applyOffset(it->second.offset);
            EXPECT_TRUE(isNear(mounted.position, Vec3{}, 1e-4f)) << worn.serial;
            EXPECT_TRUE(isSameRotation(mounted.rotation, Vec3{}, 1e-5f)) << worn.serial;
        }
    }
}

TEST(Devices, RolesOfTheTrackersInEachSet) {
    const Motion motion(MotionKind::Standing);
    std::set<int32_t> roles;
    for (const auto& [serial, bind] : motion.savedBinds(DeviceSet::HipsAndFeet)) roles.insert(bind.role);
    EXPECT_EQ(roles, (std::set<int32_t>{RoleHips, RoleLeftFoot, RoleRightFoot}));
    roles.clear();
    for (const auto& [serial, bind] : motion.savedBinds(DeviceSet::ElbowsAndKnees)) roles.insert(bind.role);
    EXPECT_EQ(roles, (std::set<int32_t>{RoleHips, RoleLeftFoot, RoleRightFoot, RoleLeftUpperArm, RoleRightUpperArm,
                                        RoleLeftThigh, RoleRightThigh}));
}

// A device reports the velocity of its own motion, as the host does: the step between two frames.
TEST(Devices, VelocitiesFollowThePositions) {
    for (MotionKind kind : {MotionKind::Walking, MotionKind::Turning, MotionKind::ArmSwing}) {
        const Motion motion(kind, SimulatedUser{}, Placement{30.0f, Vec3{100.0f, 0.0f, 0.0f}});
        const double h = 1.0 / 240.0;
        for (double t = 1.0; t < motion.duration() - 1.0; t += 0.53) {
            const auto before = motion.devices(t - h, DeviceSet::ElbowsAndKnees);
            const auto now = motion.devices(t, DeviceSet::ElbowsAndKnees);
            const auto after = motion.devices(t + h, DeviceSet::ElbowsAndKnees);
            for (size_t i = 0; i < now.size(); ++i) {
                const Vec3 step = (after[i].position - before[i].position) / static_cast<float>(2.0 * h);
                EXPECT_TRUE(isNear(now[i].velocity, step, 2.0f)) << motion.name() << " " << now[i].name << " at " << t;
            }
        }
    }
}

// The rotations are in the form the host's quaternions give the main loop, so a record read back
// through a quaternion is the same record.
TEST(Devices, RotationsReadBackThroughAQuaternionUnchanged) {
    for (const motions::MotionInfo& info : motions::motionList()) {
        const Motion motion(info.kind, SimulatedUser{}, Placement{181.0f, Vec3{}});
        for (double t = 0.0; t < motion.duration(); t += 0.29) {
            for (const DeviceRecord& d : motion.devices(t, DeviceSet::ElbowsAndKnees)) {
                const Vec3 back = quaternionToEuler(eulerToQuaternion(d.rotation));
                // Float quaternions lose a few thousandths of a degree near a pitch of 90.
                EXPECT_TRUE(isSameRotation(back, d.rotation, 5e-4f)) << info.name << " " << d.name << " at " << t;
                EXPECT_LE(std::fabs(d.rotation.y), 90.0f);
                EXPECT_LE(std::fabs(d.rotation.x), 180.0f);
                EXPECT_LE(std::fabs(d.rotation.z), 180.0f);
                // Away from a pitch of 90 the three angles themselves read back.
                if (std::fabs(d.rotation.y) < 80.0f && std::fabs(d.rotation.x) < 179.0f &&
                    std::fabs(d.rotation.z) < 179.0f) {
                    EXPECT_TRUE(isNear(back, d.rotation, 0.01f)) << info.name << " " << d.name << " at " << t;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvelin::test
