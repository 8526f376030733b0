// The estimator's construction, settings access and easing, the frame's order of steps, its closing
// steps (NaN guards, debug values, publishing) and the two UI texts.
#include "estimation/body_estimator.h"

#include <algorithm>

#include "estimation/approach.h"
#include "estimation/body_math.h"

namespace quorvelin {

namespace {

// The position in this array is the link to devFloats: update() copies the setting named at index
// i into devFloats[i], so reordering the names reorders the values.
constexpr std::string_view kDevFloatNames[10] = {
    "Dev Float 1", "Dev Float 2", "Dev Float 3", "Dev Float 4", "Dev Float 5",
    "Dev Float 6", "Dev Float 7", "Dev Float 8", "Dev Float 9", "Dev Float 10",
};

// Assigning to the caller's key string reuses its storage, so a lookup needs no temporary string.
// A name that is not in the map is inserted as 0, false or an empty string, so even a read can
// grow the map. From then on the name counts as present, and easeLiveSettings() eases a later
// target up from 0 instead of taking it at once.
template <class Map>
typename Map::mapped_type& findOrAdd(Map& map, std::string& key, std::string_view name) {
    key.assign(name.data(), name.size());
    auto it = map.find(key);
    if (it == map.end()) it = map.emplace(key, typename Map::mapped_type{}).first;
    return it->second;
}

// All devices of the bins, ordered by host index (bin order breaks ties).
std::vector<const DeviceRecord*> devicesByIndex(const RoleBins& bins) {
    // Holds pointers into the bins, so the list must be used before the bins are refilled. Records
    // without a host index (-1) sort to the front.
    std::vector<const DeviceRecord*> devices;
    for (const std::vector<DeviceRecord>& bin : bins) {
        for (const DeviceRecord& d : bin) devices.push_back(&d);
    }
    std::stable_sort(devices.begin(), devices.end(),
                     [](const DeviceRecord* a, const DeviceRecord* b) { return a->index < b->index; });
    return devices;
}

}  // namespace

// The function-local static gives one state to all estimators made by the default constructor, and
// it outlives them. An estimator built later therefore finds easeFirstCall already cleared and
// takes its targets through the missing-name branches of easeLiveSettings().
EstimatorPersistentState& EstimatorPersistentState::process() {
    static EstimatorPersistentState state;
    return state;
}

BodyEstimator::BodyEstimator() : BodyEstimator(EstimatorPersistentState::process()) {}

// Only the address is kept, so the state passed in must outlive the estimator.
BodyEstimator::BodyEstimator(EstimatorPersistentState& persistent) : persistent_(&persistent) {
    // Room for setting names up to 64 characters, so the lookups of a frame do not allocate for
    // the key.
    settingKey_.reserve(64);
}

// --- Settings ---------------------------------------------------------------------------------------

float BodyEstimator::floatSetting(std::string_view name) { return findOrAdd(floatSettings, settingKey_, name); }
int32_t BodyEstimator::intSetting(std::string_view name) { return findOrAdd(intSettings, settingKey_, name); }
bool BodyEstimator::boolSetting(std::string_view name) { return findOrAdd(boolSettings, settingKey_, name); }
// The result refers to the entry in the live map; a later write to that setting shows through it.
const std::string& BodyEstimator::stringSetting(std::string_view name) {
    return findOrAdd(stringSettings, settingKey_, name);
}

// The very first call copies the target maps whole, so nothing climbs up from 0 at startup. After
// that every call moves the values part of the way, until all sit on their targets and the set is
// remembered; later calls then return early. Bool and string settings are not eased here.
void BodyEstimator::easeLiveSettings(float dt, float rate) {
    if (persistent_->easeFirstCall) {
        floatSettings = floatTargets;
        intSettings = intTargets;
        persistent_->easeFirstCall = false;
        // Makes the loops below run once on the copied values, which lets them find everything
        // settled and record the targets.
        easedTargets_.valid = false;
    }
    // The test compares targets, not live values. Once settled, a live value written directly
    // stays as written until some target changes.
    if (targetsAsEased()) return;
    bool settled = true;
    for (const auto& [name, target] : floatTargets) {
        auto it = floatSettings.find(name);
        if (it == floatSettings.end()) {
            floatSettings.emplace(name, target);
        } else if (it->second != target) {
            // A value on its target stays there (expApproach would return the target): skip the exponential.
            it->second = expApproach(it->second, target, dt, rate);
            // The comparison is exact: a value that is merely close to its target keeps the loops
            // running next frame.
            settled = settled && it->second == target;
        }
    }
    for (const auto& [name, target] : intTargets) {
        auto it = intSettings.find(name);
        // A live value that is missing when its target arrives takes the target at once.
        if (it == intSettings.end()) {
            intSettings.emplace(name, target);
            continue;
        }
        const int32_t c = it->second;
        const float cf = static_cast<float>(c);
        const float t = static_cast<float>(target);
        if (cf == t) continue;
        // The cast drops the fraction, so an approach from 3 toward 10 that yields 3.7 would stay
        // at 3 for good; the forced step below makes it 4. Both ends are whole numbers, so one
        // step cannot pass the target.
        int32_t n = static_cast<int32_t>(expApproach(cf, t, dt, rate));
        // At least one step per frame, even with dt 0.
        if (n == c) n = t > cf ? c + 1 : c - 1;
        it->second = n;
        settled = settled && static_cast<float>(n) == t;
    }
    if (settled) {
        rememberEasedTargets();
    } else {
        easedTargets_.valid = false;
    }
}

// Walks the maps and the remembered lists side by side. The size check comes first because it
// keeps the running index inside the lists. A map that iterates in another order only costs one
// more pass of the easing loops.
bool BodyEstimator::targetsAsEased() const {
    const EasedTargets& eased = easedTargets_;
    if (!eased.valid || eased.floats.size() != floatTargets.size() || eased.ints.size() != intTargets.size()) {
        return false;
    }
    size_t i = 0;
    for (const auto& [name, target] : floatTargets) {
        const auto& seen = eased.floats[i++];
        // Written as a negated equality so that a NaN target counts as changed.
        if (!(seen.second == target) || seen.first != name) return false;
    }
    i = 0;
    for (const auto& [name, target] : intTargets) {
        const auto& seen = eased.ints[i++];
        if (seen.second != target || seen.first != name) return false;
    }
    return true;
}

// Stores names and values in map iteration order, the order targetsAsEased() reads them in.
// Resizing and assigning in place keeps the strings' storage from one call to the next.
void BodyEstimator::rememberEasedTargets() {
    EasedTargets& eased = easedTargets_;
    eased.floats.resize(floatTargets.size());
    eased.ints.resize(intTargets.size());
    size_t i = 0;
    for (const auto& [name, target] : floatTargets) {
        eased.floats[i].first.assign(name);
        eased.floats[i++].second = target;
    }
    i = 0;
    for (const auto& [name, target] : intTargets) {
        eased.ints[i].first.assign(name);
        eased.ints[i++].second = target;
    }
    eased.valid = true;
}

// --- Debug values -----------------------------------------------------------------------------------

void BodyEstimator::clearDebugValues() {
    while (!debugValues.empty()) debugPool_.nodes.push_back(debugValues.extract(debugValues.begin()));
}

// Takes the cheapest of three ways: overwrite the existing entry, refill a node that
// clearDebugValues() put into the pool, or allocate a new one. Modes that clear and refill the map
// on each frame thus stop allocating once the pool is large enough.
void BodyEstimator::setDebugValue(std::string_view name, float value) {
    settingKey_.assign(name.data(), name.size());
    auto it = debugValues.find(settingKey_);
    if (it != debugValues.end()) {
        it->second = value;
        return;
    }
    if (!debugPool_.nodes.empty()) {
        DebugValuesMap::node_type node = std::move(debugPool_.nodes.back());
        debugPool_.nodes.pop_back();
        // A key can be changed only while its node is outside the map, so this has to come before
        // the insert.
        node.key().assign(name.data(), name.size());
        node.mapped() = value;
        debugValues.insert(std::move(node));
        return;
    }
    debugValues.emplace(settingKey_, value);
}

// The three named modes empty the map on every frame before refilling it, so values set earlier,
// such as those of captureFloor(), do not survive them. Under any other mode string the entries
// stay until the mode changes.
void BodyEstimator::writeDebugValues() {
    const std::string& mode = stringSetting("Send Debug Info");
    if (mode != persistent_->lastDebugMode) {
        clearDebugValues();
        persistent_->lastDebugMode = mode;
    }
    if (mode == "General") {
        clearDebugValues();
        setDebugValue("calibrating", calibrating ? 1.0f : 0.0f);
        setDebugValue("calibrationMode", static_cast<float>(intSetting("Calibration Mode")));
        // "standUpPercent", "sitLayValue", "layingBlend" and "layFlatValue" join with the leg posture logic.
    } else if (mode == "Step Logic") {
        clearDebugValues();
        setDebugValue("weightDistribution", weightDistribution);
    } else if (mode == "Seat Estimation") {
        clearDebugValues();
        // "sitting", "sitHeight", "sitBlend" and "sitTriggerCounter" join with the seat estimation.
    }
}

// With no callback set the answer is false, the same as a failed attempt, so
// runExternalCalibration() asks again until its timer ends the calibration.
bool BodyEstimator::callFinishCalibrationAction() {
    return finishCalibrationAction ? finishCalibrationAction() : false;
}

// Gives three answers, two through the references and floor collision as the return value. Either
// kind of calibration forces zeroVelocity on and floor collision off, whatever the user has set.
bool BodyEstimator::solverPatternSettings(bool& zeroVelocity, bool& alwaysCalculate) {
    zeroVelocity = calibrating || externalCalibration || boolSetting("Disable Velocity Math");
    alwaysCalculate = boolSetting("Always Calculate Velocity");
    return boolSetting("Floor Collision") && !calibrating && !externalCalibration;
}

// --- The frame --------------------------------------------------------------------------------------

void BodyEstimator::update(float dt) {
    frameDt = dt;
    // The frame starts from the last published set, so a joint that no step rewrites keeps its
    // published pose. While publishing is off, the results of the frame before are dropped here
    // and live on only in workingCopy.
    working = published;
    // Runs before the settings are read below, so the whole frame works with the same eased
    // values.
    easeLiveSettings(dt, 10.0f);

    // Bed blend and output height offset; automatic leaving, double tap and the bed-mode edge: bed mode.

    for (size_t i = 0; i < devFloats.size(); ++i) devFloats[i] = floatSetting(kDevFloatNames[i]);

    resetDeviceOffsets();
    runDeviceLoop();
    // The reloaded device settings have now been applied to every device.
    if (!inputDevices.empty()) deviceSettingsReloaded = false;

    // Falling edge of the raised arms. A tracker can be bound to a different body part while the
    // arms are up, so lowering them counts as a device change.
    if (!armsRaised && persistent_->lastArmsRaised) devicesChanged = true;
    persistent_->lastArmsRaised = armsRaised;
    // Latches the change: nothing in this function clears the pending flag.
    if (devicesChanged) devicesChangedPending = true;

    if (calibrating) {
        // A calibration works without fallback padding or blending. The settings themselves are
        // left alone, so the user's values return on the first frame after it.
        startFallbackPadding = 0.0f;
        endFallbackPadding = 0.0f;
        fallbackBlendSpeed = 0.0f;
    } else {
        startFallbackPadding = floatSetting("Start Fallback Padding");
        endFallbackPadding = floatSetting("End Fallback Padding");
        fallbackBlendSpeed = floatSetting("Fallback Blend Speed");
    }

    // The fused set is in role order, index role - 1, while working and published use SolvedJoint.
    // Index 5 is the left hand here but the left elbow there, so the two must not share indices.
    fromDevices = estimateJointsFromDevices(roleBins, frameDt, fallbackBlendSpeed, persistent_->fusion);
    // The estimated part modes rewrite fromDevices here.

    const int32_t calibrationMode = intSetting("Calibration Mode");
    // Goes back from the head joint to eye level: with an offset of -8 a fused head at 160 gives
    // 168. It is read before the levelling can change the fused head.
    const float eyeZ = fromDevices[RoleHead - 1].position.z - headDeviceOffset.position.z;

    // Head levelling during a calibration rewrites the fused head here.

    if (calibrationMode != 0) {
        // Calibration: pose test, start, external calibration (on the fused head as it was before the
        // levelling), then the eye height below, then the pose calibration.
        applyUserHeight();
    }

    // Has to precede the solvers and the hips correction, which scale by these lengths.
    updateBodyProportions(eyeZ, dt);

    // One-shot gate: once armed, publishing starts on the first frame whose head has full
    // tracking. A head in fallback does not open it.
    if (fromDevices[RoleHead - 1].status == StatusTracked && publishGateArmed) {
        publishEnabled = true;
        publishGateArmed = false;
    }

    for (SolverSlot& slot : solverSlots) slot.solvedThisFrame = false;
    // Solvers: seat and floor, hips.
    if (!calibrating && !externalCalibration) applyHipsPoseCorrection();
    // Solvers: chest, leg posture, feet (left, right).
    updateWeightDistribution();
    // Solvers: hands, shoulders, elbows, knees (left before right).

    applyNanGuards();
    writeDebugValues();

    // Copied only after the NaN guards, because the next frame starts from this set and a NaN
    // would be carried on.
    if (publishEnabled) published = working;
    workingCopy = working;
    elapsedTime += static_cast<double>(dt);
}

// The correction's position is a fraction of the torso length: 0.1 on a 50 cm torso moves the hips
// 5 cm. Its frame is built from the hips' side axis alone, so pitching the hips about that axis
// does not swing the shift. The frame is taken before the rotation is corrected.
void BodyEstimator::applyHipsPoseCorrection() {
    DeviceRecord& hips = working[JointHips];
    const Vec3 p = hipsPoseCorrection.position * proportions.torsoLength;
    const Vec3 e = combineRotations(Vec3{0.0f, 0.0f, -90.0f}, directionToEuler(rotatedAxisY(hips.rotation)));
    hips.position += rotateVector(p, e);
    hips.rotation = combineRotations(hipsPoseCorrection.rotation, hips.rotation);
}

void BodyEstimator::updateWeightDistribution() {
    const Vec3& left = working[JointFootL].position;
    const Vec3& right = working[JointFootR].position;
    const float half = horizontalDistance(left, right) * 0.5f;
    // Both feet on one spot: no side carries more weight.
    if (half == 0.0f) {
        weightDistribution = 0.0f;
        return;
    }
    weightDistribution = clampf(horizontalDistance(right, realignCentre) / half, 0.0f, 1.0f) -
                         clampf(horizontalDistance(left, realignCentre) / half, 0.0f, 1.0f);
}

void BodyEstimator::applyNanGuards() {
    // These members outlast the frame, and arithmetic on a NaN gives NaN again, so a single bad
    // value would otherwise stay for good.
    sanitizeFloat(weightDistribution);
    sanitizePose6(hipsPoseCorrection);
    sanitizeVec3(centerOfGravity);
    sanitizeVec3(realignCentre);
    sanitizeFloat(eyeHeight);
    sanitizeFloat(guessedEyeHeight);
    sanitizeFloat(savedFloorOffset);
    // Stops at the right foot: the last two entries hold no joint, only the hand positions stored
    // by isStillImpl().
    for (int i = 0; i <= JointFootR; ++i) {
        DeviceRecord& r = working[static_cast<size_t>(i)];
        sanitizeVec3(r.position);
        sanitizeVec3(r.rotation);
        sanitizeVec3(r.velocity);
    }
    // A slot's records seed the next blend.
    for (SolverSlot& slot : solverSlots) {
        for (DeviceRecord* r : {&slot.current, &slot.previous}) {
            sanitizeVec3(r->position);
            sanitizeVec3(r->rotation);
            sanitizeVec3(r->velocity);
        }
    }
    for (CustomPose& pose : customPoses) pose.sanitize();
}

// --- Texts ------------------------------------------------------------------------------------------

std::vector<std::string> BodyEstimator::deviceListLines() const {
    std::vector<std::string> lines;
    for (const DeviceRecord* d : devicesByIndex(roleBins)) {
        // A lost device stays in its bin but is listed with role -1, for example "ABC|-1|3" for a
        // lost left controller.
        const int32_t role = d->status == StatusLost ? -1 : d->role;
        lines.push_back(d->name + "|" + std::to_string(role) + "|" + std::to_string(d->deviceType));
    }
    return lines;
}

// Unlike deviceListLines(), this shows the bound role even for a lost device.
std::vector<std::string> BodyEstimator::debugConfigLines() const {
    std::vector<std::string> lines;
    lines.push_back("-- Devices [boundInputDevices] --");
    for (const DeviceRecord* d : devicesByIndex(roleBins)) {
        lines.push_back(d->name + "  |  " + trackingTypeName(d->trackingType) + "  |  " + bodyRoleName(d->role));
    }
    lines.push_back("");
    lines.push_back("-- Active Solver Configs --");
    // The rows set the display order. The array is sized by kSolverSlotCount, so a new slot needs
    // a row here; otherwise its label would be a null pointer in the concatenation below.
    static const std::pair<const char*, int> kSlotLines[kSolverSlotCount] = {
        {"HIPS: ", SlotHips},      {"CHEST: ", SlotChest},          {"COG: ", SlotCog},
        {"FOOT L: ", SlotFootL},   {"FOOT R: ", SlotFootR},         {"HAND L: ", SlotHandL},
        {"HAND R: ", SlotHandR},   {"SHOULDER L: ", SlotShoulderL}, {"SHOULDER R: ", SlotShoulderR},
        {"ELBOW L: ", SlotElbowL}, {"ELBOW R: ", SlotElbowR},       {"KNEE L: ", SlotKneeL},
        {"KNEE R: ", SlotKneeR},
    };
    for (const auto& [label, slot] : kSlotLines) {
        lines.push_back(label + solverSlots[static_cast<size_t>(slot)].target);
    }
    lines.push_back("");
    return lines;
}

}  // namespace quorvelin
