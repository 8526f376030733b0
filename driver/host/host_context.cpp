#include "driver/host/host_context.h"

#include <atomic>
#include <vector>

#include "settings/driver_log.h"

namespace quorvelin::host {

namespace {
std::atomic<vr::IVRDriverContext*> gContext{nullptr};
std::atomic<vr::IVRServerDriverHost*> gHost{nullptr};
std::atomic<vr::IVRProperties*> gProperties{nullptr};

// Goes to DriverLogger::bindHost together with writeDriverLog. The casts from void are unchecked:
// this one needs the driver context, the other the log interface.
void* fetchDriverLog(void* context) {
    return static_cast<vr::IVRDriverContext*>(context)->GetGenericInterface(vr::IVRDriverLog_Version, nullptr);
}

void writeDriverLog(void* logInterface, const char* text) { static_cast<vr::IVRDriverLog*>(logInterface)->Log(text); }

// T must be the interface that version names, since the cast from void cannot check it. The error
// code is dropped; callers detect failure by the null result.
template <typename T>
T* fetch(vr::IVRDriverContext* context, const char* version) {
    vr::EVRInitError error = vr::VRInitError_None;
    return static_cast<T*>(context->GetGenericInterface(version, &error));
}

vr::ETrackedPropertyError writeOne(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                   void* buffer, uint32_t size, vr::PropertyTypeTag_t tag) {
    vr::IVRProperties* props = gProperties.load();
    if (!props) return vr::TrackedProp_InvalidOperation;
    vr::PropertyWrite_t entry{};
    entry.prop = prop;
    entry.writeType = vr::PropertyWrite_Set;
    entry.pvBuffer = buffer;
    entry.unBufferSize = size;
    entry.unTag = tag;
    props->WritePropertyBatch(container, &entry, 1);
    return entry.eError;
}

vr::ETrackedPropertyError readOne(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                  void* buffer, uint32_t size, vr::PropertyTypeTag_t expectedTag,
                                  uint32_t* requiredSize = nullptr) {
    vr::IVRProperties* props = gProperties.load();
    if (!props) return vr::TrackedProp_InvalidOperation;
    vr::PropertyRead_t entry{};
    entry.prop = prop;
    entry.pvBuffer = buffer;
    entry.unBufferSize = size;
    props->ReadPropertyBatch(container, &entry, 1);
    if (requiredSize) *requiredSize = entry.unRequiredBufferSize;
    if (entry.eError == vr::TrackedProp_Success && entry.unTag != expectedTag) return vr::TrackedProp_WrongDataType;
    return entry.eError;
}
}  // namespace

vr::EVRInitError initServerDriverContext(vr::IVRDriverContext* context) {
    if (!context) return vr::VRInitError_Init_InterfaceNotFound;
    // Cleared before fetching, so an init that fails below leaves both null rather than pointing
    // at interfaces from an earlier context.
    gHost.store(nullptr);
    gProperties.store(nullptr);
    auto* serverHost = fetch<vr::IVRServerDriverHost>(context, vr::IVRServerDriverHost_Version);
    auto* props = serverHost ? fetch<vr::IVRProperties>(context, vr::IVRProperties_Version) : nullptr;
    auto* log = props ? fetch<vr::IVRDriverLog>(context, vr::IVRDriverLog_Version) : nullptr;
    if (!serverHost || !props || !log) return vr::VRInitError_Init_InterfaceNotFound;
    // Stored only once all three interfaces were found, so no caller meets a host without
    // properties. The log pointer is just checked here; the logger receives fetchDriverLog to
    // obtain it.
    gHost.store(serverHost);
    gProperties.store(props);
    gContext.store(context);
    DriverLogger::bindHost(context, fetchDriverLog, writeDriverLog);
    return vr::VRInitError_None;
}

void releaseServerDriverContext() {
    DriverLogger::releaseHost();
    gContext.store(nullptr);
    gHost.store(nullptr);
    gProperties.store(nullptr);
}

vr::IVRDriverContext* driverContext() { return gContext.load(); }
vr::IVRServerDriverHost* serverDriverHost() { return gHost.load(); }
vr::IVRProperties* properties() { return gProperties.load(); }

vr::ETrackedPropertyError setStringProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                            const char* value) {
    if (!value) return vr::TrackedProp_InvalidOperation;
    // The terminating zero is part of the size: "abc" is written as 4 bytes.
    const auto size = static_cast<uint32_t>(std::char_traits<char>::length(value) + 1);
    return writeOne(container, prop, const_cast<char*>(value), size, vr::k_unStringPropertyTag);
}

vr::ETrackedPropertyError setBoolProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                          bool value) {
    // The address is that of the by-value parameter, which lives until the batch call has
    // returned; the other numeric setters do the same.
    return writeOne(container, prop, &value, sizeof value, vr::k_unBoolPropertyTag);
}

vr::ETrackedPropertyError setInt32Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                           int32_t value) {
    return writeOne(container, prop, &value, sizeof value, vr::k_unInt32PropertyTag);
}

vr::ETrackedPropertyError setUint64Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                            uint64_t value) {
    return writeOne(container, prop, &value, sizeof value, vr::k_unUint64PropertyTag);
}

vr::ETrackedPropertyError setFloatProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                                           float value) {
    return writeOne(container, prop, &value, sizeof value, vr::k_unFloatPropertyTag);
}

int32_t getInt32Property(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                         vr::ETrackedPropertyError* error) {
    int32_t value = 0;
    vr::ETrackedPropertyError e = readOne(container, prop, &value, sizeof value, vr::k_unInt32PropertyTag);
    if (error) *error = e;
    // A failed read gives 0 whatever the buffer holds, so only the error tells it from a stored 0.
    return e == vr::TrackedProp_Success ? value : 0;
}

std::string getStringProperty(vr::PropertyContainerHandle_t container, vr::ETrackedDeviceProperty prop,
                              vr::ETrackedPropertyError* error) {
    std::vector<char> buffer(256);
    uint32_t required = 0;
    vr::ETrackedPropertyError e = readOne(container, prop, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                          vr::k_unStringPropertyTag, &required);
    if (e == vr::TrackedProp_BufferTooSmall && required > buffer.size() && required <= vr::k_unMaxPropertyStringSize) {
        buffer.assign(required, '\0');
        e = readOne(container, prop, buffer.data(), required, vr::k_unStringPropertyTag);
    }
    if (error) *error = e;
    if (e != vr::TrackedProp_Success) return {};
    buffer.back() = '\0';
    return std::string(buffer.data());
}

}  // namespace quorvelin::host
