// Plays WAV files on the default output device through the waveOut API, one waveOut stream per sound so
// that sounds overlap. playFile only queues the path: a thread of the player's own reads and parses the
// file, opens a stream, writes the samples and closes the stream once Windows marks them played, so the
// caller (the main loop's frame) never waits for the disk or the device. Whether there is a device at all
// is left to each sound's stream too: the first audio call in a process can take seconds (wine probing
// for a sound server), which neither Init nor a frame may wait for. So open fails only when the thread
// cannot start; without a device every sound fails to open its stream and plays nothing, and a device
// that appears later is used by the next sound.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "driver/sound/audio_player.h"

namespace quorvelin {

class WaveOutPlayer : public AudioPlayer {
public:
    ~WaveOutPlayer() override;
    bool open() override;
    void playFile(const std::string& path) override;
    void close() override;

    // Paths waiting beyond this are dropped: a stalled device must not let the queue grow without end.
    static constexpr size_t kMaxPending = 16;

private:
    void run();

    std::mutex mutex_;  // guards pending_ and stopping_
    std::condition_variable wake_;
    std::deque<std::string> pending_;
    bool stopping_ = false;
    std::thread worker_;
};

}  // namespace quorvelin
