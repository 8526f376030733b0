// An in-process stand-in for the SteamVR server: a driver context that hands out a server driver host
// ("IVRServerDriverHost_006"), properties ("IVRProperties_001") and a driver log ("IVRDriverLog_001"),
// all recording every call, and a set of simulated real devices with raw poses and properties.
// Used by the driver's tests and by the host simulator. Thread-safe: the driver calls it from its threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "driver/host/openvr_driver_api.h"

namespace quorvelin::testing {

struct SimulatedDevice {
    std::string serial;
    vr::ETrackedDeviceClass deviceClass = vr::TrackedDeviceClass_GenericTracker;
    int32_t roleHint = vr::TrackedControllerRole_Invalid;
    bool hasRoleHint = true;  // false: the role hint property reads as unknown
    vr::TrackedDevicePose_t pose{};
};

struct AddedDevice {
    std::string serial;
    vr::ETrackedDeviceClass deviceClass;
    vr::ITrackedDeviceServerDriver* driver;
    uint32_t objectId;  // the index it gets when activated
    bool activated = false;
};

struct PropertyValue {
    vr::PropertyTypeTag_t tag = vr::k_unInvalidPropertyTag;
    std::vector<uint8_t> bytes;
    std::string asString() const;
    int32_t asInt32() const;
    bool asBool() const;
};

struct PoseUpdate {
    uint32_t index;
    vr::DriverPose_t pose;  // the first `size` bytes of what arrived (at most 280), the rest zero
    uint32_t size;
    const void* address;  // where the pose the host received lay (null for a null pose)
};

class FakeHost : public vr::IVRDriverContext,
                 public vr::IVRServerDriverHost,
                 public vr::IVRProperties,
                 public vr::IVRDriverLog {
public:
    FakeHost();
    virtual ~FakeHost() = default;

    vr::IVRDriverContext* context() { return this; }

    // Set-up.
    void withhold(const std::string& interfaceVersion);     // GetGenericInterface answers null for it
    uint32_t addRealDevice(const SimulatedDevice& device);  // returns the host index
    void setRawPose(uint32_t index, const vr::TrackedDevicePose_t& pose);
    // Calls Activate on every device the driver added and has not been activated, in order.
    void activateAddedDevices();

    // What the driver did.
    std::vector<std::string> logLines() const;
    std::vector<std::string> requestedInterfaces() const;
    std::vector<AddedDevice> addedDevices() const;
    std::vector<PoseUpdate> poseUpdates() const;
    size_t poseUpdateCount(uint32_t index) const;
    bool lastPose(uint32_t index, vr::DriverPose_t& out) const;
    bool property(uint32_t index, vr::ETrackedDeviceProperty prop, PropertyValue& out) const;
    std::vector<std::pair<uint32_t, vr::PropertyWrite_t>> propertyWrites() const;  // in call order
    void clearRecords();
    // Called for every log line (after it is recorded), on the caller's thread.
    void onLog(std::function<void(const std::string&)> callback);
    // While held, every TrackedDevicePoseUpdated call waits inside the host before it is recorded.
    void holdPoseUpdates(bool hold);
    size_t poseUpdatesWaiting() const;  // calls waiting on the hold right now

    static vr::PropertyContainerHandle_t containerOf(uint32_t index) { return 0x1000 + index; }

    // IVRDriverContext
    void* GetGenericInterface(const char* pchInterfaceVersion, vr::EVRInitError* peError) override;
    vr::DriverHandle_t GetDriverHandle() override { return 1; }

    // IVRServerDriverHost (006)
    bool TrackedDeviceAdded(const char* pchDeviceSerialNumber, vr::ETrackedDeviceClass eDeviceClass,
                            vr::ITrackedDeviceServerDriver* pDriver) override;
    void TrackedDevicePoseUpdated(uint32_t unWhichDevice, const vr::DriverPose_t& newPose,
                                  uint32_t unPoseStructSize) override;
    void VsyncEvent(double) override {}
    void VendorSpecificEvent(uint32_t, vr::EVREventType, const vr::VREvent_Data_t&, double) override {}
    bool IsExiting() override { return false; }
    bool PollNextEvent(vr::VREvent_t*, uint32_t) override { return false; }
    void GetRawTrackedDevicePoses(float fPredictedSecondsFromNow, vr::TrackedDevicePose_t* pTrackedDevicePoseArray,
                                  uint32_t unTrackedDevicePoseArrayCount) override;
    void RequestRestart(const char*, const char*, const char*, const char*) override {}
    uint32_t GetFrameTimings(vr::Compositor_FrameTiming*, uint32_t) override { return 0; }
    void SetDisplayEyeToHead(uint32_t, const vr::HmdMatrix34_t&, const vr::HmdMatrix34_t&) override {}
    void SetDisplayProjectionRaw(uint32_t, const vr::HmdRect2_t&, const vr::HmdRect2_t&) override {}
    void SetRecommendedRenderTargetSize(uint32_t, uint32_t, uint32_t) override {}

    // IVRProperties
    vr::ETrackedPropertyError ReadPropertyBatch(vr::PropertyContainerHandle_t ulContainerHandle,
                                                vr::PropertyRead_t* pBatch, uint32_t unBatchEntryCount) override;
    vr::ETrackedPropertyError WritePropertyBatch(vr::PropertyContainerHandle_t ulContainerHandle,
                                                 vr::PropertyWrite_t* pBatch, uint32_t unBatchEntryCount) override;
    const char* GetPropErrorNameFromEnum(vr::ETrackedPropertyError) override { return "error"; }
    vr::PropertyContainerHandle_t TrackedDeviceToPropertyContainer(vr::TrackedDeviceIndex_t nDevice) override;

    // IVRDriverLog
    void Log(const char* pchLogMessage) override;

private:
    bool indexOfContainer(vr::PropertyContainerHandle_t container, uint32_t& index) const;

    mutable std::mutex mutex_;
    std::set<std::string> withheld_;
    std::vector<std::string> requested_;
    std::vector<std::string> log_;
    std::vector<SimulatedDevice> real_;
    std::vector<AddedDevice> added_;
    std::vector<PoseUpdate> poses_;
    std::map<uint32_t, size_t> poseCounts_;
    std::map<uint32_t, vr::DriverPose_t> lastPoses_;
    std::map<std::pair<uint32_t, int>, PropertyValue> props_;
    std::vector<std::pair<uint32_t, vr::PropertyWrite_t>> writes_;
    std::function<void(const std::string&)> onLog_;
    size_t maxPoseRecords_ = 100000;
    std::condition_variable poseHoldChanged_;
    bool holdPoses_ = false;
    size_t posesWaiting_ = 0;
};

// A pose with the position in metres (host axes) and identity rotation, valid and connected.
vr::TrackedDevicePose_t makeRawPose(float x, float y, float z,
                                    vr::ETrackingResult result = vr::TrackingResult_Running_OK);

}  // namespace quorvelin::testing
