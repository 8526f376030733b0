// The torso as a user sees it, over whole motions at 120 Hz with the settings at their defaults: a
// start-up away from the tracking origin facing -x (after the driver starts and after "RESET"), and a
// head-only user (then one with a hips tracker) standing, bending forward, leaning, turning through
// +-180 and sitting down. The hips stay under the head within the body's proportions, the chest sits
// between them, nothing pops from one frame to the next and nothing is ever NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;
using test::headingGap;
using test::headingOf;
using test::ramp;

constexpr float kEye = 165.0f;  // the headset's height when the user stands upright

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The angle between two rotations' x axes, degrees.
float turnBetween(const Vec3& a, const Vec3& b) {
    const float c = clampf(dot(rotatedAxisX(a), rotatedAxisX(b)), -1.0f, 1.0f);
    return std::acos(c) * 57.29578f;
}

Vec3 forwardOf(float yaw) { return rotatedAxisX(Vec3{0.0f, 0.0f, yaw}); }
Vec3 rightOf(float yaw) { return rotatedAxisY(Vec3{0.0f, 0.0f, yaw}); }

// --- Start-up ------------------------------------------------------------------------------------------

// The first half second of an estimator: the hips hang under the head and face its way from the first
// frame on, the feet stand under the hips facing the same way, and the elbows and knees do not jump.
void expectCalmStart(BodyMotion& m, float yaw) {
    const float hipWidth = [&] {
        m.step();
        return m.est->proportions.hipWidth;
    }();
    Vec3 lastOffset = m.joint(JointHips).position - m.joint(JointHead).position;
    // The elbows and knees stand with the body from the first frame on: they settle without a jump.
    JointSet last = m.est->published;
    for (int i = 1; i < 60; ++i) {
        SCOPED_TRACE(i);
        for (int j : {JointElbowL, JointElbowR, JointKneeL, JointKneeR}) {
            EXPECT_LT(Vec3::distance(m.joint(j).position, last[static_cast<size_t>(j)].position), 2.0f) << j;
        }
        last = m.est->published;
        const DeviceRecord& head = m.joint(JointHead);
        const DeviceRecord& hips = m.joint(JointHips);
        // Measured against the head: the hips do not swing around it.
        const Vec3 offset = hips.position - head.position;
        EXPECT_LT(offset.horizontalLength(), 2.0f);
        EXPECT_LT(length(offset - lastOffset), 0.3f);
        lastOffset = offset;
        EXPECT_LT(headingGap(headingOf(hips.rotation), yaw), 3.0f);
        EXPECT_LT(std::fabs(hips.rotation.x), 1.0f);  // no roll: the weight is even
        for (int side = 0; side < 2; ++side) {
            const DeviceRecord& foot = m.joint(side == 0 ? JointFootL : JointFootR);
            const Pose6& hipPoint = side == 0 ? m.est->hips.state.hipPoints.left : m.est->hips.state.hipPoints.right;
            // On the floor (the foot pitch may lift the heel of a foot a few hundredths of a millimetre).
            EXPECT_NEAR(foot.position.z, 0.0f, 0.01f);
            EXPECT_LT(headingGap(headingOf(foot.rotation), yaw), 3.0f);
            // On its own side of the body, below its hip point.
            const Vec3 local = inverseRotateVector(foot.position - hips.position, Vec3{0.0f, 0.0f, yaw});
            EXPECT_NEAR(local.y, (side == 0 ? -0.5f : 0.5f) * hipWidth, 1.5f);
            EXPECT_LT(horizontalDistance(foot.position, hipPoint.position), 12.0f);
        }
        m.step();
    }
}

TEST(TorsoStartUp, AwayFromTheOriginFacingMinusXNothingSwings) {
    BodyMotion m;
    m.addHeadset(Vec3{0.0f, 150.0f, kEye}, Vec3{0.0f, 0.0f, 180.0f});
    expectCalmStart(m, 180.0f);
    // Under the hip points exactly when the driver computed the proportions before the first frame.
    EXPECT_LT(horizontalDistance(m.joint(JointFootL).position, m.est->hips.state.hipPoints.left.position), 1.0f);
    EXPECT_LT(horizontalDistance(m.joint(JointFootR).position, m.est->hips.state.hipPoints.right.position), 1.0f);
}

TEST(TorsoStartUp, AfterResetTheNewEstimatorStartsCalmToo) {
    BodyMotion m;
    m.addHeadset(Vec3{0.0f, 150.0f, kEye}, Vec3{0.0f, 0.0f, 180.0f});
    m.steps(240);
    // The user has turned and moved meanwhile; the new estimator keeps nothing of the old one's body.
    m.device(0).position = Vec3{-120.0f, 90.0f, kEye};
    m.device(0).rotation = Vec3{0.0f, 0.0f, -150.0f};
    m.steps(240);
    m.reset();
    expectCalmStart(m, -150.0f);
}

TEST(TorsoStartUp, WithAHipsTrackerTheFeetStandUnderIt) {
    BodyMotion m;
    m.addHeadset(Vec3{0.0f, 150.0f, kEye}, Vec3{0.0f, 0.0f, 180.0f});
    // Low enough for the estimated legs to reach, so that the feet stand flat (hips above the legs' reach
    // point the toes down and lift the heels).
    const Vec3 tracker{4.0f, 150.0f, 85.0f};
    m.addTracker("HIPS", RoleHips, tracker, Vec3{0.0f, 0.0f, 180.0f});
    m.step();
    ASSERT_LT(tracker.z, m.est->proportions.legLength);
    const Vec3 across = rightOf(180.0f) * (m.est->proportions.hipWidth * 0.5f);
    test::expectNear(m.joint(JointFootL).position, Vec3{tracker.x - across.x, tracker.y - across.y, 0.0f}, 1e-3f);
    test::expectNear(m.joint(JointFootR).position, Vec3{tracker.x + across.x, tracker.y + across.y, 0.0f}, 1e-3f);
    m.steps(60);
    EXPECT_LT(headingGap(headingOf(m.joint(JointFootL).rotation), 180.0f), 1.0f);
    EXPECT_EQ(m.est->solverSlots[SlotHips].target(), "Hips 6DOF");
}

// --- Whole motions ---------------------------------------------------------------------------------------

struct Move {
    Pose6 headset;
    Pose6 hips;  // where a hips tracker would be
};

// A motion: the headset (and a worn hips tracker) as a function of time from the start, seconds.
struct Motion {
    const char* name;
    float startYaw;
    float seconds;
    std::function<Move(float)> at;
};

// The hips tracker within the estimated legs' reach (their length is about 89 cm here), so that the
// feet stand flat.
Move standingAt(Vec3 feet, float yaw, float eye, Vec3 headRotation) {
    Move m;
    m.headset = Pose6{Vec3{feet.x, feet.y, eye}, headRotation};
    m.hips = Pose6{feet - forwardOf(yaw) * 4.0f + Vec3{0.0f, 0.0f, eye - 80.0f}, Vec3{0.0f, 0.0f, yaw}};
    return m;
}

const Vec3 kFeet{80.0f, -60.0f, 0.0f};

std::vector<Motion> motions() {
    return {
        {"standing", 30.0f, 3.0f,
         [](float) {
             return standingAt(kFeet, 30.0f, kEye, Vec3{0, 0, 30});
         }},
        {"bending forward", 30.0f, 4.0f,
         [](float t) {
             // Down and forward over a second, held, and back up.
             const float b = ramp(t, 0.5f, 1.0f) - ramp(t, 2.5f, 1.0f);
             Move m = standingAt(kFeet, 30.0f, kEye, Vec3{0, 0, 30});
             m.headset.position += forwardOf(30.0f) * (30.0f * b) - Vec3{0, 0, 40.0f * b};
             m.headset.rotation.y = -55.0f * b;
             m.hips.position -= forwardOf(30.0f) * (12.0f * b) + Vec3{0, 0, 6.0f * b};
             m.hips.rotation.y = -35.0f * b;
             return m;
         }},
        {"leaning sideways", 30.0f, 4.0f,
         [](float t) {
             const float b = ramp(t, 0.5f, 1.0f) - ramp(t, 2.5f, 1.0f);
             Move m = standingAt(kFeet, 30.0f, kEye, Vec3{0, 0, 30});
             m.headset.position += rightOf(30.0f) * (22.0f * b) - Vec3{0, 0, 5.0f * b};
             m.headset.rotation.x = 18.0f * b;
             m.hips.position -= rightOf(30.0f) * (5.0f * b);
             return m;
         }},
        {"turning through +-180", 150.0f, 5.0f,
         [](float t) {
             // From 150 to 210 (-150) and back.
             const float yaw = 150.0f + 60.0f * (ramp(t, 0.5f, 2.0f) - ramp(t, 3.0f, 1.5f));
             return standingAt(kFeet, yaw, kEye, Vec3{0, 0, yaw});
         }},
        {"sitting down and standing up", -100.0f, 7.0f,
         [](float t) {
             const test::SitDown sit = test::sitDownAt(t);
             Move m = standingAt(kFeet, -100.0f, kEye, Vec3{0, 0, -100});
             m.headset.position -= forwardOf(-100.0f) * sit.back + Vec3{0, 0, sit.down};
             m.headset.rotation.y = sit.pitch;
             m.hips.position -= forwardOf(-100.0f) * (sit.back * 1.2f) + Vec3{0, 0, sit.down * 0.9f};
             return m;
         }},
    };
}

struct Tracked {
    float maxHipsStep = 0.0f;
    float maxChestStep = 0.0f;
    float maxHipsTurn = 0.0f;
    bool sat = false;
    float maxSitBlend = 0.0f;
    float maxLowerFoot = 0.0f;  // the lower foot's highest height, cm
};

Tracked runMotion(const Motion& motion, bool hipsTracker) {
    BodyMotion m;
    const Move start = motion.at(0.0f);
    m.addHeadset(start.headset.position, start.headset.rotation);
    if (hipsTracker) m.addTracker("HIPS", RoleHips, start.hips.position, start.hips.rotation);
    m.steps(120);  // a second standing: the eye height is learnt, the slots settle

    Tracked seen;
    const BodyProportions& body = m.est->proportions;
    const float tn = body.neckLength + body.torsoLength;
    Pose6 lastHips = m.joint(JointHips).pose();
    Vec3 lastChest = m.joint(JointChest).position;
    const int frames = static_cast<int>(motion.seconds * 120.0f);
    for (int i = 0; i < frames; ++i) {
        const Move now = motion.at(static_cast<float>(i) / 120.0f);
        m.device(0).position = now.headset.position;
        m.device(0).rotation = now.headset.rotation;
        if (hipsTracker) {
            m.device(1).position = now.hips.position;
            m.device(1).rotation = now.hips.rotation;
        }
        m.step();
        SCOPED_TRACE(testing::Message() << "frame " << i);
        for (int j = 0; j <= JointFootR; ++j) {
            const DeviceRecord& r = m.joint(j);
            if (!(finite(r.position) && finite(r.rotation) && finite(r.velocity))) {
                ADD_FAILURE() << "joint " << j << " is not finite";
                return seen;
            }
        }
        const DeviceRecord& head = m.joint(JointHead);
        const DeviceRecord& hips = m.joint(JointHips);
        const DeviceRecord& chest = m.joint(JointChest);
        // The hips hang below the head, no farther from it than the torso and neck reach; rising from a
        // seat, they leave it only as the seated blend fades.
        const SeatState& seat = m.est->seat.state;
        const float seatReach = std::fmax(tn, Vec3::distance(seat.seatPoint, head.position));
        const float reach = 1.02f * lerpf(tn, seatReach, seat.sitBlend) + (hipsTracker ? 8.0f : 0.0f);
        EXPECT_LT(Vec3::distance(hips.position, head.position), reach);
        EXPECT_GT(head.position.z - hips.position.z, 0.5f * tn);
        EXPECT_LT(horizontalDistance(hips.position, head.position), 0.8f * tn);
        // The chest between them, at most a quarter torso and a neck below the head.
        EXPECT_LT(chest.position.z, head.position.z);
        EXPECT_GT(chest.position.z, hips.position.z);
        EXPECT_LT(Vec3::distance(chest.position, head.position), body.torsoLength * 0.25f + body.neckLength + 0.01f);
        // Feet never below the floor and, standing, one of them always on or near it (the other may
        // step; the seated pose lifts them, and a wide stance, as after rising from the seat, tilts the
        // planted feet along the legs and lifts them a few cm).
        const float footL = m.joint(JointFootL).position.z;
        const float footR = m.joint(JointFootR).position.z;
        EXPECT_GE(footL, 0.0f);
        EXPECT_GE(footR, 0.0f);
        if (seat.sitBlend < 0.01f) seen.maxLowerFoot = std::fmax(seen.maxLowerFoot, std::fmin(footL, footR));

        seen.maxHipsStep = std::fmax(seen.maxHipsStep, Vec3::distance(hips.position, lastHips.position));
        seen.maxChestStep = std::fmax(seen.maxChestStep, Vec3::distance(chest.position, lastChest));
        seen.maxHipsTurn = std::fmax(seen.maxHipsTurn, turnBetween(hips.rotation, lastHips.rotation));
        seen.sat = seen.sat || m.est->seat.state.sitting;
        seen.maxSitBlend = std::fmax(seen.maxSitBlend, m.est->seat.state.sitBlend);
        lastHips = hips.pose();
        lastChest = chest.position;
    }
    // Back where it started: standing, not seated.
    EXPECT_FALSE(m.est->seat.state.sitting);
    EXPECT_LT(m.est->seat.state.sitBlend, 0.05f);
    return seen;
}

class TorsoMotion : public ::testing::TestWithParam<bool> {};

TEST_P(TorsoMotion, HipsAndChestFollowTheHeadWithoutPops) {
    const bool hipsTracker = GetParam();
    for (const Motion& motion : motions()) {
        SCOPED_TRACE(motion.name);
        const Tracked seen = runMotion(motion, hipsTracker);
        // The head itself moves at most about 1.3 cm a frame here.
        EXPECT_LT(seen.maxHipsStep, 2.5f);
        EXPECT_LT(seen.maxChestStep, 2.5f);
        EXPECT_LT(seen.maxHipsTurn, 4.0f);
        EXPECT_LT(seen.maxLowerFoot, 5.0f);
        if (std::string(motion.name) == "sitting down and standing up") {
            // The quick drop is read as sitting down, and the seated posture blends in.
            EXPECT_TRUE(seen.sat);
            EXPECT_GT(seen.maxSitBlend, 0.9f);
        } else {
            EXPECT_FALSE(seen.sat);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HeadOnlyAndWithHipsTracker, TorsoMotion, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? std::string("HipsTracker") : std::string("HeadOnly");
                         });

}  // namespace
}  // namespace quorvelin
