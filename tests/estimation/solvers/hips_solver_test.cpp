// The hips solver: a hips device used as it is (6DOF, position only, rotation
// only), the T-pose calibration, the sit test of a tracked lower body, hip sway, counterbalance, the
// hand push of the lying reference, and the first frame of an estimator.
#include "estimation/solvers/hips_solver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;
using test::expectNear;
using test::expectSameRotation;

TEST(HipsSolver, ASixDofTrackerIsTheHipsWithTheHipPointsBesideIt) {
    BodyMotion m;
    m.addHeadset(Vec3{30, 20, 165}, Vec3{0, 0, 90});
    const Vec3 position{32, 18, 96};
    const Vec3 rotation{5, 10, 90};
    m.addTracker("HIPS", RoleHips, position, rotation);
    m.steps(5);
    const DeviceRecord& hips = m.joint(JointHips);
    expectNear(hips.position, position, 1e-3f);
    expectSameRotation(hips.rotation, rotation, 1e-4f);
    EXPECT_EQ(m.est->solverSlots[SlotHips].target(), "Hips 6DOF");
    EXPECT_EQ(hips.trackingType, Tracking6Dof);
    EXPECT_EQ(hips.role, RoleHips);
    // Half the hip width along the tracker's own right axis (from an independent rotation matrix).
    const Vec3 side = test::axis(test::rotationMatrix(rotation), 1) * (m.est->proportions.hipWidth * 0.5f);
    expectNear(m.est->hips.state.hipPoints.left.position, position - side, 1e-3f);
    expectNear(m.est->hips.state.hipPoints.right.position, position + side, 1e-3f);
    expectSameRotation(m.est->hips.state.hipPoints.left.rotation, rotation, 1e-4f);
    // The lying reference and the hips without lean are the tracker's position.
    expectNear(m.est->hips.state.hipsWithoutLean, position, 1e-3f);
    EXPECT_EQ(m.est->hips.state.hipsDeviceWeight, 1.0f);
}

// A user standing still facing yaw 30; with a hips device of the given device-settings tracking code
// (1 PositionOnly, 2 RotationOnly) or none (-1).
struct StillUser {
    BodyMotion m;
    explicit StillUser(int32_t hipsTrackingCode, Vec3 hipsPosition = Vec3{22, 34, 97},
                       Vec3 hipsRotation = Vec3{0, 0, -90}) {
        m.addHeadset(Vec3{20, 30, 165}, Vec3{0, 0, 30});
        if (hipsTrackingCode >= 0) {
            m.addTracker("HIPS", RoleHips, hipsPosition, hipsRotation);
            m.est->deviceSettings["HIPS"] = DeviceSettings{RoleHips, false, hipsTrackingCode, false, 0, 1.0f};
        }
        m.steps(240);
    }
};

TEST(HipsSolver, APositionOnlyDeviceGivesThePositionAndTheHeadTheRotation) {
    StillUser withDevice(1);
    StillUser headOnly(-1);
    const DeviceRecord& hips = withDevice.m.joint(JointHips);
    EXPECT_EQ(withDevice.m.est->solverSlots[SlotHips].target(), "Chest | Hips Position");
    expectNear(hips.position, Vec3{22, 34, 97}, 1e-3f);
    // The rotation is the head's estimate: facing the head's way, not the device's -90.
    EXPECT_LT(test::headingGap(test::headingOf(hips.rotation), 30.0f), 2.0f);
    EXPECT_LT(test::headingGap(test::headingOf(hips.rotation), test::headingOf(headOnly.m.joint(JointHips).rotation)),
              2.0f);
    EXPECT_EQ(hips.trackingType, TrackingPositionOnly);
}

TEST(HipsSolver, ARotationOnlyDeviceGivesTheRotationAndTheHeadThePosition) {
    StillUser withDevice(2, Vec3{0, 0, 0}, Vec3{0, 0, 60});
    StillUser headOnly(-1);
    const DeviceRecord& hips = withDevice.m.joint(JointHips);
    EXPECT_EQ(withDevice.m.est->solverSlots[SlotHips].target(), "Chest | Hips Rotation");
    expectSameRotation(hips.rotation, Vec3{0, 0, 60}, 1e-3f);
    expectNear(hips.position, headOnly.m.joint(JointHips).position, 0.5f);
}

TEST(HipsSolver, InATPoseCalibrationTheHipsHangUnderTheHeadMovedByTheDepth) {
    BodyMotion m;
    // A negative depth adjustment moves the calibrated body forward of the head.
    m.set("Depth Adjustment Offset", -0.6f);
    m.addHeadset(Vec3{20, -40, 165}, Vec3{0, 0, 30});
    m.addTPoseControllers(30.0f);
    ASSERT_TRUE(m.holdUntilCalibrating());
    m.steps(3);
    EXPECT_EQ(m.est->solverSlots[SlotHips].target(), "CALIBRATING_TPOSE");
    const float depth = m.est->calibration.state.depthAlignment;
    EXPECT_NEAR(depth, m.est->proportions.armLength * 0.6f * 0.3f, 0.05f);
    const DeviceRecord& fusedHead = m.est->fromDevices[RoleHead];
    const Vec3 forward{std::cos(30.0f * 0.0174533f), std::sin(30.0f * 0.0174533f), 0};
    const Vec3 moved = fusedHead.position + forward * depth;
    // The published head is moved as well.
    expectNear(m.joint(JointHead).position, moved, 1e-3f);
    const BodyProportions& body = m.est->proportions;
    expectNear(m.joint(JointHips).position,
               Vec3{moved.x, moved.y, fusedHead.position.z - body.neckLength - body.torsoLength}, 1e-3f);
    expectSameRotation(m.joint(JointHips).rotation, Vec3{0, 0, 30}, 1e-4f);
    // The configuration switches out again at once when the calibration ends with the arms.
    m.lowerArms(30.0f);
    m.step();
    ASSERT_FALSE(m.est->calibrating);
    m.step();
    EXPECT_EQ(m.est->solverSlots[SlotHips].target(), "Chest");
}

TEST(HipsSolver, AForwardReachCalibrationHoldsTheTorsoWhereItWas) {
    // An external calibration of the "Cluster (Forward Reach)" style has no pose of its own: the hips,
    // chest and feet keep their records while it runs (from the frame after it starts, when the slots
    // switch), and follow the head again once it is over.
    BodyMotion m;
    m.set("Calibration Style", "Cluster (Forward Reach)");
    // A wait long enough for the whole test (the calibration ends 0.2 s after it).
    m.set("Auto Calibration Wait Delay", 5.0f);
    m.addHeadset(Vec3{0, 0, 165});
    m.steps(120);
    m.est->externalCalibration = true;
    m.steps(2);
    for (int slot : {SlotHips, SlotChest, SlotFootL, SlotFootR}) {
        EXPECT_EQ(m.est->solverSlots[static_cast<size_t>(slot)].target(), "CALIBRATING_REACH");
    }
    const Pose6 hips = m.joint(JointHips).pose();
    const Pose6 chest = m.joint(JointChest).pose();
    const Pose6 foot = m.joint(JointFootL).pose();
    for (int i = 0; i < 60; ++i) {
        m.device(0).position.x += 0.5f;
        m.step();
    }
    ASSERT_TRUE(m.est->externalCalibration);
    EXPECT_EQ(m.joint(JointHips).pose(), hips);
    EXPECT_EQ(m.joint(JointChest).pose(), chest);
    EXPECT_EQ(m.joint(JointFootL).pose(), foot);
    m.est->externalCalibration = false;
    m.steps(60);
    EXPECT_EQ(m.est->solverSlots[SlotHips].target(), "Chest");
    // Under the head again, 30 cm from where they were held (the feet, stepping after, tilt them a
    // little).
    EXPECT_LT(horizontalDistance(m.joint(JointHips).position, m.joint(JointHead).position), 6.0f);
}

TEST(HipsSolver, ATrackedLowerBodyAtSeatHeightOutsideTheFeetSitsDown) {
    struct Row {
        const char* what;
        float hipsZ;
        bool feetTracked;
        bool sits;
    };
    const Row rows[] = {
        {"seated behind the feet", 55.0f, true, true},
        {"standing", 95.0f, true, false},
        {"seat height without foot trackers", 55.0f, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        BodyMotion m;
        // Facing +x, the hips 40 cm behind the feet.
        m.addHeadset(Vec3{-35, 0, row.hipsZ + 70}, Vec3{0, 0, 0});
        const Vec3 hips{-40, 0, row.hipsZ};
        m.addTracker("HIPS", RoleHips, hips);
        if (row.feetTracked) {
            m.addTracker("FOOT-L", RoleLeftFoot, Vec3{0, -12, 8});
            m.addTracker("FOOT-R", RoleRightFoot, Vec3{0, 12, 8});
        }
        m.steps(300);  // more than 2 s since the reset of the seat
        const SeatState& s = m.est->seat.state;
        EXPECT_EQ(s.sitting, row.sits);
        EXPECT_EQ(s.legsDeviceTracked, row.feetTracked);
        if (row.sits) {
            expectNear(s.seatPoint, hips, 1e-2f);
            EXPECT_GE(s.seatSampleTime, 100.0f);
            EXPECT_GT(s.sitBlend, 0.5f);  // rising, slowly at first
        }
    }
}

TEST(HipSway, LegsStraightDownReadAsAHalfTurnSoTheSwayIsMeasuredFromStraightDown) {
    // Seen from upright hips the legs point down; the x angle of lookRotation(legs, forward) then lies
    // near +-180, flipping sign as the legs cross the middle. Measured from straight down it is the
    // small roll toward the loaded leg.
    struct Row {
        float sideways;  // sine of the legs' lean toward +y
        float raw;       // the x angle as the rotation reads it
        float fromDown;  // wrapAngle(raw - 180)
    };
    const Row rows[] = {{0.0f, 180.0f, 0.0f}, {0.0872f, 175.0f, -5.0f}, {-0.0872f, -175.0f, 5.0f}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sideways);
        const Vec3 legs = Vec3{0, row.sideways, -std::sqrt(1.0f - row.sideways * row.sideways)};
        const float x = lookRotation(legs, Vec3{1, 0, 0}).x;
        EXPECT_NEAR(std::fabs(wrapAngle(x - row.raw)), 0.0f, 0.05f);
        EXPECT_NEAR(wrapAngle(x - 180.0f), row.fromDown, 0.05f);
    }
}

TEST(HipSway, EvenWeightGivesNoRollAndTheRollFollowsTheWeightSmoothly) {
    BodyMotion m;
    m.set("Hip Sway Amount", 5.0f);
    m.addHeadset(Vec3{-60, 80, 165}, Vec3{0, 0, 120});
    m.steps(240);
    // The hips' roll: how far their right axis points down.
    const auto roll = [&](float weight) {
        m.est->weightDistribution = weight;  // what the frame before left for this frame's hips
        m.step();
        return -std::asin(rotatedAxisY(m.joint(JointHips).rotation).z) * 57.29578f;
    };
    const float even = roll(0.0f);
    EXPECT_NEAR(even, 0.0f, 0.05f);
    float last = roll(-1.0f);
    EXPECT_LT(last, -1.0f);
    for (float w = -0.75f; w <= 1.0f; w += 0.25f) {
        const float r = roll(w);
        EXPECT_GT(r, last);         // no flip as the weight crosses the middle
        EXPECT_LT(r - last, 2.5f);  // and no jump
        last = r;
    }
    EXPECT_NEAR(roll(1.0f), -roll(-1.0f), 0.05f);
    EXPECT_LT(std::fabs(roll(1.0f)), 10.0f);
}

TEST(HipsSolver, TheHeadingDoesNotSwingRoundAsTheFeetPassHalfATurnApart) {
    // A user standing still facing 30 degrees, whose feet (as the frame before left them) turn apart: the
    // right one held a quarter turn to the right, the left one swept from 60 degrees to the left on round
    // to 120, through half a turn apart. The halfway heading of the feet swings from the front to
    // the back as they pass half a turn apart; the hips, which take part of their heading from the feet
    // while standing, must turn smoothly and face the way the user faces once the feet tell nothing.
    BodyMotion m;
    m.addHeadset(Vec3{-60, 80, 165}, Vec3{0, 0, 30});
    m.steps(240);
    float last = test::headingOf(m.joint(JointHips).rotation);
    EXPECT_LT(test::headingGap(last, 30.0f), 3.0f);
    for (float left = -30.0f; left >= -90.0f; left -= 1.0f) {
        SCOPED_TRACE(left);
        m.est->published[JointFootL].rotation = Vec3{0, 0, left};
        m.est->published[JointFootR].rotation = Vec3{0, 0, 120};
        m.step();
        const float heading = test::headingOf(m.joint(JointHips).rotation);
        EXPECT_LT(test::headingGap(heading, last), 2.0f);
        last = heading;
    }
    EXPECT_LT(test::headingGap(last, 30.0f), 3.0f);
}

TEST(Counterbalance, TheHipsMoveAgainstASuddenHeadMovementAtTheSameDistance) {
    struct Run {
        Vec3 hips;
        float distance;
    };
    const auto jerk = [](float counterbalance) {
        BodyMotion m;
        m.set("Hip Counterbalance", counterbalance);
        m.addHeadset(Vec3{0, 0, 165}, Vec3{0, 0, 0});
        m.steps(240);
        // The head moves 6 cm forward over three frames.
        for (int i = 0; i < 3; ++i) {
            m.device(0).position.x += 2.0f;
            m.step();
        }
        return Run{m.joint(JointHips).position,
                   Vec3::distance(m.joint(JointHips).position, m.joint(JointHead).position)};
    };
    const Run none = jerk(0.0f);
    const Run usual = jerk(1.0f);
    const Run strong = jerk(3.0f);
    EXPECT_LT(usual.hips.x, none.hips.x - 0.5f);
    EXPECT_LT(strong.hips.x, usual.hips.x - 1.0f);
    EXPECT_NEAR(usual.distance, none.distance, 0.05f);
    EXPECT_NEAR(strong.distance, none.distance, 0.05f);
}

TEST(HipsSolver, BothFeetTrackedOnOneSpotUnderTheRealignCentreLeaveTheHipsWhole) {
    // The stance step measures how far the realign centre has left the planted feet against their
    // distance; feet on one spot give 0 / 0 there.
    BodyMotion m;
    m.addHeadset(Vec3{50, 50, 165});
    m.addTracker("FOOT-L", RoleLeftFoot, Vec3{50, 38, 6});
    m.addTracker("FOOT-R", RoleRightFoot, Vec3{50, 62, 6});
    m.steps(120);
    const Vec3 before = m.joint(JointHips).position;
    const Vec3 centre = m.est->hips.state.realignCentre;
    m.est->legs.state.plantedFeet.left.position = Vec3{centre.x, centre.y, 0};
    m.est->legs.state.plantedFeet.right.position = Vec3{centre.x, centre.y, 0};
    m.step();
    const Vec3 hips = m.joint(JointHips).position;
    EXPECT_TRUE(std::isfinite(hips.x) && std::isfinite(hips.y) && std::isfinite(hips.z));
    // Still hanging from the head (a NaN would have become the origin).
    const BodyProportions& body = m.est->proportions;
    EXPECT_LT(Vec3::distance(hips, m.joint(JointHead).position), body.neckLength + body.torsoLength + 0.5f);
    EXPECT_LT(Vec3::distance(hips, before), 5.0f);
}

TEST(PushToRealign, OneHandPushesTheReferenceItsWholeWayWhateverTheOtherHandsRounding) {
    BodyMotion m;
    m.addHeadset(Vec3{0, 0, 165});
    m.steps(60);
    BodyEstimator& e = *m.est;
    const Vec3 head = e.working[JointHead].position;
    const float r = e.proportions.hipWidth * 0.8f;
    // The lying reference right below the head, so that the lying pull of the same step is far below a
    // millimetre. The point the hands push is then straight below the head at the reference's height.
    const Vec3 reference{head.x, head.y, 20};
    const Vec3 pr = reference;
    // The left hand level with pr, 2 cm closer than r: it pushes pr 2 cm away. The right hand far away,
    // at a place where pr - hand + hand, with the height's round trip, does not give pr back in floats.
    const Vec3 pushing = pr - Vec3{0, r - 2.0f, 0};
    const auto roundTrip = [&pr](const Vec3& hand) {
        Vec3 d = pr - hand;
        d.z = d.z / 0.18f * 0.18f;
        return hand + d;
    };
    Vec3 far{300, 300, 150};
    for (int i = 0; i < 1000 && roundTrip(far) == pr; ++i) far += Vec3{0.37f, 0.0f, 0.11f};
    ASSERT_TRUE(roundTrip(far) != pr);
    const auto push = [&](const Vec3& left, const Vec3& right) {
        e.fromDevices[RoleLeftHand].position = left;
        e.fromDevices[RoleRightHand].position = right;
        e.hips.state.hipsReference = reference;
        e.pushToRealign(e.solverSlots[SlotHips]);
        return e.hips.state.hipsReference - reference;
    };
    expectNear(push(pushing, far), Vec3{0, 2, 0}, 0.01f);
    expectNear(push(far, pushing), Vec3{0, 2, 0}, 0.01f);
    // Both hands pushing: the midpoint of their pushed points.
    // (pushed 2 cm along +y and 4 cm along -x.)
    expectNear(push(pushing, pr + Vec3{r - 4.0f, 0, 0}), Vec3{-2, 1, 0}, 0.01f);
    // Nothing pushes: only the lying pull, far below a millimetre.
    EXPECT_LT(length(push(far, far)), 0.01f);
    e.boolSettings["Push To Realign"] = false;
    EXPECT_LT(length(push(pushing, far)), 0.01f);
}

TEST(HipsSolver, TheFirstFrameOfAnEstimatorMeasuresNoMotion) {
    for (const bool afterReset : {false, true}) {
        SCOPED_TRACE(afterReset);
        BodyMotion m;
        m.addHeadset(Vec3{-150, 20, 165}, Vec3{0, 0, 90});
        if (afterReset) {
            m.steps(120);
            m.device(0).position = Vec3{130, -90, 160};
            m.steps(120);
            m.reset();
        }
        m.step();
        const HipsState& h = m.est->hips.state;
        EXPECT_EQ(h.realignOffset, Vec3{});
        EXPECT_EQ(h.smoothedHeadVelocity, Vec3{});
        EXPECT_EQ(h.counterbalanceOffset, Vec3{});
        EXPECT_EQ(h.estimatedHipsRotation, h.lastEstimatedHipsRotation);
        EXPECT_LT(test::headingGap(test::headingOf(m.est->seat.state.pelvisRotation), 90.0f), 1.0f);
        // The next frame measures only what moved (here the head joint, by the learnt eye height's
        // slightly larger head offset).
        m.step();
        EXPECT_LT(length(h.realignOffset), 0.5f);
    }
}

TEST(PushToRealign, TheDriftsDirectionIsTheSameWhicheverWayTheUserFaces) {
    // The direction of the body's drift, which the step side is read against, seen from the heading: on
    // the first frame, which measures no drift, it is the heading itself (not the room's +x direction, nor
    // turned toward it by a drift of nothing); then the head drifts to the user's right and stops. Turned,
    // the user gets the same directions turned wherever the drift is large enough for its direction to
    // mean something.
    std::vector<float> facingX;
    for (const float heading : {0.0f, 90.0f, 179.0f, 181.0f, 270.0f}) {
        SCOPED_TRACE(heading);
        const Vec3 turn{0, 0, heading};
        BodyMotion m;
        const Vec3 start = rotateVector(Vec3{20, 0, 165}, turn);
        m.addHeadset(start, turn);
        std::vector<float> seen;
        std::vector<bool> measured;  // a drift of a millimetre or more, whose direction rounding leaves alone
        const auto look = [&] {
            seen.push_back(wrapAngle(test::headingOf(m.est->hips.state.realignDirection) - heading));
            measured.push_back(m.est->hips.state.realignOffset.horizontalLength() >= 0.1f);
        };
        m.step();
        look();
        for (int i = 1; i <= 12; ++i) {
            m.device(0).position = start + rotateVector(Vec3{0, 0.5f * static_cast<float>(i), 0}, turn);
            m.step();
            look();
        }
        for (int i = 0; i < 120; ++i) {
            m.step();
            look();
        }
        EXPECT_LT(std::fabs(seen.front()), 0.01f);
        if (facingX.empty()) facingX = seen;
        for (size_t f = 0; f < seen.size(); ++f) {
            if (measured[f]) {
                EXPECT_LT(test::headingGap(seen[f], facingX[f]), 0.5f) << "frame " << f;
            }
        }
    }
}

TEST(PushToRealign, TheLyingReferenceOfANewEstimatorStartsAtTheBodyNotAtTheRoomsOrigin) {
    // A user lying on the back (the headset 20 cm up, looking up at the ceiling, the crown toward the
    // heading's back, so the body lies ahead of the head) when "RESET" makes a new estimator, in several
    // places of the room and facing several ways. The lying hips are drawn to the lying reference: it
    // starts one torso length down the head's up axis, toward the body, and the same seen from the head
    // whichever way the user faces and wherever they lie; started at the room's origin it would be
    // pulled along the line from the head toward the origin, and lay the hips wherever that points.
    Vec3 facingX;
    bool first = true;
    for (const Vec3& place : {Vec3{0, 0, 0}, Vec3{250, -300, 0}, Vec3{-180, 120, 0}}) {
        for (const float heading : {0.0f, 90.0f, 179.0f, 181.0f, 270.0f}) {
            SCOPED_TRACE(testing::Message() << "heading " << heading << " at " << test::text(place));
            const Vec3 turn{0, 0, heading};
            BodyMotion m;
            m.addHeadset(place + rotateVector(Vec3{-60, 0, 20}, turn), Vec3{0, 80, heading});
            // The hands rest beside the chest.
            m.addController(0, place + rotateVector(Vec3{-35, -25, 12}, turn), turn);
            m.addController(1, place + rotateVector(Vec3{-35, 25, 12}, turn), turn);
            m.steps(120);
            m.reset();
            m.steps(30);
            const Vec3 head = m.joint(JointHead).position;
            const Vec3 seen = inverseRotateVector(m.est->hips.state.hipsReference - head, turn);
            if (first) {
                facingX = seen;
                first = false;
                // Ahead of the head, along the body.
                EXPECT_GT(seen.x, m.est->proportions.torsoLength * 0.5f);
            }
            expectNear(seen, facingX, 0.1f);
        }
    }
}

}  // namespace
}  // namespace quorvelin
