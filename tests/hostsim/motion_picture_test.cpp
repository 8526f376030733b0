// The picture of a run: its structure (a front and a side row of panels, one per moment, each with its
// time and floor line; the heights plot with a line per proxy, the moments and the events), and the
// geometry a reader relies on: up is up, the floor line is where a point at height 0 lands, the user's
// left is on the right in the front view and forward is to the right in the side view.
#include "tools/hostsim/report/motion_picture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/hostsim/svg_reading.h"
#include "tools/simulation/motions/motion.h"

namespace {

using namespace quorvelin;
using hostsim::PictureFrame;
using hostsim::PictureInput;
using quorvelin::test::SvgElement;

// A standing figure at time t, every point moved forward by `forwardCm`.
PictureFrame standingFrame(double t, float forwardCm = 0.0f) {
    // The figure faces +x with its left side at negative y, so both views have a direction to
    // check. Adding the same offset to every point, the tracker included, keeps the distances
    // within the body equal in every frame.
    PictureFrame f;
    f.timeS = t;
    const Vec3 at{forwardCm, 0.0f, 0.0f};
    // Rows are read by proxy index: hips, chest, elbows, knees, feet, with left before right in
    // each pair. There must be at least as many rows as f.proxies has entries, because the loop
    // takes its bound from there.
    const Vec3 proxies[] = {{0, 0, 95},   {0, 0, 130}, {-5, -20, 110}, {-5, 20, 110},
                            {5, -10, 50}, {5, 10, 50}, {0, -12, 0},    {0, 12, 0}};
    for (size_t i = 0; i < f.proxies.size(); ++i) {
        f.proxies[i] = proxies[i] + at;
        f.proxyKnown[i] = true;
    }
    f.headset = Vec3{10, 0, 165} + at;
    f.controllerLeft = Vec3{0, -25, 80} + at;
    f.controllerRight = Vec3{0, 25, 80} + at;
    f.trackers = {Vec3{10, 0, 95} + at};
    return f;
}

// Gives 91 frames at 30 Hz, from 0 to 3 s, each 10 cm further forward, so the last stands at 900
// cm. The moment indices, time labels and counts expected in the tests are worked out from these
// numbers and change with them.
PictureInput walkingInput() {
    PictureInput input;
    // The markup characters make the strict reader fail if the title is written unescaped.
    input.title = "walk <test> & more";
    input.subtitle = "a subtitle";
    for (int i = 0; i <= 90; ++i) input.frames.push_back(standingFrame(i / 30.0, 10.0f * static_cast<float>(i)));
    input.events = {{1.2, "Start_Calibration"}, {2.5, "End_Calibration"}};
    input.moments = 4;
    return input;
}

// The searches for nan and inf cover the whole text, labels included, so a title or event name
// holding those letters, such as "info", would fail as well. EXPECT is used because a gtest ASSERT
// cannot leave a function that returns a value.
std::vector<SvgElement> readPicture(const PictureInput& input) {
    const std::string svg = hostsim::motionPictureSvg(input);
    std::vector<SvgElement> elements;
    std::string error;
    EXPECT_TRUE(quorvelin::test::readSvg(svg, elements, error)) << error;
    EXPECT_EQ(svg.find("nan"), std::string::npos);
    EXPECT_EQ(svg.find("inf"), std::string::npos);
    return elements;
}

// Within one panel (the k-th group of that class), the first mark of that class.
const SvgElement* markIn(const std::vector<SvgElement>& e, const std::string& panel, size_t k,
                         const std::string& mark) {
    size_t seen = 0;
    bool inside = false;
    for (const SvgElement& x : e) {
        if (x.name == "g" && x.attributes.count("class") && x.attributes.at("class") == panel) {
            // True from the k-th group of this class until the next one: with k = 0 the first
            // group compares 0 with 0, the second 1 with 0.
            inside = seen++ == k;
            continue;
        }
        // `inside` stays true after the panel has closed, so the group check is what keeps out
        // marks that come later in the document but lie outside the panel.
        if (inside && x.inGroup(panel) && x.hasClass(mark)) return &x;
    }
    return nullptr;
}

// The pointers refer into e, so e must outlive the result and stay unchanged. Matches keep
// document order.
std::vector<const SvgElement*> all(const std::vector<SvgElement>& e, const std::function<bool(const SvgElement&)>& p) {
    std::vector<const SvgElement*> out;
    for (const SvgElement& x : e) {
        if (p(x)) out.push_back(&x);
    }
    return out;
}

TEST(MotionPicture, MomentsSpreadEvenlyAndFewFramesGiveEachOnce) {
    PictureInput input = walkingInput();
    // 91 frames over 3 s, four moments at the middles of four equal parts.
    EXPECT_EQ(hostsim::pictureMoments(input), (std::vector<size_t>{11, 34, 56, 79}));
    input.frames.resize(2);
    EXPECT_EQ(hostsim::pictureMoments(input), (std::vector<size_t>{0, 1}));
    input.frames.clear();
    EXPECT_TRUE(hostsim::pictureMoments(input).empty());
}

TEST(MotionPicture, TwoRowsOfPanelsWithTimesAndFloorsAndAHeightsPlot) {
    const PictureInput input = walkingInput();
    const std::vector<SvgElement> e = readPicture(input);
    const auto groups = [&](const char* cssClass) {
        return all(e, [&](const SvgElement& x) { return x.name == "g" && x.attributes.at("class") == cssClass; });
    };
    EXPECT_EQ(groups("panel front").size(), 4u);
    EXPECT_EQ(groups("panel side").size(), 4u);
    EXPECT_EQ(groups("heights").size(), 1u);
    EXPECT_EQ(groups("legend").size(), 1u);

    const auto texts = all(e, [](const SvgElement& x) { return x.name == "text"; });
    const auto hasText = [&](const std::string& s) {
        for (const SvgElement* t : texts) {
            if (t->text.find(s) != std::string::npos) return true;
        }
        return false;
    };
    EXPECT_TRUE(hasText("walk <test> & more"));
    for (const char* time : {"A   t = 0.4 s", "B   t = 1.1 s", "C   t = 1.9 s", "D   t = 2.6 s"}) {
        EXPECT_TRUE(hasText(time)) << time;
    }
    // Where each figure stands, in the host's frame: 10 cm forward a frame is 0.1 m toward the host's -z,
    // so the first moment's hips (frame 11) stand at z -1.10 m; they never leave x 0.
    EXPECT_TRUE(hasText("at host z -1.10 m"));
    EXPECT_TRUE(hasText("at host x 0.00 m"));
    // Hips 2 mm to the left stand at x 0.00 too, not at "-0.00".
    PictureInput nudged = walkingInput();
    for (PictureFrame& f : nudged.frames) f.proxies[hostsim::ProxyHips].y = -0.2f;
    const std::string svg = hostsim::motionPictureSvg(nudged);
    EXPECT_NE(svg.find("at host x 0.00 m"), std::string::npos);
    EXPECT_EQ(svg.find("-0.00"), std::string::npos);
    EXPECT_TRUE(hasText("Start_Calibration 1.2 s"));
    EXPECT_TRUE(hasText("End_Calibration 2.5 s"));
    for (int i = 0; i < hostsim::kPictureProxyCount; ++i) EXPECT_TRUE(hasText(hostsim::pictureProxyName(i)));

    const auto heights = all(e, [](const SvgElement& x) { return x.name == "polyline" && x.hasClass("height"); });
    EXPECT_EQ(heights.size(), 8u);
    const auto floors = all(e, [](const SvgElement& x) { return x.name == "line" && x.hasClass("floor"); });
    EXPECT_EQ(floors.size(), 8u) << "one per panel";
}

TEST(MotionPicture, UpIsUpTheFloorIsAtZeroLeftIsOnTheRightFromTheFrontAndForwardToTheRight) {
    const PictureInput input = walkingInput();
    const std::vector<SvgElement> e = readPicture(input);
    for (const char* panel : {"panel front", "panel side"}) {
        SCOPED_TRACE(panel);
        const SvgElement* head = markIn(e, panel, 0, "headset");
        const SvgElement* hips = markIn(e, panel, 0, "Hips");
        const SvgElement* foot = markIn(e, panel, 0, "Foot_Left");
        const SvgElement* floor = markIn(e, panel, 0, "floor");
        // markIn gives null for a missing mark, so the test must stop here before the pointers are
        // used.
        ASSERT_TRUE(head && hips && foot && floor);
        // SVG's y grows downward, so the higher point has the smaller cy.
        EXPECT_LT(head->number("cy"), hips->number("cy"));
        EXPECT_LT(hips->number("cy"), foot->number("cy"));
        // With coordinates written to one decimal, each value can be 0.05 off, so two equal
        // heights may read back 0.1 apart.
        EXPECT_NEAR(foot->number("cy"), floor->number("y1"), 0.11) << "the feet stand at height 0";
        // 1.3 pixels a centimetre: 95 cm of hips height.
        EXPECT_NEAR(foot->number("cy") - hips->number("cy"), 95.0 * 1.3, 0.2);
    }
    const SvgElement* left = markIn(e, "panel front", 0, "Foot_Left");
    const SvgElement* right = markIn(e, "panel front", 0, "Foot_Right");
    ASSERT_TRUE(left && right);
    // The left foot is at y = -12 and the right at y = 12. The viewer faces the figure, so its
    // left has the larger cx.
    EXPECT_GT(left->number("cx"), right->number("cx"));
    const SvgElement* headset = markIn(e, "panel side", 0, "headset");
    const SvgElement* hips = markIn(e, "panel side", 0, "Hips");
    ASSERT_TRUE(headset && hips);
    EXPECT_GT(headset->number("cx"), hips->number("cx")) << "the headset is 10 cm in front of the hips";
}

TEST(MotionPicture, AProxyNotYetReceivedOrNotFiniteLeavesAGapAndTheTruthIsDrawnBehind) {
    PictureInput input = walkingInput();
    for (PictureFrame& f : input.frames) {
        // Two separate reasons to leave a proxy out: the knee has a finite position but is marked
        // as not received, while the chest is marked as received but has no finite position.
        // Changing every frame leaves neither with a single point to plot.
        f.proxyKnown[hostsim::ProxyKneeLeft] = false;
        f.proxies[hostsim::ProxyChest] = Vec3{NAN, NAN, NAN};
        f.hasTruth = true;
        f.truth = motions::Motion(motions::MotionKind::Standing).skeleton(f.timeS);
    }
    const std::vector<SvgElement> e = readPicture(input);
    EXPECT_EQ(markIn(e, "panel front", 0, "Knee_Left"), nullptr);
    EXPECT_EQ(markIn(e, "panel front", 0, "Chest"), nullptr);
    // markIn also returns null when the panel itself is missing, which would let the two checks
    // above pass for nothing. Finding the other knee rules that out.
    EXPECT_NE(markIn(e, "panel front", 0, "Knee_Right"), nullptr);
    const auto truth = all(e, [](const SvgElement& x) { return x.name == "line" && x.inGroup("truth"); });
    EXPECT_EQ(truth.size(), 8u * 15u) << "fifteen bones in each of the eight panels";
    const auto heights = all(e, [](const SvgElement& x) { return x.name == "polyline" && x.hasClass("height"); });
    EXPECT_EQ(heights.size(), 6u) << "no line for the knee never received nor the chest never finite";
}

TEST(MotionPicture, NoFramesStillGiveAReadableFile) {
    PictureInput input;
    input.title = "empty";
    // readPicture also requires the text to parse, so even an empty run must produce properly
    // closed elements.
    const std::vector<SvgElement> e = readPicture(input);
    bool said = false;
    for (const SvgElement& x : e) said = said || (x.name == "text" && x.text == "No frames were recorded.");
    EXPECT_TRUE(said);
}

}  // namespace
