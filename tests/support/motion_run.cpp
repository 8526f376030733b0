#include "tests/support/motion_run.h"

#include <cmath>
#include <cstdio>
#include <memory>

#include "estimation/estimator/body_estimator.h"
#include "settings/setting_targets.h"

namespace quorvelin::test {

namespace {

size_t frameCount(const motions::Motion& motion, int framesPerSecond) {
    return static_cast<size_t>(std::floor(motion.duration() * framesPerSecond + 0.5)) + 1;
}

BodySequence emptySequence(const std::string& label, int framesPerSecond, size_t frames) {
    BodySequence s;
    s.label = label;
    s.frameTimeS = 1.0 / framesPerSecond;
    s.frames.reserve(frames);
    s.planted.reserve(frames);
    return s;
}

}  // namespace

std::string motionLabel(const motions::Motion& motion, motions::DeviceSet devices) {
    std::string label = std::string(motion.name()) + " / " + motions::deviceSetInfo(devices).name;
    const motions::Placement& p = motion.placement();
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

MotionRun runCase(const MotionCase& c) {
    MotionRunOptions options;
    options.devices = c.devices;
    return runMotion(motions::Motion(c.motion.kind), options);
}

MotionRun runCase(const MotionCase& c, const motions::Placement& placement) {
    MotionRunOptions options;
    options.devices = c.devices;
    return runMotion(motions::Motion(c.motion.kind, motions::SimulatedUser{}, placement), options);
}

std::string caseName(const ::testing::TestParamInfo<MotionCase>& info) {
    return testName(info.param.motion, info.param.devices);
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

MotionRun runMotion(const motions::Motion& motion, const MotionRunOptions& options) {
    SettingsManager settings("motion-run-settings.json");  // never loaded or saved
    if (options.statedUserHeight) changeSetting(settings, "User Height", motion.user().height);
    if (options.settings) options.settings(settings);

    auto state = std::make_unique<EstimatorPersistentState>();
    auto estimator = std::make_unique<BodyEstimator>(*state);
    BodyEstimator& est = *estimator;
    copySettingsToTargets(settings, est.floatTargets, est.intTargets, est.boolSettings, est.stringSettings);
    est.savedBinds = motion.savedBinds(options.devices);
    // As the main loop does once before its first frame.
    est.proportions.update(est.eyeHeight > 0.0f ? est.eyeHeight : 163.0f);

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

    const float dt = 1.0f / static_cast<float>(options.framesPerSecond);
    std::vector<DeviceRecord> real;
    for (size_t i = 0; i < n; ++i) {
        const double t = run.truth.timeOf(i);
        motions::Skeleton skeleton;
        motion.devices(t, options.devices, real, skeleton);
        est.inputDevices = real;
        const Side stepping = est.legs.state.steppingFoot;
        est.update(dt);
        const JointSet smoothed = est.smoothOutputJoints(est.outputHeightOffset);

        run.fromDevices.push_back(est.fromDevices);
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
        run.footStepped.push_back(stepped ? (stepping == Side::Left ? 0 : 1) : -1);
        const auto floorBlend = est.debugValues.find("foot_layingBlend");
        run.legPoseBlended.push_back(est.seat.state.sitBlend > 0.0f ||
                                     (floorBlend != est.debugValues.end() && floorBlend->second > 0.0f));
        run.calibrating.push_back(est.calibrating);
        std::array<bool, kSolverSlotCount> switching{};
        for (size_t slot = 0; slot < switching.size(); ++slot) {
            const SolverSlot& s = est.solverSlots[slot];
            switching[slot] = s.requested() != s.target() || s.active() != s.target() || s.blend < 0.999f;
        }
        run.slotSwitching.push_back(switching);
        if (options.afterFrame) options.afterFrame(est, i);
    }
    run.proportions = est.proportions;
    return run;
}

}  // namespace quorvelin::test
