// The motions that look like people moving freely: standing with weight shifts and gestures, a walk
// into a deep crouch, half-squat dancing with side steps, hops and a jump, kicks, and quick turns. Their
// sway and gestures are seeded like every motion's; their lengths scale with the user as in
// motion_scripts.cpp.
#include "tools/simulation/motions/lively_scripts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/simulation/motions/motion_script.h"
#include "tools/simulation/motions/script_parts.h"

namespace quorvelin::motions {

namespace {

using namespace scripting;

constexpr double kGravity = 981.0;  // cm/s^2

// Cubic Hermite: p0 at u = 0 and p1 at 1, with the slopes m0 and m1 (per unit of u).
double hermite(double p0, double p1, double m0, double m1, double u) {
    const double u2 = u * u;
    const double u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
}

// Its slope per unit of u.
double hermiteSlope(double p0, double p1, double m0, double m1, double u) {
    const double u2 = u * u;
    return (6 * u2 - 6 * u) * p0 + (3 * u2 - 4 * u + 1) * m0 + (-6 * u2 + 6 * u) * p1 + (3 * u2 - 2 * u) * m1;
}

// 0 to 1 and back: the weight of a gesture over its window.
double bump(double t, double start, double end) { return window(t, start, end, 0.3 * (end - start)); }

// --- Standing with weight shifts and gestures -----------------------------------------------------

// The weight moves from foot to foot (the hips over one foot, the other knee easing) at seeded moments,
// the head looks about, and each hand now and then makes a gesture: a forearm raised and waved, a hand
// held out. Everything is drawn from the seed.
class WeightShiftScript : public MotionScript {
public:
    WeightShiftScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {
        uint64_t state = seed ^ 0x77656967687473ull;
        for (SmoothNoise& n : noise_) n = SmoothNoise(nextRandom(state));
        // The weight rests on one foot for 1.2 to 2.4 s, then moves to the other over 0.8 s.
        double t = 1.2;
        double side = unitRandom(state) < 0.5 ? -1.0 : 1.0;
        while (t < kDurationS - 2.0) {
            shifts_.push_back(Shift{t, side});
            side = -side;
            t += 2.0 + 1.2 * unitRandom(state);
        }
        for (size_t arm = 0; arm < 2; ++arm) {
            double g = 1.0 + 2.0 * unitRandom(state);
            while (g < kDurationS - 2.5) {
                const double length = 1.2 + 1.3 * unitRandom(state);
                gestures_[arm].push_back(Gesture{g, g + length, 20.0 + 35.0 * unitRandom(state),
                                                 45.0 + 40.0 * unitRandom(state), 25.0 * unitRandom(state)});
                g += length + 1.0 + 3.0 * unitRandom(state);
            }
        }
    }

    static constexpr double kDurationS = 16.0;

    Posture at(double t) const override {
        Posture s = base_;
        double weight = 0.0;  // -1 on the left foot, 1 on the right
        double from = 0.0;
        for (const Shift& shift : shifts_) {
            if (t < shift.atS) break;
            weight = from + (shift.toward - from) * smootherstep((t - shift.atS) / 0.8);
            from = shift.toward;
        }
        if (t >= kDurationS - 1.6) weight *= 1.0 - smootherstep((t - (kDurationS - 1.6)) / 0.8);
        s.hips.y = 0.8 * body_.stance * weight;
        s.hips.x += 0.8 * noise_[0].at(0.5 * t);
        s.hipsRotation = turn(0, 0, 4.0 * noise_[1].at(0.4 * t));
        s.spineBend = turn(1.5 * weight, 1.5 * noise_[2].at(0.5 * t), 3.0 * noise_[3].at(0.4 * t));
        const double look = window(t, 0.8, kDurationS - 0.8, 1.0);
        s.headTurn = turn(3.0 * look * noise_[4].at(0.6 * t), 8.0 * look * noise_[5].at(0.5 * t),
                          28.0 * look * noise_[6].at(0.4 * t));
        for (size_t i = 0; i < 2; ++i) {
            ArmPosture& a = s.arms[i];
            a.raiseDeg += 4.0 * (1.0 + noise_[7 + i].at(0.5 * t));
            a.swingDeg += 6.0 * noise_[9 + i].at(0.5 * t);
            for (const Gesture& g : gestures_[i]) {
                const double w = bump(t, g.startS, g.endS);
                if (w <= 0.0) continue;
                const double wave = std::sin(2.0 * kPi * 1.3 * (t - g.startS));
                a.swingDeg += w * (g.swingDeg + 8.0 * wave);
                a.elbowFlexDeg += w * (g.flexDeg + 10.0 * wave);
                a.raiseDeg += w * g.raiseDeg;
                a.wristTwistDeg += w * 30.0 * wave;
            }
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z);
        return s;
    }

private:
    struct Shift {
        double atS;
        double toward;
    };
    struct Gesture {
        double startS;
        double endS;
        double swingDeg;
        double flexDeg;
        double raiseDeg;
    };

    Body body_;
    Posture base_;
    Jitter jitter_;
    std::array<SmoothNoise, 11> noise_;
    std::vector<Shift> shifts_;
    std::array<std::vector<Gesture>, 2> gestures_;
};

// --- A walk into a deep crouch ----------------------------------------------------------------------

// Six steps forward, then down into a crouch to the heels (the hips just above and behind the heels,
// the knees far forward and apart, the trunk leaning over them), held, and back up.
class CrouchWalkScript : public MotionScript {
public:
    CrouchWalkScript(const BodyProportions& p, uint64_t seed)
        : body_(p), base_(body_.standing()), jitter_(seed), walk_(body_, 1.0, 6) {
        const double down = walk_.endS() + 0.6;
        const Posture crouch =
            body_.bent({-0.2 * body_.L, 0.0, 0.3 * body_.L}, -30, -22, 45, {1.0, 0.3, 0.4}, {10.0, 55.0, 40.0, 0.0});
        const Vector ahead{walk_.distance(), 0.0, 0.0};
        keys_ = {{down, moved(base_, ahead)},
                 {down + 1.8, moved(crouch, ahead)},
                 {down + 4.3, moved(crouch, ahead)},
                 {down + 6.0, moved(base_, ahead)}};
    }

    Posture at(double t) const override {
        Posture s = base_;
        if (t < keys_.front().timeS) {
            walk_.apply(s, t);
        } else {
            s = keyframeAt(keys_, t);
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, s.hips.z);
        return s;
    }

private:
    Body body_;
    Posture base_;
    Jitter jitter_;
    Walk walk_;
    std::vector<PostureKey> keys_;
};

// --- Half-squat dancing with side steps -------------------------------------------------------------

// Step-touch to a beat of 0.5 s in a half squat that bounces on every beat and sinks deeper now and
// then: the leading foot steps out sideways, the other closes to it; twice to the right, twice to the
// left, then with quicker changes. The hips ride between the feet and twist with the beat, the arms swing.
class DanceScript : public MotionScript {
public:
    static constexpr double kBeatS = 0.5;
    static constexpr double kStartS = 1.5;

    DanceScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {
        const double width = 0.3 * body_.L;
        static constexpr std::array<int, 10> kDirections{1, 1, -1, -1, 1, -1, -1, 1, 1, -1};
        double offset = 0.0;
        for (size_t k = 0; k < kDirections.size(); ++k) {
            const int dir = kDirections[k];
            const double t0 = kStartS + 1.0 + 2.0 * kBeatS * static_cast<double>(k);
            // Stepping right the right foot leads.
            FootSteps& lead = dir > 0 ? steps_[1] : steps_[0];
            FootSteps& follow = dir > 0 ? steps_[0] : steps_[1];
            lead.steps.push_back({t0, t0 + 0.28, offset, offset + dir * width});
            follow.steps.push_back({t0 + kBeatS, t0 + kBeatS + 0.28, offset, offset + dir * width});
            offset += dir * width;
        }
        endS_ = kStartS + 1.0 + 2.0 * kBeatS * static_cast<double>(kDirections.size()) + 0.5;
    }

    Posture at(double t) const override {
        Posture s = base_;
        const double dance = window(t, kStartS, endS_, 0.8);
        const double beat = 2.0 * kPi * (t - kStartS) / kBeatS;
        std::array<double, 2> footY{};
        for (size_t i = 0; i < 2; ++i) {
            double place = 0.0;
            double swing = -1.0;
            steps_[i].at(t, place, swing);
            footY[i] = side(i) * body_.stance + place;
            s.legs[i].foot = Vector{0.0, footY[i], footLift(swing, 0.06 * body_.L)};
            s.legs[i].planted = swing < 0.0;
            s.legs[i].kneeDirection = Vector{1.0, side(i) * 0.25, 0.0};
        }
        s.hips.y = 0.5 * (footY[0] + footY[1]);
        // A half squat, a bounce on each beat, deeper squats over two beats now and then.
        const double deeper = window(t, 4.5, 5.5, 0.4) + window(t, 8.5, 9.5, 0.4) + window(t, 11.0, 12.0, 0.4);
        const double squat = dance * (0.13 + 0.04 * (0.5 - 0.5 * std::cos(beat)) + 0.15 * deeper);
        const double hipsZ = base_.hips.z - squat * body_.L;
        s.hips.x = -0.25 * squat * body_.L;
        s.hipsRotation = turn(0, -50.0 * squat, 10.0 * dance * std::sin(0.5 * beat));
        s.spineBend = turn(0, -10.0 * dance, -6.0 * dance * std::sin(0.5 * beat));
        s.headTurn = turn(0, 50.0 * squat - 4.0 * dance * std::sin(beat), -4.0 * dance * std::sin(0.5 * beat));
        for (size_t i = 0; i < 2; ++i) {
            const double wave = std::sin(0.5 * beat + (i == 0 ? 0.0 : kPi));
            ArmPosture& a = s.arms[i];
            a.raiseDeg += dance * (15.0 + 10.0 * wave);
            a.swingDeg += dance * (25.0 + 20.0 * wave);
            a.elbowFlexDeg += dance * (60.0 + 20.0 * wave);
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, hipsZ);
        return s;
    }

private:
    Body body_;
    Posture base_;
    Jitter jitter_;
    std::array<FootSteps, 2> steps_;
    double endS_ = 0.0;
};

// --- Hops and a jump ----------------------------------------------------------------------------------

// Four small hops in place, then a jump forward: the hips dip and push off, fly on a parabola with the
// feet drawn up under them, land and give. On the ground the hips follow cubic curves that meet the
// flight's speeds, so their velocity never jumps; the feet stand still between flights.
class HopsScript : public MotionScript {
public:
    HopsScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {
        const double hop = std::sqrt(2.0 * kGravity * 7.0);
        const double jump = std::sqrt(2.0 * kGravity * 15.0);
        double t = 1.5;
        add(t, 0.45, 0.0, hop, 0.0, 0.0, 0.0);
        for (int i = 0; i < 3; ++i) {
            flight(t, hop, 0.0, 0.0);
            add(t, 0.26, -hop, hop, 0.0, 0.0, 0.0);
        }
        flight(t, hop, 0.0, 0.0);
        add(t, 0.45, -hop, 0.0, 0.0, 0.0, 0.0);
        add(t, 1.6, 0.0, 0.0, 0.0, 0.0, 0.0);
        // The jump: forward 0.35 leg lengths, the hips leaning over the feet before they leave.
        const double forward = 0.35 * body_.L;
        const double lean = 0.08 * body_.L;
        const double vx = 0.35 * body_.L;
        add(t, 0.65, 0.0, jump, lean, 0.0, vx);
        flight(t, jump, vx, forward);
        add(t, 0.65, -jump, 0.0, forward - lean - vx * 2.0 * jump / kGravity, vx, 0.0);
        add(t, 0.1, 0.0, 0.0, 0.0, 0.0, 0.0);
    }

    Posture at(double t) const override {
        Posture s = base_;
        double lift = 0.0;  // hips above standing, cm
        double vz = 0.0;
        double x = 0.0;
        double footX = 0.0;
        double footLiftCm = 0.0;
        bool flying = false;
        for (const Phase& ph : phases_) {
            if (t < ph.startS) break;
            const double d = ph.endS - ph.startS;
            const double u = std::min(1.0, (t - ph.startS) / d);
            if (ph.flight) {
                const double tau = u * d;
                lift = ph.vz0 * tau - 0.5 * kGravity * tau * tau;
                vz = ph.vz0 - kGravity * tau;
                x = ph.x0 + ph.vx0 * tau;
                footX = ph.foot0 + (ph.foot1 - ph.foot0) * smootherstep(u);
                footLiftCm = lift + 0.06 * body_.L * std::sin(kPi * u);
                flying = u < 1.0;
            } else {
                lift = hermite(0.0, 0.0, ph.vz0 * d, ph.vz1 * d, u);
                vz = hermiteSlope(0.0, 0.0, ph.vz0 * d, ph.vz1 * d, u) / d;
                x = hermite(ph.x0, ph.x1, ph.vx0 * d, ph.vx1 * d, u);
                footX = ph.foot1;
                footLiftCm = 0.0;
                flying = false;
            }
        }
        s.hips.x = x;
        for (size_t i = 0; i < 2; ++i) {
            s.legs[i].foot = Vector{footX, side(i) * body_.stance, std::max(0.0, footLiftCm)};
            s.legs[i].planted = !flying;
        }
        // Dipping, the hips and the trunk bend forward; the arms swing back going down, forward going up.
        const double dip = std::max(0.0, -lift);
        s.hipsRotation = turn(0, -1.0 * dip, 0);
        s.spineBend = turn(0, -0.5 * dip, 0);
        s.headTurn = turn(0, 1.2 * dip, 0);
        for (ArmPosture& a : s.arms) {
            a.swingDeg = std::clamp(0.1 * vz, -25.0, 30.0);
            a.elbowFlexDeg = 20.0 + 0.8 * dip;
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z + lift);
        return s;
    }

private:
    struct Phase {
        double startS;
        double endS;
        bool flight;
        double vz0;
        double vz1;
        double x0;
        double x1;
        double vx0;
        double vx1;
        double foot0;
        double foot1;
    };

    // On the ground for durationS: the hips' lift speed from vz0 to vz1, their x by dx at speeds vx0 to vx1.
    void add(double& t, double durationS, double vz0, double vz1, double dx, double vx0, double vx1) {
        const double x = phases_.empty() ? 0.0 : phases_.back().x1;
        const double foot = phases_.empty() ? 0.0 : phases_.back().foot1;
        phases_.push_back(Phase{t, t + durationS, false, vz0, vz1, x, x + dx, vx0, vx1, foot, foot});
        t += durationS;
    }

    // In the air from a lift speed vz (back to the ground at -vz), the hips at vx, the feet forward by dx.
    void flight(double& t, double vz, double vx, double dx) {
        const double d = 2.0 * vz / kGravity;
        const double x = phases_.back().x1;
        const double foot = phases_.back().foot1;
        phases_.push_back(Phase{t, t + d, true, vz, -vz, x, x + vx * d, vx, vx, foot, foot + dx});
        t += d;
    }

    Body body_;
    Posture base_;
    Jitter jitter_;
    std::vector<Phase> phases_;
};

// --- Kicks ----------------------------------------------------------------------------------------------

// A front kick with the right leg, then one with the left: the weight moves over the standing foot and
// the guard comes up, the knee draws up, the leg snaps out forward at hip height and back, the foot goes
// down where it stood.
class KickScript : public MotionScript {
public:
    KickScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {}

    static constexpr std::array<double, 2> kKickS{1.5, 6.0};  // right, then left: each kick's start

    Posture at(double t) const override {
        Posture s = base_;
        int kicking = -1;
        double u = 0.0;
        for (size_t k = 0; k < kKickS.size(); ++k) {
            if (t >= kKickS[k] && t < kKickS[k] + kKickLengthS) {
                kicking = k == 0 ? 1 : 0;
                u = t - kKickS[k];
            }
        }
        if (kicking < 0) {
            jitter_.apply(s, t);
            s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z);
            return s;
        }
        const size_t leg = static_cast<size_t>(kicking);
        const double w = side(leg);
        // Over the standing foot and back: 0.7 s each way; the guard over the same time.
        const double over = smootherstep(u / 0.7) * smootherstep((kKickLengthS - u) / 0.7);
        s.hips.y = -w * 0.9 * body_.stance * over;
        s.hipsRotation = turn(0, 0, w * 10.0 * over);
        for (ArmPosture& a : s.arms) a = ArmPosture{6.0 + 14.0 * over, 35.0 * over, 12.0 + 90.0 * over, 0.0};
        // The knee draws up (0.7 to 1.1 s), the leg snaps out (to 1.45 s) and back (to 1.8 s), the foot
        // comes down (to 2.2 s).
        const double out = smootherstep((u - 1.1) / 0.35) * smootherstep((1.8 - u) / 0.35);
        const double up = smootherstep((u - 0.7) / 0.4) * smootherstep((2.2 - u) / 0.4);
        s.hipsRotation = s.hipsRotation * turn(0, 12.0 * out, 0);
        s.spineBend = turn(0, -6.0 * up, 0);
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z - 0.03 * body_.L * over);

        // The kicking ankle: from where it stands, to the chamber under the raised knee, to the leg
        // straight out and down a little, in the hips' frame about the hip point.
        const Vector hipPoint = body_.hipPoint(s, leg);
        const Rotation& hips = s.hipsRotation;
        const LegPosture standing = s.legs[leg];
        const Vector standingAnkle = standing.foot + standing.footRotation.z * body_.ankle;
        const Vector chamber = hipPoint + hips * Vector{0.32 * body_.R, w * 0.04 * body_.R, -0.5 * body_.R};
        const Vector extended =
            hipPoint + hips * (Vector{std::cos(0.45), w * 0.03, -std::sin(0.45)} * (0.93 * body_.R));
        const Vector raised = chamber + (extended - chamber) * out;
        const Vector ankle = standingAnkle + (raised - standingAnkle) * up;
        const Rotation footRotation = standing.footRotation * turn(0, -35.0 * up + 20.0 * out, 0);
        s.legs[leg].foot = body_.footUnder(ankle, footRotation);
        s.legs[leg].footRotation = footRotation;
        s.legs[leg].planted = up <= 0.0;
        return s;
    }

private:
    static constexpr double kKickLengthS = 2.9;

    Body body_;
    Posture base_;
    Jitter jitter_;
};

// --- Quick turns ----------------------------------------------------------------------------------------

// Turns on the spot of 90 to 180 degrees, each in well under a second and stepped around with both feet,
// to the right and to the left, with pauses between them. Heading +yaw turns to the right.
class QuickTurnsScript : public MotionScript {
public:
    QuickTurnsScript(const BodyProportions& p, uint64_t seed) : body_(p), base_(body_.standing()), jitter_(seed) {
        static constexpr std::array<std::pair<double, double>, 6> kTurns{
            {{1.5, 90.0}, {3.5, -180.0}, {5.6, 135.0}, {7.6, -90.0}, {9.4, 180.0}, {11.6, -120.0}}};
        double heading = 0.0;
        for (const auto& [startS, angle] : kTurns) {
            Turn turn{heading, angle, SpeedProfile{startS, 0.25, 240.0, std::fabs(angle)}, {}};
            const int count = std::max(2, static_cast<int>(std::lround(std::fabs(angle) / 45.0)));
            const double step = std::fabs(angle) / count;
            // The foot on the side of the turn leads.
            if (angle > 0.0) {
                planSteps(step, count, turn.steps[1], turn.steps[0]);
            } else {
                planSteps(step, count, turn.steps[0], turn.steps[1]);
            }
            turns_.push_back(turn);
            heading += angle;
        }
    }

    Posture at(double t) const override {
        Posture s = base_;
        const Turn* current = &turns_.front();
        for (const Turn& turn : turns_) {
            if (t >= turn.profile.startS) current = &turn;
        }
        const double sign = current->angleDeg > 0.0 ? 1.0 : -1.0;
        const double progress = current->profile.progress(t);
        const double rate = sign * current->profile.speedFraction(t);
        s.hipsRotation = turn(0, 0, current->fromDeg + sign * progress);
        s.spineBend = turn(0, 0, 8.0 * rate);
        s.headTurn = turn(0, 0, 18.0 * rate);
        for (size_t i = 0; i < 2; ++i) {
            double place = 0.0;
            double swing = -1.0;
            current->steps[i].at(progress, place, swing);
            const Rotation r = turn(0, 0, current->fromDeg + sign * place);
            s.legs[i].foot =
                r * Vector{0.0, side(i) * body_.stance, 0.0} + Vector{0.0, 0.0, footLift(swing, 0.035 * body_.L)};
            s.legs[i].footRotation = r * turn(0, 0, side(i) * 6.0);
            s.legs[i].planted = swing < 0.0;
        }
        for (size_t i = 0; i < 2; ++i) {
            s.arms[i].raiseDeg += 10.0 * std::fabs(rate);
            s.arms[i].elbowFlexDeg += 25.0 * std::fabs(rate);
        }
        jitter_.apply(s, t);
        s.hips.z = body_.hipsHeightWithinReach(s, base_.hips.z);
        return s;
    }

private:
    struct Turn {
        double fromDeg;
        double angleDeg;
        SpeedProfile profile;
        std::array<FootSteps, 2> steps;
    };

    Body body_;
    Posture base_;
    Jitter jitter_;
    std::vector<Turn> turns_;
};

}  // namespace

std::shared_ptr<const MotionScript> makeLivelyScript(MotionKind kind, const BodyProportions& p, uint64_t seed) {
    switch (kind) {
        case MotionKind::WeightShift:
            return std::make_shared<WeightShiftScript>(p, seed);
        case MotionKind::CrouchWalk:
            return std::make_shared<CrouchWalkScript>(p, seed);
        case MotionKind::Dance:
            return std::make_shared<DanceScript>(p, seed);
        case MotionKind::Hops:
            return std::make_shared<HopsScript>(p, seed);
        case MotionKind::Kick:
            return std::make_shared<KickScript>(p, seed);
        case MotionKind::QuickTurns:
            return std::make_shared<QuickTurnsScript>(p, seed);
        default:
            return nullptr;
    }
}

}  // namespace quorvelin::motions
