#include "tools/simulation/host/other_driver.h"

namespace quorvelin::testing {

vr::DriverPose_t connectedDriverPose() {
    vr::DriverPose_t pose{};
    // Zeroed quaternions are not rotations, so each needs w = 1 to be the identity.
    pose.qWorldFromDriverRotation.w = 1.0;
    pose.qDriverFromHeadRotation.w = 1.0;
    pose.qRotation.w = 1.0;
    pose.vecPosition[1] = 1.0;
    pose.result = vr::TrackingResult_Running_OK;
    pose.poseIsValid = true;
    pose.deviceIsConnected = true;
    return pose;
}

OtherDriver::OtherDriver(vr::IVRDriverContext* context) {
    vr::EVRInitError error = vr::VRInitError_None;
    host_ =
        static_cast<vr::IVRServerDriverHost*>(context->GetGenericInterface(vr::IVRServerDriverHost_Version, &error));
}

OtherDriver::~OtherDriver() { stop(); }

void OtherDriver::publish(uint32_t index, const vr::DriverPose_t& pose, uint32_t size) {
    host_->TrackedDevicePoseUpdated(index, pose, size);
}

void OtherDriver::publishNull(uint32_t index, uint32_t size) {
    using Slot = void (*)(vr::IVRServerDriverHost*, uint32_t, const vr::DriverPose_t*, uint32_t);
    // A C++ reference cannot be null, so the function is fetched from the object's table and
    // called with a pointer in its place.
    void* const* table = *reinterpret_cast<void* const* const*>(host_);
    reinterpret_cast<Slot>(table[1])(host_, index, nullptr, size);
}

void OtherDriver::start(std::vector<uint32_t> indices, const vr::DriverPose_t& pose) {
    // Assigning to a std::thread that is still joinable ends the program, so an earlier run is
    // joined first.
    stop();
    running_.store(true);
    thread_ = std::thread([this, indices = std::move(indices), pose] {
        while (running_.load()) {
            for (uint32_t index : indices) {
                host_->TrackedDevicePoseUpdated(index, pose, sizeof pose);
                published_.fetch_add(1);
            }
        }
    });
}

uint64_t OtherDriver::stop() {
    // The flag must fall before the join, or the loop would never end.
    running_.store(false);
    if (thread_.joinable()) thread_.join();
    return published_.load();
}

}  // namespace quorvelin::testing
