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

// The faults, as the clips show them (times in s of the clip; the same in the native and Windows builds).
inline constexpr const char* kCrouchPop =
    "not yet mended: knees pop in a deep crouch (headset and controllers): in the low lunge the left knee "
    "jumps 15.2 cm in a frame and its foot slides 7.4 cm a frame while the true knee and foot stand still";
inline constexpr const char* kTorsoHeadingSwings =
    "not yet mended: the torso's heading swings fast in a turn (headset and controllers): standing, the hips "
    "take part of their heading from the feet, and a stepping foot turns up to 20 degrees a frame toward the "
    "hips' predicted yaw, so the hips turn up to 19 degrees a frame and the knees, shoulders and elbows that "
    "hang from them move up to 7.3 cm in it";
inline constexpr const char* kHipsJumpInADeepBend =
    "not yet mended: in the deep bend (the head down to 72 cm) the estimated torso faces backwards, 150 degrees "
    "from the true one, and the hips and the knees jump up to 6.4 cm in a frame";
inline constexpr const char* kStepOutrunsTheFoot =
    "not yet mended: an estimated step swings the foot, or the knee over it, more than 5 cm in a frame while the "
    "true foot stands (the step comes late and catches up)";
inline constexpr const char* kElbowOverhead =
    "not yet mended: with the hand above the head the estimated elbow swings up to 6.7 cm a frame while the true "
    "elbow moves under 2 cm";
inline constexpr const char* kFirstFrame =
    "not yet mended: the first frame's arms are not the devices' body: on the second frame the shoulders and "
    "elbows jump to it, up to 16.2 cm";

// One exception a row.
// clang-format off
inline constexpr RecordedException kRecordedExceptions[] = {
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot L", {0.08, 0.23}, 5.31f, kStepOutrunsTheFoot},
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot L", {1.28, 1.42}, 5.92f, kStepOutrunsTheFoot},
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot L", {2.02, 2.14}, 5.24f, kStepOutrunsTheFoot},
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {0.39, 0.51}, 5.37f, kStepOutrunsTheFoot},
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {1.72, 1.86}, 5.77f, kStepOutrunsTheFoot},
    {"brisk-walk", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {1.67, 1.81}, 6.48f, kStepOutrunsTheFoot},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow L", {13.34, 13.58}, 7.32f, kTorsoHeadingSwings},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow L", {14.22, 14.78}, 6.79f, kElbowOverhead},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow R", {13.41, 13.53}, 5.25f, kTorsoHeadingSwings},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {9.12, 9.23}, 5.25f, kStepOutrunsTheFoot},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee L", {19.28, 19.41}, 6.29f, kTorsoHeadingSwings},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {9.04, 9.19}, 6.07f, kStepOutrunsTheFoot},
    {"salsa-arms-up", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {15.92, 16.06}, 5.44f, kStepOutrunsTheFoot},
    {"salsa-bend-dip", motions::DeviceSet::ElbowsAndKnees, RecordedCheck::Pop, "Shoulder L", {0.00, 0.06}, 16.21f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::ElbowsAndKnees, RecordedCheck::Pop, "Shoulder R", {0.00, 0.06}, 15.46f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot L", {11.70, 12.36}, 5.73f, kStepOutrunsTheFoot},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {13.66, 13.80}, 5.51f, kStepOutrunsTheFoot},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Hips", {8.34, 8.45}, 6.38f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee L", {8.34, 8.45}, 5.73f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {8.34, 8.45}, 6.11f, kHipsJumpInADeepBend},
    {"salsa-bend-dip", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee R", {14.36, 14.49}, 5.45f, kStepOutrunsTheFoot},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Elbow L", {0.00, 0.06}, 11.82f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Elbow R", {0.00, 0.06}, 16.07f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Shoulder L", {0.00, 0.06}, 16.21f, kFirstFrame},
    {"salsa-bend-dip", motions::DeviceSet::HipsAndFeet, RecordedCheck::Pop, "Shoulder R", {0.00, 0.06}, 15.46f, kFirstFrame},
    {"salsa-low-lunge", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot L", {12.31, 12.44}, 7.39f, kCrouchPop},
    {"salsa-low-lunge", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {14.18, 14.29}, 5.60f, kStepOutrunsTheFoot},
    {"salsa-low-lunge", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Knee L", {12.30, 12.42}, 15.21f, kCrouchPop},
    {"salsa-spins", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Elbow R", {4.67, 4.78}, 5.32f, kTorsoHeadingSwings},
    {"salsa-spins", motions::DeviceSet::HeadsetAndControllers, RecordedCheck::Pop, "Foot R", {17.51, 17.62}, 5.08f, kStepOutrunsTheFoot},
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
