// The body's figures over every scripted motion (each body of the list) and every recorded clip, in every
// device set, run as the body tests run them: for each run the largest step of a joint in one frame while
// its true joint moves less than 2 cm, the frames with a pop (such a step over 5 cm), the frames with a
// knee more than 1 cm behind its leg line where the true knee is not, the highest a foot the estimator
// keeps planted stands above the floor from a quarter of a second after it lands, how far apart along the
// hips' heading the planted feet stand at the end, and how far the same run turned and moved lies from it
// (0, 90, 179, 181 and 270 degrees, moved 4 m; the largest distance of a joint, the largest angle of one
// of its axes, and the longest time in a row that some joint is off by more than 1 cm or 1 degree), from
// the first frame and, for the scripted motions, after a "RESET" 40 per cent of the way through. Then
// the largest and summed figures per device set. scripts/body-figures runs it; the tests hold the limits,
// this program the numbers a change moves.
//
//   body_figures [--sets=headset,hips-feet,elbows-knees] [--only=NAME,...] [--no-turned]
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/math/body_math.h"
#include "tests/support/body_checks.h"
#include "tests/support/motion_run.h"
#include "tests/support/recorded_run.h"
#include "tests/support/run_checks.h"
#include "tools/simulation/motions/motion.h"

namespace quorvelin::test {
namespace {

using motions::DeviceSet;
using motions::Placement;

constexpr double kResetAtFraction = 0.4;

struct Turned {
    double cm = 0.0;
    double deg = 0.0;
    double longestS = 0.0;
    bool measured = false;
};

struct Figures {
    float stillStepCm = 0.0f;
    std::string stillStepAt;  // joint and time
    size_t popFrames = 0;
    size_t backwardKneeFrames = 0;
    // Of the feet the estimator invents (without foot trackers); negative where the trackers carry them.
    float plantedAboveCm = -1.0f;
    float feetApartAtEndCm = -1.0f;
    Turned turned;
    Turned afterReset;
};

std::string timeText(const std::string& joint, double timeS) {
    char text[64];
    std::snprintf(text, sizeof(text), "%s %.2f s", joint.c_str(), timeS);
    return text;
}

void measureSteps(const MotionRun& run, Figures& out) {
    const BodySequence& body = run.smoothed;
    const BodySequence& truth = run.truth;
    const size_t n = std::min(body.frames.size(), truth.frames.size());
    for (size_t f = 1; f < n; ++f) {
        bool pop = false;
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const size_t i = static_cast<size_t>(j);
            const float step = Vec3::distance(body.frames[f][i].position, body.frames[f - 1][i].position);
            const float trueStep = Vec3::distance(truth.frames[f][i].position, truth.frames[f - 1][i].position);
            if (!(trueStep < kTrueStillCm)) continue;
            pop = pop || step > kPopCm;
            if (step > out.stillStepCm) {
                out.stillStepCm = step;
                out.stillStepAt = timeText(solvedJointName(j), body.timeOf(f));
            }
        }
        if (pop) ++out.popFrames;
    }
    std::set<size_t> backward;
    const BodyFaults knees = whereTheTruthPasses(checkKneesForward(body, run.proportions, kKneeToleranceCm),
                                                 checkKneesForward(truth, run.proportions, kKneeToleranceCm));
    for (const BodyFault& f : knees.faults) backward.insert(f.frame);
    out.backwardKneeFrames = backward.size();
}

void measureStance(const MotionRun& run, DeviceSet set, Figures& out) {
    if (set != DeviceSet::HeadsetAndControllers) return;
    const BodySequence& body = run.smoothed;
    out.plantedAboveCm = 0.0f;
    for (const BodyFault& f : checkEstimatedFeetOnFloor(run, 0.0f, kLandingSettleS).faults) {
        const int joint = f.joint == solvedJointName(JointFootL) ? JointFootL : JointFootR;
        const float floor = f.frame < body.floorZ.size() ? body.floorZ[f.frame] : 0.0f;
        out.plantedAboveCm = std::max(out.plantedAboveCm, body.frames[f.frame][joint].position.z - floor);
    }
    if (run.plantedFeet.empty() || body.frames.empty()) return;
    const std::array<Pose6, 2>& feet = run.plantedFeet.back();
    const Vec3 forward =
        rotatedAxisX(body.frames.back()[JointHips].rotation).multiply(Vec3{1.0f, 1.0f, 0.0f}).normalized();
    out.feetApartAtEndCm = std::fabs(dot((feet[0].position - feet[1].position).multiply(Vec3{1, 1, 0}), forward));
}

double angleBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(static_cast<double>(dot(a, b)), -1.0, 1.0)) * 180.0 / 3.14159265358979;
}

// The placed run against the base run turned and moved.
void compareTurned(const BodySequence& base, const BodySequence& placed, const Placement& placement, Turned& out) {
    out.measured = true;
    const size_t n = std::min(base.frames.size(), placed.frames.size());
    size_t stretch = 0;
    for (size_t f = 0; f < n; ++f) {
        bool off = false;
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const Pose6 expected = motions::placePose(base.frames[f][static_cast<size_t>(j)].pose(), placement);
            const DeviceRecord& actual = placed.frames[f][static_cast<size_t>(j)];
            const double cm = Vec3::distance(actual.position, expected.position);
            double deg = 0.0;
            deg = std::max(deg, angleBetween(rotatedAxisX(actual.rotation), rotatedAxisX(expected.rotation)));
            deg = std::max(deg, angleBetween(rotatedAxisY(actual.rotation), rotatedAxisY(expected.rotation)));
            deg = std::max(deg, angleBetween(rotatedAxisZ(actual.rotation), rotatedAxisZ(expected.rotation)));
            out.cm = std::max(out.cm, cm);
            out.deg = std::max(out.deg, deg);
            off = off || cm > 1.0 || deg > 1.0;
        }
        stretch = off ? stretch + 1 : 0;
        out.longestS = std::max(out.longestS, placed.timeOf(stretch));
    }
}

std::string cmText(float cm) {
    if (cm < 0.0f) return "-";
    char text[32];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(cm));
    return text;
}

std::string turnedText(const Turned& t) {
    if (!t.measured) return "-";
    char text[64];
    std::snprintf(text, sizeof(text), "%.1f / %.1f (%.2f s)", t.cm, t.deg, t.longestS);
    return text;
}

struct Options {
    std::set<std::string> sets;
    std::set<std::string> only;
    bool turned = true;
};

std::set<std::string> listOf(const char* text) {
    std::set<std::string> out;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) {
        if (!item.empty()) out.insert(item);
    }
    return out;
}

// The largest of each figure and the sums of the frame counts, per source and device set.
struct Totals {
    Figures largest;
    size_t runs = 0;
    void add(const Figures& f) {
        ++runs;
        if (f.stillStepCm > largest.stillStepCm) {
            largest.stillStepCm = f.stillStepCm;
            largest.stillStepAt = f.stillStepAt;
        }
        largest.popFrames += f.popFrames;
        largest.backwardKneeFrames += f.backwardKneeFrames;
        largest.plantedAboveCm = std::max(largest.plantedAboveCm, f.plantedAboveCm);
        largest.feetApartAtEndCm = std::max(largest.feetApartAtEndCm, f.feetApartAtEndCm);
        for (auto [from, into] :
             {std::pair{&f.turned, &largest.turned}, std::pair{&f.afterReset, &largest.afterReset}}) {
            if (!from->measured) continue;
            into->measured = true;
            into->cm = std::max(into->cm, from->cm);
            into->deg = std::max(into->deg, from->deg);
            into->longestS = std::max(into->longestS, from->longestS);
        }
    }
};

void printRow(std::string name, const Figures& f) {
    const std::string smoothed = " / smoothed";
    if (name.size() > smoothed.size() && name.compare(name.size() - smoothed.size(), smoothed.size(), smoothed) == 0)
        name.resize(name.size() - smoothed.size());
    std::printf("| %s | %.2f (%s) | %zu | %zu | %s | %s | %s | %s |\n", name.c_str(),
                static_cast<double>(f.stillStepCm), f.stillStepAt.c_str(), f.popFrames, f.backwardKneeFrames,
                cmText(f.plantedAboveCm).c_str(), cmText(f.feetApartAtEndCm).c_str(), turnedText(f.turned).c_str(),
                turnedText(f.afterReset).c_str());
}

void printHeader(const char* first) {
    std::printf(
        "| %s | largest still step cm | pop frames | backward-knee frames | planted foot above floor cm | feet "
        "apart at end cm | turned cm / deg (longest) | after RESET cm / deg (longest) |\n"
        "|---|---|---|---|---|---|---|---|\n",
        first);
}

int run(const Options& options) {
    std::map<std::string, Totals> totals;  // "source / set"
    const auto wanted = [&](const std::string& name, const char* set) {
        return (options.sets.empty() || options.sets.count(set)) && (options.only.empty() || options.only.count(name));
    };
    printHeader("run");
    for (const motions::DeviceSetInfo& set : motions::deviceSets()) {
        for (const motions::BodyInfo& b : motions::bodyList()) {
            for (const motions::MotionInfo& m : motions::motionList()) {
                if (!wanted(m.name, set.name)) continue;
                const MotionCase c{m, set.set, b.kind};
                const MotionRun base = runCase(c);
                Figures f;
                measureSteps(base, f);
                measureStance(base, set.set, f);
                if (options.turned) {
                    MotionRunOptions reset;
                    reset.resetAtS = kResetAtFraction * m.durationS;
                    const MotionRun resetBase = runCase(c, Placement{}, reset);
                    for (const float yaw : kTurnedYawsDeg) {
                        const Placement placement{yaw, kAcrossTheRoom};
                        compareTurned(base.smoothed, runCase(c, placement).smoothed, placement, f.turned);
                        compareTurned(resetBase.smoothed, runCase(c, placement, reset).smoothed, placement,
                                      f.afterReset);
                    }
                }
                printRow(base.smoothed.label, f);
                totals[std::string("simulated / ") + set.name].add(f);
            }
        }
        for (const mocap::ClipInfo& clip : mocap::clipList()) {
            if (!wanted(clip.name, set.name)) continue;
            const RecordedCase c{clip, set.set};
            const MotionRun base = runRecorded(c);
            Figures f;
            measureSteps(base, f);
            measureStance(base, set.set, f);
            if (options.turned) {
                for (const float yaw : kTurnedYawsDeg) {
                    const Placement placement{yaw, kAcrossTheRoom};
                    compareTurned(base.smoothed, runRecorded(c, placement).smoothed, placement, f.turned);
                }
            }
            printRow(base.smoothed.label, f);
            totals[std::string("recorded / ") + set.name].add(f);
        }
    }
    std::printf("\nThe largest figure of the runs, and the frames summed:\n\n");
    printHeader("motions / device set (runs)");
    for (const auto& [name, t] : totals) printRow(name + " (" + std::to_string(t.runs) + ")", t.largest);
    return 0;
}

}  // namespace
}  // namespace quorvelin::test

int main(int argc, char** argv) {
    quorvelin::test::Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--sets=", 7) == 0) {
            options.sets = quorvelin::test::listOf(argv[i] + 7);
        } else if (std::strncmp(argv[i], "--only=", 7) == 0) {
            options.only = quorvelin::test::listOf(argv[i] + 7);
        } else if (std::strcmp(argv[i], "--no-turned") == 0) {
            options.turned = false;
        } else {
            std::fprintf(stderr,
                         "usage: body_figures [--sets=headset,hips-feet,elbows-knees] [--only=NAME,...] "
                         "[--no-turned]\n");
            return 2;
        }
    }
    return quorvelin::test::run(options);
}
