// The named exceptions of the recorded clips' body checks: where the estimator as it is fails a check
// on a recording, the clip, device set, joint and time window, the exact limit measured there, and the
// fault it shows. The mends of those faults remove them.
#pragma once

#include <string>
#include <vector>

#include "tests/support/body_checks.h"
#include "tests/support/recorded_run.h"

namespace quorvelin::test {

enum class RecordedCheck { Pop, KneeBackward, UnderTheFloor };

struct RecordedException {
    const char* clip;
    motions::DeviceSet devices;
    RecordedCheck check;
    const char* joint;  // as solvedJointName gives it
    TimeWindow window;  // s of the clip
    float limit;        // the check's limit there: cm moved in a frame, cm behind the leg line, cm under the floor
    const char* why;    // starts "not yet mended:" and names the fault
};

// The faults, as the clips show them (times in s of the clip).
inline constexpr const char* kTorsoHeadingSwings =
    "not yet mended: the torso's heading swings fast in a turn (headset and controllers): standing, the hips "
    "take part of their heading from the feet, and a stepping foot turns up to 20 degrees a frame toward the "
    "hips' predicted yaw, so the hips turn fast and the shoulders and elbows that hang from them move up to "
    "10.7 cm in a frame";
inline constexpr const char* kHipsJumpInADeepBend =
    "not yet mended: in the deep bend (the head down to 72 cm) the estimated torso faces backwards, 150 degrees "
    "from the true one, and the hips and the knees jump up to 6.4 cm in a frame";
inline constexpr const char* kElbowOverhead =
    "not yet mended: with the hand above the head the estimated elbow swings up to 6.9 cm a frame while the true "
    "elbow moves under 2 cm (the elbow's IK near its full fold, the hand 17 to 25 cm from the shoulder)";
inline constexpr const char* kFirstFrame =
    "not yet mended: the first frame's arms are not the devices' body: on the second frame the shoulders and "
    "elbows jump to it, up to 16.2 cm";

// One exception a row.
// clang-format off
inline constexpr RecordedException kRecordedExceptions[] = {
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow L", {13.33, 13.53}, 10.72f, kTorsoHeadingSwings},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow L", {14.08, 14.78}, 6.89f, kElbowOverhead},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow R", {13.42, 13.53}, 6.17f, kTorsoHeadingSwings},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Shoulder L", {13.42, 13.52}, 5.83f, kTorsoHeadingSwings},
    {"salsa-bend-dip", motions::DeviceSet::ElbowsAndKnees, RecordedCheck::Pop, "Shoulder L", {0.00, 0.06}, 16.21f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::ElbowsAndKnees, RecordedCheck::Pop, "Shoulder R", {0.00, 0.06}, 15.46f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Hips", {8.34, 8.45}, 6.39f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee L", {8.34, 8.45}, 5.76f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {8.34, 8.45}, 6.13f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Elbow L", {0.00, 0.06}, 11.82f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Elbow R", {0.00, 0.06}, 16.07f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Shoulder L", {0.00, 0.06}, 16.21f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Shoulder R", {0.00, 0.06}, 15.46f, kFirstFrame},
    {"salsa-spins", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Elbow L", {0.00, 0.06}, 5.73f, kFirstFrame},
};
// clang-format on

inline bool excuses(const RecordedException& e, const BodyFault& f) {
    return f.joint == e.joint && f.timeS >= e.window.fromS && f.timeS <= e.window.toS;
}

inline std::vector<const RecordedException*> recordedExceptions(const RecordedCase& c, RecordedCheck check) {
    std::vector<const RecordedException*> out;
    for (const RecordedException& e : kRecordedExceptions) {
        if (e.check == check && e.devices == c.devices && std::string(e.clip) == c.clip.name) out.push_back(&e);
    }
    return out;
}

// The faults that no exception excuses (its joint, inside its window).
inline BodyFaults withoutExcused(const BodyFaults& faults, const std::vector<const RecordedException*>& exceptions) {
    BodyFaults out{faults.label, {}};
    for (const BodyFault& f : faults.faults) {
        bool excused = false;
        for (const RecordedException* e : exceptions) excused = excused || excuses(*e, f);
        if (!excused) out.faults.push_back(f);
    }
    return out;
}

// The faults on the exception's joint inside its window.
inline BodyFaults onlyExcused(const BodyFaults& faults, const RecordedException& exception) {
    BodyFaults out{faults.label, {}};
    for (const BodyFault& f : faults.faults) {
        if (excuses(exception, f)) out.faults.push_back(f);
    }
    return out;
}

}  // namespace quorvelin::test
