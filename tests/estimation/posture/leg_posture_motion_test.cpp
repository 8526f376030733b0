// A whole motion of a user without foot trackers through the postures: standing, walking forward,
// walking round through the +-180 heading, sitting on a chair, sitting on the floor and lying back. The
// torso solvers' part is played by the posture fixture's stand-in, so this judges the postures alone:
// the feet plant and step alternately, stay on the floor, never jump, and nothing turns NaN, also
// through frames that take no time.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/posture_fixture.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::PostureFixture;
using test::StandInTorso;

constexpr float kDt = 1.0f / 120.0f;
constexpr float kPi = 3.14159265f;

bool finite(const Pose6& p) {
    for (float v : {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The head and its heading at time t, and the seat blend the seat estimation would give.
struct Motion {
    Vec3 head;
    float yaw = 0.0f;
    float sitBlend = 0.0f;
    const char* phase = "";
};

// Phases (s): 0-1 standing; 1-4 walking forward along +x at 1.2 m/s; 4-10 walking three quarters of a
// circle to the left, the heading from 0 round through 180 to -90; 10-11 standing; 11-12 sitting down on
// a chair, 12-14 seated, 14-15 standing up; 15-17 sitting down on the floor; 17-19 lying back; 19-21
// lying on the back.
constexpr float kMotionEnd = 21.0f;

Motion motionAt(float t) {
    Motion m;
    const float eye = 160.0f;
    // The head sways a little from side to side and bobs with the steps while walking.
    const auto sway = [&](float amount) { return amount * std::sin(2.0f * kPi * 0.9f * t); };
    const auto ease = [](float x) { return cosineEase(x); };
    if (t < 1.0f) {
        m.head = {0, 0, eye};
        m.phase = "standing";
    } else if (t < 4.0f) {
        // Speeding up to 1.2 m/s over the first half second.
        const float s = t - 1.0f;
        const float x = s < 0.5f ? 120.0f * s * s : 120.0f * (s - 0.25f);
        m.head = {x, sway(3.0f), eye + 1.5f * std::cos(2.0f * kPi * 1.8f * t)};
        m.phase = "walking forward";
    } else if (t < 10.0f) {
        // Radius 100 cm round a centre 100 cm to the left of where the straight walk ended, 0.8 m/s.
        const float a = (t - 4.0f) / 6.0f * 1.5f * kPi;
        const float heading = a / kPi * 180.0f;
        const Vec3 centre{330.0f, 100.0f, 0.0f};
        const Vec3 out{std::sin(a), -std::cos(a), 0.0f};  // from the centre to the walker
        m.head = centre + out * 100.0f + rotateVector(Vec3{0, sway(3.0f), 0}, Vec3{0, 0, heading}) + Vec3{0, 0, eye};
        m.yaw = wrapAngle(heading);
        m.phase = "walking round";
    } else {
        // From here on the user stays where the circle ended, facing -y.
        const Vec3 spot{230.0f, 100.0f, 0.0f};
        m.yaw = -90.0f;
        const Vec3 back{0, 1, 0};
        if (t < 11.0f) {
            m.head = spot + Vec3{0, 0, eye};
            m.phase = "standing";
        } else if (t < 15.0f) {
            const float down = t < 12.0f ? ease(t - 11.0f) : t < 14.0f ? 1.0f : 1.0f - ease(t - 14.0f);
            m.head = spot + back * (20.0f * down) + Vec3{0, 0, eye - 45.0f * down};
            m.sitBlend = clampf(t < 14.0f ? (t - 11.5f) * 2.0f : 1.0f - (t - 14.0f) * 2.0f, 0.0f, 1.0f);
            m.phase = "on a chair";
        } else if (t < 17.0f) {
            const float down = ease((t - 15.0f) / 2.0f);
            m.head = spot + back * (25.0f * down) + Vec3{0, 0, eye - 82.0f * down};
            m.phase = "sitting down on the floor";
        } else {
            const float lie = ease((t - 17.0f) / 2.0f);
            m.head = spot + back * (25.0f + 60.0f * lie) + Vec3{0, 0, 78.0f - 60.0f * lie};
            m.phase = "lying back";
        }
    }
    return m;
}

TEST(LegPostureMotion, FeetStandStepAndFoldWithTheBody) {
    PostureFixture f;
    BodyEstimator& est = f.est;
    StandInTorso torso;
    const float hipWidth = est.proportions.hipWidth;

    const auto footMoved = [](const Pose6& a, const Pose6& b) {
        return horizontalDistance(a.position, b.position) > 1.0f;
    };
    struct Step {
        float time;
        int foot;  // 0 left, 1 right
    };
    std::vector<Step> steps;
    Pose6 lastLeft = est.legs.estimatedFootLeft;
    Pose6 lastRight = est.legs.estimatedFootRight;
    int frame = 0;
    for (int tick = 0; static_cast<float>(tick) * kDt < kMotionEnd; ++frame) {
        // Now and then a frame takes no time: the main loop's clock did not advance and the devices
        // report the poses of the frame before.
        const bool noTime = frame % 250 == 125;
        const float dt = noTime ? 0.0f : kDt;
        if (!noTime) ++tick;
        const float t = static_cast<float>(tick - 1) * kDt;
        const Motion m = motionAt(t);
        SCOPED_TRACE(std::string(m.phase) + " at " + std::to_string(t) + " s");
        torso.before(f, m.head, m.yaw, dt);
        const Vec3 seat = est.working[JointHips].position;
        if (m.sitBlend > 0.0f) f.seatAt(Vec3{seat.x, seat.y, 45.0f}, m.yaw, m.sitBlend);
        est.seat.sitBlend = m.sitBlend;

        const Pose6 plantedLeft = est.legs.plantedFootLeft;
        const Pose6 plantedRight = est.legs.plantedFootRight;
        const bool side = est.legs.stepSide;
        est.solveLegPosture();
        StandInTorso::after(f);

        const LegPostureState& legs = est.legs;
        ASSERT_TRUE(finite(legs.estimatedFootLeft) && finite(legs.estimatedFootRight));
        ASSERT_TRUE(finite(legs.plantedFootLeft) && finite(legs.plantedFootRight));
        ASSERT_TRUE(std::isfinite(est.hipsPoseCorrection.position.x));
        // On the floor: nothing but the raised foot of a step leaves it, and nothing goes below it.
        ASSERT_GE(legs.estimatedFootLeft.position.z, -0.01f);
        ASSERT_GE(legs.estimatedFootRight.position.z, -0.01f);
        // No jump: at 120 frames a second a foot moves less than 6 cm a frame (7.2 m/s; the swinging
        // foot of a 1.2 m/s walk peaks near 5 m/s).
        ASSERT_LT(Vec3::distance(legs.estimatedFootLeft.position, lastLeft.position), 6.0f);
        ASSERT_LT(Vec3::distance(legs.estimatedFootRight.position, lastRight.position), 6.0f);
        lastLeft = legs.estimatedFootLeft;
        lastRight = legs.estimatedFootRight;

        // A step: the side flips and the foot that stepped is planted somewhere new.
        if (side != legs.stepSide && !legs.legsStuck) {
            const int foot = side ? 0 : 1;
            const bool moved = foot == 0 ? footMoved(plantedLeft, legs.plantedFootLeft)
                                         : footMoved(plantedRight, legs.plantedFootRight);
            if (moved) {
                steps.push_back(Step{t, foot});
                EXPECT_EQ(foot == 0 ? legs.plantedFootLeft.position.z : legs.plantedFootRight.position.z, 0.0f);
            }
        }
        // The feet keep up with the body.
        const Vec3& hips = est.working[JointHips].position;
        ASSERT_LT(horizontalDistance(legs.estimatedFootLeft.position, hips), est.proportions.legLength * 1.1f);
        ASSERT_LT(horizontalDistance(legs.estimatedFootRight.position, hips), est.proportions.legLength * 1.1f);

        if (t > 13.0f && t < 14.0f) {
            // Seated: the feet stand in front of the chair, apart.
            const Vec3 forward = rotatedAxisX(Vec3{0, 0, m.yaw});
            EXPECT_GT(dot(legs.estimatedFootLeft.position - hips, forward), 10.0f);
            EXPECT_GT(horizontalDistance(legs.estimatedFootLeft.position, legs.estimatedFootRight.position), hipWidth);
        }
        if (t > 20.0f) {
            // Lying on the back, the legs reach out on the floor away from the head.
            const Vec3 away = directionTo(m.head, hips).multiply(Vec3{1, 1, 0}).normalized();
            EXPECT_GT(dot(legs.estimatedFootLeft.position - hips, away), 0.8f * est.proportions.legLength);
            EXPECT_NEAR(legs.estimatedFootLeft.position.z, 0.0f, 0.5f);
        }
    }
    // Walking straight at a steady pace (from half a second after reaching it), the feet take turns.
    std::vector<int> straight;
    int roundLeft = 0;
    int roundRight = 0;
    for (const Step& s : steps) {
        if (s.time >= 2.0f && s.time < 4.0f) straight.push_back(s.foot);
        if (s.time >= 4.0f && s.time < 10.0f) ++(s.foot == 0 ? roundLeft : roundRight);
    }
    ASSERT_GE(straight.size(), 3u);
    for (size_t i = 1; i < straight.size(); ++i) EXPECT_NE(straight[i], straight[i - 1]) << "step " << i;
    // Walking round to the left both feet keep stepping (the inner one more often).
    EXPECT_GE(roundLeft, 4);
    EXPECT_GE(roundRight, 4);
}

}  // namespace
}  // namespace quorvelin
