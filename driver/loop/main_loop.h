// The main loop: after the start delay it creates the eight proxy trackers, then runs the frame 120 times
// a second on a fixed schedule: real devices refreshed from the host, the estimator's update, its smoothed
// output copied into the proxies, the proxies published, and at the end of each frame the snapshot that
// the pose hook reads.
//
// Locking: every frame (and every all-"Off" pass) runs under the frame lock as one unit against the other
// threads. The lock is released for the sleeps, for TrackedDeviceAdded (the host may activate the new
// device from another thread, which takes TrackerDevice's own lock only), for the frame's messages to the
// UI program (the pipe client's queue has a lock of its own and may call its result handler on this
// thread), and for log lines (the host's log may be slow). TrackerDevice's state lock is taken inside the
// frame lock, never the other way round.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "driver/devices/hook_snapshot.h"
#include "driver/frame/frame_state.h"
#include "driver/loop/frame_schedule.h"
#include "driver/loop/sound_cue_edges.h"
#include "driver/pipes/outbound_messages.h"
#include "driver/recording/recording_control.h"
#include "driver/threads/stop_signal.h"
#include "driver/threads/worker_thread.h"

namespace quorvelin {

class MainLoop {
public:
    // What the frame asks of the driver's other parts, from inside the frame (the frame lock held).
    struct Actions {
        // Writes "bind_offsets.json" when the saved binds or the floor offset changed; the frame's time.
        std::function<void(float loopDtS)> saveBindOffsetsIfChanged;
        // Queues a sound cue; never waits for the sound.
        std::function<void(const char* cue)> playSoundCue;
    };

    // The loop runs while running is set and sleeps on stopSignal while every bone is "Off"; hookSnapshot
    // is what it publishes for the pose hook, outbound carries its messages to the UI program.
    MainLoop(FrameState& frame, HookSnapshot& hookSnapshot, OutboundMessages& outbound, Actions actions,
             const std::atomic<bool>& running, StopSignal& stopSignal);
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    // Starts the thread; a thread that cannot start raises std::system_error.
    void start();
    void mainLoop();
    // Registers a proxy tracker for a bone with the host; a name already in the proxies is refused.
    void createProxyTracker(const std::string& name, const std::string& modelNumber,
                            const std::string& renderModelPath);
    // Inside the frame, at its end: hands the pose-update detour this frame's role bins, flags and settings.
    void publishHookSnapshot();

    WorkerThread mainWorker;
    float loopDt = static_cast<float>(kFramePeriodS);  // s, the last frame's time; the loop's thread alone

private:
    // What an enabled frame sends to the UI program once it has released the frame lock.
    struct FrameMessages {
        bool floorSync = false;
        float floorOffsetSent = 0.0f;  // cm
        float floorTotal = 0.0f;       // cm
        std::string floorText;
        std::string debugText;  // empty: nothing to send
    };
    // One enabled frame, under the frame lock; the caller then sends its messages, advances the schedule
    // and sleeps.
    void runEnabledFrame(FrameSchedule& schedule, FrameMessages& outgoing);
    // The floor sync (committed under the frame lock once queued) and the debug values.
    void sendFrameMessages(const FrameMessages& outgoing);
    // After the frame lock is released: a recording that ended is written, and the outcome logged.
    void writeFinishedRecording();

    // Kept for the life of the provider: a second run of the loop after another Init continues with
    // them. Only the loop's thread touches them (the floor sync's commit also under the frame lock), and
    // only one loop runs at a time.
    struct LoopMemory {
        bool disabledLogged = false;
        bool floorPrimed = false;  // lastFloorOffset starts at the first enabled frame's value
        float lastFloorOffset = 0.0f;
        // A floor sync sent to the UI program and not yet reported: it commits only once the message was
        // sent, and is not sent again meanwhile.
        std::shared_ptr<const PipeDelivery> floorDelivery;
        float floorOffsetSent = 0.0f;  // cm
        float floorTotal = 0.0f;       // cm
        SoundCueEdges cueEdges;
        std::unordered_map<std::string, float> debugSnapshot;
        RecordingControl recording;
    };

    FrameState& frame_;
    HookSnapshot& hookSnapshot_;
    OutboundMessages& outbound_;
    Actions actions_;
    const std::atomic<bool>& running_;
    StopSignal& stopSignal_;
    LoopMemory memory_;
};

}  // namespace quorvelin
