// The body's order as a reader of the picture checks it, for a body standing and lying down, and the
// faults it names: a knee above the hips, an elbow beyond the hand, a chest below the hips, a proxy not
// received.
#include "tools/hostsim/report/body_order.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

using namespace quorvelin;
using hostsim::BodyOrder;
using hostsim::PictureFrame;

// Standing, facing +x; `lying` turns the same body onto its back along +x (z becomes x).
PictureFrame body(bool lying = false) {
    const auto place = [&](float x, float y, float z) { return lying ? Vec3{z, y, 10.0f - x} : Vec3{x, y, z}; };
    PictureFrame f;
    const float proxies[8][3] = {{0, 0, 95},   {0, 0, 130}, {-5, -20, 110}, {-5, 20, 110},
                                 {5, -10, 50}, {5, 10, 50}, {0, -12, 0},    {0, 12, 0}};
    for (size_t i = 0; i < 8; ++i) {
        f.proxies[i] = place(proxies[i][0], proxies[i][1], proxies[i][2]);
        f.proxyKnown[i] = true;
    }
    f.headset = place(10, 0, 165);
    f.controllerLeft = place(0, -25, 80);
    f.controllerRight = place(0, 25, 80);
    return f;
}

std::string text(const BodyOrder& o) {
    return std::string(o.chest ? "C" : "-") + (o.hips ? "H" : "-") + (o.knees ? "K" : "-") + (o.elbows ? "E" : "-");
}

TEST(BodyOrder, EachFaultIsNamedAndNothingElse) {
    struct Row {
        const char* what;
        std::function<void(PictureFrame&)> change;
        const char* expected;
    };
    const Row rows[] = {
        {"a sound body", [](PictureFrame&) {}, "CHKE"},
        {"a knee above the hips", [](PictureFrame& f) { f.proxies[hostsim::ProxyKneeLeft].z = 106.0f; }, "CH-E"},
        {"an elbow beyond the hand", [](PictureFrame& f) { f.proxies[hostsim::ProxyElbowRight].z = 70.0f; }, "CHK-"},
        {"the chest below the hips", [](PictureFrame& f) { f.proxies[hostsim::ProxyChest].z = 85.0f; }, "-HKE"},
        {"the hips above the headset", [](PictureFrame& f) { f.proxies[hostsim::ProxyHips].z = 175.0f; }, "--KE"},
        {"a foot not received", [](PictureFrame& f) { f.proxyKnown[hostsim::ProxyFootRight] = false; }, "C--E"},
        {"a chest not finite", [](PictureFrame& f) { f.proxies[hostsim::ProxyChest].x = NAN; }, "-HK-"},
        {"within the slack: a straight arm's elbow a little past its line",
         [](PictureFrame& f) { f.proxies[hostsim::ProxyElbowLeft].z = 78.5f; }, "CHKE"},
    };
    for (const Row& row : rows) {
        for (bool lying : {false, true}) {
            SCOPED_TRACE(std::string(row.what) + (lying ? ", lying" : ", standing"));
            PictureFrame f = body();
            row.change(f);
            if (lying) {
                // The same change, then the whole body laid down.
                PictureFrame laid = body(true);
                for (size_t i = 0; i < 8; ++i) {
                    const Vec3 p = f.proxies[i];
                    laid.proxies[i] = Vec3{p.z, p.y, 10.0f - p.x};
                    laid.proxyKnown[i] = f.proxyKnown[i];
                }
                f = laid;
            }
            EXPECT_EQ(text(hostsim::bodyOrderOf(f)), row.expected);
        }
    }
}

TEST(BodyOrder, AZeroSegmentHoldsNothingBetween) {
    EXPECT_FALSE(hostsim::liesBetween(Vec3{0, 0, 0}, Vec3{1, 1, 1}, Vec3{1, 1, 1}));
    EXPECT_TRUE(hostsim::liesBetween(Vec3{5, 9, 0}, Vec3{0, 0, 0}, Vec3{10, 0, 0}));
    EXPECT_FALSE(hostsim::liesBetween(Vec3{11, 0, 0}, Vec3{0, 0, 0}, Vec3{10, 0, 0}));
}

}  // namespace
