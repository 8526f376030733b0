// The building blocks of the motion scripts: seeded numbers, easing in time, steps of the feet along a
// progress variable, the user's basic postures (standing, crouched, seated, lying) with lengths that
// scale with the proportions, a straight walk, and postures through keyframes. Shared by the scripts of
// motion_scripts.cpp and lively_scripts.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "estimation/body/body_proportions.h"
#include "tools/simulation/motions/posture.h"

namespace quorvelin::motions::scripting {

inline constexpr double kPi = 3.14159265358979323846;

inline double side(size_t s) { return s == 0 ? -1.0 : 1.0; }

// --- Seeded numbers: splitmix64, the same on every platform -----------------------------------------

inline uint64_t nextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
}

inline double unitRandom(uint64_t& state) { return static_cast<double>(nextRandom(state) >> 11) * 0x1.0p-53; }

// --- Time helpers -------------------------------------------------------------------------------

// 1 inside [start, end], easing in and out over rampS at each end.
inline double window(double t, double start, double end, double rampS) {
    return smootherstep((t - start) / rampS) * smootherstep((end - t) / rampS);
}

// Progress along a path of `distance` that starts at startS, speeds up over rampS to `speed`, cruises
// and slows down over rampS to stop exactly at the distance (speed following a smoothstep).
struct SpeedProfile {
    double startS;
    double rampS;
    double speed;
    double distance;

    double cruiseS() const { return distance / speed - rampS; }
    double endS() const { return startS + 2.0 * rampS + cruiseS(); }

    double progress(double t) const {
        // The integral of smoothstep: u^3 - u^4 / 2, one half at u = 1.
        const auto rampIntegral = [](double u) { return u * u * u - 0.5 * u * u * u * u; };
        const double tau = t - startS;
        if (tau <= 0.0) return 0.0;
        if (tau < rampS) return speed * rampS * rampIntegral(tau / rampS);
        if (tau < rampS + cruiseS()) return speed * rampS * 0.5 + speed * (tau - rampS);
        const double remaining = endS() - t;
        if (remaining <= 0.0) return distance;
        return distance - speed * rampS * rampIntegral(remaining / rampS);
    }

    // 0 at rest, 1 at cruising speed.
    double speedFraction(double t) const {
        const auto smoothstep = [](double u) {
            u = clamp01(u);
            return u * u * (3.0 - 2.0 * u);
        };
        return smoothstep((t - startS) / rampS) * smoothstep((endS() - t) / rampS);
    }
};

// --- Stepping ---------------------------------------------------------------------------------------

// One foot's steps along a progress variable (the distance walked, or the angle turned): between
// steps the foot stands at its last place.
struct FootSteps {
    struct Step {
        double liftAt;
        double landAt;
        double from;
        double to;
    };
    std::vector<Step> steps;

    // place: where the foot is, in progress units; swing: -1 while it stands, else 0 to 1 through the step.
    void at(double progress, double& place, double& swing) const {
        place = 0.0;
        swing = -1.0;
        for (const Step& s : steps) {
            if (progress < s.liftAt) return;
            if (progress < s.landAt) {
                const double u = (progress - s.liftAt) / (s.landAt - s.liftAt);
                // A cycloid: the foot leaves and lands without speed.
                place = s.from + (s.to - s.from) * (u - std::sin(2.0 * kPi * u) / (2.0 * kPi));
                swing = u;
                return;
            }
            place = s.to;
        }
    }
};

// Steps of `count` step lengths: the leading foot lands at 1, 3, 5 ... step lengths, the trailing one at
// 2, 4, 6 ...; each foot stands while the body passes from `reach` before its place to `reach` after
// it. The first and the last step are half steps, from and to feet side by side.
inline void planSteps(double stepLength, int count, FootSteps& leader, FootSteps& trailer) {
    const double s = stepLength;
    const double reach = 0.55 * s;
    leader.steps = {{0.05 * s, s - reach, 0.0, s}};
    trailer.steps.clear();
    for (int k = 2; k <= count; ++k) {
        FootSteps& foot = k % 2 == 0 ? trailer : leader;
        foot.steps.push_back({(k - 2) * s + reach, k * s - reach, (k - 2) * s, k * s});
    }
    FootSteps& last = count % 2 == 0 ? leader : trailer;
    last.steps.push_back({(count - 1) * s + reach, (count - 0.05) * s, (count - 1) * s, count * s});
}

// Lift of a swinging foot, cm.
inline double footLift(double swing, double height) {
    if (swing < 0.0) return 0.0;
    const double s = std::sin(kPi * swing);
    return height * s * s;
}

// A minimum without a corner: never above min(a, b), at most k / 4 below it.
inline double smoothMin(double a, double b, double k) {
    const double h = clamp01(0.5 + 0.5 * (b - a) / k);
    return b + (a - b) * h - k * h * (1.0 - h);
}

// --- Postures ---------------------------------------------------------------------------------------

struct Body {
    explicit Body(const BodyProportions& proportions)
        : L(static_cast<double>(proportions.legLength)),
          R(static_cast<double>(proportions.thighLength) + static_cast<double>(proportions.shinLength)),
          ankle(static_cast<double>(proportions.ankleHeight)),
          hipHalf(0.5 * static_cast<double>(proportions.hipWidth)),
          stance(hipHalf + 1.5) {}

    double L;
    double R;
    double ankle;
    double hipHalf;
    double stance;  // half the distance between the feet when standing

    Vector hipPoint(const Posture& s, size_t i) const { return s.hips + s.hipsRotation.y * (side(i) * hipHalf); }
    // The foot joint under an ankle point.
    Vector footUnder(const Vector& anklePoint, const Rotation& footRotation) const {
        return anklePoint - footRotation.z * ankle;
    }

    // The highest the hips may be, up to `limit`, with both legs still reaching their feet (a few
    // millimetres to spare).
    double hipsHeightWithinReach(const Posture& s, double limit) const {
        const double reach = R - 0.3;
        for (size_t i = 0; i < 2; ++i) {
            const Vector offset = s.hipsRotation.y * (side(i) * hipHalf);
            const Vector a = s.legs[i].foot + s.legs[i].footRotation.z * ankle;
            const double dx = s.hips.x + offset.x - a.x;
            const double dy = s.hips.y + offset.y - a.y;
            const double h2 = std::max(0.0, reach * reach - dx * dx - dy * dy);
            limit = smoothMin(limit, a.z + std::sqrt(h2) - offset.z, 2.0);
        }
        return limit;
    }

    Posture standing() const {
        Posture s;
        s.hips = Vector{0.0, 0.0, L - 0.6};
        for (size_t i = 0; i < 2; ++i) {
            const double w = side(i);
            s.legs[i] = LegPosture{Vector{0.0, w * stance, 0.0}, turn(0, 0, w * 6), Vector{1.0, w * 0.1, 0.0}, true};
            s.arms[i] = ArmPosture{6.0, 0.0, 12.0, 0.0};
        }
        return s;
    }

    Posture tPose() const {
        Posture s = standing();
        for (ArmPosture& a : s.arms) a = ArmPosture{90.0, 0.0, 0.0, 0.0};
        return s;
    }

    // Standing feet, the hips moved and pitched, the spine and the head pitched on top (degrees,
    // negative: forward), the knees bending toward `knee` (the right one; the left mirrored) and both
    // arms in one pose.
    Posture bent(const Vector& hips, double hipsPitchDeg, double spinePitchDeg, double headPitchDeg, const Vector& knee,
                 const ArmPosture& arms) const {
        Posture s = standing();
        s.hips = hips;
        s.hipsRotation = turn(0, hipsPitchDeg, 0);
        s.spineBend = turn(0, spinePitchDeg, 0);
        s.headTurn = turn(0, headPitchDeg, 0);
        for (size_t i = 0; i < 2; ++i) {
            s.legs[i].kneeDirection = Vector{knee.x, side(i) * knee.y, knee.z};
            s.arms[i] = arms;
        }
        return s;
    }

    Posture squat() const {
        return bent({-0.12 * L, 0.0, 0.5 * L}, -25, -15, 32, {1.0, 0.25, 0.0}, {8.0, 85.0, 20.0, 0.0});
    }

    Posture halfCrouch() const {
        return bent({-0.06 * L, 0.0, 0.74 * L}, -15, -8, 20, {1.0, 0.18, 0.0}, {7.0, 45.0, 18.0, 0.0});
    }

    // Half-way down to a chair, leaning forward over the feet.
    Posture chairLowering() const {
        return bent({-0.22 * L, 0.0, 0.76 * L}, -22, -18, 30, {1.0, 0.15, 0.0}, {8.0, 50.0, 30.0, 0.0});
    }

    // On a chair of about knee height, the hands on the thighs.
    Posture seated() const {
        return bent({-0.33 * L, 0.0, 0.6 * L}, 12, -8, -4, {1.0, 0.12, 0.0}, {8.0, 30.0, 55.0, 0.0});
    }

    // On the floor, the knees drawn up and the feet where they stood.
    Posture floorKneesUp() const {
        return bent({-0.36 * L, 0.0, 0.12 * L}, 15, -14, 0, {0.55, 0.15, 0.8}, {10.0, 60.0, 45.0, 0.0});
    }

    // On the floor with the legs stretched out forward, nearly straight, the hands beside the hips.
    Posture floorLegsOut() const {
        Posture s = floorKneesUp();
        s.spineBend = turn(0, -8, 0);
        for (size_t i = 0; i < 2; ++i) {
            const double w = side(i);
            const Vector hp = hipPoint(s, i);
            const Rotation foot = turn(0, 0, w * 10);
            const double drop = hp.z - ankle;
            const double forward = std::sqrt(0.88 * R * 0.88 * R - drop * drop);
            s.legs[i].foot = footUnder(Vector{hp.x + forward, w * (stance + 1.0), ankle}, foot);
            s.legs[i].footRotation = foot;
            s.legs[i].kneeDirection = Vector{0.25, w * 0.1, 1.0};
            s.arms[i] = ArmPosture{15.0, 35.0, 25.0, 0.0};
        }
        return s;
    }

    // On the back, the legs out and the toes up, the arms along the body.
    Posture lyingBack() const {
        Posture s = standing();
        s.hips = Vector{-0.40 * L, 0.0, 0.13 * L};
        s.hipsRotation = turn(0, 84, 0);
        s.headTurn = turn(0, -4, 0);
        for (size_t i = 0; i < 2; ++i) {
            const double w = side(i);
            const Vector hp = hipPoint(s, i);
            const Rotation foot = turn(0, 75, w * 5);
            const double anklePointZ = 4.0 + ankle * foot.z.z;
            const double drop = hp.z - anklePointZ;
            const double forward = std::sqrt(0.95 * R * 0.95 * R - drop * drop);
            s.legs[i].foot = footUnder(Vector{hp.x + forward, hp.y + w * 2.0, anklePointZ}, foot);
            s.legs[i].footRotation = foot;
            s.legs[i].kneeDirection = Vector{1.0, w * 0.1, 0.0};
            s.arms[i] = ArmPosture{12.0, 6.0, 15.0, 0.0};
        }
        return s;
    }

    // On the left side, curled a little, the knees bent forward, the lower arm forward under the head.
    Posture lyingLeftSide() const {
        Posture s = standing();
        s.hips = Vector{-0.40 * L, 0.0, hipHalf + 9.0};
        s.hipsRotation = turn(0, 86, 0) * turn(0, 0, -90);
        s.spineBend = turn(0, -10, 0);
        s.headTurn = turn(0, -6, 0);
        const std::array<double, 2> ankleZ{5.0, 13.0};
        for (size_t i = 0; i < 2; ++i) {
            const Vector hp = hipPoint(s, i);
            Vector a = hp + s.hipsRotation * Vector{0.3 * R, 0.0, -0.62 * R};
            a.z = ankleZ[i];
            s.legs[i].foot = footUnder(a, s.hipsRotation);
            s.legs[i].footRotation = s.hipsRotation;
            s.legs[i].kneeDirection = Vector{1.0, 0.0, 0.0};
        }
        s.arms[0] = ArmPosture{0.0, 80.0, 60.0, 0.0};
        s.arms[1] = ArmPosture{0.0, 20.0, 30.0, 0.0};
        return s;
    }
};

// --- A walk -----------------------------------------------------------------------------------------

// A straight walk forward along x from the origin, `steps` steps of 0.45 leg lengths at 0.8 leg lengths a
// second, from startS: the hips' progress and sway over the standing foot, the feet's steps, the arms
// swinging with the opposite legs. The hips' height is the caller's (within the legs' reach). Before the
// walk and after it the posture stands, after it `distance()` further on.
class Walk {
public:
    Walk(const Body& body, double startS, int steps)
        : body_(body), stepLength_(0.45 * body.L), profile_{startS, 1.2, 0.8 * body.L, steps * stepLength_} {
        // The right foot leads.
        planSteps(stepLength_, steps, steps_[1], steps_[0]);
    }

    double endS() const { return profile_.endS(); }
    double distance() const { return profile_.distance; }

    void apply(Posture& s, double t) const {
        const double x = profile_.progress(t);
        const double pace = profile_.speedFraction(t);
        s.hips.x = x;
        // The hips sway over the foot that stands.
        s.hips.y = -1.2 * pace * std::cos(kPi * x / stepLength_);
        s.spineBend = turn(0, -3.0 * pace, 0);
        std::array<double, 2> footX{};
        for (size_t i = 0; i < 2; ++i) {
            double place = 0.0;
            double swing = -1.0;
            steps_[i].at(x, place, swing);
            footX[i] = place;
            s.legs[i].foot = Vector{place, side(i) * body_.stance, footLift(swing, 0.08 * body_.L)};
            s.legs[i].planted = swing < 0.0;
        }
        // Each arm swings with the opposite leg.
        const double reach = 0.55 * stepLength_;
        for (size_t i = 0; i < 2; ++i) {
            const double lead = std::clamp((footX[1 - i] - x) / reach, -1.0, 1.0);
            s.arms[i].swingDeg = 18.0 * pace * lead;
            s.arms[i].elbowFlexDeg = 12.0 + 8.0 * pace;
        }
    }

private:
    Body body_;
    double stepLength_;
    SpeedProfile profile_;
    std::array<FootSteps, 2> steps_;
};

// --- Keyframes --------------------------------------------------------------------------------------

struct PostureKey {
    double timeS;
    Posture posture;
};

// The keys' postures eased from one to the next; before the first key the first, after the last the last.
inline Posture keyframeAt(const std::vector<PostureKey>& keys, double t) {
    for (size_t i = 0; i + 1 < keys.size(); ++i) {
        const PostureKey& a = keys[i];
        const PostureKey& b = keys[i + 1];
        if (t < b.timeS) return blend(a.posture, b.posture, smootherstep((t - a.timeS) / (b.timeS - a.timeS)));
    }
    return keys.back().posture;
}

// The posture moved by `by`: the hips and both feet.
inline Posture moved(Posture s, const Vector& by) {
    s.hips += by;
    for (LegPosture& leg : s.legs) leg.foot += by;
    return s;
}

}  // namespace quorvelin::motions::scripting
