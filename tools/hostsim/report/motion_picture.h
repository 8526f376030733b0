// The picture of a run: what the host received from the driver while a scripted motion played, as an SVG
// file. Two rows of stick figures at a few moments of the motion, a front view (seen from in front of the
// user's starting heading, the host's -z side, so the user's left is on the right) and a side view (seen
// from the user's right, forward to the right), each with the floor line, the moment's time and where the
// figure stands; below them a plot of every proxy's height over time, with the floor, the moments and the
// run's events (the sound cues) marked. Its labels name positions as the host has them (metres; x right,
// y up, z backwards), as hostsim's console prints them.
//
// The figure joins the eight proxies with the headset and the two controllers: headset to chest to hips,
// hips to each knee to its foot, chest to each elbow to its controller. The real trackers show as small
// squares, and the simulated user's true body, when given, as a thin grey figure behind.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "estimation/math/vec3.h"
#include "tools/simulation/motions/skeleton.h"

namespace quorvelin::hostsim {

// The eight proxies in the order the driver adds them.
enum PictureProxy : int {
    ProxyHips,
    ProxyChest,
    ProxyElbowLeft,
    ProxyElbowRight,
    ProxyKneeLeft,
    ProxyKneeRight,
    ProxyFootLeft,
    ProxyFootRight,
};
inline constexpr int kPictureProxyCount = 8;
const char* pictureProxyName(int proxy);

// One sampled moment, positions in the body model's frame (cm, z up from the tracking floor).
struct PictureFrame {
    double timeS = 0.0;  // motion time
    std::array<Vec3, kPictureProxyCount> proxies{};
    std::array<bool, kPictureProxyCount> proxyKnown{};  // false until the host received the proxy
    Vec3 headset;
    Vec3 controllerLeft;
    Vec3 controllerRight;
    std::vector<Vec3> trackers;
    bool hasTruth = false;
    motions::Skeleton truth;
};

struct PictureEvent {
    double timeS;
    std::string label;
};

struct PictureInput {
    std::string title;
    std::string subtitle;
    std::vector<PictureFrame> frames;  // in time order
    std::vector<PictureEvent> events;
    int moments = 6;  // stick figures per view, spread evenly over the frames' time
};

// The frames' indices that the stick figures show: `moments` of them (fewer when there are fewer frames),
// at the middles of equal parts of the time span, in time order.
std::vector<size_t> pictureMoments(const PictureInput& input);

std::string motionPictureSvg(const PictureInput& input);

}  // namespace quorvelin::hostsim
