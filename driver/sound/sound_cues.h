// The sound cues: short WAV files named by a word (the four below), played without waiting from
// "<module folder>\..\..\resources\sounds\".
// The provider owns the driver's one engine: Init starts it, the main loop and the automatic calibration
// play cues on it, Cleanup shuts it down. A cue that finds it stopped starts it, so a failed start is
// retried by every later cue. Once shut down it stays stopped until the next start: Cleanup shuts it down
// before it joins the main loop, and a last cue in between must not start an engine that nothing stops.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "driver/sound/audio_player.h"

namespace quorvelin {

// The cues, each its file's name without ".wav".
inline constexpr const char* kCueStartCalibration = "Start_Calibration";
inline constexpr const char* kCueEndCalibration = "End_Calibration";
inline constexpr const char* kCueBedModeOn = "Bed_Mode_On";
inline constexpr const char* kCueBedModeOff = "Bed_Mode_Off";

// The cue's file: folder + "\..\..\resources\sounds\" + cue + ".wav", as text; the file system resolves
// the parent steps.
std::string soundCuePath(const std::string& moduleFolder, const std::string& cue);

class SoundCues {
public:
    SoundCues(std::unique_ptr<AudioPlayer> player, std::function<std::string()> moduleFolder);
    ~SoundCues();
    SoundCues(const SoundCues&) = delete;
    SoundCues& operator=(const SoundCues&) = delete;

    // True when the engine runs or could be started; allows starting again after a shutdown.
    bool start();
    // Starts a stopped engine first (not after a shutdown); plays nothing when that fails, or when a
    // start or shutdown runs on another thread at that moment (the caller never waits for one).
    void play(const std::string& cue);
    // Stops a running engine; nothing else happens when it is stopped.
    void shutdown();
    bool running() const;

    // Test seam: shuts the current player down and puts this one in its place, as at load.
    void replacePlayer(std::unique_ptr<AudioPlayer> player);

private:
    bool startLocked();

    // Held for the whole of each operation, so that a cue never meets an engine that is starting or
    // stopping; play only tries it. A leaf lock: the frame lock may be held when it is taken.
    mutable std::mutex mutex_;
    std::unique_ptr<AudioPlayer> player_;
    std::function<std::string()> moduleFolder_;
    bool running_ = false;
    bool shutDown_ = false;
};

}  // namespace quorvelin
