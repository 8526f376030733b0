// Whether a figure's joints come in the body's order, as a reader of the picture checks it: the chest
// between the hips and the headset, the hips between the feet and the headset, each knee between the hips
// and its foot, each elbow between the chest and its controller. "Between" is along the line from one
// end to the other (the point's projection falls on the segment, with a little slack for bent limbs), so
// it holds for a body standing, sitting or lying down alike.
#pragma once

#include "tools/hostsim/report/motion_picture.h"

namespace quorvelin::hostsim {

struct BodyOrder {
    bool chest = false;   // between the hips and the headset
    bool hips = false;    // between the middle of the feet and the headset
    bool knees = false;   // both
    bool elbows = false;  // both
};

// Of how much of the segment's length the projection may fall outside it.
inline constexpr float kBetweenSlack = 0.05f;

// A joint that was not received, or is not finite, is not in order.
BodyOrder bodyOrderOf(const PictureFrame& frame);

// True when p projects onto the segment from a to b (slack included); false for a zero segment.
bool liesBetween(const Vec3& p, const Vec3& a, const Vec3& b);

}  // namespace quorvelin::hostsim
