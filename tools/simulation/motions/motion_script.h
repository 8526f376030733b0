// The scripts behind the motions: one per motion, each a posture as a function of time. The small
// seeded sway that every motion carries (Jitter) is added by the scripts, so that the walking and
// turning scripts can still lower the hips until both legs reach their feet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "estimation/body/body_proportions.h"
#include "tools/simulation/motions/posture.h"

namespace quorvelin::motions {

enum class MotionKind : int;

// A smooth wave in [-1, 1]: three sines of seeded frequencies and phases.
class SmoothNoise {
public:
    explicit SmoothNoise(uint64_t seed = 0);
    double at(double timeS) const;

private:
    std::array<double, 3> frequencyHz_{};
    std::array<double, 3> phase_{};
};

// The seeded sway of a body at rest: a few millimetres of the hips, under a degree of the spine and
// head, a degree or so of the arms. Elbows only bend further, never straighten past their pose.
class Jitter {
public:
    explicit Jitter(uint64_t seed);
    void apply(Posture& posture, double timeS) const;

private:
    std::array<SmoothNoise, 16> channels_;
};

class MotionScript {
public:
    virtual ~MotionScript() = default;
    virtual Posture at(double timeS) const = 0;
};

std::shared_ptr<const MotionScript> makeMotionScript(MotionKind kind, const BodyProportions& proportions,
                                                     uint64_t seed);

}  // namespace quorvelin::motions
