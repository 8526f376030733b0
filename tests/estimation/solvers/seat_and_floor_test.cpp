// The first solver stage: the centre of gravity, floor collision of the device joints, how far the user
// stands up, seat detection with its sit blend, the seat's rotation, and a bed-mode reset.
#include "estimation/solvers/seat_and_floor.h"

#include <gtest/gtest.h>

#include <cmath>

#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;
using test::expectNear;

TEST(ClampToFloor, OnlyBelowTheFloor) {
    struct Row {
        Vec3 in, out;
    };
    const Row rows[] = {{{1, 2, -3}, {1, 2, 0}}, {{1, 2, 0}, {1, 2, 0}}, {{1, 2, 0.5f}, {1, 2, 0.5f}}};
    for (const Row& row : rows) {
        Vec3 p = row.in;
        clampToFloor(p);
        EXPECT_EQ(p, row.out);
    }
}

TEST(CentreOfGravity, TheHeadAndTheUsableTorsoAndFeetDevices) {
    struct Row {
        const char* what;
        bool hips;
        int32_t hipsTrackingCode;  // device settings: 0 6DOF, 1 PositionOnly, 2 RotationOnly
        bool hipsLost;
        bool chestAndFeet;
        int counted;  // devices counted besides the head
    };
    const Row rows[] = {
        {"head alone", false, 0, false, false, 0},
        {"tracked hips", true, 0, false, false, 1},
        {"position-only hips", true, 1, false, false, 1},
        {"rotation-only hips do not count", true, 2, false, false, 0},
        {"lost hips do not count", true, 0, true, false, 0},
        {"hips, chest and both feet", true, 0, false, true, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BodyMotion m;
        m.addHeadset(Vec3{40, 30, 165});
        m.addController(0, Vec3{60, 0, 100});  // hands never count
        if (row.hips) {
            m.addTracker("HIPS", RoleHips, Vec3{36, 30, 95});
            m.est->deviceSettings["HIPS"] = DeviceSettings{RoleHips, false, row.hipsTrackingCode, false, 0, 1.0f};
            if (row.hipsLost) m.devices.back().status = StatusLost;
        }
        if (row.chestAndFeet) {
            m.addTracker("CHEST", RoleChest, Vec3{42, 30, 130});
            m.addTracker("FOOT-L", RoleLeftFoot, Vec3{40, 18, 8});
            m.addTracker("FOOT-R", RoleRightFoot, Vec3{40, 42, 8});
        }
        m.steps(3);
        const BodyEstimator& e = *m.est;
        Vec3 sum = e.working[JointHead].position;
        int count = 1;
        for (int32_t role : {RoleHips, RoleChest, RoleLeftFoot, RoleRightFoot}) {
            const DeviceRecord& r = e.fromDevices[static_cast<BodyRole>(role)];
            if (r.status == StatusTracked && r.trackingType != TrackingRotationOnly) {
                sum += r.position;
                ++count;
            }
        }
        EXPECT_EQ(count, row.counted + 1);
        expectNear(e.seat.state.centerOfGravity, sum / static_cast<float>(count), 1e-3f);
        if (row.counted == 0) expectNear(e.seat.state.centerOfGravity, e.working[JointHead].position, 0.0f);
    }
}

TEST(FloorCollision, DeviceJointsButNotTheHandsStayAboveTheFloor) {
    for (const bool collision : {true, false}) {
        SCOPED_TRACE(collision);
        BodyMotion m;
        m.set("Floor Collision", collision);
        m.addHeadset(Vec3{0, 0, 165});
        m.addController(0, Vec3{20, -20, -6});
        m.addTracker("FOOT-L", RoleLeftFoot, Vec3{0, -10, -3});
        m.addTracker("SHIN-R", RoleRightShin, Vec3{0, 10, -2});
        m.steps(3);
        const BodyEstimator& e = *m.est;
        EXPECT_LT(e.fromDevices[RoleLeftHand].position.z, 0.0f);
        if (collision) {
            EXPECT_EQ(e.fromDevices[RoleLeftFoot].position.z, 0.0f);
            EXPECT_EQ(e.fromDevices[RoleRightShin].position.z, 0.0f);
            EXPECT_EQ(m.joint(JointFootL).position.z, 0.0f);  // the solved foot too
        } else {
            EXPECT_FLOAT_EQ(e.fromDevices[RoleLeftFoot].position.z, -3.0f);
            EXPECT_FLOAT_EQ(m.joint(JointFootL).position.z, -3.0f);
        }
    }
}

TEST(StandUpPercent, HeadHeightOverTheStandingHeadHeight) {
    // "User Height" 180: eye height 168.3, head offset z -8 (168.3 / 180 + 1) / 2 = -7.7405; a level
    // headset at z has its head joint at z - 7.7405, and the standing head height plus 1 is 161.5595.
    struct Row {
        float headset;
        float expected;
    };
    const Row rows[] = {
        {168.3f, 0.99381f},  // standing: close to, never quite, 1
        {150.0f, 0.88054f}, {110.0f, 0.63296f}, {60.0f, 0.32347f}, {5.0f, 0.001f},  // head below the floor
        {400.0f, 0.999f},                                                           // above the standing height
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.headset);
        BodyMotion m;
        m.set("User Height", 180.0f);
        m.addHeadset(Vec3{10, 20, row.headset});
        m.steps(3);
        EXPECT_NEAR(m.est->seat.state.standUpPercent, row.expected, 2e-4f);
    }
}

// A user who sits down on a seat behind, stays and stands up again (the motion of sitDownAt).
struct SitRun {
    bool sat = false;
    float maxSitBlend = 0.0f;
    float seatedHipsToSeat = 1e9f;  // how near the hips came to the seat point while seated
    float sitBlendAtEnd = 0.0f;
    bool sittingAtEnd = true;
};

SitRun sitDownAndUp(bool seatEstimation) {
    BodyMotion m;
    m.set("Seat Estimation", seatEstimation);
    const Vec3 feet{-50, 120, 0};
    const float yaw = 160.0f;
    m.addHeadset(Vec3{feet.x, feet.y, 165}, Vec3{0, 0, yaw});
    m.steps(120);
    SitRun run;
    const Vec3 forward = rotatedAxisX(Vec3{0, 0, yaw});
    for (int i = 0; i < 7 * 120; ++i) {
        const test::SitDown sit = test::sitDownAt(static_cast<float>(i) / 120.0f);
        m.device(0).position = Vec3{feet.x, feet.y, 165} - forward * sit.back - Vec3{0, 0, sit.down};
        m.device(0).rotation = Vec3{0, sit.pitch, yaw};
        m.step();
        const SeatState& s = m.est->seat.state;
        run.sat = run.sat || s.sitting;
        run.maxSitBlend = std::fmax(run.maxSitBlend, s.sitBlend);
        if (i > 3 * 120 && i < 4 * 120) {
            run.seatedHipsToSeat =
                std::fmin(run.seatedHipsToSeat, Vec3::distance(m.joint(JointHips).position, s.seatPoint));
        }
    }
    run.sitBlendAtEnd = m.est->seat.state.sitBlend;
    run.sittingAtEnd = m.est->seat.state.sitting;
    return run;
}

TEST(SeatEstimation, ASitIsDetectedAndTheHipsGoOntoTheSeat) {
    const SitRun run = sitDownAndUp(true);
    EXPECT_TRUE(run.sat);
    EXPECT_GT(run.maxSitBlend, 0.99f);
    EXPECT_LT(run.seatedHipsToSeat, 2.0f);  // the counterbalance still acts on seated hips
    // Standing up again clears it, and the blend falls quickly.
    EXPECT_FALSE(run.sittingAtEnd);
    EXPECT_LT(run.sitBlendAtEnd, 0.01f);
}

TEST(SeatEstimation, SwitchedOffTheSeatIsStillFollowedButNeverBlendedIn) {
    const SitRun run = sitDownAndUp(false);
    EXPECT_TRUE(run.sat);
    EXPECT_EQ(run.maxSitBlend, 0.0f);
    EXPECT_GT(run.seatedHipsToSeat, 5.0f);
}

TEST(SeatEstimation, StandingUpFromTheSeatClearsSitting) {
    BodyMotion m;
    m.addHeadset(Vec3{0, 0, 165});
    m.steps(60);
    SeatState& s = m.est->seat.state;
    const float tn = m.est->proportions.neckLength + m.est->proportions.torsoLength;
    const Vec3 head = m.joint(JointHead).position;
    // A seat just within 1.4 torso-and-neck lengths below the head keeps the user seated.
    s.sitting = true;
    s.sitBlend = 1.0f;
    s.seatSampleTime = 10.0f;  // sampling over: the seat point stays where it is
    s.seatSampleSum = s.seatPoint = head - Vec3{0, 0, tn * 1.38f};
    s.seatSampleWeight = 1.0f;
    m.step();
    EXPECT_TRUE(s.sitting);
    // The head a little higher: the seat is left, and the blend falls at rate 7.
    m.device(0).position.z += tn * 0.05f;
    m.step();
    EXPECT_FALSE(s.sitting);
    EXPECT_NEAR(s.sitBlend, std::exp(-7.0f / 120.0f), 1e-3f);
}

TEST(SeatEstimation, TheFirstFrameOfAnEstimatorIsNoHeadMotion) {
    // A user crouching (about 0.7 of the standing head height) far behind the tracking origin: the jump
    // from the origin to the head on the first frame would read as a fast backward-and-down motion.
    BodyMotion m;
    m.set("User Height", 180.0f);
    m.addHeadset(Vec3{-300, 0, 120});
    m.step();
    EXPECT_NEAR(m.est->seat.state.standUpPercent, 0.7f, 0.01f);
    EXPECT_EQ(m.est->seat.state.sitTriggerCounter, 0.0f);
    EXPECT_EQ(m.est->seat.state.sitBlend, 0.0f);
    // After "RESET" as well.
    m.steps(10);
    m.reset();
    m.step();
    EXPECT_EQ(m.est->seat.state.sitTriggerCounter, 0.0f);
    EXPECT_EQ(m.est->seat.state.sitBlend, 0.0f);
}

TEST(PredictedHipsYaw, TheFirstFrameOfAnEstimatorPredictsTheRestingHips) {
    // The first frame has no hips of the last frame: the prediction is the resting body's, which faces
    // the head's heading without turning, with a hips tracker or without, at start-up and after "RESET".
    // (The stepping reads the feet against it on that frame.)
    for (const bool hipsTracker : {false, true}) {
        for (const float heading : {0.0f, 90.0f, 179.0f, 181.0f, 270.0f}) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << (hipsTracker ? ", hips tracker" : ""));
            BodyMotion m;
            const Vec3 turn{0, 0, heading};
            m.addHeadset(rotateVector(Vec3{-150, 20, 165}, turn), turn);
            if (hipsTracker) {
                m.addTracker("HIPS", RoleHips, rotateVector(Vec3{-152, 20, 95}, turn), Vec3{0, 0, heading + 20});
            }
            m.step();
            EXPECT_LT(test::headingGap(m.est->seat.state.predictedHipsYaw, heading), 0.01f);
            m.steps(30);
            m.reset();
            if (hipsTracker) m.est->savedBinds["HIPS"] = SavedBind{RoleHips, Pose6{}};
            m.step();
            EXPECT_LT(test::headingGap(m.est->seat.state.predictedHipsYaw, heading), 0.01f) << "after RESET";
        }
    }
}

TEST(SeatEstimation, TheSeatYawFollowsThePelvisBeyondThirtyDegrees) {
    struct Row {
        float offset;  // seat yaw minus pelvis yaw
        float after;
    };
    // |a| - 30 = h; the seat turns by 30 smoothstep((h / 30)^10) toward the pelvis.
    const Row rows[] = {{20.0f, 20.0f}, {-25.0f, -25.0f}, {60.0f, 30.0f}, {-60.0f, -30.0f}, {100.0f, 70.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.offset);
        BodyMotion m;
        m.addHeadset(Vec3{0, 0, 165}, Vec3{0, 0, 170});
        m.steps(60);
        SeatState& s = m.est->seat.state;
        s.sitting = true;
        s.sitBlend = 0.5f;
        s.seatSampleTime = 10.0f;
        s.seatPoint = s.seatSampleSum = m.joint(JointHead).position - Vec3{0, 0, 60};
        s.seatSampleWeight = 1.0f;
        const float pelvis = s.pelvisRotation.z;
        s.seatRotation = Vec3{0, 0, wrapAngle(pelvis + row.offset)};
        m.step();
        EXPECT_NEAR(angleDelta(s.pelvisRotation.z, s.seatRotation.z), row.after, 0.05f);
    }
}

TEST(SeatEstimation, WithTwoFootTrackersTheSeatTurnsAsARotationAcrossTheSeam) {
    // Facing -x with the knees straight ahead: seen from the hips and from the head the knees lie a
    // degree or two either side of +-180. In the middle of the lean-back blend the seat still faces -x;
    // blending the two Euler triples would swing it through 0 (facing +x).
    BodyMotion m;
    m.addHeadset(Vec3{100, 2, 165}, Vec3{0, 0, 180});
    m.addTracker("FOOT-L", RoleLeftFoot, Vec3{100, 10, 5}, Vec3{0, 0, 180});
    m.addTracker("FOOT-R", RoleRightFoot, Vec3{100, -10, 5}, Vec3{0, 0, 180});
    m.steps(120);
    for (float blend : {0.2f, 0.5f, 0.8f}) {
        SCOPED_TRACE(blend);
        BodyEstimator& e = *m.est;
        e.published[JointKneeL].position = Vec3{40, -10, 50};
        e.published[JointKneeR].position = Vec3{40, 10, 50};
        e.published[JointHips].position = Vec3{104, -2, 95};
        e.seat.state.leanBackBlend = blend;
        m.step();
        EXPECT_LT(test::headingGap(test::headingOf(e.seat.state.seatRotation), 180.0f), 5.0f);
    }
}

TEST(SeatEstimation, ABedModeChangeResetsTheSeat) {
    BodyMotion m;
    m.addHeadset(Vec3{30, 40, 165});
    m.steps(300);
    SeatState& s = m.est->seat.state;
    EXPECT_NEAR(s.timeSinceReset, 299.0f / 120.0f, 1e-4f);  // from 0 on the first frame
    s.sitting = true;
    const Vec3 hips = m.joint(JointHips).position;
    m.est->resetReference = true;
    m.step();
    EXPECT_FALSE(m.est->resetReference);
    EXPECT_FALSE(s.sitting);
    EXPECT_EQ(s.seatPoint, hips);
    EXPECT_EQ(s.seatSampleSum, hips);
    EXPECT_EQ(s.timeSinceReset, 0.0f);
    // Capped at 30 s.
    m.steps(31 * 120);
    EXPECT_EQ(s.timeSinceReset, 30.0f);
}

TEST(TorsoNanGuards, WhatTheTorsoSolversKeepIsClearedOfNaN) {
    // The head lost: nothing is published, so no branch rewrites these before the guards run.
    BodyMotion m;
    m.addHeadset(Vec3{0, 0, 165});
    m.devices[0].status = StatusLost;
    m.steps(2);
    BodyEstimator& e = *m.est;
    const float nan = std::nanf("");
    e.seat.state.leanBackBlend = nan;
    e.seat.state.seatRotation.y = nan;
    e.seat.state.pelvisYawEstimator.accumulatedYaw = nan;
    e.seat.state.pelvisYawEstimator.leftArmYaw.offset = nan;
    e.seat.state.pelvisYawEstimator.restBlend = nan;
    e.hips.state.lastLayRoll = nan;
    e.hips.state.layDirection.x = nan;
    e.hips.state.counterbalanceOffset.z = nan;
    e.hips.state.hipPoints.left.rotation.x = nan;
    e.hips.state.estimatedHipsRotation.z = nan;
    m.step();
    for (float v :
         {e.seat.state.leanBackBlend, e.seat.state.seatRotation.y, e.seat.state.pelvisYawEstimator.accumulatedYaw,
          e.seat.state.pelvisYawEstimator.leftArmYaw.offset, e.seat.state.pelvisYawEstimator.restBlend,
          e.hips.state.lastLayRoll, e.hips.state.layDirection.x, e.hips.state.counterbalanceOffset.z,
          e.hips.state.hipPoints.left.rotation.x, e.hips.state.estimatedHipsRotation.z}) {
        EXPECT_EQ(v, 0.0f);
    }
}

}  // namespace
}  // namespace quorvelin
