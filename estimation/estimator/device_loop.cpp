// The device stage of the frame: the built-in device offsets, the device loop (binding, device
// settings, origin test, fallback decision with its padding, bind offsets, role bins), the fallback
// decision and the bind offset of a device.
#include <algorithm>

#include "estimation/binding/part_modes_and_binding.h"
#include "estimation/estimator/body_estimator.h"
#include "estimation/math/body_math.h"

namespace quorvelin {

namespace {

bool isHand(int32_t role) { return role == RoleLeftHand || role == RoleRightHand; }

// File codes of "dm_devices.json" to tracking types; -1 keeps the device's own.
int32_t trackingTypeOfCode(int32_t code) {
    switch (code) {
        case 0:
            return Tracking6Dof;
        case 1:
            return TrackingPositionOnly;
        case 2:
        case 3:
            return TrackingRotationOnly;
        default:
            return -1;
    }
}

}  // namespace

// The hand offsets are written for an eyeLevel of 180 and scale with it: at 90, h is 0.5 and the
// left hand's position becomes (-7, -1.5, 1.5). The two hands differ only in the sign of y. The
// head offset comes from the proportions as it is, without this scaling.
void BodyEstimator::resetDeviceOffsets() {
    const float h = proportions.eyeLevel / 180.0f;
    headDeviceOffset = Pose6{Vec3{proportions.headOffsetX, 0.0f, proportions.headOffsetZ}, Vec3{}};
    leftHandDeviceOffset = Pose6{Vec3{-14.0f, -3.0f, 3.0f} * h, Vec3{0.0f, -40.0f, 0.0f}};
    rightHandDeviceOffset = Pose6{Vec3{-14.0f, 3.0f, 3.0f} * h, Vec3{0.0f, -40.0f, 0.0f}};
}

// Head and hands get their built-in offset. For the other bound roles the offset is measured, as
// the device's pose relative to the pose the working skeleton currently has for that joint, so the
// result depends on the stance at the moment of the call.
Pose6 BodyEstimator::bindOffsetFor(const DeviceRecord& device, int32_t role) const {
    switch (role) {
        case RoleUnbound:
            return Pose6{};
        case RoleHead:
            return headDeviceOffset;
        case RoleLeftHand:
            return leftHandDeviceOffset;
        case RoleRightHand:
            return rightHandDeviceOffset;
        default:
            break;
    }
    // A role without a solved joint gives a negative index; the offset is then measured against
    // the default pose instead of reading outside working.
    const int joint = solvedJointOfRole(role);
    const Pose6 reference = joint >= 0 ? working[static_cast<size_t>(joint)].pose() : Pose6{};
    // The half of the pose that the device does not measure is taken from the joint itself, so it
    // brings no difference of its own into the offset.
    Pose6 devicePose = device.pose();
    if (device.trackingType == TrackingPositionOnly) {
        devicePose.rotation = reference.rotation;
    } else if (device.trackingType == TrackingRotationOnly) {
        devicePose.position = reference.position;
    }
    return relativePose(reference, devicePose);
}

int32_t BodyEstimator::fallbackDecision(const DeviceRecord& device, bool noDistanceRule) {
    return decideFallback(device, noDistanceRule, frameSettings().devices);
}

int32_t BodyEstimator::decideFallback(const DeviceRecord& device, bool noDistanceRule,
                                      const DeviceLoopSettings& settings) const {
    if (device.status == StatusLost) return 3;
    const Vec3 origin{0.0f, 0.0f, -outputHeightOffset};
    if (settings.completeTrackingLoss) {
        if (device.status == StatusFallback) return 2;
        // A rotation-only device's position means nothing, so it is never "at the origin".
        if (device.trackingType != TrackingRotationOnly && Vec3::distance(device.position, origin) < 1.0f) return 2;
    }
    if (settings.useProxyTrackers) {
        if (settings.distance && device.trackingType != TrackingRotationOnly && elapsedTime > 10.0 && !noDistanceRule) {
            float distance = 0.0f;
            double limit = 0.0;
            if (isHand(device.role)) {
                distance = Vec3::distance(device.position, fromDevices[RoleHead].position);
                limit = static_cast<double>(proportions.armLength) * 2.2;
            } else {
                distance = Vec3::distance(device.position, seat.state.centerOfGravity);
                limit = static_cast<double>(proportions.eyeLevel) * 0.7;
            }
            if (static_cast<double>(distance) > limit) return 1;
        }
        if (settings.trackingStatus && device.status != StatusTracked) return 1;
    }
    return 0;
}

void BodyEstimator::runDeviceLoop() {
    nextBinSizes_.fill(0);
    const DeviceLoopSettings& settings = frameSettings().devices;
    for (const DeviceRecord& r : inputDevices) treatDevice(r, settings);
    for (size_t i = 0; i < nextBins_.size(); ++i) nextBins_[i].resize(nextBinSizes_[i]);
    // The old bins become next frame's buffers.
    std::swap(roleBins, nextBins_);
}

// Steps 2 to 6 of a device's treatment: its bind (saved or from its settings, or built in for the
// headset and controllers) and whether its role is locked; the tracking type, priority and weight its
// device settings give it.
struct BodyEstimator::DeviceBinding {
    SavedBind bind;
    bool locked = false;
    // Nothing adds to or removes from the saved binds before this device's bind is stored back.
    std::unordered_map<std::string, SavedBind>::iterator saved;
    bool hasSavedBind = false;
    DeviceSettings* stored = nullptr;  // the device's settings, if it has any
};

void BodyEstimator::treatDevice(const DeviceRecord& r, const DeviceLoopSettings& settings) {
    DeviceRecord& d = device_;
    d = r;
    d.role = RoleUnbound;
    d.position.z -= outputHeightOffset;

    DeviceBinding binding = bindingOf(d);
    d.hidden = atTrackingOrigin(d);
    const bool noDistanceRule = binding.bind.role == RoleHead || calibrating || deviceSettingsReloaded;
    d.status = paddedFallback(d, decideFallback(d, noDistanceRule, settings), binding.bind.role);
    if (armsRaised && !binding.locked) binding.bind.role = autoBindTracker(d, settings.linkRange);
    keepTrackedParts(d);
    chooseBindOffset(d, settings, binding);
    placeOnJoint(d, binding);
    storeBinding(d, binding);
    addToNextBins(d);
}

BodyEstimator::DeviceBinding BodyEstimator::bindingOf(DeviceRecord& d) {
    DeviceBinding b;
    SavedBind& bind = b.bind;
    b.saved = savedBinds.find(d.name);
    b.hasSavedBind = b.saved != savedBinds.end();
    if (b.hasSavedBind) {
        bind = b.saved->second;
        d.role = bind.role;
    }
    const auto found = deviceSettings.find(d.name);
    b.stored = found != deviceSettings.end() ? &found->second : nullptr;
    b.locked = b.stored != nullptr && b.stored->lockRole;
    if ((deviceSettingsReloaded || !b.hasSavedBind) && b.stored != nullptr) bind.role = b.stored->role;
    if (!b.hasSavedBind || b.stored == nullptr) {
        const Pose6* builtIn = nullptr;
        switch (d.deviceType) {
            case DeviceHeadset:
                bind.role = RoleHead;
                builtIn = &headDeviceOffset;
                break;
            case DeviceControllerLeft:
                bind.role = RoleLeftHand;
                builtIn = &leftHandDeviceOffset;
                break;
            case DeviceControllerRight:
                bind.role = RoleRightHand;
                builtIn = &rightHandDeviceOffset;
                break;
            default:
                break;
        }
        if (builtIn != nullptr) {
            bind.offset = *builtIn;
            devicesChanged = true;
            b.locked = true;
        }
    }
    if (b.stored != nullptr) {
        const int32_t type = trackingTypeOfCode(b.stored->trackingType);
        if (type >= 0) d.trackingType = type;
        d.priority = b.stored->priority;
        d.influenceWeight = b.stored->influenceWeight;
    } else if (bind.role == RoleHead || isHand(bind.role)) {
        b.locked = true;
    }
    return b;
}

// The origin test: a device that reports the tracking origin itself. Rotation-only devices are exempt.
bool BodyEstimator::atTrackingOrigin(const DeviceRecord& d) const {
    const Vec3 origin{0.0f, 0.0f, -outputHeightOffset};
    return d.status == StatusFallback ||
           (d.trackingType != TrackingRotationOnly && Vec3::distance(d.position, origin) < 1.0f);
}

// The padding hysteresis of the device's fallback decision: a new decision takes effect once it has held
// for its padding. role: the device's bind role (a hand returns to tracking at once).
int32_t BodyEstimator::paddedFallback(const DeviceRecord& d, int32_t decision, int32_t role) {
    FallbackPadState& pad = persistent_->fallbackPadStates[d.index];
    if (pad.stableTime == -1.0 || decision == 2 || decision == 3 || pad.appliedDecision == 3) pad.stableTime = 10000.0;
    if (decision == pad.pendingDecision) {
        pad.stableTime += static_cast<double>(frameDt);
    } else {
        pad.stableTime = 0.0;
    }
    pad.pendingDecision = decision;
    float padding = startFallbackPadding;
    if (decision == 0) padding = isHand(role) ? 0.0f : endFallbackPadding;
    if (pad.stableTime >= static_cast<double>(padding)) pad.appliedDecision = decision;
    return pad.appliedDecision;
}

// A position-only device carries no rotation, a rotation-only one no position.
void BodyEstimator::keepTrackedParts(DeviceRecord& d) {
    if (d.trackingType == TrackingPositionOnly) {
        d.rotation = Vec3{};
    } else if (d.trackingType == TrackingRotationOnly) {
        d.position = Vec3{};
    }
}

// While binds are recomputed, a bound device takes the offset that carries it onto its joint as the
// last frame left it; the head and hands always use the built-in offsets.
void BodyEstimator::chooseBindOffset(const DeviceRecord& d, const DeviceLoopSettings& settings,
                                     DeviceBinding& binding) const {
    SavedBind& bind = binding.bind;
    if (recomputeBinds && bind.role != RoleUnbound && d.status != StatusFallback &&
        !(settings.lockOffsetsWithDeviceLock && binding.locked)) {
        bind.offset = bindOffsetFor(d, bind.role);
    }
    if (bind.role == RoleHead) bind.offset = headDeviceOffset;
    if (bind.role == RoleLeftHand) bind.offset = leftHandDeviceOffset;
    if (bind.role == RoleRightHand) bind.offset = rightHandDeviceOffset;
}

// The device moved onto its joint by its bind offset. An unbound device leaves its old joint at once
// instead of being fused there without its offset.
void BodyEstimator::placeOnJoint(DeviceRecord& d, const DeviceBinding& binding) {
    const SavedBind& bind = binding.bind;
    d.role = bind.role;
    if (bind.role != RoleUnbound) {
        if (d.trackingType == TrackingPositionOnly) {
            // A position-only device has no rotation of its own: it borrows its body part's.
            d.applyOffsetParts(bind.offset.position, roleRotation(bind.role));
        } else {
            d.applyOffset(bind.offset);
        }
    }
    d.lockRole = binding.locked;
}

// Every device seen has a saved bind afterwards; its device settings take the role it settled on.
void BodyEstimator::storeBinding(const DeviceRecord& d, const DeviceBinding& binding) {
    if (binding.hasSavedBind) {
        binding.saved->second = binding.bind;
    } else {
        savedBinds.emplace(d.name, binding.bind);
    }
    if (binding.stored != nullptr) binding.stored->role = binding.bind.role;
}

// Into the next bins, whose records are assigned in place: a steady frame allocates nothing.
void BodyEstimator::addToNextBins(const DeviceRecord& d) {
    if (d.role < 0 || d.role >= kBodyRoleCount) return;
    const size_t role = static_cast<size_t>(d.role);
    std::vector<DeviceRecord>& bin = nextBins_[role];
    size_t& used = nextBinSizes_[role];
    if (used < bin.size()) {
        bin[used] = d;
    } else {
        bin.push_back(d);
    }
    ++used;
}

}  // namespace quorvelin
