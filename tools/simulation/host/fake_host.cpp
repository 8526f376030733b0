#include "tools/simulation/host/fake_host.h"

#include <algorithm>
#include <cstring>

namespace quorvelin::testing {

std::string PropertyValue::asString() const {
    if (tag != vr::k_unStringPropertyTag || bytes.empty()) return {};
    return std::string(reinterpret_cast<const char*>(bytes.data()),
                       strnlen(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The tag is not checked; fewer than four bytes give 0. memcpy avoids reading an int32_t through a
// byte pointer that may be unaligned.
int32_t PropertyValue::asInt32() const {
    int32_t v = 0;
    if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

bool PropertyValue::asBool() const { return !bytes.empty() && bytes[0] != 0; }

vr::TrackedDevicePose_t makeRawPose(float x, float y, float z, vr::ETrackingResult result) {
    vr::TrackedDevicePose_t pose{};
    // The pose starts zeroed, so ones on the diagonal are enough to make the rotation part the
    // identity; column 3 then takes the translation.
    for (int r = 0; r < 3; ++r) pose.mDeviceToAbsoluteTracking.m[r][r] = 1.0f;
    pose.mDeviceToAbsoluteTracking.m[0][3] = x;
    pose.mDeviceToAbsoluteTracking.m[1][3] = y;
    pose.mDeviceToAbsoluteTracking.m[2][3] = z;
    pose.eTrackingResult = result;
    // Valid and connected are set whatever the tracking result is, so a caller that wants a
    // disconnected device must clear these flags on the returned pose.
    pose.bPoseIsValid = true;
    pose.bDeviceIsConnected = true;
    return pose;
}

FakeHost::FakeHost() = default;

// Affects only later requests; an interface pointer already handed out keeps working.
void FakeHost::withhold(const std::string& interfaceVersion) {
    std::lock_guard<std::mutex> lock(mutex_);
    withheld_.insert(interfaceVersion);
}

uint32_t FakeHost::addRealDevice(const SimulatedDevice& device) {
    std::lock_guard<std::mutex> lock(mutex_);
    real_.push_back(device);
    return static_cast<uint32_t>(real_.size() - 1);
}

void FakeHost::setRawPose(uint32_t index, const vr::TrackedDevicePose_t& pose) {
    std::lock_guard<std::mutex> lock(mutex_);
    // An index beyond the real devices is ignored, including the index of a device the driver
    // added.
    if (index < real_.size()) real_[index].pose = pose;
}

void FakeHost::activateAddedDevices() {
    std::vector<std::pair<vr::ITrackedDeviceServerDriver*, uint32_t>> pending;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (AddedDevice& d : added_) {
            if (!d.activated) {
                // Marked under the lock before the call is made, so a second or concurrent run
                // does not activate the same device twice.
                d.activated = true;
                pending.emplace_back(d.driver, d.objectId);
            }
        }
    }
    // Called without the lock because a driver's Activate may write properties or log through this
    // host, which would deadlock on the mutex.
    for (auto& [driver, id] : pending) driver->Activate(id);
}

std::vector<std::string> FakeHost::logLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return log_;
}

std::vector<std::string> FakeHost::requestedInterfaces() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

std::vector<AddedDevice> FakeHost::addedDevices() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return added_;
}

std::vector<PoseUpdate> FakeHost::poseUpdates() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return poses_;
}

// Counts updates since the last clearRecords, including those that poses_ no longer stores once it
// is full.
size_t FakeHost::poseUpdateCount(uint32_t index) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = poseCounts_.find(index);
    return it == poseCounts_.end() ? 0 : it->second;
}

bool FakeHost::lastPose(uint32_t index, vr::DriverPose_t& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = lastPoses_.find(index);
    // When no pose has arrived for the index, out is left untouched.
    if (it == lastPoses_.end()) return false;
    out = it->second;
    return true;
}

bool FakeHost::property(uint32_t index, vr::ETrackedDeviceProperty prop, PropertyValue& out) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = props_.find({index, static_cast<int>(prop)});
    if (it == props_.end()) return false;
    out = it->second;
    return true;
}

std::vector<std::pair<uint32_t, vr::PropertyWrite_t>> FakeHost::propertyWrites() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

// Empties the histories and counters only. Added devices, stored properties and the last pose per
// device survive, so lastPose can still succeed while poseUpdateCount returns 0.
void FakeHost::clearRecords() {
    std::lock_guard<std::mutex> lock(mutex_);
    log_.clear();
    requested_.clear();
    poses_.clear();
    poseCounts_.clear();
    writes_.clear();
}

void FakeHost::onLog(std::function<void(const std::string&)> callback) {
    std::lock_guard<std::mutex> lock(mutex_);
    onLog_ = std::move(callback);
}

void* FakeHost::GetGenericInterface(const char* pchInterfaceVersion, vr::EVRInitError* peError) {
    const std::string name = pchInterfaceVersion ? pchInterfaceVersion : "";
    void* result = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Recorded before the withheld check, so refused and unknown names show up in
        // requestedInterfaces too.
        requested_.push_back(name);
        if (!withheld_.count(name)) {
            // Each cast picks the matching base subobject before the conversion to void*; with
            // several bases their addresses differ, and a plain this would give the driver the
            // wrong vtable.
            if (name == vr::IVRServerDriverHost_Version) result = static_cast<vr::IVRServerDriverHost*>(this);
            if (name == vr::IVRProperties_Version) result = static_cast<vr::IVRProperties*>(this);
            if (name == vr::IVRDriverLog_Version) result = static_cast<vr::IVRDriverLog*>(this);
        }
    }
    if (peError) *peError = result ? vr::VRInitError_None : vr::VRInitError_Init_InterfaceNotFound;
    return result;
}

bool FakeHost::TrackedDeviceAdded(const char* pchDeviceSerialNumber, vr::ETrackedDeviceClass eDeviceClass,
                                  vr::ITrackedDeviceServerDriver* pDriver) {
    std::lock_guard<std::mutex> lock(mutex_);
    const std::string serial = pchDeviceSerialNumber ? pchDeviceSerialNumber : "";
    // An empty serial, a null driver or a serial already used by an added or real device is
    // refused, which keeps serials unique across both lists.
    if (serial.empty() || !pDriver) return false;
    for (const AddedDevice& d : added_) {
        if (d.serial == serial) return false;
    }
    for (const SimulatedDevice& d : real_) {
        if (d.serial == serial) return false;
    }
    // Ids continue after the real devices: with 3 real devices and 1 already added, the next gets
    // 3 + 1 = 4. Adding a real device afterwards would reuse an id already given out.
    const auto id = static_cast<uint32_t>(real_.size() + added_.size());
    added_.push_back(AddedDevice{serial, eDeviceClass, pDriver, id, false});
    return true;
}

void FakeHost::holdPoseUpdates(bool hold) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        holdPoses_ = hold;
    }
    // Wakes every held call, as several driver threads may be waiting; each rechecks holdPoses_
    // before going on.
    poseHoldChanged_.notify_all();
}

size_t FakeHost::poseUpdatesWaiting() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return posesWaiting_;
}

void FakeHost::TrackedDevicePoseUpdated(uint32_t unWhichDevice, const vr::DriverPose_t& newPose,
                                        uint32_t unPoseStructSize) {
    // Callers may pass a null pose or a shorter struct; the compiler must not assume the reference valid.
    const void* address = &newPose;
    asm volatile("" : "+r"(address));
    vr::DriverPose_t copy{};
    // Copies no more than the caller's stated size and no more than the struct holds. This happens
    // before any hold, so the record shows the pose as it was on entry.
    if (address) std::memcpy(&copy, address, std::min<size_t>(unPoseStructSize, sizeof copy));

    std::unique_lock<std::mutex> lock(mutex_);
    if (holdPoses_) {
        ++posesWaiting_;
        // Waiting releases the mutex, so other host calls, including poseUpdatesWaiting and the
        // release of the hold, proceed meanwhile.
        poseHoldChanged_.wait(lock, [this] { return !holdPoses_; });
        --posesWaiting_;
    }
    // The cap bounds memory in long runs; past it only the count and the last pose are kept up to
    // date.
    if (poses_.size() < maxPoseRecords_) poses_.push_back(PoseUpdate{unWhichDevice, copy, unPoseStructSize, address});
    poseCounts_[unWhichDevice]++;
    lastPoses_[unWhichDevice] = copy;
}

void FakeHost::GetRawTrackedDevicePoses(float, vr::TrackedDevicePose_t* pTrackedDevicePoseArray,
                                        uint32_t unTrackedDevicePoseArrayCount) {
    if (!pTrackedDevicePoseArray) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (uint32_t i = 0; i < unTrackedDevicePoseArrayCount; ++i) {
        // Slots beyond the real devices are zeroed, so they read as neither valid nor connected.
        pTrackedDevicePoseArray[i] = i < real_.size() ? real_[i].pose : vr::TrackedDevicePose_t{};
    }
}

bool FakeHost::indexOfContainer(vr::PropertyContainerHandle_t container, uint32_t& index) const {
    // Handles are offset by containerOf(0), so 0x1003 maps to index 3; anything outside the device
    // range is rejected before the subtraction.
    if (container < containerOf(0) || container >= containerOf(vr::k_unMaxTrackedDeviceCount)) return false;
    index = static_cast<uint32_t>(container - containerOf(0));
    return true;
}

vr::ETrackedPropertyError FakeHost::ReadPropertyBatch(vr::PropertyContainerHandle_t ulContainerHandle,
                                                      vr::PropertyRead_t* pBatch, uint32_t unBatchEntryCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t index = 0;
    if (!indexOfContainer(ulContainerHandle, index)) return vr::TrackedProp_InvalidContainer;
    for (uint32_t i = 0; i < unBatchEntryCount; ++i) {
        vr::PropertyRead_t& e = pBatch[i];
        PropertyValue value;
        bool found = false;
        // For a real device, the serial, class and role hint come from its description and win
        // over written values; other properties fall through to props_.
        if (index < real_.size()) {
            const SimulatedDevice& d = real_[index];
            if (e.prop == vr::Prop_SerialNumber_String) {
                value.tag = vr::k_unStringPropertyTag;
                value.bytes.assign(d.serial.begin(), d.serial.end());
                // The terminator counts towards the size: serial "ABC" needs a buffer of 4 bytes.
                value.bytes.push_back(0);
                found = true;
            } else if (e.prop == vr::Prop_DeviceClass_Int32) {
                value.tag = vr::k_unInt32PropertyTag;
                int32_t v = d.deviceClass;
                value.bytes.resize(4);
                std::memcpy(value.bytes.data(), &v, 4);
                found = true;
            } else if (e.prop == vr::Prop_ControllerRoleHint_Int32 && d.hasRoleHint) {
                value.tag = vr::k_unInt32PropertyTag;
                value.bytes.resize(4);
                std::memcpy(value.bytes.data(), &d.roleHint, 4);
                found = true;
            }
        }
        if (!found) {
            auto it = props_.find({index, static_cast<int>(e.prop)});
            if (it != props_.end()) {
                value = it->second;
                found = true;
            }
        }
        if (!found) {
            e.eError = index < real_.size() ? vr::TrackedProp_UnknownProperty : vr::TrackedProp_InvalidDevice;
            e.unTag = vr::k_unInvalidPropertyTag;
            e.unRequiredBufferSize = 0;
            continue;
        }
        e.unTag = value.tag;
        // Set before the size check, so a caller with a null or short buffer learns how much to
        // allocate for a retry.
        e.unRequiredBufferSize = static_cast<uint32_t>(value.bytes.size());
        if (!e.pvBuffer || e.unBufferSize < value.bytes.size()) {
            e.eError = vr::TrackedProp_BufferTooSmall;
            continue;
        }
        std::memcpy(e.pvBuffer, value.bytes.data(), value.bytes.size());
        e.eError = vr::TrackedProp_Success;
    }
    // Success here means only that the container was valid; each entry carries its own result in
    // eError.
    return vr::TrackedProp_Success;
}

vr::ETrackedPropertyError FakeHost::WritePropertyBatch(vr::PropertyContainerHandle_t ulContainerHandle,
                                                       vr::PropertyWrite_t* pBatch, uint32_t unBatchEntryCount) {
    std::lock_guard<std::mutex> lock(mutex_);
    uint32_t index = 0;
    if (!indexOfContainer(ulContainerHandle, index)) return vr::TrackedProp_InvalidContainer;
    for (uint32_t i = 0; i < unBatchEntryCount; ++i) {
        vr::PropertyWrite_t& e = pBatch[i];
        // Keeps the entry's fields, not the bytes behind pvBuffer; for a set, those are copied
        // into props_ below.
        writes_.emplace_back(index, e);
        if (e.writeType == vr::PropertyWrite_Set) {
            PropertyValue value;
            value.tag = e.unTag;
            const auto* bytes = static_cast<const uint8_t*>(e.pvBuffer);
            // A null buffer stores the tag with no bytes, so the property exists but reads as
            // empty, 0 or false.
            if (bytes) value.bytes.assign(bytes, bytes + e.unBufferSize);
            props_[{index, static_cast<int>(e.prop)}] = value;
        } else if (e.writeType == vr::PropertyWrite_Erase) {
            props_.erase({index, static_cast<int>(e.prop)});
        }
        e.eError = vr::TrackedProp_Success;
    }
    return vr::TrackedProp_Success;
}

vr::PropertyContainerHandle_t FakeHost::TrackedDeviceToPropertyContainer(vr::TrackedDeviceIndex_t nDevice) {
    if (nDevice >= vr::k_unMaxTrackedDeviceCount) return vr::k_ulInvalidPropertyContainer;
    return containerOf(nDevice);
}

void FakeHost::Log(const char* pchLogMessage) {
    std::function<void(const std::string&)> callback;
    const std::string line = pchLogMessage ? pchLogMessage : "";
    {
        std::lock_guard<std::mutex> lock(mutex_);
        log_.push_back(line);
        // Copied under the lock and run after it, so the callback may call logLines or other host
        // methods, and replacing it meanwhile does not disturb this call.
        callback = onLog_;
    }
    if (callback) callback(line);
}

}  // namespace quorvelin::testing
