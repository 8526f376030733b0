// The estimator's construction and its frame: update() lists the stages in the frame's order, top to
// bottom; below it, each stage's wiring hands its unit the frame and what it reads of the other units,
// and takes back what the unit gives. The frame's own closing steps (hips pose correction, weight
// distribution, NaN guards, publishing) are here too. The device loop, the settings, the proportions,
// the debug values and the texts live in files named for them.
#include "estimation/estimator/body_estimator.h"

#include "estimation/binding/part_modes_and_binding.h"
#include "estimation/frame/solver_pattern.h"
#include "estimation/math/body_math.h"
#include "estimation/solvers/chest_solver.h"

namespace quorvelin {

// Without a state from the driver the estimator allocates one and owns it, and persistent_ points
// into it. Both constructors leave persistent_ set, so the stages dereference it without a test.
BodyEstimator::BodyEstimator() : ownState_(std::make_shared<EstimatorPersistentState>()) {
    persistent_ = ownState_.get();
    settingKey_.reserve(64);
}

// The caller owns this state and must keep it alive for as long as the estimator uses it, since
// only its address is kept. ownState_ stays empty here.
BodyEstimator::BodyEstimator(EstimatorPersistentState& persistent) : persistent_(&persistent) {
    settingKey_.reserve(64);
}

// Calling an empty std::function throws, so an action that was not set counts as one that returned
// false.
bool BodyEstimator::callFinishCalibrationAction() {
    return finishCalibrationAction ? finishCalibrationAction() : false;
}

// --- The frame --------------------------------------------------------------------------------------

void BodyEstimator::update(float dt) {
    // Kept as a member because solverFrame(), the fusion and the seat read the frame time from
    // here and not from a parameter.
    frameDt = dt;
    // The frame starts from the last published joints, not from the last solved ones. While
    // publishing is off, what a frame solved therefore lives on only in workingCopy.
    working = published;
    easeLiveSettings(dt, 10.0f);
    const FrameSettings& settings = frameSettings();

    blendBedHeight(dt);
    // This runs before the fusion below, so the bed steps see last frame's fused joints and, in
    // working, the last published body.
    runBedSteps(dt);

    for (size_t i = 0; i < devFloats.size(); ++i) devFloats[i] = settings.devFloats[i];

    resetDeviceOffsets();
    runDeviceLoop();
    // The reloaded device settings have now been applied to every device.
    if (!inputDevices.empty()) deviceSettingsReloaded = false;

    // The falling edge of armsRaised: true last frame and false now. The next line stores the
    // current value, so one lowering of the arms gives one change. A write later in this frame is
    // seen by the next frame's test.
    if (!armsRaised && persistent_->lastArmsRaised) devicesChanged = true;
    persistent_->lastArmsRaised = armsRaised;
    // This only sets the pending flag, so a frame without a change leaves an earlier one standing.
    if (devicesChanged) devicesChangedPending = true;

    // Only the pose calibration zeroes these; an external one keeps the settings. The test
    // precedes the calibration steps, so a calibration that ends later in this frame still gives
    // the solvers a blend speed of 0 until the next frame.
    if (calibrating) {
        startFallbackPadding = 0.0f;
        endFallbackPadding = 0.0f;
        fallbackBlendSpeed = 0.0f;
    } else {
        startFallbackPadding = settings.devices.startFallbackPadding;
        endFallbackPadding = settings.devices.endFallbackPadding;
        fallbackBlendSpeed = settings.devices.fallbackBlendSpeed;
    }

    // The fusion must come after the padding block, which chooses the blend speed it takes. Its
    // memory lies in the persistent state, so a new estimator on the same state continues from the
    // joints fused before.
    fromDevices = estimateJointsFromDevices(roleBins, frameDt, fallbackBlendSpeed, persistent_->fusion);
    applyEstimatedPartModes(fromDevices);

    const int32_t calibrationMode = settings.calibrationMode;
    // Taken here because the levelling below works on the fused head in place. With the head at z
    // 150 and an offset of -10, the eye height passed on is 160.
    const float eyeZ = fromDevices[RoleHead].position.z - headDeviceOffset.position.z;
    // A copy, not a reference: the calibration needs the head as it was before the levelling
    // changes fromDevices.
    const DeviceRecord fusedHead = fromDevices[RoleHead];

    // With calibration switched off nothing would ever end a running calibration.
    if (calibrationMode == 0) endCalibrations();
    // Comes after the ending step, so a calibration ended in this frame no longer levels the head.
    levelHeadForCalibration();
    if (calibrationMode != 0) runCalibration(fusedHead, dt);

    // Placed between the calibration, which can write the eye height and floor offset, and the
    // solvers, which get the proportions through solverFrame().
    updateBodyProportions(eyeZ, dt);

    // A one-shot gate: publishing starts in the first frame whose fused head is tracked while the
    // gate is armed. Losing the head later does not stop publishing here, as the gate is then
    // disarmed.
    if (fromDevices[RoleHead].status == StatusTracked && publishGateArmed) {
        publishEnabled = true;
        publishGateArmed = false;
    }

    // The solvers: each reads this frame's results of the solvers before it and last frame's of those
    // after it.
    startSolvers();
    estimateSeatAndFloor();
    solveHips();
    // The correction comes from the leg poses, which are solved further down, so it is last
    // frame's. It must stand before the chest and the legs, so that they build on the corrected
    // hips, and it is left out while either calibration runs.
    if (!calibrating && !externalCalibration) applyHipsPoseCorrection();
    solveChest();
    solveLegPosture();
    for (Side side : kSides) solveFoot(side);
    // Needs both feet of this frame. The hips have already been solved, so they use the result in
    // the next frame.
    updateWeightDistribution();
    for (Side side : kSides) solveHand(side);
    for (Side side : kSides) solveShoulder(side);
    for (Side side : kSides) solveElbow(side);
    // The knees come after the feet because they take this frame's ankle points from them.
    for (Side side : kSides) solveKnee(side);

    // Must run before the copies below; otherwise a NaN would enter published and come back as the
    // next frame's starting pose.
    applyNanGuards();
    writeDebugValues();

    // Only the published joints wait for the gate. workingCopy, which the solvers get as last
    // frame's body, advances in every frame.
    if (publishEnabled) published = working;
    workingCopy = working;
    // Added as a double because a float would lose small steps in a long session: at 262144 s
    // neighbouring floats are 1/32 s apart, and a step of 0.011 s would round away to nothing.
    elapsedTime += static_cast<double>(dt);
}

// --- Bed mode ---------------------------------------------------------------------------------------

BedInputs BodyEstimator::bedInputs() const {
    BedInputs in;
    in.steamVrFloorHeight = steamVrFloorHeight;
    in.savedFloorOffset = savedFloorOffset;
    // Either kind of calibration counts for the bed, unlike the padding choice in update(), which
    // looks at the pose calibration alone.
    in.calibrating = calibrating || externalCalibration;
    in.eyeLevel = proportions.eyeLevel;
    return in;
}

void BodyEstimator::blendBedHeight(float dt) {
    BedShared shared{bedMode, resetReference, outputHeightOffset};
    bed.blendBedHeight(bedInputs(), frameSettings().bed, dt, shared);
}

void BodyEstimator::runBedSteps(float dt) {
    // The edge step goes last, so that bed mode left or toggled by the two steps before it is
    // taken in within the same frame.
    autoLeaveBed(dt);
    doubleTapToggle(dt);
    applyBedModeEdge();
}

void BodyEstimator::autoLeaveBed(float dt) {
    BedShared shared{bedMode, resetReference, outputHeightOffset};
    bed.autoLeaveBed(bedInputs(), frameSettings().bed, working, dt, shared, *persistent_);
}

void BodyEstimator::doubleTapToggle(float dt) {
    BedShared shared{bedMode, resetReference, outputHeightOffset};
    BedReport report;
    bed.doubleTapToggle(bedInputs(), frameSettings().bed, fromDevices, working, dt, shared, *persistent_, report);
    if (report.tapTested) {
        setDebugValue("bedTapHeight", report.tapHeight);
        setDebugValue("leftHandInTapRange", report.leftInRange ? 1.0f : 0.0f);
        setDebugValue("rightHandInTapRange", report.rightInRange ? 1.0f : 0.0f);
    }
}

void BodyEstimator::applyBedModeEdge() {
    BedShared shared{bedMode, resetReference, outputHeightOffset};
    BedReport report;
    bed.applyBedModeEdge(working, shared, *persistent_, report);
    // The lying reference is placed only in the frame that enters bed mode; on other frames the
    // hips keep theirs.
    if (report.entered) hips.placeLyingReference(report.lyingReference);
}

// --- Part modes and binding -------------------------------------------------------------------------

void BodyEstimator::applyEstimatedPartModes(RoleJoints& fused) {
    // The namespace is needed: inside the class the plain name finds this method, which hides the
    // free function.
    quorvelin::applyEstimatedPartModes(frameSettings().parts, fused);
}

int32_t BodyEstimator::autoBindTracker(const DeviceRecord& device, float linkRange) {
    // Links against the joints in working and the hip points of the last hips solve, so a binding
    // made before this frame's solvers uses the earlier body.
    return quorvelin::autoBindTracker(device, linkRange, frameSettings().parts, working, hips.state.hipPoints);
}

Vec3 BodyEstimator::roleRotation(int32_t role) { return quorvelin::roleRotation(role, published); }

// --- Calibration ------------------------------------------------------------------------------------

CalibrationShared BodyEstimator::calibrationShared() {
    // The struct holds references, so the calibration writes straight into the estimator and
    // nothing is copied back. The values are matched by position, and several neighbours are of
    // type bool&: two of them swapped would still compile and tie the wrong flags together.
    return CalibrationShared{calibrating,         armsRaised,   recomputeBinds,
                             externalCalibration, finishResult, externalCalibrationTimer,
                             savedFloorOffset,    eyeHeight,    finishCalibrationAction};
}

CalibrationInputs BodyEstimator::calibrationInputs() {
    // statedUserHeight stays 0 here. The callers that run the calibration or the height step fill
    // it in afterwards; the levelling is called without it.
    CalibrationInputs in(proportions);
    in.headDeviceOffset = headDeviceOffset;
    in.eyeToNeck = eyeToNeck;
    in.feetSeparation = feetSeparation;
    in.eyeToHipDepth = eyeToHipDepth;
    in.footSplayAngle = footSplayAngle;
    in.guessedEyeHeight = guessedEyeHeight;
    in.outputHeightOffset = outputHeightOffset;
    in.steamVrFloorHeight = steamVrFloorHeight;
    return in;
}

std::string_view BodyEstimator::calibrationStateName() {
    return quorvelin::calibrationStateName(calibrating, externalCalibration, frameSettings().calibration.style);
}

void BodyEstimator::endCalibrations() {
    CalibrationShared shared = calibrationShared();
    calibration.endCalibrations(shared, *persistent_);
}

void BodyEstimator::levelHeadForCalibration() {
    calibration.levelHead(calibrationShared(), calibrationInputs(), fromDevices);
}

void BodyEstimator::runCalibration(const DeviceRecord& fusedHead, float dt) {
    CalibrationShared shared = calibrationShared();
    CalibrationInputs in = calibrationInputs();
    in.statedUserHeight = statedFloatSetting("User Height");
    const FloorCapture capture =
        calibration.run(in, frameSettings().calibration, fromDevices, fusedHead, dt, shared, *persistent_, working);
    // Reported only in a frame that captured the floor. savedFloorOffset already holds the new
    // value, because run() wrote it through the shared reference.
    if (capture.captured) {
        setDebugValue("hmd_to_origin_z", capture.hmdHeight);
        setDebugValue("saved_floor_offset", savedFloorOffset);
    }
}

// Runs the height step alone, without the rest of the calibration. It works on the same shared
// values and persistent memory as run(), so a height change taken in here is not applied a second
// time there.
void BodyEstimator::applyUserHeight() {
    CalibrationShared shared = calibrationShared();
    CalibrationInputs in = calibrationInputs();
    in.statedUserHeight = statedFloatSetting("User Height");
    calibration.applyUserHeight(in, frameSettings().calibration, shared, *persistent_);
}

// --- The solvers ------------------------------------------------------------------------------------

SolverFrame BodyEstimator::solverFrame() {
    const FrameSettings& settings = frameSettings();
    // Built anew for each solver call, so it carries the flags as they stand at that moment, while
    // workingCopy stays last frame's body until the end of update().
    SolverFrame frame(fromDevices, workingCopy, proportions);
    frame.dt = frameDt;
    frame.publishing = publishEnabled;
    frame.firstFrame = firstSolverFrame;
    frame.calibrationState =
        quorvelin::calibrationStateName(calibrating, externalCalibration, settings.calibration.style);
    frame.blendSpeed = fallbackBlendSpeed;
    // Either calibration switches the collision off for the solvers and, on the next line, forces
    // the velocities to zero, whatever the settings say.
    frame.floorCollision = settings.pattern.floorCollision && !calibrating && !externalCalibration;
    frame.zeroVelocity = calibrating || externalCalibration || settings.pattern.disableVelocityMath;
    frame.alwaysCalculateVelocity = settings.pattern.alwaysCalculateVelocity;
    return frame;
}

void BodyEstimator::startSolvers() {
    for (SolverSlot& slot : solverSlots) slot.solvedThisFrame = false;
    // Stays true through all frames before publishing starts and also in the first publishing one,
    // where solversStarted is set only after this line. From the next frame on it is false.
    firstSolverFrame = !solversStarted;
    if (publishEnabled) solversStarted = true;
}

// The hips and legs are solved after the seat, so their values here are last frame's.
SeatInputs BodyEstimator::seatInputs() const {
    SeatInputs in;
    in.estimatedHipsRotation = hips.state.estimatedHipsRotation;
    in.lastEstimatedHipsRotation = hips.state.lastEstimatedHipsRotation;
    in.layingBlend = hips.state.layingBlend;
    in.layFlatValue = hips.state.layFlatValue;
    in.sitLayValue = legs.poses.state.sitLayValue;
    in.headOffsetZ = headDeviceOffset.position.z;
    in.resetReference = resetReference;
    return in;
}

void BodyEstimator::estimateSeatAndFloor() {
    const FrameSettings& settings = frameSettings();
    const SolverFrame frame = solverFrame();
    // Must be taken before resetReference is cleared on the next line, or the seat would never see
    // the request.
    const SeatInputs in = seatInputs();
    resetReference = false;  // taken in by the seat, which starts again under the hips
    seat.measureHead(frame, in, working);
    // Changes the fused joints themselves, so the later solvers read the clamped ones. It follows
    // the setting alone, without the calibration test that solverFrame() adds.
    if (settings.pattern.floorCollision) clampDeviceJointsToFloor(fromDevices);
    // Both conditions together hold only in the first publishing frame; firstSolverFrame alone
    // would seed the body again in each frame before it.
    if (firstSolverFrame && publishEnabled) seedRestingBody();
    seat.predictHipsYaw(frame, in, working);
    seat.estimateSeat(frame, in, settings.seat, working);
}

// The seat's values and the depth alignment are this frame's. The planted feet and the weight
// distribution are last frame's, as both are computed after the hips.
HipsInputs BodyEstimator::hipsInputs() const {
    const SeatState& s = seat.state;
    HipsInputs in;
    in.standUpPercent = s.standUpPercent;
    in.pelvisRotation = s.pelvisRotation;
    in.feetMeanRotation = s.feetMeanRotation;
    in.legsDeviceTracked = s.legsDeviceTracked;
    in.timeSinceReset = s.timeSinceReset;
    in.sitBlend = s.sitBlend;
    in.seatPoint = s.seatPoint;
    in.seatRotation = s.seatRotation;
    in.restingHandsHeading = s.pelvisYawEstimator.lastResult;
    in.handsRest = s.pelvisYawEstimator.restBlendOut;
    in.plantedFeet = legs.state.plantedFeet;
    in.weightDistribution = weightDistribution;
    in.depthAlignment = calibration.state.depthAlignment;
    return in;
}

void BodyEstimator::solveHips() {
    const SeatFromHipsDevice hipsDevice =
        hips.solve(solverFrame(), hipsInputs(), frameSettings().hips, solverSlots[SlotHips], working);
    // The seat was estimated before the hips, so what a hips device shows is handed back to it
    // afterwards.
    seat.takeHipsDevice(hipsDevice, frameDt);
}

void BodyEstimator::pushToRealign(SolverSlot& slot) {
    hips.pushToRealign(solverFrame(), hipsInputs(), frameSettings().hips, working, slot.current, slot.blend);
}

void BodyEstimator::applyHipsPoseCorrection() {
    const Pose6& correction = legs.poses.state.hipsPoseCorrection;
    DeviceRecord& h = working[JointHips];
    // The correction's position is stated in torso lengths: 0.1 with a torso of 50 moves the hips
    // by 5.
    const Vec3 p = correction.position * proportions.torsoLength;
    // The offset's frame is built from the hips' y axis alone, so a turn of the hips about that
    // axis does not move the offset. It is taken before the rotation is corrected below, so the
    // correction does not turn its own offset.
    const Vec3 e = combineRotations(Vec3{0.0f, 0.0f, -90.0f}, directionToEuler(rotatedAxisY(h.rotation)));
    h.position += rotateVector(p, e);
    h.rotation = combineRotations(correction.rotation, h.rotation);
}

ChestInputs BodyEstimator::chestInputs() const {
    const PelvisYawEstimator& pelvis = seat.state.pelvisYawEstimator;
    ChestInputs in;
    in.standUpPercent = seat.state.standUpPercent;
    in.pelvisBase = pelvis.baseRotation;
    in.armsHeading = pelvis.armRotation;
    in.armReach = pelvis.armReach;
    in.restingHandsHeading = pelvis.lastResult;
    in.handsRest = pelvis.restBlendOut;
    return in;
}

void BodyEstimator::solveChest() {
    quorvelin::solveChest(solverFrame(), chestInputs(), frameSettings().chest, solverSlots[SlotChest], working);
}

// Hips and seat values are both this frame's when called from update(), which requires this to run
// after solveHips(). The nested poses part serves the lying and seated poses.
LegPostureInputs BodyEstimator::legPostureInputs() const {
    const HipsState& h = hips.state;
    const SeatState& s = seat.state;
    LegPostureInputs in;
    in.supportPoint = h.supportPoint;
    in.realignCentre = h.realignCentre;
    in.realignOffset = h.realignOffset;
    in.realignOffsetPrev = h.realignOffsetPrev;
    in.realignDirection = h.realignDirection;
    in.hipsDeviceWeight = h.hipsDeviceWeight;
    in.layingBlend = h.layingBlend;
    in.standUpPercent = s.standUpPercent;
    in.predictedHipsYaw = s.predictedHipsYaw;
    in.poses.hipPoints = h.hipPoints;
    in.poses.layPull = h.layPull;
    in.poses.layFlatValue = h.layFlatValue;
    in.poses.layHipsHeight = h.layHipsHeight;
    in.poses.pelvisRotation = s.pelvisRotation;
    in.poses.seatPoint = s.seatPoint;
    in.poses.seatRotation = s.seatRotation;
    in.poses.sitBlend = s.sitBlend;
    return in;
}

void BodyEstimator::solveLegPosture() {
    const LegPosesReport report =
        legs.solve(solverFrame(), legPostureInputs(), frameSettings().legs, working, customPoses);
    if (report.sitLayShown) setDebugValue("sitLayValue", legs.poses.state.sitLayValue);
    setDebugValue("foot_layingBlend", report.floorWeight);
}

// Runs only the pose part of the leg step, on the foot poses and planted feet that the legs kept
// from their last solve, and writes the same two debug values as the full step.
void BodyEstimator::solveLyingAndSeatedLegs() {
    const LegPosesReport report =
        legs.poses.solve(solverFrame(), legPostureInputs().poses, frameSettings().legs.poses, working, customPoses,
                         LegPosesFeet{legs.state.footPoses, legs.state.plantedFeet});
    if (report.sitLayShown) setDebugValue("sitLayValue", legs.poses.state.sitLayValue);
    setDebugValue("foot_layingBlend", report.floorWeight);
}

bool BodyEstimator::legStickTest(const Vec3& supportPoint) {
    return legs.legStickTest(solverFrame(), legPostureInputs(), frameSettings().legs, working, supportPoint);
}

Pose6 BodyEstimator::computeLegTarget() { return legs.computeLegTarget(solverFrame(), legPostureInputs(), working); }

void BodyEstimator::solveFoot(Side side) {
    FootInputs in;
    in.hipPoint = hips.state.hipPoints[side];
    in.stanceAlignment = calibration.state.stanceAlignment;
    in.rotationAlignment = calibration.state.rotationAlignment;
    // The planted flag and estimated foot come from the leg step, so solveLegPosture() must have
    // run first in the frame.
    feet.solve(solverFrame(), in, side, solverSlots[footSlot(side)], working,
               LegFoot{legs.state.plantedFeet[side], legs.state.estimatedFeet[side]});
}

// Compares how far the centre lies from each foot, in halves of the feet's distance, giving -1 to
// 1: positive with the centre nearer the left foot, negative nearer the right. With the feet 40
// apart and the centre between them, 10 from the left, the right gives 30 / 20, clamped to 1, and
// the left 10 / 20, so the result is 0.5. Midway it is 1 - 1 = 0.
void BodyEstimator::updateWeightDistribution() {
    const Vec3& left = working[JointFootL].position;
    const Vec3& right = working[JointFootR].position;
    const Vec3& centre = hips.state.realignCentre;
    const float half = horizontalDistance(left, right) * 0.5f;
    // Both feet on one spot: no side carries more weight.
    if (half == 0.0f) {
        // Returning here also keeps the division below from 0 / 0, which would be NaN.
        weightDistribution = 0.0f;
        return;
    }
    weightDistribution = clampf(horizontalDistance(right, centre) / half, 0.0f, 1.0f) -
                         clampf(horizontalDistance(left, centre) / half, 0.0f, 1.0f);
}

void BodyEstimator::solveHand(Side side) {
    // Only the external calibration is passed as a flag; a pose calibration reaches the solver
    // through the frame's calibrationState.
    hands.solveHand(solverFrame(), ArmInputs{seat.state.neckPose, externalCalibration}, side,
                    solverSlots[handSlot(side)], working);
}

void BodyEstimator::solveShoulder(Side side) {
    hands.solveShoulder(solverFrame(), ArmInputs{seat.state.neckPose, externalCalibration}, side,
                        solverSlots[shoulderSlot(side)], working);
}

void BodyEstimator::solveElbow(Side side) {
    const PelvisYawEstimator& pelvis = seat.state.pelvisYawEstimator;
    ElbowInputs in;
    in.handsRest = PerSide<float>{pelvis.leftHandRest, pelvis.rightHandRest};
    in.layFlatValue = hips.state.layFlatValue;
    // Unlike the hands and shoulders, the elbows are told of either kind of calibration by one
    // flag.
    in.calibrating = calibrating || externalCalibration;
    elbows.solve(solverFrame(), in, frameSettings().elbows, side, solverSlots[elbowSlot(side)], working);
}

void BodyEstimator::solveKnee(Side side) {
    KneeInputs in;
    in.hipPoint = hips.state.hipPoints[side];
    in.anklePoint = feet.state.anklePoints[side];
    in.neckPoint = seat.state.neckPose.position;
    knees.solve(solverFrame(), in, frameSettings().knees, side, solverSlots[kneeSlot(side)], working);
}

// --- The frame's closing steps ----------------------------------------------------------------------

void BodyEstimator::applyNanGuards() {
    // These states are carried into the next frame, so a NaN left in one would spread through
    // every later result that reads it.
    sanitizeFloat(weightDistribution);
    sanitize(seat.state);
    sanitize(hips.state);
    sanitize(feet.state);
    sanitize(legs.state);
    sanitize(legs.poses.state);
    sanitizeFloat(eyeHeight);
    sanitizeFloat(guessedEyeHeight);
    sanitizeFloat(savedFloorOffset);
    sanitizeFloat(externalCalibrationTimer);
    calibration.sanitize(*persistent_);
    sanitizeFloat(outputHeightOffset);
    bed.sanitize(*persistent_);
    elbows.sanitize();
    knees.sanitize();
    // The bound is inclusive and follows the enum's order: a joint placed after JointFootR would
    // not be covered by this loop.
    for (size_t i = 0; i <= JointFootR; ++i) {
        DeviceRecord& r = working[i];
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

// This state can outlive the estimator, so a NaN left here would not be cured by building a new
// one on the same state.
void BodyEstimator::sanitizeKeptForTheDriversLife() {
    EstimatorPersistentState& state = *persistent_;
    // A joint that no weighted device holds keeps its last fused record.
    for (DeviceRecord& r : state.fusion.previous) {
        sanitizeVec3(r.position);
        sanitizeVec3(r.rotation);
        sanitizeVec3(r.velocity);
    }
    // Taken by reference, so that the entry in the container is corrected and not a copy.
    for (auto& entry : state.fallbackPadStates) sanitizeDouble(entry.second.stableTime);
    sanitizeFloat(state.lastUserHeight);
    sanitizeVec3(state.lastRightFootVelocity);
}

}  // namespace quorvelin
