/*
 * Turns recorded frames into one SVG page: a row of front-view stick figures, a row of side views
 * of the same instants, a legend, and a plot of heights over time. The moments are chosen first,
 * and the same index list then sets the common scale, fills both rows and marks the plot, so a
 * letter means the same frame everywhere. Extents must be known before the document is created,
 * because its width and height are constructor arguments. Body positions stay in centimetres until
 * a panel or the plot maps them to pixels; host metres appear only in printed text.
 */
#include "tools/hostsim/report/motion_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>

#include "tools/hostsim/report/svg_document.h"

namespace quorvelin::hostsim {

namespace {

using motions::Joint;

// Lengths ending in Px are in SVG units. Figures are scaled by kPxPerCm alone, equally across and
// up, so proportions and angles hold; a 170 cm height takes 221 px. The heights plot does not use
// this scale, but stretches its own range over kPlotHeightPx.
constexpr double kMarginPx = 40.0;
constexpr double kPxPerCm = 1.3;
constexpr double kMinPanelWidthPx = 170.0;
constexpr double kPanelGapPx = 10.0;
constexpr double kPlotHeightPx = 260.0;
constexpr double kPlotLegendPx = 150.0;
constexpr double kPlotAxisPx = 60.0;

// Left and right keep their colour in both views, which matters because the front view mirrors the
// sides.
const char* const kLeftColour = "#d62728";
const char* const kRightColour = "#1f77b4";
const char* const kCentreColour = "#444444";
const char* const kTrackerColour = "#2ca02c";
const char* const kTruthColour = "#bbbbbb";
const char* const kFloorColour = "#8b6b4a";
const char* const kEventColour = "#9467bd";
// Indexed by proxy number, in the same order as the names in pictureProxyName. If
// kPictureProxyCount grows without a new entry here, the last pointers are null, and stroke would
// build a string from null.
const std::array<const char*, kPictureProxyCount> kProxyColours{"#9467bd", "#8c564b", "#ff7f0e", "#17becf",
                                                                "#d62728", "#1f77b4", "#e377c2", "#2ca02c"};

// The number with `decimals` decimals and the unit after it.
std::string format(double value, int decimals, const char* unit = "") {
    // snprintf stops at the buffer's size, so a longer text is cut to 63 characters instead of
    // overrunning.
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

// Metres to the centimetre, without a "-0.00" for a point a hair's breadth left of 0.
std::string metres(double m) { return format(std::round(m * 100.0) / 100.0 + 0.0, 2, " m"); }

// Returns bare attributes without a trailing space, so it goes last in a style string; whatever is
// put before it has to bring its own separating space.
std::string stroke(const char* colour, double width, bool dashed = false) {
    std::string s =
        std::string("stroke=\"") + colour + "\" stroke-width=\"" + format(width, 1) + "\" stroke-linecap=\"round\"";
    if (dashed) s += " stroke-dasharray=\"5,4\"";
    return s;
}

std::string fill(const char* colour) { return std::string("fill=\"") + colour + "\""; }

// Names a mark for readers of the file: "Foot Left" becomes class="mark Foot_Left".
std::string markClass(const std::string& name) {
    // A space separates class names in SVG, so "controller left" would otherwise become two
    // classes. The space at the end of the result lets a fill or stroke be appended directly.
    std::string c = name;
    std::replace(c.begin(), c.end(), ' ', '_');
    return "class=\"mark " + c + "\" ";
}

// Extents are running minima and maxima, so a single infinite coordinate would make the common
// scale infinite; points are tested with this before they count.
bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

struct HostPoint {
    double x, y, z;
};

// A body-model point (cm; x forward, y right, z up) where the host has it (metres; x right, y up, z
// backwards), as the driver's pose conversion carries it and hostsim prints it.
HostPoint hostPosition(const Vec3& p) {
    // Example: 50 cm forward, 20 cm right and 100 cm up, (50, 20, 100), becomes (0.20, 1.00,
    // -0.50) in host metres.
    return HostPoint{static_cast<double>(p.y) / 100.0, static_cast<double>(p.z) / 100.0,
                     -static_cast<double>(p.x) / 100.0};
}

// A view: the horizontal coordinate of a point, cm.
using Across = std::function<double(const Vec3&)>;
// The sign is flipped because the viewer faces the user: a point 20 cm to the user's left has y =
// -20 and lands at +20, right of the centre. The side view needs no flip, as forward is drawn to
// the right.
const Across kFront = [](const Vec3& p) { return -static_cast<double>(p.y); };
const Across kSide = [](const Vec3& p) { return static_cast<double>(p.x); };

// The points a stick figure draws, for the extents.
std::vector<Vec3> figurePoints(const PictureFrame& f) {
    // Simulated joints are included as well, so the grey true body fits in the panel even where it
    // reaches further than the received proxies.
    std::vector<Vec3> points{f.headset, f.controllerLeft, f.controllerRight};
    for (int i = 0; i < kPictureProxyCount; ++i) {
        if (f.proxyKnown[static_cast<size_t>(i)]) points.push_back(f.proxies[static_cast<size_t>(i)]);
    }
    points.insert(points.end(), f.trackers.begin(), f.trackers.end());
    if (f.hasTruth) {
        for (const Pose6& joint : f.truth.joints) points.push_back(joint.position);
    }
    points.erase(std::remove_if(points.begin(), points.end(), [](const Vec3& p) { return !finite(p); }), points.end());
    return points;
}

// The horizontal middle of a panel. It falls back to the headset when the hips are unknown or not
// finite, so a figure without hips is still centred on itself. The extents and the panels must use
// the same centre, or the computed half width would not fit the figure.
Vec3 figureCentre(const PictureFrame& f) {
    if (f.proxyKnown[ProxyHips] && finite(f.proxies[ProxyHips])) return f.proxies[ProxyHips];
    return f.headset;
}

// Where a panel draws: its box and the mapping of a point into it.
struct Panel {
    // The box is in pixels, while zTopCm and centreCm are in body centimetres; centreCm must come
    // from the same view that across points to. The view is held by pointer and has to outlive the
    // panel, which the two file-level views do.
    double left, top, width, height;
    double zTopCm;
    double centreCm;
    const Across* across;

    double x(const Vec3& p) const { return left + width / 2.0 + ((*across)(p)-centreCm) * kPxPerCm; }
    // SVG's y grows downwards, so height is subtracted from the top. The 28 px keep the figure
    // clear of the panel's title: with zTopCm = 112, the floor lies 28 + 112 * 1.3 = 173.6 px
    // below the panel's top.
    double y(double zCm) const { return top + 28.0 + (zTopCm - zCm) * kPxPerCm; }
};

// Drops the whole line when either end is not finite, so one bad joint costs only the bones that
// touch it.
void segment(SvgDocument& svg, const Panel& panel, const Vec3& a, const Vec3& b, const std::string& style) {
    if (!finite(a) || !finite(b)) return;
    svg.line(panel.x(a), panel.y(a.z), panel.x(b), panel.y(b.z), style);
}

// Draws bones only, without joint marks, and runs before drawFigure so that the received figure
// lies on top of the grey one.
void drawTruth(SvgDocument& svg, const Panel& panel, const motions::Skeleton& s) {
    const std::string style = stroke(kTruthColour, 2.0);
    const std::pair<Joint, Joint> bones[] = {
        {Joint::Head, Joint::Neck},
        {Joint::Neck, Joint::Chest},
        {Joint::Chest, Joint::Hips},
        {Joint::HipPointLeft, Joint::HipPointRight},
        {Joint::HipPointLeft, Joint::KneeLeft},
        {Joint::KneeLeft, Joint::AnkleLeft},
        {Joint::AnkleLeft, Joint::FootLeft},
        {Joint::HipPointRight, Joint::KneeRight},
        {Joint::KneeRight, Joint::AnkleRight},
        {Joint::AnkleRight, Joint::FootRight},
        {Joint::ShoulderLeft, Joint::ShoulderRight},
        {Joint::ShoulderLeft, Joint::ElbowLeft},
        {Joint::ElbowLeft, Joint::HandLeft},
        {Joint::ShoulderRight, Joint::ElbowRight},
        {Joint::ElbowRight, Joint::HandRight},
    };
    svg.beginGroup("truth");
    for (const auto& [a, b] : bones) segment(svg, panel, s[a].position, s[b].position, style);
    svg.endGroup();
}

void drawFigure(SvgDocument& svg, const Panel& panel, const PictureFrame& f) {
    const auto proxy = [&](PictureProxy p) { return f.proxies[static_cast<size_t>(p)]; };
    const auto known = [&](PictureProxy p) { return f.proxyKnown[static_cast<size_t>(p)]; };
    // The flag has to cover each proxy end of the bone. Headset and controllers have no known
    // flag, so bones ending there test only the proxy; a missing proxy leaves a gap rather than a
    // bone joining its neighbours.
    const auto bone = [&](bool have, const Vec3& a, const Vec3& b, const char* colour) {
        if (have) segment(svg, panel, a, b, stroke(colour, 3.0));
    };
    svg.beginGroup("figure");
    bone(known(ProxyChest), f.headset, proxy(ProxyChest), kCentreColour);
    bone(known(ProxyChest) && known(ProxyHips), proxy(ProxyChest), proxy(ProxyHips), kCentreColour);
    bone(known(ProxyHips) && known(ProxyKneeLeft), proxy(ProxyHips), proxy(ProxyKneeLeft), kLeftColour);
    bone(known(ProxyKneeLeft) && known(ProxyFootLeft), proxy(ProxyKneeLeft), proxy(ProxyFootLeft), kLeftColour);
    bone(known(ProxyHips) && known(ProxyKneeRight), proxy(ProxyHips), proxy(ProxyKneeRight), kRightColour);
    bone(known(ProxyKneeRight) && known(ProxyFootRight), proxy(ProxyKneeRight), proxy(ProxyFootRight), kRightColour);
    bone(known(ProxyChest) && known(ProxyElbowLeft), proxy(ProxyChest), proxy(ProxyElbowLeft), kLeftColour);
    bone(known(ProxyElbowLeft), proxy(ProxyElbowLeft), f.controllerLeft, kLeftColour);
    bone(known(ProxyChest) && known(ProxyElbowRight), proxy(ProxyChest), proxy(ProxyElbowRight), kRightColour);
    bone(known(ProxyElbowRight), proxy(ProxyElbowRight), f.controllerRight, kRightColour);

    // The marks come after the bones because SVG paints in document order, which puts the circles
    // over the line ends.
    for (int i = 0; i < kPictureProxyCount; ++i) {
        const auto p = static_cast<PictureProxy>(i);
        if (!known(p)) continue;
        const bool left = p == ProxyElbowLeft || p == ProxyKneeLeft || p == ProxyFootLeft;
        const bool right = p == ProxyElbowRight || p == ProxyKneeRight || p == ProxyFootRight;
        const char* colour = left ? kLeftColour : right ? kRightColour : kCentreColour;
        svg.circle(panel.x(proxy(p)), panel.y(proxy(p).z), 4.0, markClass(pictureProxyName(p)) + fill(colour));
    }
    svg.circle(panel.x(f.headset), panel.y(f.headset.z), 8.0,
               markClass("headset") + "fill=\"white\" " + stroke(kCentreColour, 2.5));
    svg.rect(panel.x(f.controllerLeft) - 4.0, panel.y(f.controllerLeft.z) - 4.0, 8.0, 8.0,
             markClass("controller left") + fill(kLeftColour));
    svg.rect(panel.x(f.controllerRight) - 4.0, panel.y(f.controllerRight.z) - 4.0, 8.0, 8.0,
             markClass("controller right") + fill(kRightColour));
    // Unfilled squares, so a joint under a tracker stays visible and the offset between the two
    // can be seen.
    for (const Vec3& t : f.trackers) {
        svg.rect(panel.x(t) - 4.5, panel.y(t.z) - 4.5, 9.0, 9.0,
                 markClass("tracker") + "fill=\"none\" " + stroke(kTrackerColour, 2.0));
    }
    svg.endGroup();
}

// Wraps after 26 moments: k = 25 gives Z and k = 26 gives A again.
std::string momentLetter(size_t k) { return std::string(1, static_cast<char>('A' + static_cast<int>(k % 26))); }

std::string secondsText(double t) { return format(t, 1, " s"); }

// The heights plot: every proxy's z (and the headset's, dashed) over time.
void drawHeights(SvgDocument& svg, const PictureInput& input, const std::vector<size_t>& moments, double top,
                 double width) {
    // Needs at least one frame, since front and back are read right away; motionPictureSvg returns
    // before this call when there are none.
    const std::vector<PictureFrame>& frames = input.frames;
    const double left = kMarginPx + kPlotAxisPx;
    const double plotWidth = width - left - kMarginPx - kPlotLegendPx;
    const double t0 = frames.front().timeS;
    // A single frame, or frames that all share one time, would give a zero span and a division by
    // zero in x(t); the millisecond prevents that.
    const double t1 = std::max(frames.back().timeS, t0 + 1e-3);
    // Starting from 0 and 50 keeps the floor line inside the plot and the range above zero, even
    // when no proxy is known in the whole run.
    double zLow = 0.0;
    double zHigh = 50.0;
    for (const PictureFrame& f : frames) {
        for (int i = 0; i < kPictureProxyCount; ++i) {
            if (!f.proxyKnown[static_cast<size_t>(i)] || !finite(f.proxies[static_cast<size_t>(i)])) continue;
            zLow = std::min(zLow, static_cast<double>(f.proxies[static_cast<size_t>(i)].z));
            zHigh = std::max(zHigh, static_cast<double>(f.proxies[static_cast<size_t>(i)].z));
        }
        if (finite(f.headset)) zHigh = std::max(zHigh, static_cast<double>(f.headset.z));
    }
    // The step is chosen from the raw range, then both ends move outwards to a multiple of it, so
    // grid lines fall on the plot's edges. Heights from 0 to 172 cm give a 50 cm step and a top of
    // 200; 0 to 130 give 25 and 130 rounds up to 150.
    const double gridCm = zHigh - zLow > 150.0 ? 50.0 : 25.0;
    zLow = std::floor(zLow / gridCm) * gridCm;
    zHigh = std::ceil(zHigh / gridCm) * gridCm;
    const auto x = [&](double t) { return left + (t - t0) / (t1 - t0) * plotWidth; };
    const auto y = [&](double z) { return top + 30.0 + (zHigh - z) / (zHigh - zLow) * kPlotHeightPx; };
    const double bottom = y(zLow);

    svg.beginGroup("heights");
    svg.text(kMarginPx, top + 12.0,
             "Heights of the proxies over time: the host's y, metres above the tracking floor, as it received them",
             15.0, "start", "font-weight=\"bold\"");
    svg.rect(left, y(zHigh), plotWidth, kPlotHeightPx, "fill=\"#fcfcfc\" " + stroke("#cccccc", 1.0));
    // The small slack keeps the topmost line if repeated addition overshoots zHigh by a rounding
    // error; the time ticks below do the same.
    for (double z = zLow; z <= zHigh + 1e-6; z += gridCm) {
        svg.line(left, y(z), left + plotWidth, y(z), stroke("#e4e4e4", 1.0));
        svg.text(left - 6.0, y(z) + 4.0, format(z / 100.0, 2, " m"), 11.0, "end");
    }
    svg.line(left, y(0.0), left + plotWidth, y(0.0), stroke(kFloorColour, 2.0));
    svg.text(left + 4.0, y(0.0) - 4.0, "floor", 11.0, "start", fill(kFloorColour));
    const double tickS = t1 - t0 > 16.0 ? 2.0 : 1.0;
    // Ticks sit on whole multiples of the step rather than at the first frame: a run from 0.4 s to
    // 9 s has its first tick at 1 s, and one longer than 16 s is marked every 2 s.
    for (double t = std::ceil(t0 / tickS) * tickS; t <= t1 + 1e-6; t += tickS) {
        svg.line(x(t), bottom, x(t), bottom + 5.0, stroke("#666666", 1.0));
        svg.text(x(t), bottom + 18.0, format(t, 0, " s"), 11.0, "middle");
    }
    svg.text(left + plotWidth / 2.0, bottom + 36.0, "motion time", 12.0, "middle");

    for (size_t k = 0; k < moments.size(); ++k) {
        // k counts moments in the same list the panels use, so each dashed line carries the letter
        // of its panel.
        const double t = frames[moments[k]].timeS;
        svg.line(x(t), y(zHigh), x(t), bottom, stroke("#999999", 1.0, true));
        svg.text(x(t), y(zHigh) - 4.0, momentLetter(k), 12.0, "middle", "font-weight=\"bold\"");
    }
    for (size_t e = 0; e < input.events.size(); ++e) {
        const PictureEvent& event = input.events[e];
        svg.line(x(event.timeS), y(zHigh), x(event.timeS), bottom, stroke(kEventColour, 1.5, true));
        // Labels cycle through three rows 14 px apart, so the names of events close in time do not
        // print over each other until the fourth.
        svg.text(x(event.timeS) + 4.0, y(zHigh) + 14.0 + 14.0 * static_cast<double>(e % 3),
                 event.label + " " + secondsText(event.timeS), 11.0, "start", fill(kEventColour));
    }

    for (int i = 0; i < kPictureProxyCount; ++i) {
        std::vector<std::pair<double, double>> points;
        for (const PictureFrame& f : frames) {
            const bool have = f.proxyKnown[static_cast<size_t>(i)];
            // Every frame adds a point, with NaN as the height where the proxy was not known; a
            // missing stretch is thereby marked in the series instead of being silently closed up.
            points.emplace_back(x(f.timeS),
                                have ? y(static_cast<double>(f.proxies[static_cast<size_t>(i)].z)) : std::nan(""));
        }
        svg.polyline(points, "class=\"height\" " + stroke(kProxyColours[static_cast<size_t>(i)], 2.0));
        const double ly = y(zHigh) + 8.0 + 18.0 * i;
        svg.line(left + plotWidth + 12.0, ly, left + plotWidth + 36.0, ly,
                 stroke(kProxyColours[static_cast<size_t>(i)], 3.0));
        svg.text(left + plotWidth + 42.0, ly + 4.0, pictureProxyName(i), 12.0);
    }
    std::vector<std::pair<double, double>> headset;
    for (const PictureFrame& f : frames) headset.emplace_back(x(f.timeS), y(f.headset.z));
    svg.polyline(headset, stroke(kCentreColour, 1.5, true));
    // Takes the row after the last proxy, 18 px per row, in the key to the right of the plot.
    const double ly = y(zHigh) + 8.0 + 18.0 * kPictureProxyCount;
    svg.line(left + plotWidth + 12.0, ly, left + plotWidth + 36.0, ly, stroke(kCentreColour, 1.5, true));
    svg.text(left + plotWidth + 42.0, ly + 4.0, "headset", 12.0);
    svg.endGroup();
}

void drawLegend(SvgDocument& svg, double x, double y, bool withTruth) {
    svg.beginGroup("legend");
    double at = x;
    // Each call draws at the running position and then advances it, so the order of calls is the
    // order on the page. The advance estimates text width at 6.5 px a character: "left side" has
    // 9, which gives 34 + 58.5 = 92.5 px.
    const auto item = [&](const std::function<void(double)>& mark, const std::string& label) {
        mark(at);
        svg.text(at + 22.0, y + 4.0, label, 12.0);
        at += 34.0 + 6.5 * static_cast<double>(label.size());
    };
    item([&](double p) { svg.circle(p + 8.0, y, 4.0, fill(kCentreColour)); }, "proxy (hips, chest)");
    item([&](double p) { svg.circle(p + 8.0, y, 4.0, fill(kLeftColour)); }, "left side");
    item([&](double p) { svg.circle(p + 8.0, y, 4.0, fill(kRightColour)); }, "right side");
    item([&](double p) { svg.circle(p + 8.0, y, 7.0, "fill=\"white\" " + stroke(kCentreColour, 2.5)); }, "headset");
    item([&](double p) { svg.rect(p + 4.0, y - 4.0, 8.0, 8.0, fill(kCentreColour)); }, "controller");
    item([&](double p) { svg.rect(p + 3.5, y - 4.5, 9.0, 9.0, "fill=\"none\" " + stroke(kTrackerColour, 2.0)); },
         "tracker");
    if (withTruth) {
        item([&](double p) { svg.line(p, y, p + 16.0, y, stroke(kTruthColour, 2.0)); }, "simulated user (true body)");
    }
    item([&](double p) { svg.line(p, y, p + 16.0, y, stroke(kFloorColour, 2.0)); }, "tracking floor (host y 0)");
    svg.endGroup();
}

}  // namespace

const char* pictureProxyName(int proxy) {
    // The order must follow the PictureProxy values, because the index is the proxy number. The
    // names also become class names through markClass, so renaming one changes the marks in the
    // file.
    static const std::array<const char*, kPictureProxyCount> kNames{
        "Hips", "Chest", "Elbow Left", "Elbow Right", "Knee Left", "Knee Right", "Foot Left", "Foot Right"};
    return proxy >= 0 && proxy < kPictureProxyCount ? kNames[static_cast<size_t>(proxy)] : "?";
}

std::vector<size_t> pictureMoments(const PictureInput& input) {
    std::vector<size_t> chosen;
    const std::vector<PictureFrame>& frames = input.frames;
    // The test for zero or less has to precede the cast to size_t, where a negative count would
    // become a huge one.
    if (frames.empty() || input.moments <= 0) return chosen;
    const double t0 = frames.front().timeS;
    const double span = frames.back().timeS - t0;
    const auto count = static_cast<size_t>(input.moments);
    for (size_t k = 0; k < count; ++k) {
        // Each moment aims at the middle of one of `count` equal parts, so the very start and end
        // are avoided: 4 moments over 10 s aim at 1.25, 3.75, 6.25 and 8.75 s after the first
        // frame.
        const double target = t0 + span * (static_cast<double>(k) + 0.5) / static_cast<double>(count);
        // The binary search relies on frames being in ascending time order.
        const auto after = std::lower_bound(frames.begin(), frames.end(), target,
                                            [](const PictureFrame& f, double t) { return f.timeS < t; });
        size_t index = static_cast<size_t>(after - frames.begin());
        // Takes the nearer neighbour, and the later frame on a tie. With frames at 1 s and 2 s and
        // a target of 1.25 s, the search finds 2 s, and 0.25 < 0.75 steps back to 1 s. The size
        // test must come first, as it guards the read of frames[index].
        if (index == frames.size() || (index > 0 && target - frames[index - 1].timeS < frames[index].timeS - target)) {
            index = index == 0 ? 0 : index - 1;
        }
        // Targets only rise, so repeats are adjacent and comparing with the last choice is enough.
        // Short runs may therefore give fewer moments than asked; a single frame gives one.
        if (chosen.empty() || chosen.back() != index) chosen.push_back(index);
    }
    return chosen;
}

std::string motionPictureSvg(const PictureInput& input) {
    const std::vector<size_t> moments = pictureMoments(input);
    bool anyTruth = false;

    // One scale for every figure; the panels as wide as the widest figure needs.
    double zLowCm = 0.0;
    double zHighCm = 100.0;
    // The inverse of the panelWidth formula below: it starts at about 53.8 cm, which gives back
    // exactly the 170 px minimum.
    double halfWidthCm = (kMinPanelWidthPx - 30.0) / 2.0 / kPxPerCm;
    for (size_t index : moments) {
        const PictureFrame& f = input.frames[index];
        anyTruth = anyTruth || f.hasTruth;
        const Vec3 centre = figureCentre(f);
        for (const Vec3& p : figurePoints(f)) {
            zLowCm = std::min(zLowCm, static_cast<double>(p.z));
            zHighCm = std::max(zHighCm, static_cast<double>(p.z));
            // Both views are measured, so one panel width serves both rows and the same moment
            // stands in the same column.
            for (const Across* view : {&kFront, &kSide}) {
                halfWidthCm = std::max(halfWidthCm, std::fabs((*view)(p) - (*view)(centre)));
            }
        }
    }
    // Room beneath the lowest point and above the highest, added once after the loop so that it
    // does not build up per figure.
    zLowCm -= 8.0;
    zHighCm += 12.0;
    const double panelWidth = 2.0 * halfWidthCm * kPxPerCm + 30.0;
    // Of the extra 50 px, 28 are the title space in Panel::y and the other 22 hold the position
    // caption at the bottom.
    const double panelHeight = (zHighCm - zLowCm) * kPxPerCm + 50.0;
    // At least 1, so that the gap term cannot go negative without moments. Five panels of minimum
    // width need 80 + 850 + 40 = 970 px, just over the 960 px floor.
    const double count = static_cast<double>(std::max<size_t>(moments.size(), 1));
    const double width = std::max(960.0, 2.0 * kMarginPx + count * panelWidth + (count - 1.0) * kPanelGapPx);
    const double frontTop = 96.0;
    const double sideTop = frontTop + panelHeight + 40.0;
    const double legendY = sideTop + panelHeight + 26.0;
    const double plotTop = legendY + 30.0;
    const double height = plotTop + kPlotHeightPx + 90.0;

    SvgDocument svg(width, height);
    svg.text(kMarginPx, 34.0, input.title, 20.0, "start", "font-weight=\"bold\"");
    svg.text(kMarginPx, 58.0, input.subtitle, 13.0, "start", fill("#555555"));
    // Must return before drawHeights, which reads the first and last frame. With frames but no
    // moments, the page still gets its legend and plot.
    if (input.frames.empty()) {
        svg.text(kMarginPx, 90.0, "No frames were recorded.", 14.0);
        return svg.str();
    }

    const struct {
        const char* cssClass;
        const char* heading;
        double top;
        const Across* across;
    } rows[] = {
        {"panel front", "Front view: seen from in front (the host's -z side); the user's left on the right", frontTop,
         &kFront},
        {"panel side", "Side view: seen from the user's right (the host's +x side); forward to the right", sideTop,
         &kSide},
    };
    // Within a panel, the background comes first, then the floor, the true body and the received
    // figure, each painted over the one before.
    for (const auto& row : rows) {
        svg.text(kMarginPx, row.top - 10.0, row.heading, 14.0, "start", "font-weight=\"bold\"");
        for (size_t k = 0; k < moments.size(); ++k) {
            const PictureFrame& f = input.frames[moments[k]];
            const Panel panel{kMarginPx + static_cast<double>(k) * (panelWidth + kPanelGapPx),
                              row.top,
                              panelWidth,
                              panelHeight,
                              zHighCm,
                              (*row.across)(figureCentre(f)),
                              row.across};
            svg.beginGroup(row.cssClass);
            svg.rect(panel.left, panel.top, panel.width, panel.height, "fill=\"#fafafa\" " + stroke("#cccccc", 1.0));
            svg.text(panel.left + 8.0, panel.top + 18.0, momentLetter(k) + "   t = " + secondsText(f.timeS), 13.0,
                     "start", "font-weight=\"bold\"");
            svg.line(panel.left + 4.0, panel.y(0.0), panel.left + panel.width - 4.0, panel.y(0.0),
                     "class=\"floor\" " + stroke(kFloorColour, 2.0));
            if (k == 0) {
                svg.text(panel.left + 6.0, panel.y(0.0) + 14.0, "tracking floor", 11.0, "start", fill(kFloorColour));
            }
            if (f.hasTruth) drawTruth(svg, panel, f.truth);
            drawFigure(svg, panel, f);
            // Panels are centred on the figure, so walking about does not show as sideways
            // movement; this caption tells where the figure really stood. The view is recognised
            // by its address, so rows must point at kFront and kSide themselves, not at copies. In
            // the front view host x falls towards the right of the panel.
            const HostPoint c = hostPosition(figureCentre(f));
            const std::string where = row.across == &kSide ? "at host z " + metres(c.z) : "at host x " + metres(c.x);
            svg.text(panel.left + panel.width / 2.0, panel.top + panel.height - 8.0, where, 11.0, "middle",
                     fill("#777777"));
            svg.endGroup();
        }
    }
    drawLegend(svg, kMarginPx, legendY, anyTruth);
    drawHeights(svg, input, moments, plotTop, width);
    return svg.str();
}

}  // namespace quorvelin::hostsim
