// An audio player that plays nothing and records what it was asked to do, for the sound cue tests. The
// log is shared, so a test keeps reading it after handing the player over.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/sound/audio_player.h"

namespace quorvelin::testing {

struct AudioLog {
    mutable std::mutex mutex;
    bool openFails = false;
    int opens = 0;  // calls of open, failed ones included
    int closes = 0;
    std::vector<std::string> plays;  // paths, in order

    void setOpenFails(bool fails) {
        std::lock_guard<std::mutex> lock(mutex);
        openFails = fails;
    }
    std::vector<std::string> playedPaths() const {
        std::lock_guard<std::mutex> lock(mutex);
        return plays;
    }
    int openCount() const {
        std::lock_guard<std::mutex> lock(mutex);
        return opens;
    }
    int closeCount() const {
        std::lock_guard<std::mutex> lock(mutex);
        return closes;
    }
};

class RecordingAudioPlayer : public AudioPlayer {
public:
    explicit RecordingAudioPlayer(std::shared_ptr<AudioLog> log) : log_(std::move(log)) {}
    bool open() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        ++log_->opens;
        return !log_->openFails;
    }
    void playFile(const std::string& path) override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        log_->plays.push_back(path);
    }
    void close() override {
        std::lock_guard<std::mutex> lock(log_->mutex);
        ++log_->closes;
    }

private:
    std::shared_ptr<AudioLog> log_;
};

}  // namespace quorvelin::testing
