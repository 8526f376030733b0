// The estimator's construction and its frame: the order of the stages, read top to bottom, and the
// frame's own closing steps (hips pose correction, weight distribution, NaN guards, publishing). Each
// stage lives in a file named for it.
#include "estimation/estimator/body_estimator.h"

#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

constexpr std::string_view kDevFloatNames[10] = {
    "Dev Float 1", "Dev Float 2", "Dev Float 3", "Dev Float 4", "Dev Float 5",
    "Dev Float 6", "Dev Float 7", "Dev Float 8", "Dev Float 9", "Dev Float 10",
};

}  // namespace

BodyEstimator::BodyEstimator() : ownState_(std::make_shared<EstimatorPersistentState>()) {
    persistent_ = ownState_.get();
    settingKey_.reserve(64);
    settingHints_.resize(kSettingHintSlots);
}

BodyEstimator::BodyEstimator(EstimatorPersistentState& persistent) : persistent_(&persistent) {
    settingKey_.reserve(64);
    settingHints_.resize(kSettingHintSlots);
}

bool BodyEstimator::callFinishCalibrationAction() {
    return finishCalibrationAction ? finishCalibrationAction() : false;
}

BodyEstimator::SolverPatternSettings BodyEstimator::readSolverPatternSettings() {
    SolverPatternSettings s;
    s.zeroVelocity = calibrating || externalCalibration || boolSetting("Disable Velocity Math");
    s.alwaysCalculate = boolSetting("Always Calculate Velocity");
    s.floorCollision = boolSetting("Floor Collision") && !calibrating && !externalCalibration;
    return s;
}

const BodyEstimator::SolverPatternSettings& BodyEstimator::solverPatternSettings() {
    if (!solverPatternHeld_ || !heldSolverPattern_) heldSolverPattern_ = readSolverPatternSettings();
    return *heldSolverPattern_;
}

// --- The frame --------------------------------------------------------------------------------------

void BodyEstimator::update(float dt) {
    frameDt = dt;
    working = published;
    easeLiveSettings(dt, 10.0f);

    blendBedHeight(dt);
    runBedSteps(dt);

    for (size_t i = 0; i < devFloats.size(); ++i) devFloats[i] = floatSetting(kDevFloatNames[i]);

    resetDeviceOffsets();
    runDeviceLoop();
    // The reloaded device settings have now been applied to every device.
    if (!inputDevices.empty()) deviceSettingsReloaded = false;

    if (!armsRaised && persistent_->lastArmsRaised) devicesChanged = true;
    persistent_->lastArmsRaised = armsRaised;
    if (devicesChanged) devicesChangedPending = true;

    if (calibrating) {
        startFallbackPadding = 0.0f;
        endFallbackPadding = 0.0f;
        fallbackBlendSpeed = 0.0f;
    } else {
        startFallbackPadding = floatSetting("Start Fallback Padding");
        endFallbackPadding = floatSetting("End Fallback Padding");
        fallbackBlendSpeed = floatSetting("Fallback Blend Speed");
    }

    fromDevices = estimateJointsFromDevices(roleBins, frameDt, fallbackBlendSpeed, persistent_->fusion);
    applyEstimatedPartModes(fromDevices);

    const int32_t calibrationMode = intSetting("Calibration Mode");
    const float eyeZ = fromDevices[RoleHead - 1].position.z - headDeviceOffset.position.z;
    const DeviceRecord fusedHead = fromDevices[RoleHead - 1];

    // With calibration switched off nothing would ever end a running calibration.
    if (calibrationMode == 0) endCalibrations();
    levelHeadForCalibration();
    if (calibrationMode != 0) runCalibration(fusedHead, dt);

    updateBodyProportions(eyeZ, dt);

    if (fromDevices[RoleHead - 1].status == StatusTracked && publishGateArmed) {
        publishEnabled = true;
        publishGateArmed = false;
    }

    for (SolverSlot& slot : solverSlots) slot.solvedThisFrame = false;
    heldSolverPattern_.reset();
    solverPatternHeld_ = true;
    estimateSeatAndFloor();
    solveHips();
    if (!calibrating && !externalCalibration) applyHipsPoseCorrection();
    solveChest();
    solveLegPosture();
    solveFoot(0);
    solveFoot(1);
    updateWeightDistribution();
    solveHand(0);
    solveHand(1);
    solveShoulder(0);
    solveShoulder(1);
    solveElbow(0);
    solveElbow(1);
    solveKnee(0);
    solveKnee(1);
    solverPatternHeld_ = false;

    applyNanGuards();
    writeDebugValues();

    if (publishEnabled) published = working;
    workingCopy = working;
    elapsedTime += static_cast<double>(dt);
}

void BodyEstimator::applyHipsPoseCorrection() {
    DeviceRecord& h = working[JointHips];
    const Vec3 p = hipsPoseCorrection.position * proportions.torsoLength;
    const Vec3 e = combineRotations(Vec3{0.0f, 0.0f, -90.0f}, directionToEuler(rotatedAxisY(h.rotation)));
    h.position += rotateVector(p, e);
    h.rotation = combineRotations(hipsPoseCorrection.rotation, h.rotation);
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
    weightDistribution = clampf(horizontalDistance(right, hips.realignCentre) / half, 0.0f, 1.0f) -
                         clampf(horizontalDistance(left, hips.realignCentre) / half, 0.0f, 1.0f);
}

void BodyEstimator::applyNanGuards() {
    sanitizeFloat(weightDistribution);
    sanitizePose6(hipsPoseCorrection);
    sanitize(seat);
    sanitize(hips);
    sanitize(feet);
    sanitize(legs);
    sanitize(legPoses);
    sanitizeFloat(eyeHeight);
    sanitizeFloat(guessedEyeHeight);
    sanitizeFloat(savedFloorOffset);
    sanitizeCalibration();
    sanitizeBedMode();
    sanitize(elbows);
    sanitize(knees);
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
    // The floor's height, which the driver keeps here and only the floor sync moves: with it the output
    // height offset would be recomputed from a value that is not finite on every frame.
    sanitizeFloat(steamVrFloorHeight);
    sanitizeKeptForTheDriversLife();
}

void BodyEstimator::sanitizeKeptForTheDriversLife() {
    EstimatorPersistentState& state = *persistent_;
    // A joint that no weighted device holds keeps its last fused record.
    for (DeviceRecord& r : state.fusion.previous) {
        sanitizeVec3(r.position);
        sanitizeVec3(r.rotation);
        sanitizeVec3(r.velocity);
    }
    for (auto& entry : state.fallbackPadStates) sanitizeDouble(entry.second.stableTime);
    sanitizeFloat(state.lastUserHeight);
    sanitizeVec3(state.lastRightFootVelocity);
}

}  // namespace quorvelin
