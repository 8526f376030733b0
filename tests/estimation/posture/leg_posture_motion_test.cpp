// A whole motion of a user with a headset and two controllers and no foot trackers, through the whole
// frame at 120 Hz with the settings table's defaults: standing, walking forward, walking round through
// the +-180 heading, sitting down on a chair and standing up, sitting down on the floor and lying back.
// The feet plant and step alternately, stay on the floor, do not slide while planted, never jump, and
// nothing turns NaN, also through frames that take no time.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/body_motion.h"
#include "tests/support/test_math.h"

namespace quorvelin {
namespace {

using test::BodyMotion;

constexpr float kDt = 1.0f / 120.0f;
constexpr float kPi = 3.14159265f;

bool finite(const Pose6& p) {
    for (float v : {p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z}) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// The headset and its heading at time t.
struct Motion {
    Vec3 head;
    float yaw = 0.0f;
    const char* phase = "";
};

// Phases (s): 0-1 standing; 1-4 walking forward along +x at 1.2 m/s; 4-10 walking three quarters of a
// circle to the left, the heading from 0 round through 180 to -90; 10-11 standing; 11-17.5 sitting down
// on a chair behind, seated, and standing up (test::sitDownAt); 17.5-19.5 sitting down on the floor;
// 19.5-21.5 lying back; 21.5-23.5 lying on the back.
constexpr float kChair = 11.0f;
constexpr float kFloor = 17.5f;
constexpr float kLying = 19.5f;
constexpr float kMotionEnd = 23.5f;

Motion motionAt(float t) {
    Motion m;
    const float eye = 165.0f;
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
        if (t < kChair) {
            m.head = spot + Vec3{0, 0, eye};
            m.phase = "standing";
        } else if (t < kFloor) {
            const test::SitDown sit = test::sitDownAt(t - kChair);
            m.head = spot + back * sit.back + Vec3{0, 0, eye - sit.down};
            m.phase = "on a chair";
        } else if (t < kLying) {
            const float down = ease((t - kFloor) / 2.0f);
            m.head = spot + back * (25.0f * down) + Vec3{0, 0, eye - 82.0f * down};
            m.phase = "sitting down on the floor";
        } else {
            const float lie = ease((t - kLying) / 2.0f);
            m.head = spot + back * (25.0f + 60.0f * lie) + Vec3{0, 0, eye - 82.0f - 60.0f * lie};
            m.phase = "lying back";
        }
    }
    return m;
}

// The hands hang beside the hips: below the head while it is high; as it comes down further the hips
// stay above the floor, ahead of the head, and the hands rest beside them.
void placeHands(BodyMotion& b, const Motion& m) {
    const BodyProportions& p = b.est->proportions;
    const float tn = p.neckLength + p.torsoLength;
    const float hipsZ = maxOf(m.head.z - tn, 8.0f);
    const float drop = m.head.z - hipsZ;
    const float ahead = std::sqrt(maxOf(tn * tn - drop * drop, 0.0f));
    const Vec3 yaw{0.0f, 0.0f, m.yaw};
    const Vec3 hips = Vec3{m.head.x, m.head.y, hipsZ} + rotatedAxisX(yaw) * ahead;
    for (DeviceRecord& c : b.devices) {
        if (c.deviceType != DeviceControllerLeft && c.deviceType != DeviceControllerRight) continue;
        const float w = c.deviceType == DeviceControllerLeft ? -1.0f : 1.0f;
        c.position = hips + rotateVector(Vec3{4.0f, w * 25.0f, 4.0f}, yaw);
        c.rotation = combineRotations(Vec3{0.0f, -60.0f, 0.0f}, yaw);
    }
}

TEST(LegPostureMotion, FeetStandStepAndFoldWithTheBody) {
    BodyMotion b;
    const Motion start = motionAt(0.0f);
    b.addHeadset(start.head, Vec3{0.0f, 0.0f, start.yaw});
    b.addController(0, Vec3{});
    b.addController(1, Vec3{});
    BodyEstimator& est = *b.est;

    const auto footMoved = [](const Pose6& from, const Pose6& to) {
        return horizontalDistance(from.position, to.position) > 1.0f;
    };
    struct Step {
        float time;
        int foot;  // 0 left, 1 right
    };
    std::vector<Step> steps;
    Pose6 lastLeft = est.legs.state.estimatedFeet.left;
    Pose6 lastRight = est.legs.state.estimatedFeet.right;
    // Frames for which each foot's planted pose has stayed the same, and its published position.
    std::array<int, 2> plantedFor{0, 0};
    std::array<Vec3, 2> lastPublished{};
    bool seated = false;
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
        b.devices[0].position = m.head;
        b.devices[0].rotation = Vec3{0.0f, 0.0f, m.yaw};
        placeHands(b, m);

        const Pose6 plantedLeft = est.legs.state.plantedFeet.left;
        const Pose6 plantedRight = est.legs.state.plantedFeet.right;
        const Side side = est.legs.state.steppingFoot;
        est.inputDevices = b.devices;
        est.update(dt);

        const LegPostureState& legs = est.legs.state;
        ASSERT_TRUE(finite(legs.estimatedFeet.left) && finite(legs.estimatedFeet.right));
        ASSERT_TRUE(finite(legs.plantedFeet.left) && finite(legs.plantedFeet.right));
        ASSERT_TRUE(std::isfinite(est.legs.poses.state.hipsPoseCorrection.position.x));
        // On the floor: nothing but the raised foot of a step leaves it, and nothing goes below it (by
        // more than the half millimetre the floor poses' sums of lerps leave; the feet solver's floor
        // collision lifts the published foot from there).
        ASSERT_GE(legs.estimatedFeet.left.position.z, -0.05f);
        ASSERT_GE(legs.estimatedFeet.right.position.z, -0.05f);
        // No jump: at 120 frames a second a foot moves less than 6 cm a frame (7.2 m/s; the swinging
        // foot of a 1.2 m/s walk peaks near 5 m/s).
        // (The first frame stands the feet under the body.)
        if (frame > 0) {
            ASSERT_LT(Vec3::distance(legs.estimatedFeet.left.position, lastLeft.position), 6.0f);
            ASSERT_LT(Vec3::distance(legs.estimatedFeet.right.position, lastRight.position), 6.0f);
        }
        lastLeft = legs.estimatedFeet.left;
        lastRight = legs.estimatedFeet.right;

        // A step: the side flips and the foot that stepped is planted somewhere new, on the floor (a
        // floor pose blended in then draws the planted feet toward its own spots).
        const bool standing = est.seat.state.sitBlend == 0.0f && est.debugValues["foot_layingBlend"] == 0.0f;
        if (side != legs.steppingFoot && !legs.legsStuck) {
            const int foot = side == Side::Left ? 0 : 1;
            const bool moved = foot == 0 ? footMoved(plantedLeft, legs.plantedFeet.left)
                                         : footMoved(plantedRight, legs.plantedFeet.right);
            if (moved) {
                steps.push_back(Step{t, foot});
                if (standing) {
                    EXPECT_EQ(foot == 0 ? legs.plantedFeet.left.position.z : legs.plantedFeet.right.position.z, 0.0f);
                }
            }
        }
        // Planted: standing (no seated or floor pose blended in), a foot whose planted pose has not changed
        // for a fifth of a second, and which is not the one stepping, stays where it stands.
        for (int foot = 0; foot < 2; ++foot) {
            const Pose6& before = foot == 0 ? plantedLeft : plantedRight;
            const Pose6& now = foot == 0 ? legs.plantedFeet.left : legs.plantedFeet.right;
            const bool stepping = !legs.legsStuck && legs.steppingFoot == (foot == 0 ? Side::Left : Side::Right);
            int& count = plantedFor[static_cast<size_t>(foot)];
            count = standing && before == now && !stepping ? count + 1 : 0;
            const Vec3& published = b.joint(foot == 0 ? JointFootL : JointFootR).position;
            if (count > 24) {
                EXPECT_LT(horizontalDistance(published, lastPublished[static_cast<size_t>(foot)]), 0.2f)
                    << "foot " << foot << " slides while planted";
            }
            lastPublished[static_cast<size_t>(foot)] = published;
        }
        // The feet keep up with the body.
        const Vec3& hips = b.joint(JointHips).position;
        ASSERT_LT(horizontalDistance(legs.estimatedFeet.left.position, hips), est.proportions.legLength * 1.1f);
        ASSERT_LT(horizontalDistance(legs.estimatedFeet.right.position, hips), est.proportions.legLength * 1.1f);

        if (t > kChair + 2.5f && t < kChair + 3.5f) {
            // Seated: the seat estimation has seen the drop, and the feet stand in front of the chair,
            // apart.
            seated = seated || est.seat.state.sitBlend > 0.9f;
            const Vec3 forward = rotatedAxisX(Vec3{0, 0, m.yaw});
            EXPECT_GT(dot(legs.estimatedFeet.left.position - hips, forward), 10.0f);
            EXPECT_GT(horizontalDistance(legs.estimatedFeet.left.position, legs.estimatedFeet.right.position),
                      est.proportions.hipWidth);
        }
        if (t > kMotionEnd - 1.0f) {
            // Lying on the back, the legs reach out on the floor away from the head.
            const Vec3 away = directionTo(m.head, hips).multiply(Vec3{1, 1, 0}).normalized();
            EXPECT_GT(dot(legs.estimatedFeet.left.position - hips, away), 0.8f * est.proportions.legLength);
            EXPECT_NEAR(legs.estimatedFeet.left.position.z, 0.0f, 0.5f);
        }
    }
    EXPECT_TRUE(seated);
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
