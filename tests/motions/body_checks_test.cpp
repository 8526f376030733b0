// Each body check catches the fault it is for: a true body broken on purpose at known frames fails that
// check there, for that joint, and nowhere else.
#include "tests/support/body_checks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <set>

#include "tests/support/motion_run.h"
#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::Motion;
using motions::MotionKind;
using motions::Placement;

// The static user lives until the program ends, so the checks built in brokenBodies can still
// refer to these proportions after that function has returned.
const BodyProportions& proportions() {
    static const motions::SimulatedUser user;
    return user.proportions;
}

// Built at the first call and then shared between tests, so a test that breaks frames must work on
// a copy.
const BodySequence& standing() {
    static const BodySequence body = trueBody(Motion(MotionKind::Standing));
    return body;
}

const BodySequence& armSwing() {
    static const BodySequence body = trueBody(Motion(MotionKind::ArmSwing));
    return body;
}

// Takes away the part of the point's offset that runs along the line and returns the perpendicular
// rest. For a line from (0,0,0) to (0,0,10) and the point (3,0,4), along is 4 and the result is
// (3,0,0). The two ends must differ, as their difference gives the direction.
Vec3 offsetFromLine(const Vec3& point, const Vec3& from, const Vec3& to) {
    const Vec3 d = (to - from).normalized();
    const Vec3 r = point - from;
    const float along = r.x * d.x + r.y * d.y + r.z * d.z;
    return r - d * along;
}

Vec3 anklePoint(const DeviceRecord& foot) {
    return foot.position + axis(rotationMatrix(foot.rotation), 2) * proportions().ankleHeight;
}

// w picks the side: -1 gives the hip that belongs to Knee L, half the hip width from the centre,
// so 15 cm away for a width of 30.
Vec3 hipPoint(const DeviceRecord& hips, float w) {
    return hips.position + axis(rotationMatrix(hips.rotation), 1) * (w * 0.5f * proportions().hipWidth);
}

struct Broken {
    const char* name;
    const BodySequence* body;
    std::function<BodyFaults(const BodySequence&)> check;
    // Both ends are included, and they name the frames the check must report. The hips that pop at
    // frame 400 are reported at 401 too, where they jump back, so that row ends at 401 although
    // its break adds nothing there.
    size_t firstFrame;
    size_t lastFrame;
    std::function<void(JointSet&, size_t frame)> breakFrame;
    const char* expectedCheck;
    const char* expectedJoint;
};

std::vector<Broken> brokenBodies() {
    const BodyProportions& p = proportions();
    return {
        {"shin stretched by pulling the knee up the thigh", &standing(),
         [&](const BodySequence& b) { return checkBoneLengths(b, p, 1.0f); }, 300, 309,
         [](JointSet& j, size_t) {
             // The unit direction from the knee to the hip. Moving the knee 3 cm along it leaves
             // hip and ankle in place, so the thigh loses 3 cm and the shin no longer fits,
             // against a tolerance of 1 cm.
             const Vec3 up = (hipPoint(j[JointHips], -1.0f) - j[JointKneeL].position).normalized();
             j[JointKneeL].position += up * 3.0f;
         },
         "bone", "Knee L"},
        {"foot under the floor", &standing(), [](const BodySequence& b) { return checkFeetAboveFloor(b, 0.0f, 0.5f); },
         200, 205, [](JointSet& j, size_t) { j[JointFootR].position.z = -2.0f; }, "floor", "Foot R"},
        {"hips popping for one frame", &standing(), [](const BodySequence& b) { return checkJumps(b, 5.0f); }, 400, 401,
         [](JointSet& j, size_t f) { j[JointHips].position.x += f == 400 ? 10.0f : 0.0f; }, "jump", "Hips"},
        {"knee bent backwards", &standing(), [&](const BodySequence& b) { return checkKneesForward(b, p, 1.0f); }, 500,
         519,
         [](JointSet& j, size_t) {
             const Vec3 off =
                 offsetFromLine(j[JointKneeL].position, hipPoint(j[JointHips], -1.0f), anklePoint(j[JointFootL]));
             // Taking off twice the offset mirrors the knee through the hip-ankle line: 4 cm in
             // front becomes 4 cm behind. Its distances to hip and ankle do not change, so the
             // bones keep their lengths and the bend alone is wrong.
             j[JointKneeL].position -= off * 2.0f;
         },
         "knee", "Knee L"},
        {"elbow bent forward", &armSwing(), [](const BodySequence& b) { return checkElbowsBack(b, 1.0f); }, 300, 319,
         [](JointSet& j, size_t) {
             const Vec3 off =
                 offsetFromLine(j[JointElbowR].position, j[JointShoulderR].position, j[JointHandR].position);
             // The elbow crosses the shoulder-hand line in the same way, with both arm bones
             // keeping their lengths.
             j[JointElbowR].position -= off * 2.0f;
         },
         "elbow", "Elbow R"},
        {"chest above the head", &standing(), [](const BodySequence& b) { return checkChestBetween(b, 10.0f); }, 50, 59,
         [](JointSet& j, size_t) {
             j[JointChest].position = j[JointHead].position + Vec3{0.0f, 0.0f, 10.0f};
         },
         "chest", "Chest"},
        {"NaN in a rotation", &standing(), [](const BodySequence& b) { return checkFinite(b); }, 50, 50,
         [](JointSet& j, size_t) { j[JointElbowL].rotation.x = std::numeric_limits<float>::quiet_NaN(); }, "not finite",
         "Elbow L"},
        {"infinite velocity", &standing(), [](const BodySequence& b) { return checkFinite(b); }, 60, 61,
         [](JointSet& j, size_t) { j[JointFootR].velocity.y = std::numeric_limits<float>::infinity(); }, "not finite",
         "Foot R"},
        // A planted foot drifting 0.05 cm a frame: over the 2 cm limit on its 41st frame of drift.
        {"planted foot sliding", &standing(), [](const BodySequence& b) { return checkPlantedFeet(b, 2.0f, 0.1); }, 641,
         641,
         [](JointSet& j, size_t f) {
             // The shift is zero up to frame 600, grows to 5 cm at frame 700 and then stays. At
             // frame 641 it is 41 * 0.05 = 2.05 cm, and the row expects that single report
             // although the foot slides on. The first minimum is at least the second, so the
             // unsigned difference cannot wrap.
             j[JointFootL].position.x +=
                 0.05f * static_cast<float>(std::min<size_t>(f, 700) - std::min<size_t>(f, 600));
         },
         "planted foot", "Foot L"},
    };
}

TEST(BodyChecks, TheUnbrokenBodiesPass) {
    for (const BodySequence* body : {&standing(), &armSwing()}) {
        EXPECT_TRUE(bodyIsSound(checkBody(*body, proportions(), BodyLimits{})));
    }
}

TEST(BodyChecks, EachCheckFindsItsFaultWhereAndWhenItIs) {
    for (const Broken& row : brokenBodies()) {
        SCOPED_TRACE(row.name);
        BodySequence body = *row.body;
        for (size_t f = 0; f < body.frames.size(); ++f) {
            // The sliding foot stays where it slid to: the frames before the fault break it too.
            if ((f >= row.firstFrame && f <= row.lastFrame) || std::string(row.expectedCheck) == "planted foot") {
                row.breakFrame(body.frames[f], f);
            }
        }
        const BodyFaults faults = row.check(body);
        // Ends the test if nothing was found, because begin and rbegin below must not be
        // dereferenced on an empty set.
        ASSERT_FALSE(faults.empty());
        std::set<size_t> frames;
        for (const BodyFault& fault : faults.faults) {
            EXPECT_EQ(fault.check, row.expectedCheck);
            EXPECT_EQ(fault.joint, row.expectedJoint) << "frame " << fault.frame;
            EXPECT_NEAR(fault.timeS, static_cast<double>(fault.frame) / 120.0, 1e-9);
            frames.insert(fault.frame);
        }
        EXPECT_EQ(*frames.begin(), row.firstFrame);
        EXPECT_EQ(*frames.rbegin(), row.lastFrame);
        // With the first and last frame settled, the count shows that no frame between them was
        // missed: 300 to 309 must give 10.
        EXPECT_EQ(frames.size(), row.lastFrame - row.firstFrame + 1);
        // The same check passes the unbroken body.
        EXPECT_TRUE(bodyIsSound(row.check(*row.body)));
    }
}

TEST(BodyChecks, AFaultNamesTheBodyTheFrameTheTimeAndTheJoint) {
    BodySequence body = standing();
    body.frames[200][JointFootR].position.z = -3.0f;
    const std::string text = checkFeetAboveFloor(body, 0.0f, 0.5f).text();
    EXPECT_NE(text.find("standing / true body"), std::string::npos) << text;
    EXPECT_NE(text.find("frame 200 (1.667 s) Foot R: 3.00 cm below the floor"), std::string::npos) << text;
}

TEST(BodyChecks, JumpsOnPurposeAreNotFaults) {
    BodySequence body = standing();
    body.frames[400][JointHips].position.x += 10.0f;
    EXPECT_TRUE(bodyIsSound(checkJumps(body, 5.0f, {TimeWindow{400.0 / 120.0, 401.0 / 120.0}})));
    // Moving one frame makes two jumps, out at 400 and back at 401. This window ends half a frame
    // after 400, so it excuses the first and leaves the second to be counted, with no rounding at
    // the edge to decide it.
    EXPECT_EQ(checkJumps(body, 5.0f, {TimeWindow{0.0, 400.5 / 120.0}}).count("jump"), 1u);
}

// A foot that slides while it is not planted (in a step) is no fault.
TEST(BodyChecks, ASwingingFootMayMove) {
    BodySequence body = trueBody(Motion(MotionKind::Walking));
    size_t f = 0;
    while (body.planted[f][0]) ++f;
    // The first frame in which the left foot is not planted. The walk must lift that foot and
    // plant it again, since the two loops stop on nothing else.
    const size_t swingStart = f;
    while (!body.planted[f][0]) {
        body.frames[f][JointFootL].position.y += 0.1f * static_cast<float>(f - swingStart);
        ++f;
    }
    // The slide grows by 0.1 cm a frame from zero, so 21 frames reach 20 * 0.1 = 2 cm. A shorter
    // swing would stay under the limit and prove nothing.
    EXPECT_GT(f - swingStart, 20u);
    EXPECT_TRUE(bodyIsSound(checkPlantedFeet(body, 2.0f, 0.1)));
}

// The yaw and translation comparison: the true body of a turned and moved motion is its base turned and
// moved; a 2 cm shift or a 2 degree turn of one joint after the first seconds is found exactly there.
TEST(BodyChecks, TurnedRunsCompareJointByJoint) {
    const Placement placement{181.0f, Vec3{320.0f, -150.0f, 0.0f}};
    const BodySequence base = trueBody(Motion(MotionKind::Walking));
    BodySequence placed = trueBody(Motion(MotionKind::Walking, motions::SimulatedUser{}, placement));
    EXPECT_TRUE(bodyIsSound(compareTurnedRuns(base, placed, placement, 0.0, 0.01f, 0.01f)));

    for (size_t f = 240; f < placed.frames.size(); ++f) placed.frames[f][JointHandL].position.y += 2.0f;
    for (size_t f = 300; f <= 310; ++f) {
        Vec3& r = placed.frames[f][JointHips].rotation;
        r = Vec3{r.x, r.y, r.z + 2.0f};
    }
    const BodyFaults faults = compareTurnedRuns(base, placed, placement, 1.0);
    // Faults count per joint and frame: the hand from frame 240 to the end, plus the hips in the
    // 11 frames from 300 to 310, where the hand is wrong as well.
    EXPECT_EQ(faults.count("turned and moved"), placed.frames.size() - 240 + 11);
    for (const BodyFault& fault : faults.faults) {
        if (fault.joint == "Hand L") {
            EXPECT_GE(fault.frame, 240u);
        } else {
            EXPECT_EQ(fault.joint, "Hips");
            EXPECT_GE(fault.frame, 300u);
            EXPECT_LE(fault.frame, 310u);
        }
    }
    // Frames before fromS are not judged.
    const BodyFaults later = compareTurnedRuns(base, placed, placement, 305.0 / 120.0);
    // Frame 305 is itself judged, which leaves 6 frames of the hips, 305 to 310, and the hand from
    // 305 on.
    EXPECT_EQ(later.count("turned and moved"), placed.frames.size() - 305 + 6);
}

// The wrong placement (a degree more of turn) shows on every joint away from the turning axis.
TEST(BodyChecks, TurnedRunsWithAnotherTurnDiffer) {
    const Placement placement{90.0f, Vec3{}};
    const BodySequence base = trueBody(Motion(MotionKind::Standing));
    const BodySequence placed = trueBody(Motion(MotionKind::Standing, motions::SimulatedUser{}, placement));
    EXPECT_TRUE(bodyIsSound(compareTurnedRuns(base, placed, placement, 0.0)));
    // The body was turned by 90 degrees but is compared as if turned by 92, so a joint's rotation
    // is 2 degrees out even where it sits too near the axis to move much.
    const BodyFaults faults = compareTurnedRuns(base, placed, Placement{92.0f, Vec3{}}, 0.0);
    EXPECT_GE(faults.count("turned and moved"), placed.frames.size() * 13);
}

}  // namespace
}  // namespace quorvelin::test
