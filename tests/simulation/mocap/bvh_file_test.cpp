// The BVH reader: a small file's hierarchy, channels and frames, the order its rotations apply in, and a
// table of broken files that each give a clear error instead of a crash; the committed clips read whole.
#include "tools/simulation/mocap/bvh_file.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "tools/simulation/mocap/recorded_motion.h"

namespace quorvelin::mocap {
namespace {

using motions::Frame;
using motions::Vector;

// A root that moves and turns, a joint under it and an end site: two frames. Frame 1 turns the root 90
// degrees about y and the arm's "Zrotation Xrotation Yrotation" by 90 each.
constexpr const char* kSmall = R"(HIERARCHY
ROOT hip
{
  OFFSET 0 0 0
  CHANNELS 6 Xposition Yposition Zposition Zrotation Yrotation Xrotation
  JOINT arm
  {
    OFFSET 0 10 0
    CHANNELS 3 Zrotation Xrotation Yrotation
    End Site
    {
      OFFSET 0 0 5
    }
  }
}
MOTION
Frames: 2
Frame Time: 0.0166667
1 2 3 0 0 0 0 0 0
0 100 0 0 90 0 90 90 90
)";

// Compares axis by axis with non-fatal checks, so one call can report x, y and z together. The
// slack of 1e-9 absorbs what is left over from the sine and cosine of a 90 degree turn, which do
// not come out as exact zeros and ones.
void expectNear(const Vector& a, const Vector& b) {
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.z, b.z, 1e-9);
}

TEST(BvhFile, ReadsTheHierarchyChannelsAndFrames) {
    BvhFile file;
    std::string error;
    ASSERT_TRUE(readBvh(kSmall, file, error)) << error;
    // The end site counts as a joint of its own, though it has no channels: hip, arm and the arm's
    // end make three.
    ASSERT_EQ(file.joints.size(), 3u);
    EXPECT_EQ(file.joints[0].name, "hip");
    EXPECT_EQ(file.joints[1].name, "arm");
    // An end site has no name in the file, so it is found under its parent's name with " end"
    // added.
    EXPECT_EQ(file.joints[2].name, "arm end");
    EXPECT_EQ(file.joints[1].parent, 0);
    EXPECT_EQ(file.joints[2].parent, 1);
    EXPECT_TRUE(file.joints[2].endSite);
    // Channels are numbered through the whole hierarchy in file order: the hip's six take 0 to 5,
    // the arm starts at 6, and its three bring the total to 9.
    EXPECT_EQ(file.joints[1].firstChannel, 6u);
    EXPECT_EQ(file.channelCount, 9u);
    EXPECT_EQ(file.frameCount, 2u);
    EXPECT_DOUBLE_EQ(file.frameTimeS, 0.0166667);
    // Frame and channel both count from zero: the second value of the second row is the hip's
    // Yposition.
    EXPECT_EQ(file.frame(1)[1], 100.0);
    EXPECT_EQ(file.find("arm"), 1);
    EXPECT_EQ(file.find("leg"), -1);
}

TEST(BvhFile, PositionsAddToTheOffsetAndRotationsApplyInTheirListedOrder) {
    BvhFile file;
    std::string error;
    ASSERT_TRUE(readBvh(kSmall, file, error)) << error;
    std::vector<Frame> world;
    forwardKinematics(file, poseOf(file, 0), world);
    // Frame 0 has no turns, so offsets simply add up: the hip at (1, 2, 3), the arm 10 higher in
    // y, its end 5 further in z.
    expectNear(world[0].position, Vector{1, 2, 3});
    expectNear(world[1].position, Vector{1, 12, 3});
    expectNear(world[2].position, Vector{1, 12, 8});

    // The arm's R = Rz Rx Ry takes the end site's +z by Ry to +x, by Rx it stays +x, by Rz to +y
    // (right-handed turns); the root's turn about y leaves +y as it is. Any other order ends elsewhere.
    forwardKinematics(file, poseOf(file, 1), world);
    // The arm's offset lies along y, the axis the root turns about, so it stays upright: 100 + 10
    // = 110.
    expectNear(world[1].position, Vector{0, 110, 0});
    // The end site's 5 units now point up: 110 + 5. Applying the arm's three turns in the reverse
    // order would send +z to -y and give 105 instead.
    expectNear(world[2].position, Vector{0, 115, 0});
}

TEST(BvhFile, BlendedPosesKeepTheBones) {
    BvhFile file;
    std::string error;
    ASSERT_TRUE(readBvh(kSmall, file, error)) << error;
    std::vector<Frame> world;
    forwardKinematics(file, blendPoses(poseOf(file, 0), poseOf(file, 1), 0.5), world);
    // The root's position is blended linearly: halfway between (1, 2, 3) and (0, 100, 0).
    expectNear(world[0].position, Vector{0.5, 51, 1.5});
    // Lengths show that the blend works on rotations and not on joint positions. The end site's
    // bone is (0, 0, 5) in one frame and (0, 5, 0) in the other; averaging those would give (0,
    // 2.5, 2.5), about 3.5 long instead of 5.
    EXPECT_NEAR(motions::length(world[1].position - world[0].position), 10.0, 1e-9);
    EXPECT_NEAR(motions::length(world[2].position - world[1].position), 5.0, 1e-9);
}

// One row of the table. The name also becomes part of the test's name, so it must stay unique once
// its other characters have turned into underscores.
struct BrokenFile {
    const char* name;
    std::string text;
    const char* error;  // a part of the error text
};

// Swaps the first match only, so the searched text must be specific enough to hit the intended
// joint: "CHANNELS 3" finds the arm because the hip has 6.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    if (at == std::string::npos) {
        // Without this, an edit to the fixture could leave a row testing the intact text, and the
        // cause would be hard to see.
        ADD_FAILURE() << "the fixture has no \"" << from << "\"";
        return text;
    }
    return text.replace(at, from.size(), to);
}

std::vector<BrokenFile> brokenFiles() {
    const std::string small = kSmall;
    return {
        {"empty", "", "end of file: expected \"HIERARCHY\""},
        {"not a BVH file", "{\"json\": true}", "line 1: expected \"HIERARCHY\""},
        {"no root", "HIERARCHY\nMOTION\nFrames: 1\nFrame Time: 0.01\n", "line 2: expected \"ROOT\""},
        {"root without a name", replaced(small, "ROOT hip", "ROOT"), "expected a joint name"},
        {"an OFFSET value that is not a number", replaced(small, "OFFSET 0 10 0", "OFFSET 0 ten 0"),
         "line 8: expected an OFFSET value (found \"ten\")"},
        {"an OFFSET cut short", replaced(small, "OFFSET 0 10 0", "OFFSET 0 10"), "expected an OFFSET value"},
        {"a joint without OFFSET", replaced(small, "    OFFSET 0 0 5\n", ""), "\"arm end\" has no OFFSET"},
        {"two OFFSETs", replaced(small, "OFFSET 0 10 0", "OFFSET 0 10 0 OFFSET 0 1 0"), "a second OFFSET"},
        {"a channel count that is not a number", replaced(small, "CHANNELS 3", "CHANNELS three"),
         "expected a channel count"},
        {"too many channels", replaced(small, "CHANNELS 3", "CHANNELS 7"), "expected a channel count from 1 to 6"},
        {"an unknown channel", replaced(small, "Zrotation Xrotation Yrotation", "Zrotation Xrotation Wrotation"),
         "expected a channel (Xposition ... Zrotation) of \"arm\""},
        {"a channel named twice", replaced(small, "Zrotation Xrotation Yrotation", "Zrotation Xrotation Xrotation"),
         "a channel named twice"},
        {"channels on an end site", replaced(small, "OFFSET 0 0 5", "OFFSET 0 0 5 CHANNELS 1 Xrotation"),
         "an End Site has no channels"},
        {"a joint under an end site", replaced(small, "OFFSET 0 0 5", "OFFSET 0 0 5 JOINT x { OFFSET 0 0 0 }"),
         "an End Site has no children"},
        {"End without Site", replaced(small, "End Site", "End Point"), "expected \"Site\""},
        {"two joints of one name", replaced(small, "JOINT arm", "JOINT hip"), "a second joint named \"hip\""},
        {"a brace left open", replaced(small, "  }\n}\nMOTION", "  }\nMOTION"), "expected OFFSET, CHANNELS"},
        {"a stray keyword", replaced(small, "CHANNELS 3", "ROTATION 3"), "expected OFFSET, CHANNELS"},
        {"no MOTION", small.substr(0, small.find("MOTION")), "end of file: expected \"MOTION\""},
        {"no frame count", replaced(small, "Frames: 2", "Frames: many"), "expected the number of frames"},
        {"a negative frame count", replaced(small, "Frames: 2", "Frames: -2"), "expected the number of frames"},
        {"no frames", replaced(small, "Frames: 2", "Frames: 0"), "the file holds no frames"},
        {"no frame time", replaced(small, "Frame Time: 0.0166667", "Frame Rate: 60"), "expected \"Time:\""},
        {"a frame time of zero", replaced(small, "Frame Time: 0.0166667", "Frame Time: 0"),
         "the frame time must be a positive number"},
        {"a frame time that is not finite", replaced(small, "Frame Time: 0.0166667", "Frame Time: inf"),
         "expected the frame time"},
        {"frames cut short", replaced(small, "0 100 0 0 90 0 90 90 90\n", "0 100 0 0 90\n"),
         "the header says 2 frames of 9 values, the file holds 14 values (1 whole frames)"},
        {"more values than frames", small + "1 2 3\n", "the file holds 21 values"},
        {"a frame count far beyond the values", replaced(small, "Frames: 2", "Frames: 99999999999999999"),
         "the header says 99999999999999999 frames"},
        {"a value that is not a number", replaced(small, "0 100 0 0 90", "0 100 0 0 x90"),
         "line 20: expected a finite number in the frames (found \"x90\")"},
        {"a NaN among the values", replaced(small, "0 100 0 0 90", "0 100 0 0 nan"),
         "expected a finite number in the frames"},
    };
}

class BrokenBvh : public ::testing::TestWithParam<BrokenFile> {};

TEST_P(BrokenBvh, GivesAClearErrorAndNoFile) {
    BvhFile file;
    file.frameCount = 7;  // left over from an earlier read: must not survive a failed one
    std::string error;
    EXPECT_FALSE(readBvh(GetParam().text, file, error));
    EXPECT_NE(error.find(GetParam().error), std::string::npos) << "the error: " << error;
    // This holds for errors in the frames too, which come after the hierarchy has been read: a
    // failed read leaves no joints behind.
    EXPECT_TRUE(file.joints.empty());
    EXPECT_EQ(file.frameCount, 0u);
    EXPECT_TRUE(file.values.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, BrokenBvh, ::testing::ValuesIn(brokenFiles()),
                         [](const ::testing::TestParamInfo<BrokenFile>& row) {
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no root" becomes "no_root".
                             std::string name;
                             // The cast below matters because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char c : std::string(row.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name;
                         });

TEST(BvhFile, AHierarchyTooDeepForARecursiveReaderReadsWithoutRecursion) {
    std::string text = "HIERARCHY\nROOT j0\n{\nOFFSET 0 0 0\nCHANNELS 1 Xrotation\n";
    const int depth = 3000;
    // Numbered names keep the joints distinct, since a repeated name is an error. Every brace
    // stays open until the loop after this one closes them all.
    for (int i = 1; i < depth; ++i) text += "JOINT j" + std::to_string(i) + "\n{\nOFFSET 0 1 0\nCHANNELS 1 Xrotation\n";
    for (int i = 0; i < depth; ++i) text += "}\n";
    text += "MOTION\nFrames: 1\nFrame Time: 0.01\n";
    // One value for each joint's single channel fills exactly one frame; any other count would be
    // refused.
    for (int i = 0; i < depth; ++i) text += "0 ";
    BvhFile file;
    std::string error;
    ASSERT_TRUE(readBvh(text, file, error)) << error;
    EXPECT_EQ(file.joints.size(), static_cast<size_t>(depth));
    // The joints form a single chain in file order, so the last, j2999, hangs under index 2998.
    EXPECT_EQ(file.joints.back().parent, depth - 2);
}

TEST(BvhFile, AMissingFileIsAnError) {
    BvhFile file;
    std::string error;
    EXPECT_FALSE(loadBvh(defaultClipFolder() + "/no-such-clip.bvh", file, error));
    // The text tells a file that could not be opened from one that opened but did not parse.
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

// Every committed clip reads whole: 42 joints with channels (132 values a frame) and six end sites of the
// feet, hands and eyes' chains, as many frames as the header says.
TEST(BvhFile, TheCommittedClipsReadWhole) {
    for (const ClipInfo& clip : clipList()) {
        SCOPED_TRACE(clip.file);
        BvhFile file;
        std::string error;
        // A failure here ends the whole test, so the clips after a broken one are not checked in
        // that run.
        ASSERT_TRUE(loadBvh(defaultClipFolder() + "/" + clip.file, file, error)) << error;
        EXPECT_EQ(file.channelCount, 132u);
        EXPECT_EQ(file.values.size(), file.frameCount * file.channelCount);
        EXPECT_EQ(file.joints[0].name, "hip");
        // A joint that is not found gives -1, so zero or more means the foot's end site was read
        // and named after its parent.
        EXPECT_GE(file.find("lFoot end"), 0);
    }
}

}  // namespace
}  // namespace quorvelin::mocap
