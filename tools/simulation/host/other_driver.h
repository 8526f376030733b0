// Another driver in the host process: it publishes its own devices' poses through the host interface
// that the driver context hands out, the same object (and table of virtual functions) that the driver
// under test was given, so every call passes whatever hook sits on that table. One call at a time on the
// caller's thread, or a thread of its own that keeps publishing until stopped.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "driver/host/openvr_driver_api.h"

namespace quorvelin::testing {

// Valid, connected, tracking, identity rotation, at (0, 1, 0) m.
vr::DriverPose_t connectedDriverPose();

class OtherDriver {
public:
    explicit OtherDriver(vr::IVRDriverContext* context);
    ~OtherDriver();
    OtherDriver(const OtherDriver&) = delete;
    OtherDriver& operator=(const OtherDriver&) = delete;

    void publish(uint32_t index, const vr::DriverPose_t& pose, uint32_t size = sizeof(vr::DriverPose_t));
    // A null pose, called through slot 1 of the host's table as a careless caller's machine code would.
    void publishNull(uint32_t index, uint32_t size = sizeof(vr::DriverPose_t));

    // Publishes the pose for each index in turn, round after round, until stop.
    void start(std::vector<uint32_t> indices, const vr::DriverPose_t& pose);
    // Joins the thread; the number of calls it made.
    uint64_t stop();
    uint64_t published() const { return published_.load(); }

private:
    vr::IVRServerDriverHost* host_ = nullptr;
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> published_{0};
};

}  // namespace quorvelin::testing
