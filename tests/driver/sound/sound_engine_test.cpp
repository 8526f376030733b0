// The sound cues in the running driver: the waveOut player against missing, broken and real files (with
// or without an audio device under wine, playing must be harmless), the provider's start and stop of its
// engine, and the main loop's cues on calibration and bed-mode edges.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/sound/module_directory.h"
#include "driver/sound/sound_cues.h"
#include "driver/sound/wave_out_player.h"
#include "settings/file_access.h"
#include "tests/support/recording_audio_player.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testing::AudioLog;
using testing::RecordingAudioPlayer;

using test::waitUntil;

std::filesystem::path freshFolder(const char* stem) {
    const auto folder = std::filesystem::temp_directory_path() /
                        (std::string(stem) + std::to_string(Clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::string shippedCue(const char* cue) {
    return std::string(QUORVELIN_SOURCE_DIR) + "/resources/sounds/" + cue + ".wav";
}

TEST(WaveOutPlayer, MissingBrokenAndRealFilesNeverFailTheCaller) {
    const auto folder = freshFolder("quorvelin_wave_out_");
    const std::string broken = (folder / "broken.wav").string();
    ASSERT_TRUE(file_access::writeFileInPlace(broken, "RIFF\x10\0\0\0WAVEfmt \xff\xff\xff\xff"));
    ASSERT_TRUE(file_access::fileExists(shippedCue("Bed_Mode_On")));

    WaveOutPlayer player;
    player.playFile(shippedCue("Bed_Mode_On"));  // before open: ignored
    // Under wine there may be no output device: then open fails and nothing else may go wrong.
    const bool opened = player.open();
    if (opened) {
        EXPECT_TRUE(player.open()) << "a second open keeps the running player";
        const auto before = Clock::now();
        for (int i = 0; i < 3; ++i) {
            player.playFile((folder / "missing.wav").string());
            player.playFile(broken);
            player.playFile(shippedCue("Start_Calibration"));
            player.playFile(shippedCue("Bed_Mode_Off"));
        }
        // Queuing never waits for the disk or the device.
        EXPECT_LT(Clock::now() - before, 2s);
        std::this_thread::sleep_for(100ms);
    }
    player.close();
    player.close();
    // Opening again after a close works (the first open in a process may have stopped waiting for the
    // device count, so the answers can differ).
    player.open();
    player.playFile(shippedCue("End_Calibration"));
    player.close();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

TEST(WaveOutPlayer, ClosingWhileManySoundsPlayStopsThemPromptly) {
    WaveOutPlayer player;
    if (!player.open()) GTEST_SKIP() << "no audio output device";
    for (size_t i = 0; i < 4 * WaveOutPlayer::kMaxPending; ++i) player.playFile(shippedCue("Bed_Mode_On"));
    std::this_thread::sleep_for(50ms);
    const auto before = Clock::now();
    player.close();
    EXPECT_LT(Clock::now() - before, 5s) << "wide for wine";
}

TEST(ModuleDirectory, IsEmptyWhenTheDriverModuleIsNotLoaded) {
    ASSERT_EQ(GetModuleHandleW(L"driver_quorvelin.dll"), nullptr) << "the test program is not the DLL";
    EXPECT_EQ(getModuleDirectory(), "");
}

// A provider with its own settings, save files and pipes and no start delay, its engine with a recording
// player in place of the device.
class SoundEngineProvider : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder("quorvelin_sound_");
        provider.frame.settings.path = (folder / "settings.json").string();
        provider.saveFiles.deviceSettingsFile.path = (folder / "dm_devices.json").string();
        provider.saveFiles.bindOffsetsFile.path = (folder / "bind_offsets.json").string();
        provider.pipes.pipeNames =
            PipeNames{testing::uniquePipeName("in"), testing::uniquePipeName("ui"), testing::uniquePipeName("bridge")};
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        provider.frame.settings.current.at("Tracker Init Delay").value = int32_t{-3};
        provider.sound->replacePlayer(std::make_unique<RecordingAudioPlayer>(audio));
    }
    void TearDown() override {
        provider.Cleanup();
        provider.sound->replacePlayer(makeSystemAudioPlayer());
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    size_t countPlays(const std::string& cue) const {
        const std::string path = soundCuePath(getModuleDirectory(), cue);
        const auto plays = audio->playedPaths();
        return static_cast<size_t>(std::count(plays.begin(), plays.end(), path));
    }
    template <typename Set>
    void inFrameLock(Set set) {
        std::lock_guard<std::recursive_mutex> lock(provider.frame.mutex);
        set(provider.frame.estimator);
    }

    std::shared_ptr<AudioLog> audio = std::make_shared<AudioLog>();
    testing::FakeHost fake;
    DeviceProvider provider;
    std::filesystem::path folder;
};

TEST_F(SoundEngineProvider, InitStartsTheEngineAndCleanupStopsItOnce) {
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    EXPECT_EQ(audio->openCount(), 1);
    EXPECT_TRUE(provider.sound->running());
    provider.Cleanup();
    EXPECT_EQ(audio->closeCount(), 1);
    EXPECT_FALSE(provider.sound->running());
    provider.Cleanup();
    EXPECT_EQ(audio->closeCount(), 1) << "a second shutdown does nothing";
}

TEST_F(SoundEngineProvider, InitIgnoresAnEngineThatCannotStart) {
    audio->setOpenFails(true);
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    EXPECT_TRUE(provider.running.load());
    EXPECT_FALSE(provider.sound->running());
    provider.Cleanup();
    EXPECT_EQ(audio->closeCount(), 0);
}

TEST_F(SoundEngineProvider, MainLoopPlaysTheCalibrationAndBedModeEdges) {
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(waitUntil([&] { return provider.frame.proxiesCreated.load(); }));
    const auto estimatorTime = [&] {
        double t = 0.0;
        inFrameLock([&t](BodyEstimator& e) { t = e.elapsedTime; });
        return t;
    };
    ASSERT_TRUE(waitUntil([&] { return estimatorTime() > 0.0; }));  // enabled frames run

    inFrameLock([](BodyEstimator& e) { e.bedMode = true; });
    ASSERT_TRUE(waitUntil([&] { return countPlays("Bed_Mode_On") == 1; }));
    inFrameLock([](BodyEstimator& e) { e.bedMode = false; });
    ASSERT_TRUE(waitUntil([&] { return countPlays("Bed_Mode_Off") == 1; }));

    inFrameLock([](BodyEstimator& e) { e.calibrating = true; });
    ASSERT_TRUE(waitUntil([&] { return countPlays("Start_Calibration") == 1; }));
    inFrameLock([](BodyEstimator& e) { e.calibrating = false; });
    ASSERT_TRUE(waitUntil([&] { return countPlays("End_Calibration") == 1; }));

    // Later frames (a tenth of a second of the estimator's time) play nothing more.
    const double after = estimatorTime();
    ASSERT_TRUE(waitUntil([&] { return estimatorTime() > after + 0.1; }));
    EXPECT_EQ(audio->playedPaths().size(), 4u) << "each edge plays once";
    EXPECT_EQ(audio->openCount(), 1) << "the engine started in Init serves every cue";
}

TEST_F(SoundEngineProvider, ACueAfterCleanupStoppedTheEngineStartsNoOther) {
    ASSERT_EQ(provider.Init(fake.context()), vr::VRInitError_None);
    provider.Cleanup();
    provider.sound->play("End_Calibration");  // as a last frame between the engine's stop and the loop's join would
    EXPECT_FALSE(provider.sound->running());
    EXPECT_EQ(audio->openCount(), 1);
    EXPECT_TRUE(audio->playedPaths().empty());
}

}  // namespace
}  // namespace quorvelin
