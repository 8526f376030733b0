// The sound engine's states over a recording player: lazy start and its retry after a failed start,
// shutdown that does nothing when stopped, the window after shutdown in which a cue must not start an
// engine, and the cue file's path. Ends with the three operations racing each other.
#include "driver/sound/sound_cues.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/recording_audio_player.h"

namespace quorvelin {
namespace {

using testing::AudioLog;
using testing::RecordingAudioPlayer;

class SoundCuesTest : public ::testing::Test {
protected:
    std::shared_ptr<AudioLog> log = std::make_shared<AudioLog>();
    SoundCues cues{std::make_unique<RecordingAudioPlayer>(log),
                   [] { return std::string("C:\\Steam\\quorvelin\\bin\\win64"); }};
};

TEST(SoundCuePath, IsTheCueUnderTheSoundsFolderTwoLevelsAboveTheModuleFolder) {
    const struct {
        const char* folder;
        const char* cue;
        const char* expected;
    } rows[] = {
        {"C:\\q\\bin\\win64", "Bed_Mode_On", "C:\\q\\bin\\win64\\..\\..\\resources\\sounds\\Bed_Mode_On.wav"},
        {"C:\\q\\bin\\win64", "Start_Calibration",
         "C:\\q\\bin\\win64\\..\\..\\resources\\sounds\\Start_Calibration.wav"},
        {"C:\\q\\bin\\win64", "End_Calibration", "C:\\q\\bin\\win64\\..\\..\\resources\\sounds\\End_Calibration.wav"},
        {"C:\\q\\bin\\win64", "Bed_Mode_Off", "C:\\q\\bin\\win64\\..\\..\\resources\\sounds\\Bed_Mode_Off.wav"},
        // No module: the path starts at the root of the current drive.
        {"", "Bed_Mode_On", "\\..\\..\\resources\\sounds\\Bed_Mode_On.wav"},
        // UTF-8 folders pass through as they are.
        {"D:\\Sp\xc3\xa4le\\q\\bin\\win64", "End_Calibration",
         "D:\\Sp\xc3\xa4le\\q\\bin\\win64\\..\\..\\resources\\sounds\\End_Calibration.wav"},
    };
    for (const auto& row : rows) EXPECT_EQ(soundCuePath(row.folder, row.cue), row.expected) << row.cue;
}

TEST_F(SoundCuesTest, ACueBeforeAnyStartStartsTheEngineAndPlays) {
    cues.play("Bed_Mode_On");
    EXPECT_TRUE(cues.running());
    EXPECT_EQ(log->openCount(), 1);
    EXPECT_EQ(log->playedPaths(),
              std::vector<std::string>{"C:\\Steam\\quorvelin\\bin\\win64\\..\\..\\resources\\sounds\\Bed_Mode_On.wav"});
}

TEST_F(SoundCuesTest, StartOpensOnceAndCuesOverlapWithoutReopening) {
    EXPECT_TRUE(cues.start());
    EXPECT_TRUE(cues.start());
    cues.play("Start_Calibration");
    cues.play("End_Calibration");
    EXPECT_EQ(log->openCount(), 1);
    EXPECT_EQ(log->playedPaths().size(), 2u);
}

TEST_F(SoundCuesTest, AFailedStartPlaysNothingAndEveryLaterCueRetries) {
    log->setOpenFails(true);
    EXPECT_FALSE(cues.start());
    EXPECT_FALSE(cues.running());
    cues.play("Start_Calibration");
    cues.play("End_Calibration");
    EXPECT_EQ(log->openCount(), 3);
    EXPECT_TRUE(log->playedPaths().empty());

    log->setOpenFails(false);  // a device appeared
    cues.play("Bed_Mode_On");
    EXPECT_EQ(log->openCount(), 4);
    EXPECT_EQ(log->playedPaths().size(), 1u);
    EXPECT_TRUE(cues.running());
}

TEST_F(SoundCuesTest, ShutdownClosesOnceAndDoesNothingWhenStopped) {
    cues.shutdown();
    EXPECT_EQ(log->closeCount(), 0) << "never started";
    EXPECT_TRUE(cues.start());
    cues.shutdown();
    cues.shutdown();
    EXPECT_EQ(log->closeCount(), 1);
    EXPECT_FALSE(cues.running());
}

TEST_F(SoundCuesTest, ACueAfterShutdownStartsNothingUntilTheNextStart) {
    // Cleanup stops the engine before it joins the main loop: a last frame's cue comes in between.
    ASSERT_TRUE(cues.start());
    cues.shutdown();
    cues.play("End_Calibration");
    EXPECT_FALSE(cues.running());
    EXPECT_EQ(log->openCount(), 1);
    EXPECT_TRUE(log->playedPaths().empty());

    // A second Init starts it again, and cues play.
    EXPECT_TRUE(cues.start());
    cues.play("End_Calibration");
    EXPECT_EQ(log->playedPaths().size(), 1u);
}

TEST_F(SoundCuesTest, ReplacingThePlayerClosesTheRunningOneAndStartsAsAtLoad) {
    ASSERT_TRUE(cues.start());
    cues.shutdown();
    auto second = std::make_shared<AudioLog>();
    cues.replacePlayer(std::make_unique<RecordingAudioPlayer>(second));
    cues.play("Bed_Mode_Off");
    EXPECT_EQ(second->playedPaths().size(), 1u) << "a fresh engine starts on its first cue";
}

TEST_F(SoundCuesTest, DestructionClosesARunningEngine) {
    auto other = std::make_shared<AudioLog>();
    {
        SoundCues local(std::make_unique<RecordingAudioPlayer>(other), nullptr);
        local.play("Bed_Mode_On");
        EXPECT_EQ(other->playedPaths(), std::vector<std::string>{"\\..\\..\\resources\\sounds\\Bed_Mode_On.wav"});
    }
    EXPECT_EQ(other->closeCount(), 1);
}

// A player whose close waits until the test lets it go, as a device that is slow to stop.
class SlowClosePlayer : public AudioPlayer {
public:
    std::atomic<bool> closing{false};
    std::atomic<bool> release{false};
    std::atomic<int> plays{0};
    bool open() override { return true; }
    void playFile(const std::string&) override { plays.fetch_add(1); }
    void close() override {
        closing = true;
        while (!release.load()) std::this_thread::yield();
    }
};

TEST(SoundCuesBlocking, ACueDuringASlowShutdownReturnsAtOnceAndIsDropped) {
    auto owned = std::make_unique<SlowClosePlayer>();
    SlowClosePlayer* player = owned.get();
    SoundCues cues(std::move(owned), nullptr);
    ASSERT_TRUE(cues.start());
    std::thread host([&] { cues.shutdown(); });
    while (!player->closing.load()) std::this_thread::yield();
    // Returning at all proves the cue did not wait: close holds the engine until release is set.
    cues.play("End_Calibration");
    EXPECT_EQ(player->plays.load(), 0);
    player->release = true;
    host.join();
    EXPECT_FALSE(cues.running());
}

// The player records whether two calls ever ran at once; the engine must never let them.
class OverlapCheckingPlayer : public AudioPlayer {
public:
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> playing{0};
    bool open() override {
        return enter([] {});
    }
    void playFile(const std::string&) override {
        enter([this] { playing.fetch_add(1); });
    }
    void close() override {
        enter([] {});
    }

private:
    template <typename F>
    bool enter(F f) {
        if (inside.fetch_add(1) != 0) overlapped = true;
        f();
        std::this_thread::yield();
        inside.fetch_sub(1);
        return true;
    }
};

TEST(SoundCuesStress, StartPlayAndShutdownNeverOverlapInThePlayer) {
    auto owned = std::make_unique<OverlapCheckingPlayer>();
    OverlapCheckingPlayer* player = owned.get();
    SoundCues cues(std::move(owned), [] { return std::string("F"); });
    std::atomic<bool> go{true};
    std::thread loop([&] {
        for (int i = 0; i < 4000; ++i) cues.play(i % 2 ? "Bed_Mode_On" : "Bed_Mode_Off");
        go = false;
    });
    std::thread host([&] {
        while (go.load()) {
            cues.start();
            cues.shutdown();
        }
    });
    loop.join();
    host.join();
    cues.shutdown();
    EXPECT_FALSE(player->overlapped.load());
    EXPECT_FALSE(cues.running());
}

}  // namespace
}  // namespace quorvelin
