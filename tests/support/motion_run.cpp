/*
 * Drives a BodyEstimator frame by frame through a motion and records what the devices showed, what
 * the estimator made of it and where the true body was. runMotion does the work: it sets up
 * settings and estimator, then each frame feeds the devices, updates, smooths and appends one
 * entry to every per-frame list, so one index means the same frame in all of them. The runCase
 * overloads turn a MotionCase into a motion and options and end in runMotion. trueBody shares
 * frameCount and emptySequence with it, so its frames line up with a run at the same rate.
 */
#include "tests/support/motion_run.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"

namespace quorvelin::test {

namespace {

size_t frameCount(const motions::MotionSource& motion, int framesPerSecond) {
    // Rounds to the nearest whole frame, then adds one for the frame at time 0: 2 s at 120 frames
    // per second gives 240 + 1 = 241 frames.
    return static_cast<size_t>(std::floor(motion.duration() * framesPerSecond + 0.5)) + 1;
}

// Only reserves room; the sequence still has no frames, and the caller must push joints and
// planted flags together to keep their indices equal.
BodySequence emptySequence(const std::string& label, int framesPerSecond, size_t frames) {
    BodySequence s;
    s.label = label;
    s.frameTimeS = 1.0 / framesPerSecond;
    s.frames.reserve(frames);
    s.planted.reserve(frames);
    return s;
}

}  // namespace

std::string motionLabel(const motions::MotionSource& motion, motions::DeviceSet devices) {
    std::string label = std::string(motion.name()) + " / " + motions::deviceSetInfo(devices).name;
    if (motion.user().body != motions::BodyKind::EstimatorsOwn)
        label += std::string(" / ") + motions::bodyInfo(motion.user().body).name;
    const motions::Placement& p = motion.placement();
    // An unplaced motion keeps the short label; a turn or an offset alone is enough to add the
    // whole placement text.
    if (p.yawDeg != 0.0f || p.offset != Vec3{}) {
        char text[120];
        std::snprintf(text, sizeof(text), " / turned %g deg, moved (%g, %g, %g) cm", static_cast<double>(p.yawDeg),
                      static_cast<double>(p.offset.x), static_cast<double>(p.offset.y),
                      static_cast<double>(p.offset.z));
        label += text;
    }
    return label;
}

void changeSetting(SettingsManager& settings, const std::string& name, const SettingValue& value) {
    auto it = settings.current.find(name);
    if (it == settings.current.end()) {
        // Records a failure without stopping the test, so the caller goes on with the settings
        // unchanged. Looking the name up with find also keeps a misspelt setting from being
        // inserted.
        ADD_FAILURE() << "no setting \"" << name << "\"";
        return;
    }
    it->second.value = value;
}

std::string testName(const motions::MotionInfo& motion) {
    std::string name = motion.name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

std::vector<MotionCase> everyMotionAndDeviceSet() {
    std::vector<MotionCase> cases;
    for (const motions::MotionInfo& m : motions::motionList()) {
        for (const motions::DeviceSetInfo& d : motions::deviceSets()) cases.push_back({m, d.set});
    }
    return cases;
}

std::vector<MotionCase> everyMotionDeviceSetAndBody() {
    std::vector<MotionCase> cases;
    for (const motions::BodyInfo& b : motions::bodyList()) {
        // Taken by value so that the body can be replaced; the list runs through all motions and
        // sets of one body before the next body.
        for (MotionCase c : everyMotionAndDeviceSet()) {
            c.body = b.kind;
            cases.push_back(c);
        }
    }
    return cases;
}

motions::Motion caseMotion(const MotionCase& c, const motions::Placement& placement) {
    return motions::Motion(c.motion.kind, motions::SimulatedUser(c.body), placement);
}

MotionRun runCase(const MotionCase& c) { return runCase(c, motions::Placement{}); }

MotionRun runCase(const MotionCase& c, const motions::Placement& placement) {
    return runCase(c, placement, MotionRunOptions{});
}

MotionRun runCase(const MotionCase& c, const motions::Placement& placement, MotionRunOptions options) {
    // The options are this function's own copy, so a device set the caller put in them is
    // overridden here and the caller's object stays as it was.
    options.devices = c.devices;
    return runMotion(caseMotion(c, placement), options);
}

std::string caseName(const ::testing::TestParamInfo<MotionCase>& info) {
    std::string name = testName(info.param.motion, info.param.devices);
    if (info.param.body != motions::BodyKind::EstimatorsOwn)
        name += std::string("_") + motions::bodyInfo(info.param.body).name;
    return name;
}

std::string testName(const motions::MotionInfo& motion, motions::DeviceSet devices) {
    std::string set = motions::deviceSetInfo(devices).name;
    for (char& c : set) {
        if (c == '-') c = '_';
    }
    return testName(motion) + "_" + set;
}

BodySequence trueBody(const motions::Motion& motion, int framesPerSecond) {
    const size_t n = frameCount(motion, framesPerSecond);
    BodySequence truth = emptySequence(motion.name() + std::string(" / true body"), framesPerSecond, n);
    for (size_t i = 0; i < n; ++i) {
        const motions::Skeleton skeleton = motion.skeleton(truth.timeOf(i));
        truth.frames.push_back(skeleton.solvedJoints());
        truth.planted.push_back(skeleton.footPlanted);
    }
    return truth;
}

MotionRun runMotion(const motions::MotionSource& motion, const MotionRunOptions& options) {
    SettingsManager settings("motion-run-settings.json");  // never loaded or saved
    // The stated height goes in before the caller's own changes, so a callback that sets "User
    // Height" has the last word. Both must come before the copy into the estimator's maps.
    if (options.statedUserHeight) changeSetting(settings, "User Height", motion.user().height);
    if (options.settings) options.settings(settings);

    // Declared before the estimator, so it is destroyed after it, and it stays in place when a
    // reset builds a second estimator over it.
    auto state = std::make_unique<EstimatorPersistentState>();
    auto estimator = std::make_unique<BodyEstimator>(*state);
    copySettingsToTargets(settings, estimator->floatTargets, estimator->intTargets, estimator->boolSettings,
                          estimator->stringSettings);
    estimator->savedBinds = motion.savedBinds(options.devices);
    // As the main loop does once before its first frame.
    estimator->proportions.update(estimator->eyeHeight > 0.0f ? estimator->eyeHeight : 163.0f);

    const size_t n = frameCount(motion, options.framesPerSecond);
    MotionRun run;
    run.label = motionLabel(motion, options.devices);
    run.fromDevices.reserve(n);
    run.skeletons.reserve(n);
    run.plantedFeet.reserve(n);
    run.steppingFoot.reserve(n);
    run.footStepped.reserve(n);
    run.legPoseBlended.reserve(n);
    run.calibrating.reserve(n);
    run.slotSwitching.reserve(n);
    run.published = emptySequence(run.label + " / published", options.framesPerSecond, n);
    run.smoothed = emptySequence(run.label + " / smoothed", options.framesPerSecond, n);
    run.truth = emptySequence(run.label + " / true body", options.framesPerSecond, n);
    // The frame count stands for "no reset yet"; the loop tests for it, so the reset happens at
    // most once, and a reset time past the last frame leaves it so.
    run.resetFrame = n;

    const float dt = 1.0f / static_cast<float>(options.framesPerSecond);
    std::vector<DeviceRecord> real;
    for (size_t i = 0; i < n; ++i) {
        const double t = run.truth.timeOf(i);
        if (options.resetAtS >= 0.0 && run.resetFrame == n && t >= options.resetAtS) {
            // The old estimator stays alive until the new one has taken its calibration action and
            // floor height; the move below then destroys it.
            auto fresh = std::make_unique<BodyEstimator>(*state);
            fresh->finishCalibrationAction = estimator->finishCalibrationAction;
            fresh->steamVrFloorHeight = estimator->steamVrFloorHeight;
            fresh->proportions.update(163.0f);
            copySettingsToTargets(settings, fresh->floatTargets, fresh->intTargets, fresh->boolSettings,
                                  fresh->stringSettings);
            estimator = std::move(fresh);
            run.resetFrame = i;
        }
        // Bound anew each frame, after a possible reset: a reference taken before the loop would
        // dangle once the estimator is replaced.
        BodyEstimator& est = *estimator;
        motions::Skeleton skeleton;
        // One call gives both the devices and the true skeleton for time t, so estimate and truth
        // belong to the same instant.
        motion.devices(t, options.devices, real, skeleton);
        est.inputDevices = real;
        // Read before update, which may pass the step to the other foot; the comparison after it
        // needs the old value.
        const Side stepping = est.legs.state.steppingFoot;
        est.update(dt);
        const JointSet smoothed = est.smoothOutputJoints(est.outputHeightOffset);

        run.fromDevices.push_back(est.fromDevices);
        // All three sequences get the true body's planted flags, so the estimated bodies too are
        // marked by when the real feet stand, not by the estimator's own leg posture.
        for (BodySequence* s : {&run.published, &run.smoothed, &run.truth}) s->planted.push_back(skeleton.footPlanted);
        run.published.frames.push_back(est.published);
        run.smoothed.frames.push_back(smoothed);
        run.smoothed.floorZ.push_back(est.outputHeightOffset);
        run.truth.frames.push_back(skeleton.solvedJoints());
        run.skeletons.push_back(skeleton);
        run.plantedFeet.push_back({est.legs.state.plantedFeet.left, est.legs.state.plantedFeet.right});
        run.steppingFoot.push_back(est.legs.state.legsStuck ? -1 : (est.legs.state.steppingFoot == Side::Left ? 0 : 1));
        // Feet that do not stick hand the step over only by taking it.
        const bool stepped = !est.legs.state.legsStuck && est.legs.state.steppingFoot != stepping;
        // Names the foot that was stepping before the update: if Left was stepping and the update
        // turns it to Right with the legs not stuck, the left foot has landed and 0 is stored.
        run.footStepped.push_back(stepped ? (stepping == Side::Left ? 0 : 1) : -1);
        // The lookup must not insert, and a missing value counts as no floor blend.
        const auto floorBlend = est.debugValues.find("foot_layingBlend");
        run.legPoseBlended.push_back(est.seat.state.sitBlend > 0.0f ||
                                     (floorBlend != est.debugValues.end() && floorBlend->second > 0.0f));
        run.calibrating.push_back(est.calibrating);
        std::array<bool, kSolverSlotCount> switching{};
        for (size_t slot = 0; slot < switching.size(); ++slot) {
            const SolverSlot& s = est.solverSlots[slot];
            // A slot is settled only when the requested and active configurations both equal the
            // target and the blend has reached 0.999; a blend of 0.9995 counts as finished, 0.99
            // does not.
            switching[slot] = s.requested() != s.target() || s.active() != s.target() || s.blend < 0.999f;
        }
        run.slotSwitching.push_back(switching);
        // Runs after the frame has been recorded, so the callback sees the estimator in the state
        // the lists were filled from.
        if (options.afterFrame) options.afterFrame(est, i);
    }
    // Taken from whichever estimator is in place at the end, so after a reset these are the
    // replacement's proportions.
    run.proportions = estimator->proportions;
    run.trueProportions = motion.user().proportions;
    return run;
}

}  // namespace quorvelin::test
