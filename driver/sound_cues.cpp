/*
 * Turns cue names into .wav paths under the module folder and hands them to an audio player that
 * is opened on demand. One mutex guards the player and both flags, and startLocked relies on its
 * caller holding it. After shutdown, play does nothing until start or replacePlayer clears
 * shutDown_.
 */
#include "driver/sound_cues.h"

#include <utility>

namespace quorvelin {

std::string soundCuePath(const std::string& moduleFolder, const std::string& cue) {
    return moduleFolder + "\\..\\..\\resources\\sounds\\" + cue + ".wav";
}

SoundCues::SoundCues(std::unique_ptr<AudioPlayer> player, std::function<std::string()> moduleFolder)
    : player_(std::move(player)), moduleFolder_(std::move(moduleFolder)) {}

SoundCues::~SoundCues() { shutdown(); }

bool SoundCues::startLocked() {
    if (running_) return true;
    running_ = player_ && player_->open();
    return running_;
}

bool SoundCues::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = false;
    return startLocked();
}

void SoundCues::play(const std::string& cue) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A failed open leaves running_ false, so the next cue tries to open the player again.
    if (shutDown_ || !startLocked()) return;
    player_->playFile(soundCuePath(moduleFolder_ ? moduleFolder_() : std::string(), cue));
}

void SoundCues::shutdown() {
    std::lock_guard<std::mutex> lock(mutex_);
    shutDown_ = true;
    if (!running_) return;
    player_->close();
    running_ = false;
}

bool SoundCues::running() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_;
}

void SoundCues::replacePlayer(std::unique_ptr<AudioPlayer> player) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) player_->close();
    // The new player is not opened here; the next start or play does that.
    player_ = std::move(player);
    running_ = false;
    shutDown_ = false;
}

}  // namespace quorvelin
