#include "driver/sound/sound_cues.h"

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
    // The frame calls this under the frame lock and must not wait for a start or stop on the host's
    // thread. Those run only in Init (while the loop still waits its start delay) and in Cleanup (after
    // which a cue is not played anyway), so a cue that meets one is dropped.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || shutDown_ || !startLocked()) return;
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
    player_ = std::move(player);
    running_ = false;
    shutDown_ = false;
}

}  // namespace quorvelin
