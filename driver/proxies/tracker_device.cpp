#include "driver/proxies/tracker_device.h"

#include "driver/host/host_context.h"
#include "driver/host/pose_conversion.h"

namespace quorvelin {

namespace {
vr::PropertyContainerHandle_t containerOf(uint32_t objectId) {
    vr::IVRProperties* props = host::properties();
    return props ? props->TrackedDeviceToPropertyContainer(objectId) : vr::k_ulInvalidPropertyContainer;
}

bool publishable(uint32_t objectId) { return objectId < vr::k_unMaxTrackedDeviceCount; }
}  // namespace

TrackerDevice::TrackerDevice(std::string boneName) : name(std::move(boneName)) {}

vr::EVRInitError TrackerDevice::Activate(uint32_t unObjectId) {
    objectId.store(unObjectId);
    const vr::PropertyContainerHandle_t container = containerOf(unObjectId);
    const std::string deviceType = "quorvelin/" + name;
    host::setInt32Property(container, vr::Prop_DeviceClass_Int32, vr::TrackedDeviceClass_GenericTracker);
    host::setStringProperty(container, vr::Prop_RegisteredDeviceType_String, deviceType.c_str());
    host::setStringProperty(container, vr::Prop_ManufacturerName_String, "Quorvelin");
    host::setStringProperty(container, vr::Prop_InputProfilePath_String, "{htc}/input/vive_tracker_profile.json");
    host::setBoolProperty(container, vr::Prop_DeviceCanPowerOff_Bool, false);

    {
        std::lock_guard<std::mutex> lock(renderModelMutex);
        writeRenderModelLocked();
    }

    // The host activates again after a restart of its own: show the last pose at once.
    if (publishable(unObjectId) && activated.load()) {
        if (vr::IVRServerDriverHost* serverHost = host::serverDriverHost()) {
            serverHost->TrackedDevicePoseUpdated(unObjectId, currentPose(), sizeof(vr::DriverPose_t));
        }
    }
    activated.store(true);
    return vr::VRInitError_None;
}

void TrackerDevice::Deactivate() {}

void TrackerDevice::EnterStandby() {}

void* TrackerDevice::GetComponent(const char*) { return nullptr; }

void TrackerDevice::DebugRequest(const char*, char* pchResponseBuffer, uint32_t unResponseBufferSize) {
    // The terminator needs one byte, hence the size test; the host then reads an empty answer.
    if (pchResponseBuffer && unResponseBufferSize != 0) pchResponseBuffer[0] = '\0';
}

#if defined(__GNUC__) && defined(_WIN32)
vr::DriverPose_t* TrackerDevice::GetPoseInto(vr::DriverPose_t* result) {
    if (result) *result = currentPose();
    return result;
}
#else
vr::DriverPose_t TrackerDevice::GetPose() { return currentPose(); }
#endif

vr::DriverPose_t TrackerDevice::currentPose() const {
    vr::DriverPose_t pose = defaultDriverPose();
    // Only this copy is altered below; the stored record keeps the estimator's status, which
    // updateRenderModel needs to choose the folder.
    DeviceRecord published = recordCopy();
    if (reportDisconnected.load()) {
        published.status = StatusLost;
        published.position = Vec3{};
        published.rotation = Vec3{};
        published.velocity = Vec3{};
    } else {
        // The estimator's own status describes the bone's inputs; the proxy itself is always tracked.
        published.status = StatusTracked;
    }
    deviceRecordToDriverPose(published, pose);
    return pose;
}

void TrackerDevice::publishPose() {
    // Read once, so the index that passes the check is the one handed to the host.
    const uint32_t id = objectId.load();
    if (!publishable(id) || !activated.load()) return;
    vr::IVRServerDriverHost* serverHost = host::serverDriverHost();
    if (!serverHost) return;
    serverHost->TrackedDevicePoseUpdated(id, currentPose(), sizeof(vr::DriverPose_t));
}

void TrackerDevice::setRenderModel(const std::string& path) {
    std::lock_guard<std::mutex> lock(renderModelMutex);
    renderModelPath = path;
    writeRenderModelLocked();
}

void TrackerDevice::writeRenderModelLocked() {
    const vr::PropertyContainerHandle_t container = containerOf(objectId.load());
    const std::string fullPath = kRenderModelRoot + renderModelPath;
    host::setStringProperty(container, vr::Prop_ModelNumber_String, modelNumber.c_str());
    host::setStringProperty(container, vr::Prop_RenderModelName_String, fullPath.c_str());
}

void TrackerDevice::updateRenderModel(const std::string& style) {
    const DeviceRecord current = recordCopy();
    const RenderModelChoice choice = chooseRenderModel(current.trackingType, current.status);
    if (choice.known) renderCategory.store(choice.category);
    // Runs even when the choice is unknown: the folder is then empty, so style "Standard" with
    // bone "Hips" gives "Standard/Hips", while the category keeps its earlier value.
    setRenderModel(quorvelin::renderModelPath(style, choice.folder, name));
}

void TrackerDevice::setRecord(const DeviceRecord& value) {
    std::lock_guard<std::mutex> lock(stateMutex);
    record = value;
}

DeviceRecord TrackerDevice::recordCopy() const {
    std::lock_guard<std::mutex> lock(stateMutex);
    return record;
}

std::string TrackerDevice::renderModelPathCopy() const {
    std::lock_guard<std::mutex> lock(renderModelMutex);
    return renderModelPath;
}

}  // namespace quorvelin
