// A whole body through the frame at 120 Hz with the settings table's defaults: headset, two controllers
// and hips and feet trackers, the arms swinging and the knees bending. Judged as a user would: elbows one
// upper arm from the shoulders and knees one thigh from the hip points (within the 5 per cent
// lengthening), knees forward, elbows back, no NaN, no pop, and the same body whichever way the user
// faces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/limb_checks.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::expectNear;
using test::isFinite;

constexpr float kDt = 1.0f / 120.0f;
constexpr float kPi = 3.14159265f;
constexpr int kFrames = 600;  // five seconds: two and a half arm swings, two knee bends

// The body's motion at frame i, in its own frame (heading 0, x forward, origin on the floor below the
// hips), turned to the heading and moved to `place` for the devices and the torso.
struct Motion {
    float headingDeg = 0.0f;
    Vec3 place;

    Vec3 toWorld(const Vec3& body) const { return place + rotateVector(body, Vec3{0, 0, headingDeg}); }
    Vec3 turned(const Vec3& rotation) const { return combineRotations(rotation, Vec3{0, 0, headingDeg}); }

    static float crouch(int i) { return 15.0f * (1.0f - std::cos(2.0f * kPi * static_cast<float>(i) * kDt / 2.5f)); }
    static float swingDeg(int i) { return 40.0f * std::sin(2.0f * kPi * static_cast<float>(i) * kDt / 1.6f); }
};

struct FullBody {
    test::BodyMotion m;
    Motion motion;

    explicit FullBody(float headingDeg, Vec3 place = Vec3{}) {
        motion.headingDeg = headingDeg;
        motion.place = place;
        m.set("User Height", 175.0f);
        m.addHeadset(Vec3{});
        m.addController(0, Vec3{});
        m.addController(1, Vec3{});
        m.addTracker("TRACKER-HIPS", RoleHips, Vec3{});
        m.addTracker("TRACKER-FOOT-L", RoleLeftFoot, Vec3{});
        m.addTracker("TRACKER-FOOT-R", RoleRightFoot, Vec3{});
        // Standing still at the start of the motion: the proportions of the stated height, the fusion
        // weights and the filters settle.
        for (int i = 0; i < 120; ++i) frame(0);
    }

    const BodyProportions& body() const { return m.est->proportions; }

    void frame(int i) {
        const BodyProportions& p = body();
        const Vec3 hipsBody{0, 0, p.legLength - Motion::crouch(i)};
        const float neckAbove = p.torsoLength;
        const float halfShoulders = p.shoulderWidth * 0.5f;
        const float reach = p.upperArmLength * 1.7f;

        std::vector<DeviceRecord>& devices = m.devices;
        devices[0].position = motion.toWorld(hipsBody + Vec3{0, 0, neckAbove + 25.0f});
        devices[0].rotation = motion.turned(Vec3{});
        for (int side = 0; side < 2; ++side) {
            const float w = side == 0 ? -1.0f : 1.0f;
            // Opposite swings about the shoulders, hands a little out to the side.
            const float swing = Motion::swingDeg(i) * w;
            const Vec3 shoulder = hipsBody + Vec3{0, w * halfShoulders, neckAbove};
            const Vec3 hang = rotateVector(Vec3{0, 0, -reach}, Vec3{0, -swing, 0}) + Vec3{0, w * 6.0f, 0};
            DeviceRecord& controller = devices[static_cast<size_t>(1 + side)];
            controller.position = motion.toWorld(shoulder + hang);
            // Pointing forward and a little down; with the hand's offset pitched 40 degrees further, the
            // hand stays short of pointing straight down.
            controller.rotation = motion.turned(Vec3{0, 10.0f + swing * 0.5f, 0});
        }
        devices[3].position = motion.toWorld(hipsBody);
        devices[3].rotation = motion.turned(Vec3{});
        const float halfHips = p.hipWidth * 0.5f;
        devices[4].position = motion.toWorld(Vec3{0, -halfHips, 0});
        devices[5].position = motion.toWorld(Vec3{0, halfHips, 0});
        devices[4].rotation = devices[5].rotation = motion.turned(Vec3{});
        m.step();
    }

    const DeviceRecord& joint(int j) const { return m.joint(j); }
    BodyEstimator& est() { return *m.est; }
};

TEST(LimbsFullBody, SwingingArmsAndBendingKneesKeepTheLimbsTogether) {
    FullBody b(0.0f);
    const BodyProportions& p = b.body();
    JointSet last = b.est().published;
    for (int i = 1; i <= kFrames; ++i) {
        b.frame(i);
        SCOPED_TRACE(i);
        ASSERT_TRUE(b.est().publishEnabled);
        for (int j = JointShoulderL; j <= JointKneeR; ++j) {
            ASSERT_TRUE(isFinite(b.joint(j).position) && isFinite(b.joint(j).rotation)) << "joint " << j;
        }
        const Vec3 forward{1, 0, 0};
        for (int side = 0; side < 2; ++side) {
            SCOPED_TRACE(side);
            const Vec3 shoulder = b.joint(side == 0 ? JointShoulderL : JointShoulderR).position;
            const Vec3 hand = b.joint(side == 0 ? JointHandL : JointHandR).position;
            const Vec3 elbow = b.joint(side == 0 ? JointElbowL : JointElbowR).position;
            // The motion keeps the hands within the lengthened arm's reach.
            ASSERT_LT(Vec3::distance(shoulder, hand), 2.1f * p.upperArmLength);
            const float upper = Vec3::distance(shoulder, elbow);
            EXPECT_GE(upper, p.upperArmLength * 0.999f);
            EXPECT_LE(upper, p.upperArmLength * 1.0501f);
            // The elbow behind the shoulder-to-hand line.
            const Vec3 axis = directionTo(shoulder, hand);
            const Vec3 off = (elbow - shoulder) - axis * dot(elbow - shoulder, axis);
            EXPECT_LT(dot(off, forward), 0.0f);

            const Pose6& hipPoint = side == 0 ? b.est().hips.state.hipPoints.left : b.est().hips.state.hipPoints.right;
            const Pose6& ankle = side == 0 ? b.est().feet.state.anklePoints.left : b.est().feet.state.anklePoints.right;
            const Vec3 knee = b.joint(side == 0 ? JointKneeL : JointKneeR).position;
            const float thigh = Vec3::distance(hipPoint.position, knee);
            EXPECT_GE(thigh, p.thighLength * 0.999f);
            EXPECT_LE(thigh, p.thighLength * 1.0501f);
            // Knees forward of the hip-to-ankle line, clearly so once bent.
            const Vec3 legAxis = directionTo(hipPoint.position, ankle.position);
            const Vec3 kneeOff = (knee - hipPoint.position) - legAxis * dot(knee - hipPoint.position, legAxis);
            EXPECT_GT(dot(kneeOff, forward), 0.0f);
            if (Motion::crouch(i) > 10.0f) {
                EXPECT_GT(dot(kneeOff, forward), 10.0f);
            }
            EXPECT_LT(std::fabs(kneeOff.y), 1.0f);
        }
        // No pop: at these speeds every limb joint moves less than 2.5 cm in a frame.
        for (int j = JointShoulderL; j <= JointKneeR; ++j) {
            EXPECT_LT(Vec3::distance(b.joint(j).position, last[static_cast<size_t>(j)].position), 2.5f)
                << "joint " << j;
        }
        last = b.est().published;
    }
    const std::vector<std::string> lines = b.est().debugConfigLines();
    for (const char* line : {"HAND L: Hand 6DOF", "SHOULDER R: Chest | Hand", "ELBOW L: Shoulder | Hand",
                             "ELBOW R: Shoulder | Hand", "KNEE L: Hip | Foot", "KNEE R: Hip | Foot"}) {
        EXPECT_TRUE(test::hasLine(lines, line)) << line;
    }
}

TEST(LimbsFullBody, TheSameBodyWhicheverWayTheUserFaces) {
    FullBody ahead(0.0f);
    FullBody turned(115.0f, Vec3{40, -25, 0});
    for (int i = 1; i <= kFrames; ++i) {
        ahead.frame(i);
        turned.frame(i);
        if (i % 20 != 0) continue;
        SCOPED_TRACE(i);
        for (int j = JointShoulderL; j <= JointKneeR; ++j) {
            SCOPED_TRACE(j);
            const Vec3 back = inverseRotateVector(turned.joint(j).position - turned.motion.place, Vec3{0, 0, 115});
            expectNear(back, ahead.joint(j).position, 0.05f);
        }
    }
}

}  // namespace
}  // namespace quorvelin
