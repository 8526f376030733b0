// The message vocabulary of the pipes: the requests that arrive on the inbound pipe, handled on the pipe
// server's thread, and the status messages the PipeCommunication thread sends to the UI program twice a
// second.
//
// Both run beside the main loop. Each request and each status pass reads and writes the frame's state
// under the frame lock, so it takes effect as a whole between two frames; messages are only built under
// the lock and sent after it is released (the lock is never held across a pipe operation).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "driver/frame/frame_state.h"
#include "driver/pipes/outbound_messages.h"
#include "driver/threads/stop_signal.h"
#include "driver/threads/worker_thread.h"

namespace quorvelin {

class PipeRequests {
public:
    // What the requests ask of the driver's other parts.
    struct Actions {
        std::function<void()> loadDeviceSettings;       // "DMSettings_updated"
        std::function<void()> loadSelectedCustomPoses;  // "S_UPD", and "CPO_UPD" while custom poses are on
        std::function<void()> pressUseLeft;             // "TestButton"
    };

    // The status thread runs while running is set and sleeps on stopSignal between passes.
    PipeRequests(FrameState& frame, OutboundMessages& outbound, Actions actions, const std::atomic<bool>& running,
                 StopSignal& stopSignal);
    PipeRequests(const PipeRequests&) = delete;
    PipeRequests& operator=(const PipeRequests&) = delete;

    // On the pipe server's thread, one request at a time.
    void handlePipeRequest(const std::string& text);

    // Starts the PipeCommunication thread; a thread that cannot start raises std::system_error.
    void start();

    void pipeCommunicationThread();
    // One pass of the PipeCommunication thread: device list, proxy status, bed state, configuration text.
    void pipeStatusPass();

    WorkerThread pipeCommunicationWorker;
    // The bed state last sent to the UI program (under the frame lock).
    bool lastBedModeSent = false;

private:
    struct ControllerFloor {
        float lowest = 100000.0f;  // cm; 100000 when no hand controller was usable
        float steamVrFloorHeight = 0.0f;
        int32_t leftCode = 0;
        int32_t rightCode = 0;
    };
    ControllerFloor lowestHandController(bool logMissingIndex);

    FrameState& frame_;
    OutboundMessages& outbound_;
    Actions actions_;
    const std::atomic<bool>& running_;
    StopSignal& stopSignal_;
};

}  // namespace quorvelin
