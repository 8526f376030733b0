// One proxy tracker: a virtual generic tracker that the host sees for one bone ("Hips", "Chest", ...).
// The main loop copies the estimator's output for the bone into it every frame and publishes it; the
// host activates it and may ask for its pose on its own threads.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "driver/host/openvr_driver_api.h"
#include "driver/proxies/render_model.h"
#include "estimation/body/device_record.h"

namespace quorvelin {

class TrackerDevice final : public vr::ITrackedDeviceServerDriver {
public:
    explicit TrackerDevice(std::string boneName);
    TrackerDevice(const TrackerDevice&) = delete;
    TrackerDevice& operator=(const TrackerDevice&) = delete;
    ~TrackerDevice() = default;

    // "ITrackedDeviceServerDriver_005", in slot order.
    vr::EVRInitError Activate(uint32_t unObjectId) override;
    void Deactivate() override;
    void EnterStandby() override;
    void* GetComponent(const char* pchComponentNameAndVersion) override;
    void DebugRequest(const char* pchRequest, char* pchResponseBuffer, uint32_t unResponseBufferSize) override;
#if defined(__GNUC__) && defined(_WIN32)
    vr::DriverPose_t* GetPoseInto(vr::DriverPose_t* result) override;
#else
    vr::DriverPose_t GetPose() override;
#endif

    // The pose as published: the record with status 0 (3 and every vector zero while reportDisconnected).
    vr::DriverPose_t currentPose() const;
    // TrackedDevicePoseUpdated with currentPose once activated with an index below 64; else nothing.
    void publishPose();
    // Writes the model number and "{quorvelin}/rendermodels/" + path to the device's container.
    void setRenderModel(const std::string& path);
    // Picks folder and category from the record's tracking type and status, then setRenderModel.
    void updateRenderModel(const std::string& style);

    void setRecord(const DeviceRecord& value);
    DeviceRecord recordCopy() const;
    std::string renderModelPathCopy() const;

    const std::string name;
    std::string modelNumber;  // set once before the host sees the device, read-only afterwards
    std::atomic<uint32_t> objectId{vr::k_unTrackedDeviceIndexInvalid};
    std::atomic<bool> reportDisconnected{false};
    std::atomic<int32_t> renderCategory{RenderEstimated};
    std::atomic<bool> activated{false};

private:
    // Writes the model number and renderModelPath to the container; renderModelMutex held.
    void writeRenderModelLocked();

    // Guards record, which the main loop writes while the host may ask for the pose. A leaf lock:
    // nothing else is locked and no host call is made under it.
    mutable std::mutex stateMutex;
    DeviceRecord record;
    // Guards renderModelPath together with its writes to the host, so that Activate on the host's thread
    // and the frame's update cannot leave an older path in the host than the one stored here. Taken
    // before the host's own locks, never inside stateMutex.
    mutable std::mutex renderModelMutex;
    std::string renderModelPath;

    friend class MainLoop;  // sets the path handed to createProxyTracker before registration
};

}  // namespace quorvelin
