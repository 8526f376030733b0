// The requests of the inbound pipe and the status passes, against the fake host and a stand-in UI
// program serving a pipe of its own. Requests are handed to the handler directly; the same requests over
// the real inbound pipe of a running driver are in companion_end_to_end_test.cpp.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "driver/pipes/pipe_client.h"
#include "settings/file_locations.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::PipePeer;
using testing::uniquePipeName;

// Calls the request handler and the status pass directly on the test's thread and checks what they
// change. Init is never called on these providers, so a test can set estimator fields and settings
// by hand and read them back right after a call without waiting. Effects show up in three places:
// the estimator's state, the fake host's log, and the messages a PipePeer receives through a real
// PipeClient. Only the last is asynchronous, so uiMessages sends this marker through the same
// client and waits for it to come out last.
constexpr const char* kMarker = "-- marker --";

// Owns one provider with only its UI client in place; the inbound server is not started. Each test
// gets a new fixture, so settings, binds and log lines do not carry over.
class PipeRequests : public ::testing::Test {
protected:
    // The module path is redirected before the provider is built, so whatever its construction
    // derives from that path lands in the test folder. The peer comes before the client, which
    // needs its pipe name.
    PipeRequests() : tree("drivers\\quorvelin\\bin\\win64") {
        overrideModulePath(tree.file("driver_quorvelin.dll"));
        provider = std::make_unique<DeviceProvider>();
        host::initServerDriverContext(fake.context());
        ui = std::make_unique<PipePeer>(uniquePipeName("ui"));
        provider->pipes.uiClient = std::make_unique<PipeClient>(ui->name(), 5000, 500);
    }
    // The client is stopped first, while the host context and the peer still exist. The path
    // override is process-wide and has to be undone for later tests.
    ~PipeRequests() override {
        provider->pipes.uiClient->stop();
        host::releaseServerDriverContext();
        overrideModulePath("");
    }

    // Everything the UI program received, up to a marker sent after the requests: plain messages keep
    // their order, so nothing sent by them can arrive after it.
    std::vector<std::string> uiMessages() {
        // Meant to be called once in a test, after its last request: a marker left from an earlier
        // call would end the wait at once, before newer messages had arrived.
        provider->pipes.uiClient->send(kMarker, false);
        std::vector<std::string> texts;
        EXPECT_TRUE(test::waitUntil([&] {
            texts = ui->texts();
            return !texts.empty() && texts.back() == kMarker;
        }));
        // After a time-out the marker is missing and the partial list is returned as it is, so the
        // caller's comparison shows what did arrive.
        if (!texts.empty() && texts.back() == kMarker) texts.pop_back();
        return texts;
    }

    // Mode 1 is the one in which the tests expect bridge values to be accepted; mode 2 serves as
    // the counter-example.
    void setCalibrationMode(int32_t mode) { provider->frame.settings.current["Calibration Mode"].value = mode; }

    // With the defaults the record counts as usable; the last two arguments exist to make one that
    // does not. An index of -1 stands for a record without a host device.
    DeviceRecord handController(int32_t role, int32_t index, int32_t trackingType = Tracking6Dof,
                                int32_t status = StatusTracked) {
        DeviceRecord record;
        record.name = "ctrl" + std::to_string(index);
        record.role = role;
        record.index = index;
        record.trackingType = trackingType;
        record.status = status;
        return record;
    }

    // Members are destroyed in reverse order: the peer, the provider, the fake host, and the
    // folder last, so the files outlive everything that may use them.
    testing::TestFolder tree;
    FakeHost fake;
    std::unique_ptr<DeviceProvider> provider;
    std::unique_ptr<PipePeer> ui;
};

TEST_F(PipeRequests, EveryRequestIsLoggedAndUnknownOrInexactOnesChangeNothing) {
    BodyEstimator& e = provider->frame.estimator;
    e.savedBinds["LHR-1"] = SavedBind{RoleHips, {}};
    // Near misses of real requests: a trailing newline or space, wrong case, a leading character,
    // a keyword cut short by one letter. They show that matching is exact, and that the bind
    // deletion must start the text and not merely occur in it.
    for (const char* text : {"S_UPD\n", "setbed", " setBED", "xSB_dlt|LHR-1", "InitRequest ", "", "RESET\n",
                             "Calibrate Floor\n", "AutoCalibrationBridg"}) {
        provider->requests.handlePipeRequest(text);
    }
    EXPECT_EQ(e.savedBinds.count("LHR-1"), 1u);
    EXPECT_FALSE(e.bedMode);
    EXPECT_FALSE(e.devicesChanged);
    EXPECT_FALSE(e.externalCalibration);
    EXPECT_TRUE(uiMessages().empty());
    const auto lines = fake.logLines();
    // One line for each of the nine texts, so a request is logged whether or not it is recognised.
    // Index 5 is the empty one.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], "[DeviceProvider PipeServer] Received: S_UPD\n");
    EXPECT_EQ(lines[5], "[DeviceProvider PipeServer] Received: ");
}

TEST_F(PipeRequests, InitRequestMarksTheDeviceListAndRepliesTheBedState) {
    provider->requests.handlePipeRequest("InitRequest");
    EXPECT_TRUE(provider->frame.estimator.devicesChanged);
    // The first request was answered with the bed mode off and the second is answered with it on,
    // so the reply follows the current state. Because lastBedModeSent stays false, a later status
    // pass still sees a difference to report.
    provider->frame.estimator.bedMode = true;
    provider->requests.handlePipeRequest("InitRequest");
    EXPECT_FALSE(provider->requests.lastBedModeSent) << "the reply does not count as a report of the bed state";
    EXPECT_EQ(uiMessages(), (std::vector<std::string>{"UsingFLOOR", "UsingBED"}));
}

TEST_F(PipeRequests, SavedBindDeletionAndBedSwitches) {
    BodyEstimator& e = provider->frame.estimator;
    e.savedBinds["LHR-1"] = SavedBind{RoleHips, {}};
    e.savedBinds[""] = SavedBind{RoleChest, {}};
    provider->requests.handlePipeRequest("SB_dlt|LHR-1");
    EXPECT_EQ(e.savedBinds.count("LHR-1"), 0u);
    EXPECT_EQ(e.savedBinds.size(), 1u);
    provider->requests.handlePipeRequest("SB_dlt|");
    EXPECT_TRUE(e.savedBinds.empty());
    // Deleting a name that has no entry must be harmless.
    provider->requests.handlePipeRequest("SB_dlt|unknown");

    provider->requests.handlePipeRequest("setBED");
    EXPECT_TRUE(e.bedMode);
    // The switch updates the last reported state along with the mode. The status pass compares the
    // two, so the UI program does not get its own choice echoed back.
    EXPECT_TRUE(provider->requests.lastBedModeSent);
    provider->requests.handlePipeRequest("setFLOOR");
    EXPECT_FALSE(e.bedMode);
    EXPECT_FALSE(provider->requests.lastBedModeSent);
    EXPECT_TRUE(uiMessages().empty());
}

TEST_F(PipeRequests, CalibrationBridgeValues) {
    // One request with the mode it arrives in and the state expected afterwards.
    struct Row {
        const char* name;
        int32_t mode;
        std::string text;
        bool external;
        float depth, separation, splay;  // cm, cm, degrees; start values are 1, 2, 3
    };
    // The text is split at newlines: the keyword, an ignored line, then depth, separation and
    // splay. The first two are scaled by 100, so "0.30" becomes 30, while the angle is taken as it
    // is. A missing line keeps the old value and a word gives 0. Scaling comes before the finite
    // check: 3e38 overflows float when multiplied and becomes 0, but as an angle it is merely
    // clamped to 90, and 1e36 becomes 1e38 and is clamped to 100. The limits are -100 to 100, 0 to
    // 200 and -90 to 90.
    const Row rows[] = {
        {"five lines", 1, "AutoCalibrationBridge\n\n0.30\n0.25\n12", true, 30.0f, 25.0f, 12.0f},
        {"three lines", 1, "AutoCalibrationBridge\nword\n0.30", true, 30.0f, 2.0f, 3.0f},
        {"word as a number", 1, "AutoCalibrationBridge\nword\nword", true, 0.0f, 2.0f, 3.0f},
        {"not finite", 1, "AutoCalibrationBridge\n\nnan\ninf\n-inf", true, 0.0f, 0.0f, 0.0f},
        {"beyond float's range in cm", 1, "AutoCalibrationBridge\n\n3e38\n-3e38\n3e38", true, 0.0f, 0.0f, 90.0f},
        // Beyond a body's bounds: clamped into them.
        {"far out", 1, "AutoCalibrationBridge\n\n1e36\n1e30\n-708", true, 100.0f, 200.0f, -90.0f},
        {"moderate but absurd", 1, "AutoCalibrationBridge\n\n-6.67\n-0.3\n708", true, -100.0f, 0.0f, 90.0f},
        {"the bounds themselves", 1, "AutoCalibrationBridge\n\n-1\n2\n-90", true, -100.0f, 200.0f, -90.0f},
        {"keyword alone", 1, "AutoCalibrationBridge", true, 1.0f, 2.0f, 3.0f},
        {"extra lines ignored", 1, "AutoCalibrationBridge\n\n0.5\n0.5\n5\n99\n99", true, 50.0f, 50.0f, 5.0f},
        {"other calibration mode", 2, "AutoCalibrationBridge\n\n0.30\n0.25\n12", false, 1.0f, 2.0f, 3.0f},
    };
    for (const Row& row : rows) {
        BodyEstimator& e = provider->frame.estimator;
        // Starts at the opposite of the expected value, so each row has to change it. In mode 2
        // this shows that the request clears the flag, although it leaves the numbers, the finish
        // result and the timer alone.
        e.externalCalibration = !row.external;
        e.finishResult = true;
        e.externalCalibrationTimer = 4.0f;
        e.eyeToHipDepth = 1.0f;
        e.feetSeparation = 2.0f;
        e.footSplayAngle = 3.0f;
        setCalibrationMode(row.mode);
        provider->requests.handlePipeRequest(row.text);
        EXPECT_EQ(e.externalCalibration, row.external) << row.name;
        EXPECT_NEAR(e.eyeToHipDepth, row.depth, 1e-4) << row.name;
        EXPECT_NEAR(e.feetSeparation, row.separation, 1e-4) << row.name;
        EXPECT_NEAR(e.footSplayAngle, row.splay, 1e-4) << row.name;
        // An accepted request also withdraws an earlier finish result and restarts the timer from
        // 4 to 0, even when it carries no numbers.
        EXPECT_EQ(e.finishResult, !row.external) << row.name;
        EXPECT_EQ(e.externalCalibrationTimer, row.external ? 0.0f : 4.0f) << row.name;
    }
    EXPECT_TRUE(uiMessages().empty());

    // Each number not taken as it came leaves a line; a word (the bridge had no value) leaves none.
    fake.clearRecords();
    setCalibrationMode(1);
    // The clamped depth is reported after scaling, as 1e+38, while the angle that is not finite is
    // quoted as it was received.
    provider->requests.handlePipeRequest("AutoCalibrationBridge\n\n1e36\nword\ninf");
    EXPECT_EQ(fake.logLines(),
              (std::vector<std::string>{
                  "[DeviceProvider PipeServer] Received: AutoCalibrationBridge\n\n1e36\nword\ninf",
                  "AutoCalibrationBridge: the eye-to-hip depth (cm) 1e+38 is outside -100 to 100: using 100",
                  "AutoCalibrationBridge: the foot splay angle (degrees) \"inf\" is not a finite number: using 0"}));
}

TEST_F(PipeRequests, GuessedHeightReply) {
    provider->frame.estimator.guessedEyeHeight = 0.0f;
    provider->requests.handlePipeRequest("requesting_guessed_height");
    provider->frame.estimator.guessedEyeHeight = 163.625f;  // 163.625 / 0.935 = 175
    provider->requests.handlePipeRequest("requesting_guessed_height");
    const auto messages = uiMessages();
    ASSERT_EQ(messages.size(), 2u);
    // With no guess yet the reply is still sent, with a zero; the UI program gets an answer to
    // each request.
    EXPECT_EQ(messages[0], "Set User Height\n0.000000");
    // Dividing in float may land just below 175 and print as 174.99..., so only "17" is compared
    // as text. The number itself starts at offset 16, after the 15 letters and spaces of the title
    // and its newline.
    EXPECT_EQ(messages[1].rfind("Set User Height\n17", 0), 0u) << messages[1];
    EXPECT_NEAR(std::stof(messages[1].substr(16)), 175.0f, 1e-3);
}

TEST_F(PipeRequests, FloorAndBedFromTheLowestHandController) {
    // The index returned by the fake host goes into the record below; it ties the record to the
    // pose set here.
    const uint32_t left = fake.addRealDevice({"ctrl0", vr::TrackedDeviceClass_Controller, 1, true, {}});
    const uint32_t right = fake.addRealDevice({"ctrl1", vr::TrackedDeviceClass_Controller, 2, true, {}});
    fake.setRawPose(left, testing::makeRawPose(0.1f, 0.95f, 0.0f));
    fake.setRawPose(right, testing::makeRawPose(0.3f, 0.80f, 0.0f));
    BodyEstimator& e = provider->frame.estimator;
    e.steamVrFloorHeight = 2.0f;
    e.roleBins[RoleLeftHand].push_back(handController(RoleLeftHand, static_cast<int32_t>(left)));
    e.roleBins[RoleRightHand].push_back(handController(RoleRightHand, static_cast<int32_t>(right)));
    provider->requests.handlePipeRequest("Calibrate Floor");
    provider->requests.handlePipeRequest("Calibrate Bed");
    // Both replies come from the right controller, at 0.80 the lower of the two and 80 in
    // centimetres. For the same controller the bed value is 8 below the floor value.
    EXPECT_EQ(uiMessages(), (std::vector<std::string>{"FloorHeight\n75.000000", "BedHeight\n67.000000"}));
}

TEST_F(PipeRequests, FloorWithoutAUsableControllerLogsTheCodes) {
    BodyEstimator& e = provider->frame.estimator;
    // Only the count matters here: it is the size that appears in the log.
    e.inputDevices.resize(4);
    // Neither a position-only record nor a lost one counts; a record without a host index sets code 3.
    e.roleBins[RoleLeftHand].push_back(handController(RoleLeftHand, -1));
    // Both right-hand records are passed over without a code of their own, so the right hand's
    // digit stays 0.
    e.roleBins[RoleRightHand].push_back(handController(RoleRightHand, 5, TrackingPositionOnly));
    e.roleBins[RoleRightHand].push_back(handController(RoleRightHand, 6, Tracking6Dof, StatusLost));
    provider->requests.handlePipeRequest("Calibrate Floor");
    provider->requests.handlePipeRequest("Calibrate Bed");
    e.roleBins[RoleLeftHand].clear();
    provider->requests.handlePipeRequest("Calibrate Floor");
    EXPECT_TRUE(uiMessages().empty());
    // The code has one digit for each hand, left first: "30" is the left record without an index,
    // and "00" means that neither hand had anything to report. The device and size lines appear
    // only for the floor request, and only while that left record exists.
    const std::vector<std::string> expected = {
        "[DeviceProvider PipeServer] Received: Calibrate Floor",
        "Device ID: -1",
        "InputDevices size: 4",
        "Failed to set floor at controller. CODE: 30",
        "[DeviceProvider PipeServer] Received: Calibrate Bed",
        "Failed to set bed at controller. CODE: 30",
        "[DeviceProvider PipeServer] Received: Calibrate Floor",
        "Failed to set floor at controller. CODE: 00",
    };
    EXPECT_EQ(fake.logLines(), expected);
}

TEST_F(PipeRequests, ResetBuildsANewEstimatorWithTheSettingsAndTheFloorCarriedOver) {
    // The reference stays usable across RESET, because the new estimator takes the place of the
    // old one in the same object.
    BodyEstimator& e = provider->frame.estimator;
    int calls = 0;
    e.finishCalibrationAction = [&calls] {
        ++calls;
        return true;
    };
    // Of the values set here, this floor height and the finish action must survive; the binds, the
    // bed mode and the saved offset must not.
    e.steamVrFloorHeight = 4.5f;
    e.savedBinds["LHR-1"] = SavedBind{RoleHips, {}};
    e.bedMode = true;
    e.savedFloorOffset = 12.0f;
    provider->requests.handlePipeRequest("RESET");
    EXPECT_TRUE(e.savedBinds.empty());
    EXPECT_FALSE(e.bedMode);
    EXPECT_EQ(e.savedFloorOffset, 0.0f);
    EXPECT_EQ(e.steamVrFloorHeight, 4.5f);
    // The proportions of the main loop's start, so the first frame has a head offset.
    EXPECT_FLOAT_EQ(e.proportions.eyeLevel, 163.0f);
    EXPECT_LT(e.proportions.headOffsetX, 0.0f);
    // Asserted before the call, since calling an empty std::function throws. The counter then
    // shows that it is the same action and not a replacement.
    ASSERT_TRUE(e.finishCalibrationAction);
    EXPECT_TRUE(e.finishCalibrationAction());
    EXPECT_EQ(calls, 1);
    // Every setting of the registry is in the new estimator's maps at once.
    for (const auto& [name, setting] : provider->frame.settings.current) {
        // The type held by the setting decides which of the estimator's maps must have its name.
        // Only presence is checked, not the value.
        if (std::holds_alternative<float>(setting.value)) {
            EXPECT_EQ(e.floatTargets.count(name), 1u) << name;
        } else if (std::holds_alternative<bool>(setting.value)) {
            EXPECT_EQ(e.boolSettings.count(name), 1u) << name;
        } else if (std::holds_alternative<std::string>(setting.value)) {
            EXPECT_EQ(e.stringSettings.count(name), 1u) << name;
        }
    }
    EXPECT_TRUE(uiMessages().empty());
}

// What the estimator keeps for the driver's life belongs to the provider and outlives "RESET"; another
// provider starts from a state of its own.
TEST_F(PipeRequests, ResetKeepsTheProvidersPersistentState) {
    EstimatorPersistentState& memory = provider->frame.estimatorMemory;
    EXPECT_EQ(&provider->frame.estimator.persistentState(), &memory);
    // One frame is enough to clear the first-call mark, which gives the test a change that a fresh
    // state would not have.
    provider->frame.estimator.update(1.0f / 120.0f);
    // Written through the estimator and read back through the provider's member, which shows that
    // both are one object.
    provider->frame.estimator.persistentState().lastUserHeight = 171.0f;
    ASSERT_FALSE(memory.easeFirstCall) << "the frame's first easing";

    provider->requests.handlePipeRequest("RESET");
    EXPECT_EQ(&provider->frame.estimator.persistentState(), &memory);
    EXPECT_FALSE(memory.easeFirstCall);
    EXPECT_EQ(memory.lastUserHeight, 171.0f);

    // Created while the first provider is alive and already changed, so any state shared between
    // them would show in the checks below.
    DeviceProvider other;
    EXPECT_EQ(&other.frame.estimator.persistentState(), &other.frame.estimatorMemory);
    EXPECT_TRUE(other.frame.estimatorMemory.easeFirstCall);
    EXPECT_EQ(other.frame.estimatorMemory.lastUserHeight, 0.0f);
}

TEST_F(PipeRequests, StatusPassSendsOnlyWhatChanged) {
    BodyEstimator& e = provider->frame.estimator;
    // Turned off so that the configuration text does not mix with the messages compared at the
    // end.
    provider->frame.settings.current["Send Debug Config Strings"].value = false;
    provider->requests.pipeStatusPass();  // nothing changed, no proxies: nothing

    e.devicesChanged = true;
    e.devicesChangedPending = true;
    provider->requests.pipeStatusPass();  // no input device yet: the mark stays
    EXPECT_TRUE(e.devicesChangedPending);

    DeviceRecord tracker;
    tracker.name = "LHR-9";
    tracker.index = 3;
    tracker.role = RoleHips;
    // The device goes into both the input list and its role's bin, by copy; later changes to the
    // local record would not reach either.
    e.inputDevices.push_back(tracker);
    e.roleBins[RoleHips].push_back(tracker);
    provider->requests.pipeStatusPass();
    EXPECT_FALSE(e.devicesChanged);
    EXPECT_FALSE(e.devicesChangedPending);

    provider->requests.handlePipeRequest("setBED");
    provider->requests.pipeStatusPass();  // set by the UI program: not echoed
    // The mode now differs from the last reported state, which setBED had set to true. The first
    // pass reports it and brings the two into line, so the second has nothing to send.
    e.bedMode = false;                    // changed by the estimator itself: reported once
    e.resetReference = false;
    provider->requests.pipeStatusPass();
    provider->requests.pipeStatusPass();
    // Reporting a changed bed state also asks for a new reference.
    EXPECT_TRUE(e.resetReference);
    EXPECT_FALSE(provider->requests.lastBedModeSent);

    std::string deviceList = "DM_Refresh\n";
    for (const std::string& line : e.deviceListLines()) deviceList += line + "\n";
    EXPECT_EQ(deviceList, "DM_Refresh\nLHR-9|3|0\n");
    // Two messages from five passes: the device list once a device existed, and the one change the
    // UI program had not made itself.
    EXPECT_EQ(uiMessages(), (std::vector<std::string>{deviceList, "UsingFLOOR"}));
}

TEST_F(PipeRequests, StatusPassSendsTheConfigurationTextWhileAsked) {
    provider->frame.settings.current["Send Debug Config Strings"].value = true;
    provider->requests.pipeStatusPass();
    const auto messages = uiMessages();
    ASSERT_EQ(messages.size(), 1u);
    std::string expected = "ConfigsDebug\n";
    // Built from the same estimator, which nothing updates between the pass and this line, so the
    // test fixes the framing (a title, then each line closed by a newline) and not the contents.
    for (const std::string& line : provider->frame.estimator.debugConfigLines()) expected += line + "\n";
    EXPECT_EQ(messages[0], expected);
}

TEST_F(PipeRequests, ABurstOfMalformedRequestsIsOnlyLogged) {
    provider->frame.estimator.savedBinds["keep"] = SavedBind{RoleChest, {}};
    for (int i = 0; i < 1000; ++i) {
        // Up to 39 copies of one capital letter, the same on each run. The prefixes come close to
        // real keywords: the deletion lacks its "|" and the calibration its "Bridge". For i = 21,
        // 21 letters V get both.
        std::string junk(static_cast<size_t>(i % 40), static_cast<char>('A' + i % 26));
        if (i % 3 == 0) junk = "SB_dlt" + junk;
        if (i % 7 == 0) junk = std::string("AutoCalibration") + "\n\n" + junk;
        provider->requests.handlePipeRequest(junk);
    }
    // The bind survives and there is one log line per request, so no near miss was acted on and
    // none was dropped.
    EXPECT_EQ(provider->frame.estimator.savedBinds.size(), 1u);
    EXPECT_EQ(fake.logLines().size(), 1000u);
    EXPECT_TRUE(uiMessages().empty());
}

}  // namespace
}  // namespace quorvelin
