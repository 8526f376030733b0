// The leg posture logic on a body placed by hand: when the planted feet stick, how a step is taken and
// handed to the other foot, the debounced step side, the reach of the feet, the recovery step of a foot
// left beyond reach of a still body, the toe lift, and a frame without time.
#include "estimation/posture/leg_posture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/posture_fixture.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::expectSameRotation;
using test::PostureFixture;

Pose6 footAt(float x, float y, float yaw = 0.0f) { return Pose6{Vec3{x, y, 0.0f}, Vec3{0.0f, 0.0f, yaw}}; }

TEST(LegStickTest, RulesAToE) {
    // Planted feet at y -10 (left) and +10 (right): half their distance is 10. The eye level is 168.3,
    // so the body counts as still (rule D) below a realign offset of 5.89 cm. Besides the rules, feet
    // that the hips have turned more than 45 degrees away from never stick, except while lying and on
    // the first frame (the hips have no heading yet to predict from).
    struct Row {
        const char* what;
        Vec3 point;
        float standUp;
        Side stepping;  // the foot that steps; the other one is planted
        bool noStick;
        Vec3 offset;
        float leftYaw, rightYaw, headYaw;
        bool stuck;
        // The predicted hips yaw, as a turn from the planted feet's mean heading.
        float hipsTurn = 0.0f;
        float layingBlend = 0.0f;
        bool firstFrame = false;
    };
    const Vec3 still{};
    const Vec3 moving{6.0f, 0.0f, 0.0f};
    constexpr Side left = Side::Left;
    constexpr Side right = Side::Right;
    const Row rows[] = {
        {"A: centre of the stance", {0, 0, 0}, 0.95f, right, false, still, 0, 0, 0, true},
        // Crouched the stance counts as deep as it is wide; standing straight, half as deep.
        {"A: 6 cm ahead, crouched", {6, 0, 0}, 0.4f, right, false, still, 0, 0, 0, true},
        {"A: 6 cm ahead, standing", {6, 0, 0}, 0.999f, right, false, still, 0, 0, 0, false},
        {"A off with No Stick Mode", {0, 0, 0}, 0.95f, right, true, still, 0, 0, 0, false},
        // Beside the planted left foot, outward (63 degrees off its forward): the right foot would step.
        {"B: beside the planted left foot", {2, -14, 0}, 0.95f, right, false, still, 0, 0, 0, true},
        {"B also with No Stick Mode", {2, -14, 0}, 0.95f, right, true, still, 0, 0, 0, true},
        {"B not while the left foot steps", {2, -14, 0}, 0.95f, left, false, still, 0, 0, 0, false},
        {"C: beside the planted right foot", {2, 14, 0}, 0.95f, left, false, still, 0, 0, 0, true},
        {"C not while the right foot steps", {2, 14, 0}, 0.95f, right, false, still, 0, 0, 0, false},
        {"D: still, head turned 90 from the feet", {30, 0, 0}, 0.95f, right, false, still, 0, 0, 90, true},
        {"D not while moving", {30, 0, 0}, 0.95f, right, false, moving, 0, 0, 90, false},
        {"D not for a turn of 50", {30, 0, 0}, 0.95f, right, false, still, 0, 0, 50, false},
        {"D: facing -x, the seam between feet and head", {30, 0, 0}, 0.95f, right, false, still, 179, 179, -179, false},
        {"D: 20 degrees across the seam", {30, 0, 0}, 0.95f, right, false, still, -170, -170, 170, false},
        {"D: 90 degrees across the seam", {30, 0, 0}, 0.95f, right, false, still, 170, 170, -100, true},
        {"E: feet facing opposite ways", {0, 0, 0}, 0.95f, right, false, still, 0, 180, 0, false},
        {"E: opposite ways beside a foot", {2, -14, 0}, 0.95f, right, false, still, 0, 180, 0, false},
        {"E not for feet splayed 110 apart", {0, 0, 0}, 0.95f, right, false, still, -55, 55, 0, true},
        // Turning on the spot: the support point stays in the stance (A) while the hips turn away.
        {"the hips turned 40 from the feet", {0, 0, 0}, 0.95f, right, false, still, 0, 0, 40, true, 40},
        {"the hips turned 50 from the feet", {0, 0, 0}, 0.95f, right, false, still, 0, 0, 50, false, 50},
        {"the hips turned -50 from the feet", {0, 0, 0}, 0.95f, right, false, still, 0, 0, -50, false, -50},
        {"D: head turned 90, hips 40", {30, 0, 0}, 0.95f, right, false, still, 0, 0, 90, true, 40},
        {"hips turned away overrule D", {30, 0, 0}, 0.95f, right, false, still, 0, 0, 90, false, 50},
        {"hips turned away, beside a foot (B)", {2, -14, 0}, 0.95f, right, false, still, 0, 0, 50, false, 50},
        {"hips turned 40, across the seam", {0, 0, 0}, 0.95f, right, false, still, 170, 170, -150, true, 40},
        {"hips turned 60, across the seam", {0, 0, 0}, 0.95f, right, false, still, 170, 170, -130, false, 60},
        {"hips turned away while lying", {0, 0, 0}, 0.95f, right, false, still, 0, 0, 90, true, 90, 0.5f},
        {"hips turned away on the first frame", {0, 0, 0}, 0.95f, right, false, still, 0, 0, 90, true, 90, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        PostureFixture f;
        f.plantFeet(footAt(0, -10, row.leftYaw), footAt(0, 10, row.rightYaw));
        f.est.seat.state.standUpPercent = row.standUp;
        f.est.legs.state.steppingFoot = row.stepping;
        f.h.setBool("No Stick Mode", row.noStick);
        f.est.hips.state.realignOffset = row.offset;
        f.placeHead(Vec3{0, 0, 160}, Vec3{0, 0, row.headYaw});
        const float feetYaw = slerpRotation(Vec3{0, 0, row.leftYaw}, Vec3{0, 0, row.rightYaw}, 0.5f).z;
        f.est.seat.state.predictedHipsYaw = wrapAngle(feetYaw + row.hipsTurn);
        f.est.hips.state.layingBlend = row.layingBlend;
        f.est.firstSolverFrame = row.firstFrame;
        EXPECT_EQ(f.est.legStickTest(row.point), row.stuck);
    }
}

// A user standing on feet below the hip points, facing +x.
struct Standing : PostureFixture {
    Standing() {
        placeHips(Vec3{0, 0, 90}, Vec3{});
        placeHead(Vec3{0, 0, 160});
        const float w = halfHipWidth();
        plantFeet(footAt(0, -w), footAt(0, w));
        realign(Vec3{0, 0, 120}, Vec3{});
    }
};

// The stepping foot has been on its way for at least the shortest time a step takes, so its travel
// follows the step's phase alone (the tests below move the support point at once, as no body does).
void stepUnderWay(PostureFixture& f) { f.est.legs.state.stepProgress = 1.0f; }

TEST(LegStepping, TheSupportPointDriftingAwayPlantsTheSteppingFootAndHandsTheStepOver) {
    Standing f;
    LegPostureState& legs = f.est.legs.state;
    const Pose6 left = legs.plantedFeet.left;
    const Pose6 right = legs.plantedFeet.right;

    // The support point drifts 14 cm to the right (and a little forward, ahead of the eased realign
    // direction), out of the stance: the right foot steps.
    f.realign(Vec3{0, 0, 120}, Vec3{3, 14, 0});
    f.est.hips.state.realignDirection = Vec3{0, 0, 90};
    stepUnderWay(f);
    f.est.solveLegPosture();  // the step builds up: the support point is far from the planted left foot
    EXPECT_FALSE(legs.legsStuck);
    EXPECT_EQ(legs.steppingFoot, Side::Right);
    EXPECT_GT(legs.stepPhase, 0.5f);
    EXPECT_EQ(legs.plantedFeet.right, right);
    Pose6 target = f.est.computeLegTarget();
    target.position.z = 0.0f;
    f.est.solveLegPosture();
    expectNear(legs.plantedFeet.right.position, target.position, 1e-4f);
    expectNear(legs.plantedFeet.right.rotation, target.rotation, 1e-4f);
    EXPECT_EQ(legs.plantedFeet.right.position.z, 0.0f);
    EXPECT_GT(legs.plantedFeet.right.position.y, right.position.y + 3.0f);  // toward the support point
    EXPECT_EQ(legs.plantedFeet.left, left);
    EXPECT_EQ(legs.steppingFoot, Side::Left);  // the left foot steps next

    // Drifting forward at once, to the right of the eased realign direction, moves the left foot.
    f.realign(Vec3{0, 0, 120}, Vec3{14, 0, 0});
    f.est.hips.state.realignDirection = Vec3{0, 0, -20};
    const Pose6 rightAfterStep = legs.plantedFeet.right;
    stepUnderWay(f);
    f.est.solveLegPosture();
    EXPECT_EQ(legs.steppingFoot, Side::Left);
    EXPECT_EQ(legs.plantedFeet.left, left);
    f.est.solveLegPosture();
    EXPECT_EQ(legs.steppingFoot, Side::Right);
    EXPECT_EQ(legs.plantedFeet.left.position.z, 0.0f);
    EXPECT_GT(legs.plantedFeet.left.position.x, left.position.x + 3.0f);
    EXPECT_EQ(legs.plantedFeet.right, rightAfterStep);

    // The new stance holds the support point: the feet stay.
    const Pose6 leftAfterStep = legs.plantedFeet.left;
    for (int i = 0; i < 10; ++i) f.est.solveLegPosture();
    EXPECT_TRUE(legs.legsStuck);
    EXPECT_EQ(legs.plantedFeet.left, leftAfterStep);
    EXPECT_EQ(legs.plantedFeet.right, rightAfterStep);
}

// Walking, the new stance often holds the support point for a frame right after a step. That frame must
// not hand the step back to the foot that has just landed: the lean still asked for that foot until the
// step, and its debounced wish would replant the landed foot a step further on a few frames later.
TEST(LegStepping, AStuckFrameRightAfterAStepKeepsTheStepHandedOver) {
    Standing f;
    LegPostureState& legs = f.est.legs.state;
    f.realign(Vec3{0, 0, 120}, Vec3{3, 14, 0});
    f.est.hips.state.realignDirection = Vec3{0, 0, 90};
    stepUnderWay(f);
    f.est.solveLegPosture();
    f.est.solveLegPosture();  // the right foot steps and hands the next step to the left one
    ASSERT_EQ(legs.steppingFoot, Side::Left);
    const Pose6 landed = legs.plantedFeet.right;

    // The support point comes to rest inside the new stance.
    const Vec3 mid = midpoint(legs.plantedFeet.left.position, landed.position);
    f.realign(Vec3{mid.x, mid.y, 120}, Vec3{0.1f, 0, 0});
    f.est.solveLegPosture();
    ASSERT_TRUE(legs.legsStuck);
    EXPECT_EQ(legs.steppingFoot, Side::Left);

    // Drifting on, forward and to the right of the eased realign direction: the left foot steps.
    const Pose6 left = legs.plantedFeet.left;
    f.realign(Vec3{mid.x, mid.y, 120}, Vec3{14, 0, 0});
    f.est.hips.state.realignDirection = Vec3{0, 0, -20};
    stepUnderWay(f);
    for (int i = 0; i < 3; ++i) f.est.solveLegPosture();
    EXPECT_EQ(legs.plantedFeet.right, landed);
    EXPECT_GT(legs.plantedFeet.left.position.x, left.position.x + 3.0f);
}

// A body at rest whose support point lies far off its feet (the lean is small, so the step's phase is 1 at
// once), as in a deep crouch or a low lunge: the foot that steps still takes a step's time to get there,
// whether its step starts as the feet come unstuck or at a hand-over. A target at the step's end from the
// first frame would carry the eased foot a sixth of the step a frame.
TEST(LegStepping, AStepWhosePhaseStartsAtOneTakesTheShortestStepTime) {
    const float shortestStepS = 0.35f;
    struct Row {
        const char* what;
        Side stepping;  // before the first frame
    };
    const Row rows[] = {
        {"the feet come unstuck", Side::Right},
        {"a hand-over from the left foot", Side::Left},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Standing f;
        LegPostureState& legs = f.est.legs.state;
        legs.steppingFoot = row.stepping;
        f.realign(Vec3{0, 40, 120}, Vec3{2, 0, 0});
        if (row.stepping == Side::Left) {
            f.est.solveLegPosture();  // the left foot's phase builds up; the lean asks for the right foot
            ASSERT_EQ(legs.steppingFoot, Side::Left);
        }
        const Vec3 start = legs.estimatedFeet.right.position;
        f.est.solveLegPosture();
        ASSERT_FALSE(legs.legsStuck);
        ASSERT_EQ(legs.steppingFoot, Side::Right);
        ASSERT_EQ(legs.stepPhase, 1.0f);

        std::vector<Vec3> path{start, legs.estimatedFeet.right.position};
        for (int i = 0; i < 96; ++i) {
            f.est.solveLegPosture();
            path.push_back(legs.estimatedFeet.right.position);
        }
        ASSERT_EQ(legs.steppingFoot, Side::Right);
        const float step = horizontalDistance(start, path.back());
        EXPECT_GT(step, 20.0f);
        const float largest = step * f.est.frameDt / shortestStepS;
        for (size_t i = 1; i < path.size(); ++i) {
            EXPECT_LE(horizontalDistance(path[i - 1], path[i]), largest * 1.02f) << "frame " << i;
        }
        EXPECT_LT(horizontalDistance(path[path.size() - 2], path.back()), 0.05f);  // arrived
    }
}

TEST(LegStepping, NoStepStartsWithoutDriftOrWhileLyingDown) {
    struct Row {
        const char* what;
        Vec3 offset;
        float layingBlend;
    };
    const Row rows[] = {
        {"no drift: reach 0", Vec3{}, 0.0f},
        {"lying down", Vec3{0, 14, 0}, 0.01f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Standing f;
        const Pose6 right = f.est.legs.state.plantedFeet.right;
        f.realign(Vec3{0, 0, 120}, row.offset);
        f.est.hips.state.layingBlend = row.layingBlend;
        for (int i = 0; i < 5; ++i) f.est.solveLegPosture();
        EXPECT_EQ(f.est.legs.state.plantedFeet.right, right);
        EXPECT_EQ(f.est.legs.state.steppingFoot, Side::Right);
    }
}

TEST(LegStepping, TheStepSideTargetFlipsOnlyAfterTheLeanHasDisagreedFor70Ms) {
    Standing f;
    LegPostureState& legs = f.est.legs.state;
    // Drifting left and no slower than last frame: the lean asks for the other side.
    f.realign(Vec3{0, 0, 120}, Vec3{0, -3, 0});
    for (int i = 0; i < 8; ++i) f.est.solveLegPosture();  // 67 ms
    EXPECT_EQ(legs.steppingTarget, Side::Right);
    f.realign(Vec3{0, 0, 120}, Vec3{0, 3, 0});  // one frame of agreement restarts the count
    f.est.solveLegPosture();
    EXPECT_EQ(legs.stepSideTimer, 0.0f);
    f.realign(Vec3{0, 0, 120}, Vec3{0, -3, 0});
    for (int i = 0; i < 8; ++i) f.est.solveLegPosture();
    EXPECT_EQ(legs.steppingTarget, Side::Right);
    f.est.solveLegPosture();  // 75 ms
    EXPECT_EQ(legs.steppingTarget, Side::Left);
    EXPECT_EQ(legs.stepSideTimer, 0.0f);
}

TEST(LegStepping, FeetStayWithinReachOfTheirHipPoints) {
    Standing f;
    const float legLength = f.est.proportions.legLength;
    // The left foot planted 2 leg lengths ahead of its hip point, the right one 30 cm above the floor.
    f.est.legs.state.plantedFeet.left.position = Vec3{2.0f * legLength, -f.halfHipWidth(), 0};
    f.est.legs.state.plantedFeet.right.position = Vec3{0, f.halfHipWidth(), 30};
    f.est.solveLegPosture();
    const Vec3 hipLeft = f.est.hips.state.hipPoints.left.position;
    const Vec3 pulled = clampDistance(hipLeft, Vec3{2.0f * legLength, -f.halfHipWidth(), 0}, legLength * 1.07f);
    expectNear(f.est.legs.state.plantedFeet.left.position, Vec3{pulled.x, pulled.y, 0}, 1e-3f);
    EXPECT_EQ(f.est.legs.state.plantedFeet.right.position.z, 0.0f);
    // The working foot pose never reaches farther than 1.03 leg lengths from its hip point.
    EXPECT_LE(Vec3::distance(f.est.legs.state.footPoses.left.position, hipLeft), legLength * 1.03f + 1e-3f);
}

TEST(LegRecovery, AFootLeftAStrideBehindAStillBodyStepsInBelowItsHipPoint) {
    Standing f;
    f.est.firstSolverFrame = false;
    LegPostureState& legs = f.est.legs.state;
    const float w = f.halfHipWidth();
    const Pose6 left = footAt(0, -w);
    f.plantFeet(left, footAt(-26, w, 10));  // 1.03 leg lengths from its hip point, a stride behind it
    f.realign(Vec3{-5, 0, 120}, Vec3{});    // still, the support point inside both stances
    const Vec3 below{0, w, 0};              // below the right hip point

    int frame = 0;
    for (; frame < 22; ++frame) {  // 0.18 s
        f.est.solveLegPosture();
        ASSERT_TRUE(legs.legsStuck) << frame;
        ASSERT_EQ(legs.recoveryProgress, 0.0f) << frame;
    }
    float highest = 0.0f;
    float lastX = -26.0f;
    bool started = false;
    bool landed = false;
    for (; frame < 96 && !landed; ++frame) {  // to 0.8 s
        f.est.solveLegPosture();
        EXPECT_EQ(legs.plantedFeet.left, left) << frame;
        expectNear(legs.footPoses.left.position, left.position, 1e-4f);
        EXPECT_GE(legs.footPoses.right.position.x, lastX - 1e-4f) << frame;  // never back
        lastX = legs.footPoses.right.position.x;
        highest = std::max(highest, legs.footPoses.right.position.z);
        if (legs.recoveryProgress > 0.0f) {
            EXPECT_EQ(legs.steppingFoot, Side::Right) << frame;  // the right foot steps
            started = true;
        }
        landed = started && legs.recoveryProgress == 0.0f;
    }
    ASSERT_TRUE(landed);
    EXPECT_EQ(legs.steppingFoot, Side::Left);  // the landing hands the next step to the left foot
    EXPECT_GE(frame, 23 + 48);                 // set off after 0.2 s, landed 0.4 s later
    EXPECT_LE(frame, 26 + 49);
    expectNear(legs.plantedFeet.right.position, below, 1e-3f);
    expectNear(legs.plantedFeet.right.rotation.z, 0.0f, 1e-3f);
    EXPECT_GT(highest, 0.5f);  // it lifted on the way

    for (int i = 0; i < 120; ++i) f.est.solveLegPosture();
    EXPECT_TRUE(legs.legsStuck);
    EXPECT_EQ(legs.recoveryProgress, 0.0f);
    EXPECT_EQ(legs.plantedFeet.left, left);
    expectNear(legs.plantedFeet.right.position, below, 1e-3f);
    expectNear(legs.footPoses.right.position, below, 0.01f);
}

// Which feet the stance keeps beyond reach: a stride ahead of or behind the hip point, or out to the side beyond
// what the IK's lengthened leg spans (1.05 leg lengths). Out to the side within it is a stance, as the free foot of a
// weight shift stands; a foot below its hip point stays when the hips rise above the leg's length; nothing steps in
// while the body moves or lies.
TEST(LegRecovery, OnlyAFootLeftBeyondReachOfAStillStandingBodyStepsIn) {
    struct Row {
        const char* what;
        Vec3 right;    // the planted right foot (the left one stands below its hip point)
        Vec3 support;  // inside the stance
        Vec3 offset;
        float hipsZ;
        float layingBlend;
        bool recovers;
    };
    const float w = PostureFixture{}.halfHipWidth();
    const Vec3 still{};
    const Row rows[] = {
        {"a stride behind", {-26, w, 0}, {-5, 0, 0}, still, 90, 0, true},
        {"a stride ahead", {26, w, 0}, {5, 0, 0}, still, 90, 0, true},
        {"out to the side, 1.03 leg lengths: a stance", {0, w + 26, 0}, {0, 13, 0}, still, 90, 0, false},
        {"out to the side, 1.06 leg lengths", {0, w + 35, 0}, {0, 17.5f, 0}, still, 90, 0, true},
        {"a stride behind a moving body", {-26, w, 0}, {-5, 0, 0}, {6, 0, 0}, 90, 0, false},
        {"a stride behind, lying", {-26, w, 0}, {-5, 0, 0}, still, 90, 0.5f, false},
        {"below the hip point, the hips 1.06 leg lengths up", {0, w, 0}, {0, 0, 0}, still, 96, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Standing f;
        f.est.firstSolverFrame = false;
        f.placeHips(Vec3{0, 0, row.hipsZ}, Vec3{});
        f.plantFeet(footAt(0, -w), Pose6{row.right, Vec3{}});
        f.realign(Vec3{row.support.x, row.support.y, 120}, row.offset);
        f.est.hips.state.supportPoint = row.support + row.offset;
        f.est.hips.state.layingBlend = row.layingBlend;
        bool recovered = false;
        for (int i = 0; i < 96; ++i) {
            f.est.solveLegPosture();
            recovered = recovered || f.est.legs.state.recoveryProgress > 0.0f;
        }
        EXPECT_EQ(recovered, row.recovers);
        if (row.recovers) {
            expectNear(f.est.legs.state.plantedFeet.right.position, Vec3{0, w, 0}, 1e-3f);
            expectNear(f.est.legs.state.plantedFeet.left.position, Vec3{0, -w, 0}, 1e-4f);
        }
    }
}

// A recovery step whose stance leaves the still body's support point outside is followed by one of the other foot,
// unless that foot stands below its hip point: then both feet stand below the hips and nothing more steps.
TEST(LegRecovery, AStanceThatLeavesTheSupportPointOutsideBringsTheOtherFootInToo) {
    Standing f;
    f.est.firstSolverFrame = false;
    LegPostureState& legs = f.est.legs.state;
    const float w = f.halfHipWidth();
    f.plantFeet(footAt(6, -3), footAt(-26, w));  // the left foot within reach, ahead and inward
    f.realign(Vec3{-10, 3.93f, 120}, Vec3{});    // between the feet, behind the stance the right foot's step makes
    int steps = 0;
    for (int i = 0; i < 240; ++i) {
        const Side stepping = legs.steppingFoot;
        f.est.solveLegPosture();
        if (!legs.legsStuck && legs.steppingFoot != stepping) ++steps;
    }
    EXPECT_EQ(steps, 2);
    expectNear(legs.plantedFeet.right.position, Vec3{0, w, 0}, 1e-3f);
    expectNear(legs.plantedFeet.left.position, Vec3{0, -w, 0}, 1e-3f);
}

TEST(LegPosture, AToeBelowTheFloorLiftsItsFootByHalfTheDepth) {
    // Crouched low (the feet keep their pitch) on a foot pitched down so that its toe is 4 cm deep.
    PostureFixture f;
    f.est.seat.state.standUpPercent = 0.35f;
    f.placeHips(Vec3{0, 0, 50}, Vec3{});
    f.placeHead(Vec3{0, 0, 160});
    const float pitch = -std::asin(4.0f / f.est.proportions.footLength) * 57.29578f;
    const Pose6 left{Vec3{40, -f.halfHipWidth(), 0}, Vec3{0, pitch, 0}};
    const Pose6 right{Vec3{40, f.halfHipWidth(), 0}, Vec3{}};
    f.plantFeet(left, right);
    f.realign(Vec3{0, 0, 50}, Vec3{});
    f.est.hips.state.supportPoint = Vec3{40, 0, 0};  // inside the stance: the feet stay planted
    f.est.solveLegPosture();
    ASSERT_TRUE(f.est.legs.state.legsStuck);
    expectNear(f.est.legs.state.footPoses.left.position.z, 2.0f, 1e-3f);
    expectNear(f.est.legs.state.footPoses.left.rotation.y, pitch, 1e-3f);
    expectNear(f.est.legs.state.footPoses.right.position.z, 0.0f, 1e-4f);
}

TEST(LegPosture, AFrameWithoutTimeLeavesTheFeetWhereTheyAre) {
    Standing f;
    f.realign(Vec3{0, 0, 120}, Vec3{0, 14, 0});
    f.est.solveLegPosture();  // a step under way: the right foot is on its way to the target

    // The head has moved since the last frame, but no time has passed.
    f.est.frameDt = 0.0f;
    const Pose6 before = f.est.computeLegTarget();
    f.est.working[JointHead].position += Vec3{5, 0, 0};
    const Pose6 target = f.est.computeLegTarget();
    expectNear(target.position, before.position, 1e-4f);
    const LegPostureState legs = f.est.legs.state;
    f.est.solveLegPosture();
    expectNear(f.est.legs.state.estimatedFeet.left.position, legs.estimatedFeet.left.position, 0.0f);
    expectNear(f.est.legs.state.estimatedFeet.right.position, legs.estimatedFeet.right.position, 0.0f);
    expectSameRotation(f.est.legs.state.estimatedFeet.right.rotation, legs.estimatedFeet.right.rotation, 1e-5f);
    for (const Pose6* p : {&f.est.legs.state.footPoses.left, &f.est.legs.state.footPoses.right}) {
        EXPECT_TRUE(std::isfinite(p->position.x) && std::isfinite(p->position.y) && std::isfinite(p->position.z));
    }
}

TEST(LegPosture, AStepTargetAtPhaseZeroIsThePlantedFoot) {
    Standing f;
    f.realign(Vec3{0, 0, 120}, Vec3{0, 14, 0});
    f.est.legs.state.stepPhase = 0.0f;
    const Pose6 target = f.est.computeLegTarget();
    expectNear(target.position, f.est.legs.state.plantedFeet.right.position, 1e-4f);
}

}  // namespace
}  // namespace quorvelin
