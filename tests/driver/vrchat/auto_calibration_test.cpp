// Automatic calibration from VRChat's log lines (sample lines written here from the phrases the driver
// knows), the finish-calibration action's OSC datagrams and bridge message, and the wiring through Init,
// Cleanup and "TestButton" with a log folder, an OSC port and a registry key of the test's own.
#include "driver/vrchat/auto_calibration.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "driver/pipes/pipe_client.h"
#include "driver/vrchat/osc_message.h"
#include "settings/file_locations.h"
#include "tests/driver/vrchat/log_folder.h"
#include "tests/driver/vrchat/udp_receiver.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::LogFolder;
using testing::PipePeer;
using testing::ReceivedDatagram;
using testing::UdpReceiver;
using testing::uniquePipeName;

// Only the scaled triple matters to the handler: a = 0.01, b = 0.12, c = -0.10 give a depth of 9.
// The first triple differs on purpose, since its 0.2 in the third place would give -18 if it were
// read by mistake.
constexpr const char* kEyeToNeckLine =
    "2026.01.01 12:00:00 Log - [IK] eyeToNeck:(0.0, 0.1, 0.2) scaled:(0.01, 0.12, -0.10)";

// Each test gets its own folder, fake host and provider, set up so that log lines take effect at
// once. Tests set estimator fields directly, feed lines through line() and then look at the fields
// and at the host's log.
class AutoCalibrationRules : public ::testing::Test {
protected:
    // The module path is overridden before the provider is built, so that the settings file is
    // looked up in the test's tree. The host context must be in place before the first line,
    // because the handler's messages are read back from the fake host.
    AutoCalibrationRules() : tree("drivers\\quorvelin\\bin\\win64") {
        overrideModulePath(tree.file("driver_quorvelin.dll"));
        provider = std::make_unique<DeviceProvider>();
        host::initServerDriverContext(fake.context());
        // With the value 1 the handler acts on the phrases; the test for another mode sets 0 to
        // switch that off.
        provider->frame.settings.current["Calibration Mode"].value = int32_t{1};
        provider->vrchat.calibrationAnnounced = false;
    }
    // This body runs before the members are destroyed, so the provider and the fake host still
    // exist while the context is released.
    ~AutoCalibrationRules() override {
        provider->vrchat.calibrationAnnounced = false;
        host::releaseServerDriverContext();
        overrideModulePath("");
    }

    // The handler as the tailer calls it: only lines that pass the filter.
    void line(const std::string& text) {
        // A line the filter turns away never reaches the handler, so a test that expects no change
        // passes whichever of the two rejects the line.
        if (vrchatLineFilter(text)) provider->vrchat.onVrchatLogLine(text);
    }
    // Collects the tagged messages in the order they were logged. The rfind from position 0 is a
    // prefix test, so a tag further along in a message doesn't count.
    std::vector<std::string> calibrationLog() const {
        std::vector<std::string> out;
        for (const std::string& l : fake.logLines()) {
            if (l.rfind("[AutoCalibration]", 0) == 0) out.push_back(l);
        }
        return out;
    }
    // Sets just the flag, without the timer reset and log message that a "Preparing for
    // calibration" line brings, so that calibrationLog() holds only what the test's later lines
    // caused.
    void startExternal() {
        BodyEstimator& e = provider->frame.estimator;
        e.externalCalibration = true;
    }

    // Members are destroyed in reverse order: the provider goes first, while the fake host and the
    // folder are still there.
    testing::TestFolder tree;
    FakeHost fake;
    std::unique_ptr<DeviceProvider> provider;
};

TEST_F(AutoCalibrationRules, PreparingStartsOrRestartsAnExternalCalibration) {
    BodyEstimator& e = provider->frame.estimator;
    // Stale values are planted so that the zero and the false below prove a reset and not just the
    // initial state.
    e.externalCalibrationTimer = 4.0f;
    e.finishResult = true;
    line("12:00 Log - Preparing for calibration");
    EXPECT_TRUE(e.externalCalibration);
    EXPECT_FALSE(e.finishResult);
    EXPECT_EQ(e.externalCalibrationTimer, 0.0f);
    e.externalCalibrationTimer = 2.5f;
    e.finishResult = true;
    line("Preparing for calibration");
    EXPECT_EQ(e.externalCalibrationTimer, 0.0f) << "restarted while one runs";
    EXPECT_FALSE(e.finishResult);
    // Both lines log the same message, the restart included. The announcement flag stays false
    // because a different phrase sets it.
    EXPECT_EQ(calibrationLog(), (std::vector<std::string>(2, "[AutoCalibration] VRChat entered calibration mode...")));
    EXPECT_FALSE(provider->vrchat.calibrationAnnounced);
}

// When the mode is 0 or the driver is disabled in the UI, each of the four phrases has one effect:
// a running external calibration is dropped. Timer, depth, announcement and log stay untouched.
TEST_F(AutoCalibrationRules, AnOtherModeOrADisabledDriverOnlyClearsTheExternalCalibration) {
    BodyEstimator& e = provider->frame.estimator;
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0) provider->frame.settings.current["Calibration Mode"].value = int32_t{0};
        if (variant == 1) provider->frame.disabledInUi = true;
        for (const char* text :
             {"Preparing for calibration", "Calibrate FBT and reload avatar", kEyeToNeckLine, "Restore tracking"}) {
            // Planted again for every phrase, because the line before has just cleared the flag.
            // The 1.0 and 3.0 are markers: a normal "Preparing" would zero the timer, and a normal
            // measurement would make the depth 9.
            e.externalCalibration = true;
            e.externalCalibrationTimer = 1.0f;
            e.eyeToHipDepth = 3.0f;
            line(text);
            EXPECT_FALSE(e.externalCalibration) << text;
            EXPECT_EQ(e.externalCalibrationTimer, 1.0f) << text;
            EXPECT_EQ(e.eyeToHipDepth, 3.0f) << text;
        }
        EXPECT_FALSE(provider->vrchat.calibrationAnnounced);
        // Both switches go back, so that the second variant tests the disabled driver alone, with
        // the mode at 1.
        provider->frame.settings.current["Calibration Mode"].value = int32_t{1};
        provider->frame.disabledInUi = false;
    }
    EXPECT_TRUE(calibrationLog().empty());
}

// A measurement counts if either flag is set. The test goes through neither, then only the running
// calibration, then only the announcement.
TEST_F(AutoCalibrationRules, EyeToNeckIsReadWhileACalibrationRunsOrWasAnnounced) {
    BodyEstimator& e = provider->frame.estimator;
    line(kEyeToNeckLine);
    EXPECT_EQ(e.eyeToHipDepth, 0.0f) << "neither flag set: nothing changes";
    EXPECT_EQ(e.eyeToNeck, (std::array<float, 3>{0.0f, 0.0f, 0.0f}));

    startExternal();
    line(kEyeToNeckLine);
    // (c x 100, a x 100, b x 100) of the scaled triple; depth -c x 100 x 0.9.
    EXPECT_NEAR(e.eyeToNeck[0], -10.0f, 1e-4f);
    EXPECT_NEAR(e.eyeToNeck[1], 1.0f, 1e-4f);
    EXPECT_NEAR(e.eyeToNeck[2], 12.0f, 1e-4f);
    // Worked through: c = -0.10 gives 0.10 x 100 x 0.9 = 9, so a negative c makes a positive
    // depth.
    EXPECT_NEAR(e.eyeToHipDepth, 9.0f, 1e-4f);
    const std::vector<std::string> log = calibrationLog();
    ASSERT_EQ(log.size(), 1u);
    const std::string prefix = "[AutoCalibration] EyeToHipDepth: ";
    ASSERT_EQ(log[0].rfind(prefix, 0), 0u) << log[0];
    // The number is parsed back instead of comparing text, with a wider tolerance, so the test
    // doesn't depend on how many digits are logged.
    EXPECT_NEAR(std::stof(log[0].substr(prefix.size())), 9.0f, 1e-3f);

    // Announced only.
    e.externalCalibration = false;
    // The depth from the first part is cleared, so the 18 below can come only from the announced
    // line.
    e.eyeToHipDepth = 0.0f;
    line("Calibrate FBT and reload avatar");
    EXPECT_TRUE(provider->vrchat.calibrationAnnounced);
    EXPECT_FALSE(e.externalCalibration);
    line("eyeToNeck:(1,1,1) scaled:(0, 0, -0.2)");
    // -(-0.2) x 100 x 0.9 = 18. Had the first triple (1,1,1) been read, the result would be -90.
    EXPECT_NEAR(e.eyeToHipDepth, 18.0f, 1e-4f);
}

// The lines have, in turn, an exponent, a number without a leading digit, fifty nines (far above a
// float's limit of about 3.4e38), no closing bracket, and the measurement inside another message.
// None may leave a partly written result.
TEST_F(AutoCalibrationRules, MeasurementLinesThatDoNotConvertChangeNothing) {
    BodyEstimator& e = provider->frame.estimator;
    startExternal();
    // Distinct values other than zero show up even a single overwritten component, or a reset to
    // zero.
    e.eyeToNeck = {1.0f, 2.0f, 3.0f};
    e.eyeToHipDepth = 5.0f;
    for (const std::string& text : {
             std::string("eyeToNeck:(0,0,0) scaled:(1e-2, 0.1, 0.2)"),
             std::string("eyeToNeck:(0,0,0) scaled:(.5, 0.1, 0.2)"),
             "eyeToNeck:(0,0,0) scaled:(1, 2, " + std::string(50, '9') + ")",
             std::string("eyeToNeck:(0,0,0) scaled:(1, 2, 3"),
             std::string("Changed player height tracking scale:1.0 eye height:1.6 eyeToNeck:(0) scaled:(1,2,3)"),
         }) {
        line(text);
        EXPECT_EQ(e.eyeToNeck, (std::array<float, 3>{1.0f, 2.0f, 3.0f})) << text.substr(0, 60);
        EXPECT_EQ(e.eyeToHipDepth, 5.0f) << text.substr(0, 60);
        // A bad measurement doesn't end the calibration either, so a later good line can still be
        // used.
        EXPECT_TRUE(e.externalCalibration);
    }
    EXPECT_TRUE(calibrationLog().empty());
}

TEST_F(AutoCalibrationRules, AMeasurementLineOfAnyLengthIsRead) {
    BodyEstimator& e = provider->frame.estimator;
    startExternal();
    // The 65536 spaces sit between the phrase and the scaled triple, so a fixed-size line buffer
    // or a bounded search would miss the numbers.
    line("eyeToNeck:(" + std::string(64 * 1024, ' ') + ") scaled:(0.01, 0.12, -0.10)");
    EXPECT_FLOAT_EQ(e.eyeToHipDepth, 9.0f);
    EXPECT_EQ(calibrationLog().size(), 1u);
}

// "Restore tracking" acts only while externalCalibration is set, and then clears both flags. An
// announcement alone survives it.
TEST_F(AutoCalibrationRules, RestoreTrackingEndsOnlyARunningCalibration) {
    BodyEstimator& e = provider->frame.estimator;
    line("Calibrate FBT and reload avatar");
    line("Restore tracking");
    EXPECT_TRUE(provider->vrchat.calibrationAnnounced) << "nothing ran: nothing changes";
    EXPECT_TRUE(calibrationLog().empty());

    line("Calibrate FBT and reload avatar and Preparing for calibration");
    EXPECT_TRUE(provider->vrchat.calibrationAnnounced);
    EXPECT_TRUE(e.externalCalibration) << "one line with both phrases sets both flags";
    // This phrase has no effect on a running calibration; only the "Restore tracking" after it
    // does.
    line("[IK Debug Log] Calibrating trackers");
    EXPECT_TRUE(e.externalCalibration);
    line("Restore tracking");
    EXPECT_FALSE(e.externalCalibration);
    EXPECT_FALSE(provider->vrchat.calibrationAnnounced);
    EXPECT_EQ(calibrationLog().back(), "[AutoCalibration] VRChat left calibration mode.");

    // The estimator ended the calibration itself: a later "Restore tracking" leaves the announcement set.
    line("Calibrate FBT and reload avatar");
    line("Preparing for calibration");
    // Clearing the flag by hand stands in for the estimator finishing by itself. For the handler
    // nothing runs any more, so the next line is ignored.
    e.externalCalibration = false;
    line("Restore tracking");
    EXPECT_TRUE(provider->vrchat.calibrationAnnounced);
}

TEST_F(AutoCalibrationRules, LinesFromAnotherThreadAreSerialisedAgainstTheFrame) {
    // The tailer thread writes while this thread, standing in for the frame, reads under the frame lock.
    std::atomic<bool> done{false};
    // The lambda takes no lock, as the real tailer's thread wouldn't, so the test relies on the
    // handler to lock the frame while it changes the estimator.
    std::thread tailer([&] {
        for (int i = 0; i < 300; ++i) {
            line("Preparing for calibration");
            line(kEyeToNeckLine);
            line("Restore tracking");
        }
        done = true;
    });
    int frames = 0;
    // The limit on the frames ends the checking, not the test: the join below still waits for all
    // 300 rounds.
    while (!done.load() && frames < 100000) {
        // The lock is held for one pass only, so the tailer gets its turns between frames.
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        const float depth = provider->frame.estimator.eyeToHipDepth;
        // Either no measurement has come yet (0) or one has been applied completely (9); nothing
        // in between may be seen.
        EXPECT_TRUE(depth == 0.0f || std::fabs(depth - 9.0f) < 1e-4f);
        ++frames;
    }
    // After the join the estimator can be read without the lock, and the last line handled was
    // "Restore tracking".
    tailer.join();
    EXPECT_FALSE(provider->frame.estimator.externalCalibration);
}

TEST_F(AutoCalibrationRules, TheProviderPointsAtVrchatUnlessATestSaysOtherwise) {
    EXPECT_EQ(provider->vrchat.vrchatLinks.logDirectory, L"%UserProfile%\\AppData\\LocalLow\\VRChat\\VRChat");
    EXPECT_EQ(provider->vrchat.vrchatLinks.oscPort, 9000);
    EXPECT_EQ(provider->vrchat.vrchatLinks.registryKey, L"Software\\VRChat\\VRChat");
    // The watcher is only built, never started, so no thread runs and the user's real folder isn't
    // followed; the path is expanded in the constructor.
    const LogWatcher watcher(vrchatLogWatcherConfig(provider->vrchat.vrchatLinks.logDirectory), {}, {});
    EXPECT_EQ(watcher.config.directory.find(L'%'), std::wstring::npos) << "the user's profile is expanded";
    // 31 is the length of the expected ending: 8 for \AppData, 9 for \LocalLow and 7 for each
    // \VRChat. What comes before it depends on the user's profile.
    EXPECT_EQ(watcher.config.directory.substr(watcher.config.directory.size() - 31),
              L"\\AppData\\LocalLow\\VRChat\\VRChat");
}

// Adds a local UDP receiver in the place of VRChat's OSC port, so that the presses can be read
// back as datagrams.
class FinishCalibration : public AutoCalibrationRules {
protected:
    // Members are built before the constructor's body runs, so the receiver already has its port
    // here.
    FinishCalibration() { provider->vrchat.vrchatLinks.oscPort = osc.port(); }
    // The client is stopped before the base class releases the host context. It is null in tests
    // that neither call Init nor create one.
    ~FinishCalibration() override {
        if (provider->pipes.bridgeClient) provider->pipes.bridgeClient->stop();
    }
    UdpReceiver osc;
};

TEST_F(FinishCalibration, PressesUseLeftThenQueuesFinishCalibrationReliably) {
    // The bridge's pipe appears only after a while: a plain message would be lost, a reliable one retried.
    PipePeer::Options late;
    // 400 ms outlasts the 150 ms press, so the message is queued while the pipe doesn't exist yet.
    late.appearAfterMs = 400;
    PipePeer bridge(uniquePipeName("bridge"), late);
    provider->pipes.bridgeClient = std::make_unique<PipeClient>(bridge.name(), 5000, 500);

    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(provider->vrchat.finishCalibrationAction());
    // The action blocks for the length of the press. Checking for 140 ms leaves 10 ms for coarse
    // timers.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(140)) << "the 150 ms press";
    ReceivedDatagram first;
    ReceivedDatagram second;
    ASSERT_TRUE(osc.receive(first, 5000));
    ASSERT_TRUE(osc.receive(second, 5000));
    EXPECT_EQ(first.bytes, buildOscIntMessage("/input/UseLeft", 1));
    EXPECT_EQ(second.bytes, buildOscIntMessage("/input/UseLeft", 0));
    ASSERT_TRUE(bridge.waitForCount(1, 10000));
    // Comparing the whole list also shows that the retries don't deliver the message twice.
    EXPECT_EQ(bridge.texts(), (std::vector<std::string>{"FinishCalibration"}));
}

// The return value speaks for the bridge message alone: the press and the release still go out
// when no client exists.
TEST_F(FinishCalibration, WithoutABridgeClientItStillPressesAndReportsFalse) {
    EXPECT_FALSE(provider->vrchat.finishCalibrationAction());
    ReceivedDatagram got;
    EXPECT_TRUE(osc.receive(got, 5000));
    EXPECT_TRUE(osc.receive(got, 5000));
}

// Goes the whole way with one provider: Init, a line written to a file, the estimator, the finish
// action, the UI's request and Cleanup. The order matters, as each part starts from the state the
// one before it left.
TEST_F(FinishCalibration, InstalledByInitWatchingTheTestFolderAndStoppedByCleanup) {
    PipePeer bridge(uniquePipeName("bridge"));
    provider->pipes.pipeNames.inbound = uniquePipeName("in");
    provider->pipes.pipeNames.ui = uniquePipeName("ui");
    provider->pipes.pipeNames.bridge = bridge.name();
    LogFolder logs;
    provider->vrchat.vrchatLinks.logDirectory = logs.dir();
    const std::wstring key = L"Software\\QuorvelinTest\\InitVRChat" + std::to_wstring(GetCurrentProcessId());
    // A key left by an earlier run with the same process ID would let the registry check below
    // pass without Init having written anything.
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    provider->vrchat.vrchatLinks.registryKey = key;

    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    ASSERT_TRUE(provider->vrchat.logWatcher);
    EXPECT_EQ(provider->vrchat.logWatcher->config.pattern, L"output_log_*.txt");
    // Looks one second apart are the reason why the loop below has to keep appending: with
    // startAtEnd, what is written before the file is opened gets skipped.
    EXPECT_EQ(provider->vrchat.logWatcher->config.dirPollMs, 1000);
    EXPECT_EQ(provider->vrchat.logWatcher->config.tailPollMs, 50);
    EXPECT_EQ(provider->vrchat.logWatcher->config.flushIdleMs, 200);
    EXPECT_TRUE(provider->vrchat.logWatcher->config.startAtEnd);
    DWORD value = 0;
    DWORD size = sizeof(value);
    EXPECT_EQ(RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"LOGGING_ENABLED_h120798204", RRF_RT_REG_DWORD, nullptr,
                           &value, &size),
              ERROR_SUCCESS)
        << "\"Configure VRChat for Auto Calibration\" is on by default";
    EXPECT_EQ(value, 1u);

    // Written until the watcher (1 s between looks) has opened the file and the line comes through.
    bool started = false;
    // At most 100 turns of 100 ms, so about 10 s, before the test gives up.
    for (int i = 0; i < 100 && !started; ++i) {
        logs.append(L"output_log_1.txt", "12:00 Log - Preparing for calibration\n");
        Sleep(100);
        // Taken after the sleep and released at the end of each turn; holding it while sleeping
        // would block the handler that is meant to set the flag.
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        started = provider->frame.estimator.externalCalibration;
    }
    ASSERT_TRUE(started);
    // Once is enough here, because the file is now open and being followed.
    logs.append(L"output_log_1.txt", std::string(kEyeToNeckLine) + "\n");
    float depth = 0.0f;
    EXPECT_TRUE(test::waitUntil([&] {
        // The depth is copied out under the lock, so that the check after the wait can use it
        // without locking.
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        depth = provider->frame.estimator.eyeToHipDepth;
        return depth != 0.0f;
    }));
    EXPECT_NEAR(depth, 9.0f, 1e-4f);

    // The estimator calls its action on the frame's thread with the frame lock held.
    {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        // True needs the bridge client that Init created, and the call must finish although this
        // thread already holds the frame lock.
        EXPECT_TRUE(provider->frame.estimator.callFinishCalibrationAction());
    }
    ReceivedDatagram got;
    ASSERT_TRUE(osc.receive(got, 5000));
    EXPECT_EQ(UdpReceiver::value(got), 1);
    ASSERT_TRUE(osc.receive(got, 5000));
    EXPECT_EQ(UdpReceiver::value(got), 0);
    ASSERT_TRUE(bridge.waitForCount(1, 10000));
    EXPECT_EQ(bridge.texts().front(), "FinishCalibration");

    // "TestButton" presses the same input.
    provider->requests.handlePipeRequest("TestButton");
    // The two datagrams of the finish action have been taken off the socket above, so these two
    // belong to "TestButton".
    ASSERT_TRUE(osc.receive(got, 5000));
    EXPECT_EQ(got.bytes, buildOscIntMessage("/input/UseLeft", 1));
    ASSERT_TRUE(osc.receive(got, 5000));
    EXPECT_EQ(got.bytes, buildOscIntMessage("/input/UseLeft", 0));

    provider->Cleanup();
    // Cleanup stops the watcher but keeps the object, which is why its state can still be read
    // here.
    ASSERT_TRUE(provider->vrchat.logWatcher);
    EXPECT_FALSE(provider->vrchat.logWatcher->running.load());
    EXPECT_FALSE(provider->vrchat.logWatcher->tailer) << "the tailer is stopped with the watcher";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(FinishCalibration, ASecondInitReplacesTheWatcherAndTheRegistryIsLeftWhenTheSettingIsOff) {
    provider->pipes.pipeNames.inbound = uniquePipeName("in");
    provider->pipes.pipeNames.ui = uniquePipeName("ui");
    provider->pipes.pipeNames.bridge = uniquePipeName("bridge");
    LogFolder logs;
    provider->vrchat.vrchatLinks.logDirectory = logs.dir();
    const std::wstring key = L"Software\\QuorvelinTest\\OffVRChat" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    provider->vrchat.vrchatLinks.registryKey = key;
    // The settings file of the test's tree says off; Init loads it.
    provider->frame.settings.current["Configure VRChat for Auto Calibration"].value = false;
    // Saving is needed because Init loads the settings from disk; a value changed only in memory
    // would be lost.
    provider->frame.settings.save();

    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    // Kept only to compare addresses. It must not be dereferenced after the second Init, which
    // replaces the watcher.
    const LogWatcher* first = provider->vrchat.logWatcher.get();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(provider->vrchat.logWatcher->running.load());
    provider->Cleanup();
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    EXPECT_NE(provider->vrchat.logWatcher.get(), first);
    EXPECT_TRUE(provider->vrchat.logWatcher->running.load());
    provider->Cleanup();

    HKEY handle = nullptr;
    // The key was deleted above, so a failing open shows that neither Init created it. The handle
    // then stays null, and closing it is needed only if the open succeeded after all.
    EXPECT_NE(RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &handle), ERROR_SUCCESS);
    if (handle) RegCloseKey(handle);
}

}  // namespace
}  // namespace quorvelin
