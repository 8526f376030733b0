// The SVG writer: text that reads back as the shapes and labels put in, escaped, with unfinished groups
// closed, and no shape written with a coordinate that is not finite.
#include "tools/hostsim/report/svg_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/hostsim/svg_reading.h"

namespace {

using quorvelin::hostsim::SvgDocument;
using quorvelin::test::readSvg;
using quorvelin::test::SvgElement;

// On a fault readSvg leaves the elements read so far in the vector, so the list can be partial.
// Tests that index it or take its last element check its size first.
std::vector<SvgElement> read(const SvgDocument& svg) {
    std::vector<SvgElement> elements;
    std::string error;
    EXPECT_TRUE(readSvg(svg.str(), elements, error)) << error << "\n" << svg.str();
    return elements;
}

size_t countOf(const std::vector<SvgElement>& elements, const std::string& name) {
    size_t n = 0;
    for (const SvgElement& e : elements) n += e.name == name;
    return n;
}

TEST(SvgDocument, ShapesAndLabelsReadBackWithTheirNumbersAndGroups) {
    SvgDocument svg(400.0, 300.0);
    svg.beginGroup("panel front");
    svg.line(1.25, 2.0, 30.0, 40.04, "stroke=\"#333\"");
    svg.circle(50.0, 60.0, 4.0, "fill=\"red\"");
    svg.text(10.0, 20.0, "Hips & knees <below> \"quoted\"", 12.0, "middle");
    svg.endGroup();
    svg.rect(0.0, 0.0, 10.0, 10.0, "fill=\"none\"");
    const std::vector<SvgElement> e = read(svg);

    ASSERT_GE(e.size(), 6u);
    EXPECT_EQ(e[0].name, "svg");
    EXPECT_EQ(e[0].number("width"), 400.0);
    EXPECT_EQ(e[0].number("height"), 300.0);
    const SvgElement* line = nullptr;
    const SvgElement* label = nullptr;
    for (const SvgElement& x : e) {
        if (x.name == "line") line = &x;
        if (x.name == "text") label = &x;
    }
    ASSERT_NE(line, nullptr);
    // Numbers are written to one decimal. 1.25 may become 1.2 or 1.3, 0.05 away either way, which
    // the tolerance of 0.051 just admits; 40.04 becomes 40.0.
    EXPECT_NEAR(line->number("x1"), 1.25, 0.051);
    EXPECT_NEAR(line->number("y2"), 40.0, 0.051);
    EXPECT_TRUE(line->inGroup("panel front"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "Hips & knees <below> \"quoted\"");
    EXPECT_EQ(label->attributes.at("text-anchor"), "middle");
    // Closing tags add no element, so the last entry is the rectangle, drawn after endGroup.
    EXPECT_FALSE(e.back().inGroup("panel front")) << "the rectangle follows the group";
}

TEST(SvgDocument, NonFiniteNumbersLeaveGapsNotBrokenText) {
    SvgDocument svg(100.0, 100.0);
    // Each shape gets one bad number in a different role: an end point, a centre, a width, a text
    // position. One is enough for the whole shape to be dropped.
    svg.line(0.0, NAN, 1.0, 1.0, "");
    svg.circle(INFINITY, 1.0, 2.0, "");
    svg.rect(1.0, 1.0, NAN, 1.0, "");
    svg.text(NAN, 1.0, "lost", 10.0);
    // Three pieces: the NaN point splits the line, and a lone point draws nothing.
    svg.polyline({{0, 0}, {1, 1}, {2, NAN}, {3, 3}, {4, 4}, {5, 5}, {INFINITY, 6}, {7, 7}}, "");
    const std::string text = svg.str();
    EXPECT_EQ(text.find("nan"), std::string::npos);
    EXPECT_EQ(text.find("inf"), std::string::npos);
    const std::vector<SvgElement> e = read(svg);
    EXPECT_EQ(countOf(e, "line"), 0u);
    EXPECT_EQ(countOf(e, "circle"), 0u);
    EXPECT_EQ(countOf(e, "text"), 0u);
    EXPECT_EQ(countOf(e, "rect"), 1u) << "only the white background";
    // The count must stop the test when wrong, because points[0] and points[1] are read below.
    ASSERT_EQ(countOf(e, "polyline"), 2u);
    std::vector<std::string> points;
    for (const SvgElement& x : e) {
        if (x.name == "polyline") points.push_back(x.attributes.at("points"));
    }
    EXPECT_EQ(points[0], "0.0,0.0 1.0,1.0");
    EXPECT_EQ(points[1], "3.0,3.0 4.0,4.0 5.0,5.0");
}

TEST(SvgDocument, GroupsLeftOpenAreClosedAndExtraEndsAreIgnored) {
    SvgDocument svg(10.0, 10.0);
    // No group is open yet. Writing an end tag here would make the reader fail with a mismatched
    // element.
    svg.endGroup();
    svg.beginGroup("a");
    // An unescaped quote would end the class attribute early, and the reader would refuse what is
    // left of the tag.
    svg.beginGroup("b \"quoted\"");
    svg.circle(1.0, 1.0, 1.0, "");
    // Both groups are still open here. The reader fails on an element that is never closed, so
    // str() has to supply the two missing ends before the one of the svg element.
    const std::vector<SvgElement> e = read(svg);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().name, "circle");
    // Groups are listed outermost first, with the quotes unescaped again by the reader.
    EXPECT_EQ(e.back().groups, (std::vector<std::string>{"a", "b \"quoted\""}));
}

}  // namespace
