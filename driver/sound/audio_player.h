// The audio output behind the sound cues: a device that is opened once, plays WAV files by path without
// waiting for them, and is closed. The driver's own one is the waveOut player (wave_out_player.h); tests
// put a recording one in its place.
#pragma once

#include <memory>
#include <string>

namespace quorvelin {

class AudioPlayer {
public:
    virtual ~AudioPlayer() = default;
    // False when the player cannot start (then it stays closed). A player may also open without a device
    // and let each sound fail.
    virtual bool open() = 0;
    // Starts the file playing and returns at once; a missing or unplayable file plays nothing and is not
    // reported. Sounds started one after another overlap. Only called while open.
    virtual void playFile(const std::string& path) = 0;
    // Stops whatever still sounds and lets go of the output. Only called while open.
    virtual void close() = 0;
};

// The waveOut player of wave_out_player.h, on the default output device.
std::unique_ptr<AudioPlayer> makeSystemAudioPlayer();

}  // namespace quorvelin
