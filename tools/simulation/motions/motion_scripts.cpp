// The ten scripts of the everyday motions (lively_scripts.cpp holds the others). Lengths scale with the user's
// proportions (L is the leg length, R the reach of the leg from the hip point to the ankle), so that every script fits
// any user. The user starts facing +x with the hips above the origin.
#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/simulation/motions/lively_scripts.h"
#include "tools/simulation/motions/motion.h"
#include "tools/simulation/motions/motion_script.h"
#include "tools/simulation/motions/script_parts.h"

namespace quorvelin::motions {

namespace {

using namespace scripting;

// --- Scripts ------------------------------------------------------------------------------------

// The head turning from side to side for a while.
struct LookAround {
    // The look is windowed with 0.8 s ramps inside this span, so the head carries no look before
    // startS or after endS.
    double startS;
    double endS;
    double yawDeg;
    // In the scripts below the period equals endS - startS, which gives one sweep, first right and
    // then left. For the chair's {4.8, 8.3, 30.0, 3.5} the full 30 degrees come a quarter period
    // in, at about 5.7 s, when the ramp has ended.
    double periodS;
};

// Eases between key postures and lays the looks and then the sway on top. It keeps no running
// state, so moments can be asked for in any order.
class KeyframeScript : public MotionScript {
public:
    KeyframeScript(std::vector<PostureKey> keys, std::vector<LookAround> looks, uint64_t seed)
        : keys_(std::move(keys)), looks_(std::move(looks)), jitter_(seed) {}

    Posture at(double t) const override {
        Posture s = keyframeAt(keys_, t);
        for (const LookAround& look : looks_) {
            const double yaw = look.yawDeg * window(t, look.startS, look.endS, 0.8) *
                               std::sin(2.0 * kPi * (t - look.startS) / look.periodS);
            // Multiplying on the right turns the head about its own up axis, so a head pitched by
            // the key posture keeps that pitch as it looks around.
            s.headTurn = s.headTurn * turn(0, 0, yaw);
        }
        jitter_.apply(s, t);
        return s;
    }

private:
    // Must hold at least one key, in rising time order: keyframeAt takes the first segment that
    // ends after t, and past the end reads the last key.
    std::vector<PostureKey> keys_;
    std::vector<LookAround> looks_;
    Jitter jitter_;
};

class StandingScript : public MotionScript {
public:
    StandingScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {}

    Posture at(double t) const override {
        Posture s = base_;
        // The feet stay where base_ puts them and the legs take up the sway. The unequal periods
        // of x and y keep the hips from tracing the same short loop again and again.
        s.hips.x += 1.0 * std::sin(2.0 * kPi * t / 5.3);
        s.hips.y += 0.8 * std::sin(2.0 * kPi * t / 7.1 + 1.0);
        s.hipsRotation = turn(0, 0, 3.0 * std::sin(2.0 * kPi * t / 9.0));
        s.spineBend = turn(0, 0.6 * std::sin(2.0 * kPi * t / 4.0), 0);
        // The sines of the look run on absolute time and are not zero at these limits; the window
        // is what leaves the head straight before 0.8 s and after 9.2 s.
        const double look = window(t, 0.8, 9.2, 1.0);
        s.headTurn = turn(0, 5.0 * look * std::sin(2.0 * kPi * t / 11.0), 25.0 * look * std::sin(2.0 * kPi * t / 7.0));
        jitter_.apply(s, t);
        return s;
    }

private:
    Body body_;
    Posture base_;
    Jitter jitter_;
};

class WalkingScript : public MotionScript {
public:
    // Ten steps of 0.45 L make 4.5 L. At 0.8 L a second with 1.2 s ramps the walk ends at 1.5 +
    // 2.4 + 4.425 = 8.325 s, whatever the leg length.
    WalkingScript(const BodyProportions& p, uint64_t seed)
        : body_(p), base_(body_.standing()), jitter_(seed), walk_(body_, 1.5, 10) {}

    Posture at(double t) const override {
        Posture s = base_;
        walk_.apply(s, t);
        // The sway has to follow the walk, which assigns the hips' x and y, the spine and the arm
        // angles outright and would wipe out anything added earlier.
        jitter_.apply(s, t);
        // Comes last because the reach depends on the final hips position and rotation, sway
        // included. With the feet apart the hips sink below their standing height.
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z);
        return s;
    }

private:
    // Declared before base_ and walk_, whose initializers read it; members are initialized in
    // declaration order.
    Body body_;
    Posture base_;
    Jitter jitter_;
    Walk walk_;
};

class TurningScript : public MotionScript {
public:
    // Each turn covers 360 degrees in 5 s, ramps included: the right one runs from 1.5 to 6.5 s,
    // the left one from 8.0 to 13.0 s. The 8 steps of 45 degrees planned below must add up to the
    // same 360, or the feet would end at another angle than the hips.
    TurningScript(const BodyProportions& p, uint64_t seed)
        : body_(p),
          base_(body_.standing()),
          jitter_(seed),
          right_{1.5, 1.0, 90.0, 360.0},
          left_{right_.endS() + 1.5, 1.0, 90.0, 360.0} {
        // Turning right the right foot leads, turning back the left one.
        planSteps(45.0, 8, rightTurn_[1], rightTurn_[0]);
        planSteps(45.0, 8, leftTurn_[0], leftTurn_[1]);
    }

    Posture at(double t) const override {
        // The switch makes no jump: from 6.5 s the right turn rests at 360, and at 8.0 s the left
        // one starts from 360 - 0. Halfway back, at 10.5 s, its progress is 180 and so is the yaw.
        const bool back = t >= left_.startS;
        const double progress = back ? left_.progress(t) : right_.progress(t);
        const double yaw = back ? 360.0 - progress : progress;
        // Signed speed: up to 1 while turning right, down to -1 while turning back, 0 at rest. The
        // two profiles never overlap.
        const double rate = right_.speedFraction(t) - left_.speedFraction(t);
        Posture s = base_;
        s.hipsRotation = turn(0, 0, yaw);
        // The chest and the head look into the turn.
        s.spineBend = turn(0, 0, 6.0 * rate);
        s.headTurn = turn(0, 0, 12.0 * rate);
        for (size_t i = 0; i < 2; ++i) {
            double place = 0.0;
            double swing = -1.0;
            (back ? leftTurn_ : rightTurn_)[i].at(progress, place, swing);
            // Same mirroring as the hips' yaw, so a foot that has finished the turn back stands at
            // 0 again.
            const double footYaw = back ? 360.0 - place : place;
            const Rotation r = turn(0, 0, footYaw);
            // The feet move on a circle of radius stance around the origin, where the hips stay
            // apart from the sway. The lift is added after the rotation, straight up.
            s.legs[i].foot =
                r * Vector{0.0, side(i) * body_.stance, 0.0} + Vector{0.0, 0.0, footLift(swing, 0.06 * body_.L)};
            s.legs[i].footRotation = r * turn(0, 0, side(i) * 6.0);
            s.legs[i].planted = swing < 0.0;
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z);
        return s;
    }

private:
    Body body_;
    Posture base_;
    Jitter jitter_;
    // Must stay declared before left_, whose start time is computed from right_.endS().
    SpeedProfile right_;
    SpeedProfile left_;
    std::array<FootSteps, 2> rightTurn_;
    std::array<FootSteps, 2> leftTurn_;
};

class ArmSwingScript : public MotionScript {
public:
    ArmSwingScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {}

    Posture at(double t) const override {
        Posture s = base_;
        // Forward and back, the arms in opposition; then both out to the sides and down again.
        const double swingAmount = window(t, 1.5, 7.5, 1.0);
        // At 0.8 Hz the 6 s window holds 4.8 cycles, so the wave is cut mid-swing; the window's
        // ramp brings the arms to rest smoothly all the same.
        const double phase = 2.0 * kPi * 0.8 * (t - 1.5);
        const double raiseAmount = window(t, 7.5, 11.0, 0.8);
        // Rises from 0 at 7.5 s to 60 at 8.5 s, which with the resting 6 makes 66 degrees, and is
        // back at 0 at 9.5 s. The next rise is smaller, as the window closes by 11.0 s.
        const double raise = 60.0 * raiseAmount * 0.5 * (1.0 - std::cos(2.0 * kPi * 0.5 * (t - 7.5)));
        for (size_t i = 0; i < 2; ++i) {
            const double wave = std::sin(phase + (i == 0 ? 0.0 : kPi));
            s.arms[i].swingDeg = 40.0 * swingAmount * wave;
            // The elbow bends most with the arm in front: 12 degrees at the back of a full swing,
            // 30 at the front.
            s.arms[i].elbowFlexDeg = 12.0 + 18.0 * swingAmount * 0.5 * (1.0 + wave);
            s.arms[i].raiseDeg = 6.0 + raise;
        }
        jitter_.apply(s, t);
        return s;
    }

private:
    Body body_;
    Posture base_;
    Jitter jitter_;
};

std::shared_ptr<const MotionScript> keyframes(std::vector<PostureKey> keys, std::vector<LookAround> looks,
                                              uint64_t seed) {
    return std::make_shared<KeyframeScript>(std::move(keys), std::move(looks), seed);
}

}  // namespace

SmoothNoise::SmoothNoise(uint64_t seed) {
    uint64_t state = seed;
    for (size_t i = 0; i < frequencyHz_.size(); ++i) {
        // Between 0.15 and 0.9 Hz, slow enough to pass for sway. The order of the draws is part of
        // the result: swapping frequency and phase would change every seeded motion.
        frequencyHz_[i] = 0.15 + 0.75 * unitRandom(state);
        phase_[i] = 2.0 * kPi * unitRandom(state);
    }
}

double SmoothNoise::at(double t) const {
    // The weights add up to 1, which keeps the sum within [-1, 1] and makes the factors in
    // Jitter::apply true maxima.
    static constexpr std::array<double, 3> kWeights{0.5, 0.3, 0.2};
    double v = 0.0;
    for (size_t i = 0; i < frequencyHz_.size(); ++i) {
        v += kWeights[i] * std::sin(2.0 * kPi * frequencyHz_[i] * t + phase_[i]);
    }
    return v;
}

Jitter::Jitter(uint64_t seed) {
    uint64_t state = seed;
    // Each channel gets a seed of its own, so hips, spine, head and arms do not sway in step.
    for (SmoothNoise& channel : channels_) channel = SmoothNoise(nextRandom(state));
}

// Adds to the posture it is given and leaves the feet and the hips' height alone, so planted feet
// stay still.
void Jitter::apply(Posture& s, double t) const {
    const auto n = [&](size_t channel) { return channels_[channel].at(t); };
    s.hips.x += 0.3 * n(0);
    s.hips.y += 0.3 * n(1);
    s.hipsRotation = s.hipsRotation * turn(0, 0, 0.5 * n(2));
    s.spineBend = s.spineBend * turn(0.3 * n(3), 0.4 * n(4), 0.4 * n(5));
    s.headTurn = s.headTurn * turn(0.8 * n(6), 0.8 * n(7), 0.8 * n(8));
    for (size_t i = 0; i < 2; ++i) {
        ArmPosture& a = s.arms[i];
        a.raiseDeg += 1.2 * n(9 + 3 * i);
        a.swingDeg += 1.2 * n(10 + 3 * i);
        // The shift by 1 keeps the addition between 0 and 1.2 degrees, so a straight T-pose elbow
        // is never bent backwards.
        a.elbowFlexDeg += 0.6 * (1.0 + n(11 + 3 * i));
    }
}

// Never returns null: a kind that neither the switch nor makeLivelyScript knows gets the standing
// script.
std::shared_ptr<const MotionScript> makeMotionScript(MotionKind kind, const BodyProportions& p, uint64_t seed) {
    const Body b(p);
    const Posture stand = b.standing();
    switch (kind) {
        case MotionKind::Standing:
            return std::make_shared<StandingScript>(p, seed);
        case MotionKind::Walking:
            return std::make_shared<WalkingScript>(p, seed);
        case MotionKind::Turning:
            return std::make_shared<TurningScript>(p, seed);
        case MotionKind::ArmSwing:
            return std::make_shared<ArmSwingScript>(p, seed);
        // Two keys in a row with one posture hold it, here the squat from 3.6 to 5.6 s. The ease
        // stops at every key, so the half crouch at 9.4 s is a dip without a hold.
        case MotionKind::Crouching:
            return keyframes({{0.0, stand},
                              {2.0, stand},
                              {3.6, b.squat()},
                              {5.6, b.squat()},
                              {7.2, stand},
                              {8.6, stand},
                              {9.4, b.halfCrouch()},
                              {10.2, stand}},
                             {}, seed);
        // All these postures keep the standing feet, so the feet stay planted throughout. The look
        // falls within the seated hold.
        case MotionKind::Chair:
            return keyframes({{0.0, stand},
                              {2.0, stand},
                              {3.1, b.chairLowering()},
                              {4.3, b.seated()},
                              {8.8, b.seated()},
                              {9.9, b.chairLowering()},
                              {11.1, stand}},
                             {{4.8, 8.3, 30.0, 3.5}}, seed);
        // Squat and drawn-up knees still use the standing feet; the feet slide only between
        // floorKneesUp and floorLegsOut.
        case MotionKind::FloorSit:
            return keyframes({{0.0, stand},
                              {2.0, stand},
                              {3.6, b.squat()},
                              {5.2, b.floorKneesUp()},
                              {7.0, b.floorLegsOut()},
                              {11.0, b.floorLegsOut()},
                              {12.8, b.floorKneesUp()},
                              {14.4, b.squat()},
                              {16.0, stand}},
                             {{7.5, 10.5, 30.0, 3.0}}, seed);
        case MotionKind::LyingBack:
            return keyframes({{0.0, stand},
                              {2.0, stand},
                              {3.6, b.squat()},
                              {5.2, b.floorKneesUp()},
                              {7.4, b.lyingBack()},
                              {11.8, b.lyingBack()},
                              {14.0, b.floorKneesUp()},
                              {15.6, b.squat()},
                              {17.2, stand}},
                             {{8.0, 11.5, 35.0, 3.5}}, seed);
        // Rolls onto the side from the back and returns the same way, so the blend never goes
        // directly between sitting and lying on the side.
        case MotionKind::LyingSide:
            return keyframes({{0.0, stand},
                              {2.0, stand},
                              {3.6, b.squat()},
                              {5.2, b.floorKneesUp()},
                              {7.4, b.lyingBack()},
                              {9.0, b.lyingLeftSide()},
                              {13.5, b.lyingLeftSide()},
                              {15.1, b.lyingBack()},
                              {17.3, b.floorKneesUp()},
                              {18.9, b.squat()},
                              {20.5, stand}},
                             {{9.5, 13.0, 15.0, 3.5}}, seed);
        case MotionKind::TPose:
            return keyframes({{0.0, stand}, {2.0, stand}, {3.5, b.tPose()}, {7.5, b.tPose()}, {9.0, stand}}, {}, seed);
        default:
            if (auto lively = makeLivelyScript(kind, p, seed)) return lively;
            break;
    }
    return std::make_shared<StandingScript>(p, seed);
}

}  // namespace quorvelin::motions
