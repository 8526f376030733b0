// The lying, floor-sitting and seat leg poses on a body placed by hand: the floor blend against the head's
// height, the floor sitting and lying poses, the crossing preference, the seat pose's angles, custom
// floor and seat poses switched on and off, and a floor sit leaning forward.
#include "estimation/posture/lying_and_seated_legs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/posture_fixture.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;
using test::PostureFixture;

constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;

Vec3 heading(float yawDeg) {
    return Vec3{std::cos(yawDeg * kRadiansPerDegree), std::sin(yawDeg * kRadiansPerDegree), 0};
}

float torsoAndNeck(const PostureFixture& f) { return f.est.proportions.torsoLength + f.est.proportions.neckLength; }

// Where the floor blend is full: the head one torso (with neck) and 0.6 of the lying hips height above the
// floor.
float floorLine(const PostureFixture& f) { return torsoAndNeck(f) + 0.6f * f.est.hips.state.layHipsHeight; }

TEST(LyingAndSeatedLegs, TheFloorBlendFollowsTheHeadDownToTheFloor) {
    // floor = smoothstep(1 - clamp(1.9 e)), e = (head z - floor line) / (1.5 lying hips height): full at and
    // below the floor line, none from 1.5 / 1.9 of the lying hips height above it.
    struct Row {
        const char* what;
        float aboveLine;  // in units of 1.5 / 1.9 lying hips heights
        int hipsTracking;
        bool hipsHidden;
        float expected;
    };
    const Row rows[] = {
        {"below the band", -0.5f, TrackingVirtual, false, 1.0f},
        {"at the floor line", 0.0f, TrackingVirtual, false, 1.0f},
        {"a quarter up", 0.25f, TrackingVirtual, false, 0.84375f},  // smoothstep(0.75)
        {"half way", 0.5f, TrackingVirtual, false, 0.5f},
        {"at the top", 1.0f, TrackingVirtual, false, 0.0f},
        {"above the band", 3.0f, TrackingVirtual, false, 0.0f},
        // A hips device with a position: the hips' own height counts, here 0.6 lying hips heights.
        {"tracked hips on the floor, head high", 3.0f, Tracking6Dof, false, 1.0f},
        {"position-only hips on the floor", 3.0f, TrackingPositionOnly, false, 1.0f},
        {"rotation-only hips: the head counts", 3.0f, TrackingRotationOnly, false, 0.0f},
        {"hidden hips: the head counts", 3.0f, Tracking6Dof, true, 0.0f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PostureFixture f;
        const float band = 1.5f * f.est.hips.state.layHipsHeight / 1.9f;
        f.placeHips(Vec3{0, 0, 0.6f * f.est.hips.state.layHipsHeight}, Vec3{});
        f.est.working[JointHips].trackingType = row.hipsTracking;
        f.est.working[JointHips].hidden = row.hipsHidden;
        f.placeHead(Vec3{0, 0, floorLine(f) + row.aboveLine * band});
        f.est.solveLyingAndSeatedLegs();
        expectNear(f.est.debugValues["foot_layingBlend"], row.expected, 2e-4f);
        EXPECT_EQ(f.est.legs.poses.state.hipsPoseCorrection, Pose6{});
    }
}

// Sitting upright on the floor, facing +x, with the head exactly at the floor line (floor blend 1).
struct FloorSit : PostureFixture {
    FloorSit() {
        const float hipsZ = 0.6f * est.hips.state.layHipsHeight;
        placeHips(Vec3{0, 0, hipsZ}, Vec3{});
        placeHead(Vec3{0, 0, hipsZ + torsoAndNeck(*this)});
        lying(0.0f, 0.0001f);
        settleTorso();
    }
};

TEST(LyingAndSeatedLegs, SittingUprightOnTheFloorTheFeetCrossInFrontByThePreference) {
    // Defaults: reach 0.3 leg lengths; spread -4/3 of half the hip width, so each foot lies on the other
    // side; roll 72 and no pitch; the preferred leg reaches half a foot length farther along its own x.
    struct Row {
        const char* preference;
        bool leftCrosses;
    };
    const Row rows[] = {{"Right", false}, {"Left", true}, {"left", false}, {"", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.preference);
        FloorSit f;
        f.h.setString("Cross Preference", row.preference);
        f.est.solveLyingAndSeatedLegs();
        const float w = f.halfHipWidth();
        const float reach = 0.3f * f.est.proportions.legLength;
        const float spread = -4.0f / 3.0f * w;
        const Vec3 spotL{reach, -spread, 0};
        const Vec3 spotR{reach, spread, 0};
        // Each foot turned to face from its hip point toward its spot.
        const float yawL = std::atan2(-spread + w, reach) / kRadiansPerDegree;
        const float yawR = std::atan2(spread - w, reach) / kRadiansPerDegree;
        const float cross = f.est.proportions.footLength * 0.5f;
        const Pose6& left = f.est.legs.state.footPoses.left;
        const Pose6& right = f.est.legs.state.footPoses.right;
        expectNear(left.position, row.leftCrosses ? spotL + heading(yawL) * cross : spotL, 1e-3f);
        expectNear(right.position, row.leftCrosses ? spotR : spotR + heading(yawR) * cross, 1e-3f);
        expectSameRotation(left.rotation, Vec3{-72, 0, yawL}, 1e-4f);
        expectSameRotation(right.rotation, Vec3{72, 0, yawR}, 1e-4f);
    }
}

// Lying flat with the head toward -x, the hips on the floor. (The head is raised by a degree: the
// Euler angles of an axis pointing exactly straight up or down do not survive a slerp.)
struct LyingFlat : PostureFixture {
    explicit LyingFlat(const Vec3& hipsForward) {
        const Vec3 hips{0, 0, 0.6f * est.hips.state.layHipsHeight};
        const Vec3 toHead{-std::cos(kRadiansPerDegree), 0, std::sin(kRadiansPerDegree)};
        placeHips(hips, lookRotation(toHead, hipsForward));
        placeHead(hips + toHead * torsoAndNeck(*this));
        lying(1.0f, 1.0f);
        settleTorso();
    }
};

TEST(LyingAndSeatedLegs, LyingOnTheBackTheLegsReachOutAwayFromTheHead) {
    LyingFlat f(Vec3{0, 0, 1});  // the hips face up
    f.est.solveLyingAndSeatedLegs();
    // Reach 1.07 leg lengths, spread half the hip width to each side, no crossing.
    const Vec3 spot{1.07f * f.est.proportions.legLength, 0, 0};
    const Vec3 side{0, f.halfHipWidth(), 0};
    expectNear(f.est.legs.state.footPoses.left.position, spot - side, 1e-3f);
    expectNear(f.est.legs.state.footPoses.right.position, spot + side, 1e-3f);
    // Pitched 80 degrees: the toes point up.
    EXPECT_GT(rotatedAxisX(f.est.legs.state.footPoses.left.rotation).z, 0.9f);
    EXPECT_GT(rotatedAxisX(f.est.legs.state.footPoses.right.rotation).z, 0.9f);
}

TEST(LyingAndSeatedLegs, LyingOnTheLeftSideTheUpperLegIsRaised) {
    LyingFlat f(Vec3{0, -1, 0});  // the hips' right side faces up
    f.est.solveLyingAndSeatedLegs();
    // The legs stack along the hips' right axis (up), a tenth of the hip width each way; the upper (right)
    // leg is raised 0.3 hip widths more. The lower foot below the floor line is the floor collision's.
    const float hipWidth = f.est.proportions.hipWidth;
    const Vec3 spot{1.07f * f.est.proportions.legLength, 0, 0};
    const Vec3 up = rotatedAxisY(f.est.working[JointHips].rotation);
    expectNear(f.est.legs.state.footPoses.left.position, spot - up * 0.1f * hipWidth, 1e-3f);
    expectNear(f.est.legs.state.footPoses.right.position, spot + up * 0.1f * hipWidth + Vec3{0, 0, 0.3f * hipWidth},
               1e-3f);
}

// The direction from the hips to the middle of the two foot poses, on the floor.
Vec3 feetDirection(const PostureFixture& f) {
    const Vec3 mid = midpoint(f.est.legs.state.footPoses.left.position, f.est.legs.state.footPoses.right.position);
    return (mid - f.est.working[JointHips].position).multiply(Vec3{1, 1, 0}).normalized();
}

TEST(LyingAndSeatedLegs, AFloorSitLeaningForwardKeepsTheLegsInFront) {
    // Upright to a lean of 48 degrees, 12 degrees a second, then held for a second: the torso flattens
    // (the lying value reaches 0.73) while the head stays above the legs.
    FloorSit f;
    const Vec3 hips = f.est.working[JointHips].position;
    const float tn = torsoAndNeck(f);
    Vec3 lastLeft = f.est.legs.state.footPoses.left.position;
    for (int i = 0; i <= 600; ++i) {
        const float lean = std::min(0.1f * static_cast<float>(i), 48.0f);
        SCOPED_TRACE(lean);
        const Vec3 up{std::sin(lean * kRadiansPerDegree), 0, std::cos(lean * kRadiansPerDegree)};
        f.placeHips(hips, lookRotation(up, Vec3{1, 0, 0}));
        f.placeHead(hips + up * tn);
        f.est.hips.state.layFlatValue = 1.0f - up.z;
        f.est.solveLegPosture();
        ASSERT_GT(feetDirection(f).x, 0.9f);
        if (i > 0) {
            ASSERT_LT(Vec3::distance(f.est.legs.state.footPoses.left.position, lastLeft), 1.0f);
        }
        lastLeft = f.est.legs.state.footPoses.left.position;
    }
    EXPECT_GT(f.est.legs.poses.state.sitLayValue, 0.7f);
}

TEST(LyingAndSeatedLegs, LyingFaceDownOnTheBackAndOnTheSideTheLegsPointAwayFromTheHead) {
    // The head lies toward -x (raised at least a degree, see LyingFlat). Face down with the head raised 20 degrees the
    // torso leans forward over the hips' forward axis as much as it would in a deep floor sit; lying face down wins. On
    // the side the torso may roll a little either way about its long axis without the legs swinging round.
    struct Row {
        const char* what;
        float rise;  // degrees the head is raised
        float roll;  // degrees about the body's long axis; 0 lies on the back, -90 on the left side
    };
    const Row rows[] = {
        {"face down, propped up 20 degrees", 20, 180},
        {"face down, flat", 1, 180},
        {"on the back", 1, 0},
        {"on the back, head raised 20", 20, 0},
        {"on the left side", 1, -90},
        {"on the left side, rolled 5 toward the belly", 1, -95},
        {"on the left side, rolled 5 toward the back", 1, -85},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PostureFixture f;
        const Vec3 hips{0, 0, 0.6f * f.est.hips.state.layHipsHeight};
        const float r = row.rise * kRadiansPerDegree;
        const Vec3 toHead{-std::cos(r), 0, std::sin(r)};
        // The hips' forward axis, square to the torso, turned about it from facing up.
        const Vec3 faceUp{std::sin(r), 0, std::cos(r)};
        const Vec3 base = lookRotation(toHead, faceUp);
        const Vec3 rolled = combineRotations(Vec3{0, 0, row.roll}, base);
        f.placeHips(hips, rolled);
        f.placeHead(hips + toHead * torsoAndNeck(f));
        f.lying(1.0f - clampf(toHead.z, 0, 1), 1.0f);
        f.settleTorso();
        f.est.solveLyingAndSeatedLegs();
        EXPECT_GT(feetDirection(f).x, 0.95f);
    }
}

TEST(LyingAndSeatedLegs, ACustomSittingPoseReplacesTheFloorSitUntilSwitchedOff) {
    FloorSit f;
    CustomPose& pose = f.est.customPoses[1];
    pose.name = "Cross Legged";
    pose.hips = Pose6{Vec3{0.05f, 0, 0}, Vec3{0, 5, 0}};
    pose.left = Pose6{Vec3{0.5f, 0, 0}, Vec3{0, 0, 10}};
    pose.right = Pose6{Vec3{0.5f, 0, 0}, Vec3{0, 0, -10}};
    f.h.setBool("Use Custom Poses", true);
    for (int i = 0; i < 240; ++i) f.est.solveLegPosture();  // the smoothed slot settles on its source

    EXPECT_EQ(f.est.customPoses[6].name, "Cross Legged");
    // The legs' roots lie 0.05 leg lengths ahead of the hips, half a hip width to each side; the pose's
    // legs reach half a leg length ahead of them.
    const float legLength = f.est.proportions.legLength;
    const Vec3 hips = f.est.working[JointHips].position;
    const Vec3 side{0, f.halfHipWidth(), 0};
    const Vec3 ahead{0.55f * legLength, 0, 0};
    expectNear(f.est.legs.state.footPoses.left.position, hips + ahead - side, 1e-3f);
    expectNear(f.est.legs.state.footPoses.right.position, hips + ahead + side, 1e-3f);
    expectSameRotation(f.est.legs.state.footPoses.left.rotation, Vec3{0, 0, 10}, 1e-3f);
    expectNear(f.est.legs.poses.state.hipsPoseCorrection.position, pose.hips.position, 1e-3f);
    expectSameRotation(f.est.legs.poses.state.hipsPoseCorrection.rotation, pose.hips.rotation, 1e-3f);
    EXPECT_EQ(f.est.debugValues.count("sitLayValue"), 1u);

    f.h.setBool("Use Custom Poses", false);
    f.est.solveLegPosture();
    EXPECT_EQ(f.est.legs.poses.state.hipsPoseCorrection, Pose6{});
    EXPECT_LT(f.est.legs.state.footPoses.left.position.x, 0.5f * legLength);  // back to the built-in floor sit
}

// Seated on a chair 45 cm high, facing +x, the head high above the floor line.
struct Seated : PostureFixture {
    explicit Seated(const Vec3& headFromSeat = Vec3{0, 0, 70}) {
        const Vec3 seat{0, 0, 45};
        placeHips(seat, Vec3{});
        placeHead(seat + headFromSeat);
        seatAt(seat, 0.0f, 1.0f);
    }
};

TEST(LyingAndSeatedLegs, TheSeatPoseAnglesFollowDepthSpreadAndLean) {
    // X = lerp(lerp(-40, -14, depth), 40, spread) turns the left leg by -X and the right by +X; below
    // X = -6 the legs cross (full at -15) and the right-preferred left leg rises a quarter shin and reaches
    // a tenth of a leg over. The feet pitch -25 to 0 as the depth rises from 0.15 to 0.25, and 0 to 30
    // from 0.7 to 1. Leaning 30 cm forward over the seat (60 up), l = 0.447 draws the depth in by
    // 0.25 smoothstep(l) = 0.1053.
    struct Row {
        const char* what;
        float depth, spread;
        Vec3 headFromSeat;
        float x;        // degrees
        float crossed;  // k
        float pitch;    // degrees
        float out;      // how far from the hip point toward the spot on the floor
    };
    const Row rows[] = {
        {"defaults, upright", 0.2f, 0.7f, {0, 0, 70}, 17.56f, 0, -12.5f, 0.5f / 1.3f},
        {"no spread: crossed", 0.2f, 0.0f, {0, 0, 70}, -34.8f, 1, -12.5f, 0.5f},
        {"full depth", 1.0f, 0.7f, {0, 0, 70}, 23.8f, 0, 30.0f, 1.0f},
        {"leaning forward", 0.2f, 0.7f, {30, 0, 60}, 16.7388f, 0, -25.0f, 0.394721f / 1.3f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Seated f(row.headFromSeat);
        f.live("Seat Depth", row.depth);
        f.live("Seat Spread", row.spread);
        f.est.solveLyingAndSeatedLegs();
        const float legLength = f.est.proportions.legLength;
        // The spot a leg of its length reaches on the floor from a hip point 45 cm up.
        const float floorReach = std::sqrt(legLength * legLength - 45.0f * 45.0f);
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "left" : "right");
            const float w = side == 0 ? -1.0f : 1.0f;
            const float yaw = w * row.x;
            const Pose6& foot = side == 0 ? f.est.legs.state.footPoses.left : f.est.legs.state.footPoses.right;
            Vec3 expected = Vec3{0, w * f.halfHipWidth(), 45} + (heading(yaw) * floorReach - Vec3{0, 0, 45}) * row.out;
            expected.z = 0.0f;
            if (side == 0) {
                expected.z = f.est.proportions.shinLength * row.crossed * 0.25f;
                expected += heading(yaw) * legLength * 0.1f * row.crossed;
            }
            expectNear(foot.position, expected, 2e-3f);
            expectSameRotation(foot.rotation, Vec3{0, row.pitch, yaw}, 2e-4f);
        }
        // Fully seated: the feet stand where the seat pose puts them, on the floor and flat, facing its
        // way (tipped or raised like the pose, standing up left them in the air).
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side == 0 ? "planted left" : "planted right");
            const Pose6& foot = side == 0 ? f.est.legs.state.footPoses.left : f.est.legs.state.footPoses.right;
            const Pose6& planted = side == 0 ? f.est.legs.state.plantedFeet.left : f.est.legs.state.plantedFeet.right;
            EXPECT_EQ(planted.position, (Vec3{foot.position.x, foot.position.y, 0.0f}));
            EXPECT_EQ(planted.rotation, (Vec3{0.0f, 0.0f, foot.rotation.z}));
        }
    }
}

TEST(LyingAndSeatedLegs, TheSeatCrossingFollowsThePreference) {
    for (const char* preference : {"Left", "Right"}) {
        SCOPED_TRACE(preference);
        Seated f;
        f.live("Seat Spread", 0.0f);  // crossed
        f.h.setString("Cross Preference", preference);
        f.est.solveLyingAndSeatedLegs();
        const bool left = std::string(preference) == "Left";
        const float raised = f.est.proportions.shinLength * 0.25f;
        expectNear(f.est.legs.state.footPoses.left.position.z, left ? 0.0f : raised, 1e-4f);
        expectNear(f.est.legs.state.footPoses.right.position.z, left ? raised : 0.0f, 1e-4f);
    }
}

TEST(LyingAndSeatedLegs, ACustomSeatPoseBringsItsHipsOnlyWhileInUse) {
    // Switched off either way, the hips correction leaves with the pose instead of staying as the
    // smoothed slot last held it.
    struct Row {
        const char* what;
        bool useCustomPoses;
        const char* name;
    };
    const Row rows[] = {{"custom poses off", false, "Chair"}, {"seat pose named None", true, "None"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Seated f;
        CustomPose& seat = f.est.customPoses[0];
        seat.name = "Chair";
        seat.hips = Pose6{Vec3{0, 0, 0.1f}, Vec3{0, -10, 0}};
        seat.left = Pose6{Vec3{0.4f, 0, -0.3f}, Vec3{0, 0, 5}};
        seat.right = Pose6{Vec3{0.4f, 0, -0.3f}, Vec3{0, 0, -5}};
        f.h.setBool("Use Custom Poses", true);
        for (int i = 0; i < 240; ++i) f.est.solveLegPosture();
        expectNear(f.est.legs.poses.state.hipsPoseCorrection.position, seat.hips.position, 1e-3f);
        expectSameRotation(f.est.legs.poses.state.hipsPoseCorrection.rotation, seat.hips.rotation, 1e-3f);
        // The roots 0.05 leg lengths ahead of the hips at the seat's height; the legs 0.4 ahead and 0.3 down.
        const float legLength = f.est.proportions.legLength;
        const Vec3 expectedLeft = Vec3{0.45f * legLength, -f.halfHipWidth(), 45.0f - 0.3f * legLength};
        expectNear(f.est.legs.state.footPoses.left.position, expectedLeft, 1e-3f);

        f.h.setBool("Use Custom Poses", row.useCustomPoses);
        seat.name = row.name;
        f.est.solveLegPosture();
        EXPECT_EQ(f.est.legs.poses.state.hipsPoseCorrection, Pose6{});
        EXPECT_EQ(f.est.legs.state.footPoses.left.position.z, 0.0f);  // the built-in seat pose: feet on the floor
        // The smoothed slot keeps what it last held.
        expectNear(f.est.customPoses[5].hips.position, seat.hips.position, 1e-3f);
    }
}

TEST(LyingAndSeatedLegs, TheTorsoFrameOfANewEstimatorStartsOnTheTorso) {
    // A user sitting upright on the floor, facing several ways, at start-up and when "RESET" makes a new
    // estimator: the floor leg poses are laid out along the eased torso frame, which must start on the
    // torso (facing the way the user faces), not on the room's +x direction.
    for (const float yaw : {0.0f, 90.0f, 179.0f, 181.0f, 270.0f}) {
        SCOPED_TRACE(yaw);
        const Vec3 turn{0, 0, yaw};
        test::BodyMotion m;
        m.addHeadset(rotateVector(Vec3{120, -40, 75}, turn), turn);
        m.addController(0, rotateVector(Vec3{135, -62, 40}, turn), turn);
        m.addController(1, rotateVector(Vec3{135, -18, 40}, turn), turn);
        m.step();
        const auto torsoHeading = [&] { return test::headingOf(m.est->legs.poses.state.torsoLookRotation); };
        EXPECT_LT(test::headingGap(torsoHeading(), yaw), 1.0f);
        m.steps(60);
        m.reset();
        m.step();
        EXPECT_LT(test::headingGap(torsoHeading(), yaw), 1.0f) << "after RESET";
    }
}

}  // namespace
}  // namespace quorvelin
