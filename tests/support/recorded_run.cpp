/*
 * Runs recorded clips through runMotion and judges the result against the recorded body. Each
 * RecordedCase is loaded through recordedClip, which keeps the clips it has read, and wrapped as a
 * motion with the case's device set. checkPops and whereTheTruthPasses then work on the finished
 * sequences and fault lists.
 */
#include "tests/support/recorded_run.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace quorvelin::test {

std::vector<RecordedCase> everyClipAndDeviceSet() {
    std::vector<RecordedCase> cases;
    for (const mocap::ClipInfo& clip : mocap::clipList()) {
        for (const motions::DeviceSetInfo& d : motions::deviceSets()) cases.push_back({clip, d.set});
    }
    return cases;
}

std::string recordedCaseName(const ::testing::TestParamInfo<RecordedCase>& info) {
    std::string name = std::string(info.param.clip.name) + "_" + motions::deviceSetInfo(info.param.devices).name;
    for (char& c : name) {
        if (c == '-') c = '_';
    }
    return name;
}

std::shared_ptr<const mocap::RecordedClip> recordedClip(const mocap::ClipInfo& clip) {
    // Read once per program: the tests run on one thread.
    static std::map<std::string, std::shared_ptr<const mocap::RecordedClip>> read;
    auto it = read.find(clip.name);
    if (it != read.end()) return it->second;
    std::string error;
    auto loaded = mocap::RecordedClip::load(clip, mocap::defaultClipFolder(), error);
    if (!loaded) {
        // A failed load is not stored, so each later case with this clip tries again and fails its
        // own test too.
        ADD_FAILURE() << error;
        return nullptr;
    }
    read.emplace(clip.name, loaded);
    return loaded;
}

MotionRun runRecorded(const RecordedCase& c, const motions::Placement& placement) {
    auto clip = recordedClip(c.clip);
    // The failure is already recorded; the empty run has no frames, so a caller must not index
    // into it.
    if (!clip) return MotionRun{};
    MotionRunOptions options;
    options.devices = c.devices;
    return runMotion(mocap::RecordedMotion(clip, placement), options);
}

BodyFaults checkPops(const BodySequence& body, const BodySequence& truth, float popCm, float trueStillCm,
                     double fromS) {
    BodyFaults out{body.label, {}};
    const size_t n = std::min(body.frames.size(), truth.frames.size());
    // Starts at frame 1 at the earliest, because each step is measured from the frame before; the
    // shorter sequence sets the end.
    for (size_t f = std::max<size_t>(body.frameAt(fromS), 1); f < n; ++f) {
        for (int j = 0; j < kJudgedJointCount; ++j) {
            const size_t i = static_cast<size_t>(j);
            const float step = Vec3::distance(body.frames[f][i].position, body.frames[f - 1][i].position);
            const float trueStep = Vec3::distance(truth.frames[f][i].position, truth.frames[f - 1][i].position);
            // Both limits are strict. With popCm 5 and trueStillCm 1, a 6 cm step is a pop if the
            // true joint moved 0.4 cm, but not if it moved 1.5 cm.
            if (step > popCm && trueStep < trueStillCm) {
                char text[120];
                std::snprintf(text, sizeof(text), "moves %.2f cm in a frame while the true joint moves %.2f cm",
                              static_cast<double>(step), static_cast<double>(trueStep));
                out.add(body, "pop", f, solvedJointName(j), text);
            }
        }
    }
    return out;
}

BodyFaults whereTheTruthPasses(const BodyFaults& estimated, const BodyFaults& truth) {
    BodyFaults out{estimated.label, {}};
    for (const BodyFault& f : estimated.faults) {
        // A fault is dropped only if the truth fails the same check at the same joint and frame; a
        // fault one frame away does not excuse it.
        if (!truth.has(f.check, f.joint, f.frame)) out.faults.push_back(f);
    }
    return out;
}

}  // namespace quorvelin::test
