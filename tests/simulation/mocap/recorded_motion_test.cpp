// The recorded clips as a user wearing devices: the clips' axes, units and rates turned into the
// estimator's, the figure's joints where a body has them, the 60 Hz clips interpolated without bending
// a bone, and the devices worn on those joints as the simulated user wears them.
#include "tools/simulation/mocap/recorded_motion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <utility>

#include "tools/simulation/motions/motion.h"

namespace quorvelin::mocap {
namespace {

using motions::Joint;
using motions::TrueBody;
using motions::Vector;

std::shared_ptr<const RecordedClip> clipNamed(const char* name) {
    std::string error;
    const ClipInfo* info = findClip(name);
    EXPECT_NE(info, nullptr) << name;
    if (!info) return nullptr;
    auto clip = RecordedClip::load(*info, defaultClipFolder(), error);
    EXPECT_NE(clip, nullptr) << error;
    return clip;
}

double bone(const TrueBody& b, Joint from, Joint to) { return motions::length(b[to].position - b[from].position); }

// Durations from the clips' frame counts and true rates (SOURCES.txt): the T-pose frame of the two
// "_daz" files is not motion, and the salsa files play at 60 Hz whatever their headers say.
TEST(RecordedClips, PlayAtTheirTrueRates) {
    const struct {
        const char* name;
        double durationS;
    } kClips[] = {
        {"stand-then-walk", 411.0 / 120.0}, {"brisk-walk", 270.0 / 120.0},     {"salsa-spins", 1194.0 / 60.0},
        {"salsa-arms-up", 1194.0 / 60.0},   {"salsa-low-lunge", 900.0 / 60.0}, {"salsa-bend-dip", 894.0 / 60.0},
    };
    for (const auto& c : kClips) {
        const auto clip = clipNamed(c.name);
        ASSERT_NE(clip, nullptr);
        EXPECT_NEAR(clip->duration(), c.durationS, 1e-9) << c.name;
    }
}

// The walk from standing: upright (up is z), facing +x and walking along it, its left side at -y; the
// figure's size in centimetres in both scalings (the salsa files are 1/128 of it).
TEST(RecordedClips, StandInTheEstimatorsAxesAndUnits) {
    const RecordedMotion walk(clipNamed("stand-then-walk"));
    const TrueBody start = walk.body(0.0);
    const TrueBody end = walk.body(walk.duration());
    EXPECT_GT(start[Joint::Head].position.z, start[Joint::Hips].position.z + 40.0);
    EXPECT_GT(start[Joint::Hips].position.z, start[Joint::KneeLeft].position.z + 30.0);
    EXPECT_GT(start[Joint::KneeLeft].position.z, start[Joint::AnkleLeft].position.z + 30.0);
    EXPECT_GT(start[Joint::Hips].rotation.x.x, 0.95);  // facing +x
    EXPECT_GT(end[Joint::Hips].position.x - start[Joint::Hips].position.x, 300.0);
    EXPECT_LT(
        motions::dot(start[Joint::HipPointLeft].position - start[Joint::Hips].position, start[Joint::Hips].rotation.y),
        -5.0);
    EXPECT_LT(
        motions::dot(start[Joint::HandLeft].position - start[Joint::Hips].position, start[Joint::Hips].rotation.y),
        -10.0);
    // The eyes of a person who states kFigureHeightCm stand at 0.935 of it; standing easy, a little lower.
    const double eyes = start[Joint::Head].point(walk.clip().eyesFromHead()).z;
    EXPECT_NEAR(eyes, static_cast<double>(kFigureHeightCm) * 0.935, 5.0);

    // The same figure in the 1/128 files, in centimetres: the same bones.
    const RecordedMotion salsa(clipNamed("salsa-spins"));
    const TrueBody dance = salsa.body(0.0);
    for (const auto& [from, to] : {std::pair{Joint::HipPointLeft, Joint::KneeLeft},
                                   {Joint::KneeLeft, Joint::AnkleLeft},
                                   {Joint::ShoulderLeft, Joint::ElbowLeft},
                                   {Joint::ElbowLeft, Joint::HandLeft}}) {
        EXPECT_NEAR(bone(dance, from, to), bone(start, from, to), 1e-3) << motions::jointName(to);
    }
    EXPECT_NEAR(bone(start, Joint::HipPointLeft, Joint::KneeLeft), 36.8, 0.1);
}

// Between the 60 Hz frames the body is interpolated: the hips halfway, every bone its length.
TEST(RecordedClips, InterpolateBetweenFramesWithoutBendingABone) {
    const RecordedMotion salsa(clipNamed("salsa-low-lunge"));
    const double frame = 1.0 / 60.0;
    for (const double t : {2.0, 7.5, 12.3}) {
        const double at = std::floor(t / frame) * frame;
        const TrueBody a = salsa.body(at);
        const TrueBody b = salsa.body(at + frame);
        const TrueBody half = salsa.body(at + 0.5 * frame);
        const Vector mid = motions::lerp(a[Joint::Hips].position, b[Joint::Hips].position, 0.5);
        // The hips' point is the hip joints' middle, which turns with the pelvis: near the line, not on it.
        EXPECT_LT(motions::length(half[Joint::Hips].position - mid), 0.3) << t;
        for (const auto& [from, to] : {std::pair{Joint::HipPointRight, Joint::KneeRight},
                                       {Joint::KneeRight, Joint::AnkleRight},
                                       {Joint::ElbowRight, Joint::HandRight}}) {
            EXPECT_NEAR(bone(half, from, to), bone(a, from, to), 1e-9) << t;
        }
    }
}

// The true knees bend forward and the elbows toward the inside of their bend, as the estimator's joint
// frames say (the kneecap and the forearm's side are each joint's x axis).
TEST(RecordedClips, JointFramesFollowTheLimbs) {
    for (const ClipInfo& info : clipList()) {
        std::string error;
        const RecordedMotion motion(RecordedClip::load(info, defaultClipFolder(), error));
        for (double t = 0.0; t < motion.duration(); t += 0.25) {
            const TrueBody b = motion.body(t);
            for (const auto& [hip, knee, ankle] : {std::tuple{Joint::HipPointLeft, Joint::KneeLeft, Joint::AnkleLeft},
                                                   {Joint::HipPointRight, Joint::KneeRight, Joint::AnkleRight}}) {
                const Vector line = motions::normalized(b[ankle].position - b[hip].position);
                const Vector off = b[knee].position - b[hip].position;
                const Vector out = off - line * motions::dot(off, line);
                EXPECT_GE(motions::dot(out, b[knee].rotation.x), 0.0) << info.name << " at " << t << " s";
            }
            for (const auto& [elbow, hand] :
                 {std::pair{Joint::ElbowLeft, Joint::HandLeft}, {Joint::ElbowRight, Joint::HandRight}}) {
                const Vector forearm = b[hand].position - b[elbow].position;
                EXPECT_GT(motions::dot(forearm, b[elbow].rotation.x), 0.0) << info.name << " at " << t << " s";
            }
        }
    }
}

// The devices: the headset at the eyes, the controllers and trackers where the simulated user's sit on
// the same joints; the trackers' binds those of the simulated user of the stated height.
TEST(RecordedClips, WearTheDevicesOfTheDeviceSets) {
    const RecordedMotion walk(clipNamed("stand-then-walk"));
    EXPECT_EQ(walk.user().height, kFigureHeightCm);
    const motions::SimulatedUser same(kFigureHeightCm);
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        const auto& worn = walk.worn(set.set);
        const auto expected = motions::devicesOf(set.set, same);
        ASSERT_EQ(worn.size(), expected.size());
        for (size_t i = 0; i < worn.size(); ++i) {
            EXPECT_EQ(worn[i].serial, expected[i].serial);
            EXPECT_EQ(worn[i].joint, expected[i].joint);
            if (worn[i].deviceType != DeviceHeadset) {
                EXPECT_EQ(worn[i].mount, expected[i].mount);
            }
        }
        EXPECT_EQ(walk.savedBinds(set.set).size(), motions::savedBindsOf(set.set, same).size());
    }

    std::vector<DeviceRecord> devices;
    motions::Skeleton truth;
    walk.devices(1.0, motions::DeviceSet::HipsAndFeet, devices, truth);
    ASSERT_EQ(devices.size(), 6u);
    const TrueBody b = walk.body(1.0);
    const Vector eyes = b[Joint::Head].point(walk.clip().eyesFromHead());
    EXPECT_LT(motions::length(motions::toVector(devices[0].position) - eyes), 1e-3);
    EXPECT_LT(motions::length(motions::toVector(truth[Joint::Hips].position) - b[Joint::Hips].position), 1e-3);
    // Walking at over a metre a second, the devices report it.
    EXPECT_GT(devices[3].velocity.x, 80.0f);
}

// Turned and moved, the clip is the same body turned and moved.
TEST(RecordedClips, APlacementTurnsAndMovesTheWholeBody) {
    const auto clip = clipNamed("salsa-spins");
    const motions::Placement placement{181.0f, Vec3{350.0f, -220.0f, 0.0f}};
    const RecordedMotion base(clip);
    const RecordedMotion placed(clip, placement);
    const TrueBody a = base.body(4.0);
    const TrueBody b = placed.body(4.0);
    for (size_t j = 0; j < a.joints.size(); ++j) {
        const Vec3 expected = motions::placePoint(motions::toVec3(a.joints[j].position), placement);
        EXPECT_LT(motions::length(b.joints[j].position - motions::toVector(expected)), 1e-3);
    }
}

TEST(RecordedClips, AClipThatCannotBeReadOrLacksAJointIsAnError) {
    std::string error;
    ClipInfo missing = clipList()[0];
    missing.file = "no-such-clip.bvh";
    EXPECT_EQ(RecordedClip::load(missing, defaultClipFolder(), error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;

    // A sound BVH file of another skeleton.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "quorvelin-recorded-motion-test";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "other.bvh") << "HIERARCHY\nROOT hip\n{\nOFFSET 0 0 0\nCHANNELS 3 Xposition Yposition "
                                           "Zposition\nEnd Site\n{\nOFFSET 0 1 0\n}\n}\nMOTION\nFrames: 2\n"
                                           "Frame Time: 0.01\n0 0 0\n0 0 1\n";
    ClipInfo other = clipList()[2];
    other.file = "other.bvh";
    EXPECT_EQ(RecordedClip::load(other, folder.string(), error), nullptr);
    EXPECT_NE(error.find("no joint \"chest\""), std::string::npos) << error;
    std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvelin::mocap
