/*
 * Judges the order of a figure's joints by projecting a joint onto the line between its two
 * neighbours, after checking that the frame holds the proxies involved, so a missing, non-finite
 * or misplaced joint clears its flag.
 */
#include "tools/hostsim/report/body_order.h"

#include <cmath>

#include "estimation/math/body_math.h"

namespace quorvelin::hostsim {

namespace {

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace

bool liesBetween(const Vec3& p, const Vec3& a, const Vec3& b) {
    if (!finite(p) || !finite(a) || !finite(b)) return false;
    const Vec3 ab = b - a;
    const float lengthSquared = dot(ab, ab);
    // Coinciding ends give no direction to project on, and returning here keeps the division below
    // from dividing by zero.
    if (!(lengthSquared > 0.0f)) return false;
    // With a at height 0, b at 100 and p at 103 on one vertical line, u is 1.03 and passes; at 106
    // it is 1.06 and fails.
    const float u = dot(p - a, ab) / lengthSquared;
    return u >= -kBetweenSlack && u <= 1.0f + kBetweenSlack;
}

BodyOrder bodyOrderOf(const PictureFrame& f) {
    const auto known = [&](PictureProxy p) { return f.proxyKnown[static_cast<size_t>(p)]; };
    const auto at = [&](PictureProxy p) { return f.proxies[static_cast<size_t>(p)]; };
    BodyOrder order;
    order.chest = known(ProxyChest) && known(ProxyHips) && liesBetween(at(ProxyChest), at(ProxyHips), f.headset);
    order.hips = known(ProxyHips) && known(ProxyFootLeft) && known(ProxyFootRight) &&
                 liesBetween(at(ProxyHips), (at(ProxyFootLeft) + at(ProxyFootRight)) * 0.5f, f.headset);
    // One knee out of place or one unknown proxy clears the flag for both legs.
    order.knees = known(ProxyHips) && known(ProxyKneeLeft) && known(ProxyKneeRight) && known(ProxyFootLeft) &&
                  known(ProxyFootRight) && liesBetween(at(ProxyKneeLeft), at(ProxyHips), at(ProxyFootLeft)) &&
                  liesBetween(at(ProxyKneeRight), at(ProxyHips), at(ProxyFootRight));
    order.elbows = known(ProxyChest) && known(ProxyElbowLeft) && known(ProxyElbowRight) &&
                   liesBetween(at(ProxyElbowLeft), at(ProxyChest), f.controllerLeft) &&
                   liesBetween(at(ProxyElbowRight), at(ProxyChest), f.controllerRight);
    return order;
}

}  // namespace quorvelin::hostsim
