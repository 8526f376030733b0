/*
 * Judges a recorded run of solved body poses, frame by frame, and gathers what breaks a limit as a
 * list of faults that a test can assert on. Each check starts an empty report with the body's
 * label, walks the frames from a start time on and adds a fault with frame, joint and measured
 * value. checkBody joins the single checks into one report, and bodyIsSound turns a report into a
 * test result with its text. The turned-run comparison works on two runs instead: it moves the
 * base run's poses by the placement and measures how far the placed run is from them. Limits are
 * mostly tested as "not within" rather than "beyond", because a NaN compares false and so counts
 * as a fault instead of passing.
 */
#include "tests/support/body_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "tests/support/test_math.h"
#include "tools/simulation/motions/motion_math.h"

namespace quorvelin::test {

namespace {

constexpr double kDegrees = 180.0 / 3.14159265358979323846;

using motions::Vector;

Vector v(const Vec3& a) { return motions::toVector(a); }

// Axis i (0 x, 1 y, 2 z) of an Euler rotation, from the tests' own matrix.
Vector axisOf(const Vec3& rotation, int i) {
    // The rotated axis i is column i of the matrix, so the row index runs while the column stays
    // fixed.
    const Matrix3 m = rotationMatrix(rotation);
    return Vector{m[0][static_cast<size_t>(i)], m[1][static_cast<size_t>(i)], m[2][static_cast<size_t>(i)]};
}

// The part of a that is perpendicular to the unit direction d.
Vector across(const Vector& a, const Vector& d) { return a - d * motions::dot(a, d); }

// A number with a fixed count of decimals.
std::string num(double value, int decimals = 2) {
    // snprintf cuts the text to 47 characters, so an enormous value is shown shortened rather than
    // written past the buffer.
    char text[48];
    std::snprintf(text, sizeof(text), "%.*f", decimals, value);
    return text;
}

bool finite(const Vec3& a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

// Neither index is checked: the frame must be below the frame count, which the loops here ensure,
// and the joint must be one of the frame's records.
const DeviceRecord& at(const BodySequence& body, size_t frame, int joint) {
    return body.frames[frame][static_cast<size_t>(joint)];
}

// The hip joint is not a solved joint, so it is derived from the hips: half the hip width along
// the hips' own y axis, to the side given by w. With a hip width of 20 cm and w = -1 the left
// point lies 10 cm along minus y, and it turns and tilts with the pelvis.
Vector hipPoint(const DeviceRecord& hips, double w, const BodyProportions& p) {
    return v(hips.position) + axisOf(hips.rotation, 1) * (w * 0.5 * static_cast<double>(p.hipWidth));
}

// The shin ends above the foot's own position, by the ankle height along the foot's z axis. As
// that axis tilts with the foot, a raised heel also shifts the ankle point horizontally.
Vector anklePoint(const DeviceRecord& foot, const BodyProportions& p) {
    return v(foot.position) + axisOf(foot.rotation, 2) * static_cast<double>(p.ankleHeight);
}

// The joints of one body side; w is the sign of that side along the hips' y axis, -1 for left and
// 1 for right.
struct Side {
    double w;
    int shoulder;
    int elbow;
    int hand;
    int knee;
    int foot;
};
// Left is index 0 and right is index 1. The side passed to the standing callback and the second
// index of the planted flags follow this order, so swapping the entries would judge each foot by
// the other one's flags.
constexpr std::array<Side, 2> kSides{{
    {-1.0, JointShoulderL, JointElbowL, JointHandL, JointKneeL, JointFootL},
    {1.0, JointShoulderR, JointElbowR, JointHandR, JointKneeR, JointFootR},
}};

BodyFaults faultsOf(const BodySequence& body) { return BodyFaults{body.label, {}}; }

}  // namespace

// The first frame at or after the time. The small subtraction absorbs rounding in the division:
// 0.07 / 0.01 comes out slightly above 7, and a bare ceil would give frame 8 instead of 7. The
// result is not limited to the frames present, so a late time gives an index past the end and the
// callers' loops simply do not run.
size_t BodySequence::frameAt(double timeS) const {
    if (timeS <= 0.0) return 0;
    return static_cast<size_t>(std::ceil(timeS / frameTimeS - 1e-9));
}

size_t BodyFaults::count(const std::string& check) const {
    return static_cast<size_t>(
        std::count_if(faults.begin(), faults.end(), [&](const BodyFault& f) { return f.check == check; }));
}

// The joint must be spelled as solvedJointName writes it, such as "Knee L", and the frame must
// match exactly.
bool BodyFaults::has(const std::string& check, const std::string& joint, size_t frame) const {
    return std::any_of(faults.begin(), faults.end(),
                       [&](const BodyFault& f) { return f.check == check && f.joint == joint && f.frame == frame; });
}

// The body serves only to turn the frame into a time, so it must be the sequence that the frame
// index belongs to.
void BodyFaults::add(const BodySequence& body, std::string check, size_t frame, std::string joint, std::string detail) {
    faults.push_back(BodyFault{std::move(check), frame, body.timeOf(frame), std::move(joint), std::move(detail)});
}

// Appends in order without removing duplicates. The label already present wins; only a report
// without one takes over the other's.
BodyFaults& BodyFaults::operator+=(const BodyFaults& more) {
    if (label.empty()) label = more.label;
    faults.insert(faults.end(), more.faults.begin(), more.faults.end());
    return *this;
}

// One summary line with the total and the count per check, in alphabetical order of the check
// names because of the map, then up to the given number of single faults in the order they were
// added.
std::string BodyFaults::text(size_t shown) const {
    std::string out = label + ": " + std::to_string(faults.size()) + " fault(s)";
    std::map<std::string, size_t> perCheck;
    for (const BodyFault& f : faults) ++perCheck[f.check];
    for (const auto& [check, n] : perCheck) out += ", " + std::to_string(n) + " " + check;
    for (size_t i = 0; i < faults.size() && i < shown; ++i) {
        const BodyFault& f = faults[i];
        out += "\n  " + f.check + " at frame " + std::to_string(f.frame) + " (" + num(f.timeS, 3) + " s) " + f.joint +
               ": " + f.detail;
    }
    if (faults.size() > shown) out += "\n  ...";
    return out;
}

::testing::AssertionResult bodyIsSound(const BodyFaults& faults) {
    if (faults.empty()) return ::testing::AssertionSuccess();
    // QUORVELIN_ALL_FAULTS set lists every fault, for measuring a limit again after a change.
    const bool all = std::getenv("QUORVELIN_ALL_FAULTS") != nullptr;
    return ::testing::AssertionFailure() << (all ? faults.text(faults.faults.size()) : faults.text());
}

const char* solvedJointName(int index) {
    static constexpr std::array<const char*, kJudgedJointCount> kNames{
        "Head",   "Chest",  "Hips",   "Shoulder L", "Shoulder R", "Elbow L", "Elbow R",
        "Hand L", "Hand R", "Knee L", "Knee R",     "Foot L",     "Foot R",
    };
    // An index outside the judged joints is named "Spare" instead of reading beyond the table.
    return index >= 0 && index < kJudgedJointCount ? kNames[static_cast<size_t>(index)] : "Spare";
}

// Position, rotation and velocity are looked at together, so a joint gives at most one fault per
// frame however many of its numbers are bad.
BodyFaults checkFinite(const BodySequence& body, double fromS) {
    BodyFaults out = faultsOf(body);
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const DeviceRecord& r = at(body, f, j);
            if (!finite(r.position) || !finite(r.rotation) || !finite(r.velocity)) {
                out.add(body, "not finite", f, solvedJointName(j),
                        "position " + text(r.position) + ", rotation " + text(r.rotation) + ", velocity " +
                            text(r.velocity));
            }
        }
    }
    return out;
}

// Compares each position with the one a frame earlier. The limit is centimetres per frame, not per
// second, so it has to suit the sequence's frame rate.
BodyFaults checkJumps(const BodySequence& body, float maxStepCm, const std::vector<TimeWindow>& onPurpose,
                      double fromS) {
    BodyFaults out = faultsOf(body);
    // Frame 0 has no predecessor, hence the minimum of 1. With a later start the first step judged
    // still reads the frame just before the start.
    for (size_t f = std::max<size_t>(1, body.frameAt(fromS)); f < body.frames.size(); ++f) {
        const double t = body.timeOf(f);
        const bool allowed = std::any_of(onPurpose.begin(), onPurpose.end(),
                                         [&](const TimeWindow& w) { return t >= w.fromS && t <= w.toS; });
        // The step belongs to the time of its later frame, and both ends of a window are
        // inclusive. An allowed frame is skipped for the whole body, not for a single joint.
        if (allowed) continue;
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const double step = motions::length(v(at(body, f, j).position) - v(at(body, f - 1, j).position));
            if (!(step <= static_cast<double>(maxStepCm))) {
                out.add(body, "jump", f, solvedJointName(j),
                        "moved " + num(step) + " cm in one frame (limit " + num(static_cast<double>(maxStepCm)) + ")");
            }
        }
    }
    return out;
}

namespace {

enum class Bone { Thigh, Shin, UpperArm };

// Every judged bone of every frame from fromS on: judge(frame, bone, name, joint, length).
template <class Judge>
void measureBones(const BodySequence& body, const BodyProportions& p, double fromS, Judge&& judge) {
    // Bones are handed over frame by frame, six in a row for each frame, and the checkBoneLengths
    // overload that takes ranges relies on that grouping.
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        const DeviceRecord& hips = at(body, f, JointHips);
        for (const Side& s : kSides) {
            const Vector knee = v(at(body, f, s.knee).position);
            judge(f, Bone::Thigh, "hip point to knee", s.knee, motions::length(knee - hipPoint(hips, s.w, p)));
            // Thigh and shin faults are both reported at the knee, the solved joint the two bones
            // share; the bone's name in the detail tells them apart.
            judge(f, Bone::Shin, "knee to foot (ankle point)", s.knee,
                  motions::length(anklePoint(at(body, f, s.foot), p) - knee));
            judge(f, Bone::UpperArm, "shoulder to elbow", s.elbow,
                  motions::length(v(at(body, f, s.elbow).position) - v(at(body, f, s.shoulder).position)));
        }
    }
}

float boneLength(const BodyProportions& p, Bone bone) {
    return bone == Bone::Thigh ? p.thighLength : bone == Bone::Shin ? p.shinLength : p.upperArmLength;
}

}  // namespace

// The tolerance is absolute, in centimetres and in both directions: with 40 cm expected and a
// tolerance of 0.5, lengths from 39.5 to 40.5 pass.
BodyFaults checkBoneLengths(const BodySequence& body, const BodyProportions& p, float toleranceCm, double fromS) {
    BodyFaults out = faultsOf(body);
    const double tol = toleranceCm;
    measureBones(body, p, fromS, [&](size_t f, Bone bone, const char* name, int joint, double l) {
        const double expected = boneLength(p, bone);
        if (!(std::fabs(l - expected) <= tol)) {
            out.add(
                body, "bone", f, solvedJointName(joint),
                std::string(name) + " is " + num(l) + " cm, not " + num(expected) + " (tolerance " + num(tol) + ")");
        }
    });
    return out;
}

// The allowed range may change from frame to frame and is a share of the bone's own length, not a
// number of centimetres.
BodyFaults checkBoneLengths(const BodySequence& body, const BodyProportions& p,
                            const std::function<BoneRanges(size_t frame)>& ranges, double fromS) {
    BodyFaults out = faultsOf(body);
    // Starts at the frame count, an index no measured frame has, so the first bone always fetches
    // its ranges.
    size_t rangesFrame = body.frames.size();
    BoneRanges r;
    measureBones(body, p, fromS, [&](size_t f, Bone bone, const char* name, int joint, double l) {
        // The callback is asked once per frame, at its first bone, and the answer serves the other
        // five.
        if (f != rangesFrame) {
            r = ranges(f);
            rangesFrame = f;
        }
        const BoneRange& range = bone == Bone::Thigh ? r.thigh : bone == Bone::Shin ? r.shin : r.upperArm;
        // A bone marked as not judged passes at whatever length it has in this frame.
        if (!range.judged) return;
        // For example, 36 cm measured on a 40 cm bone is 0.9, which passes a range of 0.85 to 1
        // and fails one of 0.95 to 1.
        const double ratio = l / static_cast<double>(boneLength(p, bone));
        if (!(ratio >= static_cast<double>(range.shortest) && ratio <= static_cast<double>(range.longest))) {
            out.add(body, "bone", f, solvedJointName(joint),
                    std::string(name) + " is " + num(l) + " cm, " + num(ratio, 3) + " of its " +
                        num(static_cast<double>(boneLength(p, bone))) + " (allowed " +
                        num(static_cast<double>(range.shortest), 3) + " to " +
                        num(static_cast<double>(range.longest), 3) + ")");
        }
    });
    return out;
}

// Only the height of the foot's own position is compared; a foot above the floor gives a negative
// depth and passes, however high it is.
BodyFaults checkFeetAboveFloor(const BodySequence& body, float floorZ, float toleranceCm, double fromS) {
    BodyFaults out = faultsOf(body);
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        // A floor height recorded for the frame takes precedence; the argument fills in for frames
        // that have none.
        const float floor = f < body.floorZ.size() ? body.floorZ[f] : floorZ;
        for (int j : {static_cast<int>(JointFootL), static_cast<int>(JointFootR)}) {
            const double below = static_cast<double>(floor) - static_cast<double>(at(body, f, j).position.z);
            if (!(below <= static_cast<double>(toleranceCm))) {
                out.add(body, "floor", f, solvedJointName(j),
                        num(below) + " cm below the floor (tolerance " + num(static_cast<double>(toleranceCm)) + ")");
            }
        }
    }
    return out;
}

// Splits each foot's frames into unbroken stands and measures the slide from where the foot is
// once the settling time has passed. With 0.01 s frames and 0.1 s to settle, a stand over frames
// 50 to 79 is measured against frame 60, up to frame 79. A stand no longer than the settling time
// is not judged, and one already under way at fromS counts as starting there.
BodyFaults checkFeetStandStill(const BodySequence& body, float maxSlideCm, double settleS,
                               const std::function<bool(size_t frame, int side)>& standing, double fromS) {
    BodyFaults out = faultsOf(body);
    // frameAt serves here to turn a duration into a number of frames, rounded up.
    const size_t settleFrames = body.frameAt(settleS);
    const size_t n = body.frames.size();
    for (int s = 0; s < 2; ++s) {
        const int joint = kSides[static_cast<size_t>(s)].foot;
        size_t f = body.frameAt(fromS);
        while (f < n) {
            if (!standing(f, s)) {
                ++f;
                continue;
            }
            size_t end = f;
            while (end < n && standing(end, s)) ++end;
            // One fault per stand: where the slide first went beyond the limit, and how far it went.
            const size_t reference = f + settleFrames;
            size_t firstOver = end;
            double worst = 0.0;
            for (size_t g = reference; g < end; ++g) {
                Vector d = v(at(body, g, joint).position) - v(at(body, reference, joint).position);
                // Only sliding along the floor counts; a change of height during the stand does
                // not.
                d.z = 0.0;
                const double slide = motions::length(d);
                if (!(slide <= static_cast<double>(maxSlideCm))) {
                    firstOver = std::min(firstOver, g);
                    // std::max(worst, slide) would keep the old worst when slide is NaN, so a NaN
                    // is stored explicitly. Once stored it stays, because later comparisons with
                    // it are false, and the fault text shows it.
                    worst = std::isnan(slide) ? slide : std::max(worst, slide);
                }
            }
            // firstOver still equal to end means that no frame of the stand went beyond the limit.
            if (firstOver < end) {
                out.add(body, "planted foot", firstOver, solvedJointName(joint),
                        "slid " + num(worst) + " cm while planted from " + num(body.timeOf(f), 3) + " s (limit " +
                            num(static_cast<double>(maxSlideCm)) + ")");
            }
            f = end;
        }
    }
    return out;
}

// The stands come from the sequence's own planted flags. A frame without flags counts as not
// planted, so it ends a stand instead of reading past the list.
BodyFaults checkPlantedFeet(const BodySequence& body, float maxSlideCm, double settleS, double fromS) {
    return checkFeetStandStill(
        body, maxSlideCm, settleS,
        [&](size_t f, int s) { return f < body.planted.size() && body.planted[f][static_cast<size_t>(s)]; }, fromS);
}

// Measures how far the knee lies to the front of the straight line from hip point to ankle point.
// Being ahead is fine at whatever distance; only being behind by more than the tolerance is a
// fault.
BodyFaults checkKneesForward(const BodySequence& body, const BodyProportions& p, float toleranceCm, double fromS) {
    BodyFaults out = faultsOf(body);
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        const DeviceRecord& hips = at(body, f, JointHips);
        for (const Side& s : kSides) {
            const DeviceRecord& foot = at(body, f, s.foot);
            // The foot's x and z axes are added so that a front remains when one of them runs
            // along the leg. With an upright leg and a level foot facing +x the sum is (1, 0, 1);
            // removing the part along the leg leaves (1, 0, 0), so a knee 3 cm towards +x is 3 cm
            // ahead.
            const Vector top = axisOf(foot.rotation, 0) + axisOf(foot.rotation, 2);
            const Vector hip = hipPoint(hips, s.w, p);
            const Vector line = motions::normalized(anklePoint(foot, p) - hip);
            const Vector front = across(top, line);
            // When the sum itself runs along the leg line, almost nothing is left across it and no
            // front can be told, so this leg is not judged in this frame.
            if (motions::length(front) < 1e-3) continue;
            const double ahead =
                motions::dot(across(v(at(body, f, s.knee).position) - hip, line), motions::normalized(front));
            if (!(ahead >= -static_cast<double>(toleranceCm))) {
                out.add(
                    body, "knee", f, solvedJointName(s.knee),
                    num(-ahead) + " cm behind the leg line (tolerance " + num(static_cast<double>(toleranceCm)) + ")");
            }
        }
    }
    return out;
}

// The counterpart of the knee check with the sign reversed: the elbow may be behind the line from
// shoulder to hand by whatever distance, but in front of it only up to the tolerance.
BodyFaults checkElbowsBack(const BodySequence& body, float toleranceCm, double fromS) {
    BodyFaults out = faultsOf(body);
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        const Vec3& chest = at(body, f, JointChest).rotation;
        // The front comes from the chest, not from the hand, so turning the wrist does not change
        // the verdict. For an arm hanging beside an upright chest the front is the chest's x axis;
        // for an arm stretched straight ahead only the z part is left, and an elbow above the arm
        // line then counts as in front.
        const Vector frontUp = axisOf(chest, 0) + axisOf(chest, 2);
        for (const Side& s : kSides) {
            const Vector shoulder = v(at(body, f, s.shoulder).position);
            const Vector line = motions::normalized(v(at(body, f, s.hand).position) - shoulder);
            const Vector front = across(frontUp, line);
            // An arm pointing along the chest's front-and-up diagonal, or directly against it,
            // leaves no direction to judge by and is skipped.
            if (motions::length(front) < 1e-3) continue;
            const double ahead =
                motions::dot(across(v(at(body, f, s.elbow).position) - shoulder, line), motions::normalized(front));
            if (!(ahead <= static_cast<double>(toleranceCm))) {
                out.add(body, "elbow", f, solvedJointName(s.elbow),
                        num(ahead) + " cm in front of the arm line (tolerance " +
                            num(static_cast<double>(toleranceCm)) + ")");
            }
        }
    }
    return out;
}

// Projects the chest onto the line from hips to head. With the head 60 cm above the hips and the
// chest 30 cm up and 5 cm forward, u is 1800 / 3600 = 0.5 and the offset is 5 cm.
BodyFaults checkChestBetween(const BodySequence& body, float maxOffsetCm, double fromS) {
    BodyFaults out = faultsOf(body);
    for (size_t f = body.frameAt(fromS); f < body.frames.size(); ++f) {
        const Vector hips = v(at(body, f, JointHips).position);
        const Vector span = v(at(body, f, JointHead).position) - hips;
        const Vector chest = v(at(body, f, JointChest).position) - hips;
        const double l2 = motions::dot(span, span);
        // With head and hips at the same point there is no line to divide by; u becomes 0, which
        // the strict bounds below report as a fault.
        const double u = l2 > 0.0 ? motions::dot(chest, span) / l2 : 0.0;
        const double off = motions::length(chest - span * u);
        if (!(u > 0.0 && u < 1.0 && off <= static_cast<double>(maxOffsetCm))) {
            out.add(body, "chest", f, solvedJointName(JointChest),
                    "at " + num(u) + " of the way from the hips to the head, " + num(off) +
                        " cm off that line (limit " + num(static_cast<double>(maxOffsetCm)) + ")");
        }
    }
    return out;
}

// The order decides which faults the shortened text shows first. Non-finite values lead, since
// they also set off faults in the checks after them.
BodyFaults checkBody(const BodySequence& body, const BodyProportions& p, const BodyLimits& limits) {
    BodyFaults out = checkFinite(body, limits.fromS);
    out += checkJumps(body, limits.maxStepCm, limits.jumpsOnPurpose, limits.fromS);
    out += checkBoneLengths(body, p, limits.boneToleranceCm, limits.fromS);
    out += checkFeetAboveFloor(body, limits.floorZ, limits.floorToleranceCm, limits.fromS);
    out += checkPlantedFeet(body, limits.plantedSlideCm, limits.plantSettleS, limits.fromS);
    out += checkKneesForward(body, p, limits.kneeToleranceCm, limits.fromS);
    out += checkElbowsBack(body, limits.elbowToleranceCm, limits.fromS);
    out += checkChestBetween(body, limits.chestOffsetCm, limits.fromS);
    return out;
}

// Gives each judged joint the same pair of limits and passes on to the overload that takes one
// pair per joint.
BodyFaults compareTurnedRuns(const BodySequence& base, const BodySequence& placed, const motions::Placement& placement,
                             double fromS, float cm, float deg) {
    std::array<TurnedLimit, kJudgedJointCount> limits;
    limits.fill(TurnedLimit{cm, deg});
    return compareTurnedRuns(base, placed, placement, fromS, limits);
}

// Faults carry the placed run's label, frames and times; the base run only supplies the expected
// poses.
BodyFaults compareTurnedRuns(const BodySequence& base, const BodySequence& placed, const motions::Placement& placement,
                             double fromS, const std::array<TurnedLimit, kJudgedJointCount>& limits) {
    BodyFaults out = faultsOf(placed);
    const size_t n = std::min(base.frames.size(), placed.frames.size());
    // Runs of different length give one fault under the joint name "all", at the first frame that
    // only one of them has, and the frames they share are still compared.
    if (base.frames.size() != placed.frames.size()) {
        out.add(placed, "turned and moved", n, "all",
                "the runs have " + std::to_string(base.frames.size()) + " and " + std::to_string(placed.frames.size()) +
                    " frames");
    }
    for (size_t f = placed.frameAt(fromS); f < n; ++f) {
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const float cm = limits[static_cast<size_t>(j)].cm;
            const float deg = limits[static_cast<size_t>(j)].deg;
            // A negative limit, in either value, leaves the joint out altogether, position and
            // rotation alike.
            if (cm < 0.0f || deg < 0.0f) continue;
            const Pose6 expected = motions::placePose(at(base, f, j).pose(), placement);
            const DeviceRecord& actual = at(placed, f, j);
            const double d = motions::length(v(actual.position) - v(expected.position));
            if (!(d <= static_cast<double>(cm))) {
                out.add(placed, "turned and moved", f, solvedJointName(j),
                        "position " + text(actual.position) + " is " + num(d) + " cm from " + text(expected.position) +
                            " (limit " + num(static_cast<double>(cm)) + ")");
            }
            // The rotation error is the largest angle between matching axes. Comparing axes rather
            // than Euler angles keeps different angle triples for the same orientation from
            // counting as a difference. A pure turn of 90 degrees about z gives 90 for x and y and
            // 0 for z, so 90 is reported, for x as the first to reach it.
            double worst = 0.0;
            int worstAxis = 0;
            for (int a = 0; a < 3; ++a) {
                const double c = motions::dot(axisOf(actual.rotation, a), axisOf(expected.rotation, a));
                // Rounding can push the product of two unit axes slightly above 1, where acos
                // would return NaN; the clamp makes that 0 degrees.
                const double angle = std::acos(std::clamp(c, -1.0, 1.0)) * kDegrees;
                if (!(angle <= worst)) {
                    worst = angle;
                    worstAxis = a;
                }
            }
            if (!(worst <= static_cast<double>(deg))) {
                out.add(placed, "turned and moved", f, solvedJointName(j),
                        "rotation " + text(actual.rotation) + " differs from " + text(expected.rotation) + " by " +
                            num(worst) + " degrees in its " + std::string(1, "xyz"[worstAxis]) + " axis (limit " +
                            num(static_cast<double>(deg)) + ")");
            }
        }
    }
    return out;
}

// Runs the comparison twice for one joint: with the given limit to find real faults, and with
// kSameBody to find the frames in which the two runs count as apart at all.
TurnedJoint compareTurnedJoint(const BodySequence& base, const BodySequence& placed,
                               const motions::Placement& placement, double fromS, int joint, TurnedLimit limit) {
    TurnedJoint result;
    result.beyondLimit = compareTurnedRuns(base, placed, placement, fromS, onlyJoint(joint, limit));
    result.apart = compareTurnedRuns(base, placed, placement, fromS, onlyJoint(joint, kSameBody));
    for (const auto& [name, frames] : longestFaultStretches(result.apart)) {
        // The longest stretch is a number of frames, which timeOf turns into seconds. The maximum
        // is taken over all names in the result, including "all" when the runs differ in length.
        result.longestApartS = std::max(result.longestApartS, placed.timeOf(frames));
    }
    return result;
}

// The longest run of consecutive faulty frames per joint, whichever checks the faults came from.
// Each joint's faults must be in rising frame order. Frames 4, 5, 5, 6 and 9 give 3: the second
// fault at 5 adds nothing, and the gap before 9 starts a new stretch of 1. Joints without faults
// are absent from the result.
std::map<std::string, size_t> longestFaultStretches(const BodyFaults& faults) {
    std::map<std::string, size_t> longest;
    std::map<std::string, std::pair<size_t, size_t>> current;  // joint: last frame, stretch so far
    for (const BodyFault& f : faults.faults) {
        // try_emplace leaves an existing entry alone, so only a joint's first fault sets the
        // stretch to 1 here; later ones are handled below.
        auto [it, added] = current.try_emplace(f.joint, f.frame, 1);
        if (!added && f.frame != it->second.first) {
            it->second.second = f.frame == it->second.first + 1 ? it->second.second + 1 : 1;
            it->second.first = f.frame;
        }
        longest[f.joint] = std::max(longest[f.joint], it->second.second);
    }
    return longest;
}

}  // namespace quorvelin::test
