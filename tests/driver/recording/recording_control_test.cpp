// The main loop's recording step without the loop: the rising edge (cleared, named, clock 0), the
// samples of each frame with their bind offsets and floor height, the falling edge that leaves the
// recording pending, and the write that follows.
#include "driver/recording/recording_control.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

// Zero rotation keeps bind offsets on the world axes. The velocity, status and device type are
// distinctive values, so the test can tell that they are copied into the samples.
DeviceRecord device(const std::string& name, int32_t index, Vec3 position) {
    DeviceRecord r;
    r.name = name;
    r.index = index;
    r.position = position;
    r.rotation = Vec3{0.0f, 0.0f, 0.0f};
    r.velocity = Vec3{1.0f, 2.0f, 3.0f};
    r.status = StatusDegraded;
    r.deviceType = DeviceControllerLeft;
    return r;
}

// The two edges are driven by the first argument of recordFrame alone. A frame stamps its samples
// with the clock first and then adds its duration, which is why the samples have time 0 while
// recordingTime already reads 0.25.
TEST(MotionRecording, OneFrameOnThenOffGivesOneSampleEachAtTimeZeroAndThenThePendingWrite) {
    RecordingControl recording;
    recording.recorder.append(RecordingSample(99, 5.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));  // an older recording
    // The leftover clock and the older sample stand for a previous recording. If the rising edge
    // missed either, the times would start at 7 or the count would be 3.
    recording.recordingTime = 7.0f;
    const std::vector<DeviceRecord> devices{device("A", 4, {10, 20, 150}), device("B", 2, {0, 0, 100})};
    const std::unordered_map<std::string, SavedBind> noBinds;

    recording.recordFrame(true, devices, noBinds, 10.0f, 0.25f);
    EXPECT_TRUE(recording.recordingActive);
    EXPECT_FALSE(recording.writePending);
    EXPECT_TRUE(std::regex_match(recording.recordingFileName,
                                 std::regex(R"(recording_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d\.quorvrec)")))
        << recording.recordingFileName;
    EXPECT_EQ(recording.recordingTime, 0.25f);
    // A reference, not a copy: the later size checks see what the following calls did to the
    // recorder.
    const auto& s = recording.recorder.samples;
    ASSERT_EQ(s.size(), 2u) << "the rising edge clears the older recording";
    EXPECT_EQ(s[0].index, 4);
    EXPECT_EQ(s[0].time, 0.0f);
    // Only the height changes: 150 minus the floor of 10 is 140.
    EXPECT_EQ(s[0].position, (Vec3{10, 20, 140})) << "z above the SteamVR floor";
    EXPECT_EQ(s[0].velocity, (Vec3{1, 2, 3}));
    EXPECT_EQ(s[0].status, StatusDegraded);
    EXPECT_EQ(s[0].deviceType, DeviceControllerLeft);
    EXPECT_EQ(s[1].index, 2);
    EXPECT_EQ(s[1].time, 0.0f);

    recording.recordFrame(false, devices, noBinds, 10.0f, 0.25f);
    EXPECT_FALSE(recording.recordingActive);
    EXPECT_TRUE(recording.writePending);
    EXPECT_EQ(s.size(), 2u) << "nothing sampled on the frame that turns it off";

    testing::TestFolder folder;
    const std::string path = folder.file(recording.recordingFileName);
    // Writing also finalizes the recorder and clears the pending flag, so the second call below
    // finds nothing to write and returns false.
    EXPECT_TRUE(recording.writePendingRecording(path));
    EXPECT_FALSE(recording.writePending);
    EXPECT_TRUE(recording.recorder.finalized);
    // The 12-byte header plus two samples of 52 bytes.
    EXPECT_EQ(testing::readBytes(path).size(), 116u);
    EXPECT_EQ(s.size(), 2u) << "the samples stay until the next recording starts";
    EXPECT_FALSE(recording.writePendingRecording(path)) << "written once";

    // Off frames do nothing further.
    recording.recordFrame(false, devices, noBinds, 10.0f, 0.25f);
    EXPECT_FALSE(recording.writePending);
    EXPECT_EQ(s.size(), 2u);
}

// Two devices give two samples per frame, both with the clock from before the frame's duration is
// added: 0, then 0.5, then 0.75, with 0.875 left at the end. These durations are exact in binary,
// so the times can be compared for equality.
TEST(MotionRecording, EachFrameCarriesTheClockOfItsStart) {
    RecordingControl recording;
    const std::vector<DeviceRecord> devices{device("A", 1, {}), device("B", 2, {})};
    const std::unordered_map<std::string, SavedBind> noBinds;
    for (float dt : {0.5f, 0.25f, 0.125f}) recording.recordFrame(true, devices, noBinds, 0.0f, dt);
    const auto& s = recording.recorder.samples;
    ASSERT_EQ(s.size(), 6u);
    const float expected[] = {0.0f, 0.0f, 0.5f, 0.5f, 0.75f, 0.75f};
    for (size_t i = 0; i < s.size(); ++i) EXPECT_EQ(s[i].time, expected[i]) << i;
    EXPECT_EQ(recording.recordingTime, 0.875f);
}

// With the offset, x is 10 + 5 = 15 and z is 150 - 20 - 10 = 120; without it only the floor is
// taken off, giving 140. The role decides, and RoleUnbound still gets its saved offset.
TEST(MotionRecording, BindOffsetsApplyExceptForTheHeadAndTheHands) {
    // An offset 20 cm down and 5 cm forward in the device's frame; the devices are not turned, so it
    // moves them by exactly that.
    const Pose6 offset{Vec3{5.0f, 0.0f, -20.0f}, Vec3{0.0f, 0.0f, 0.0f}};
    struct Case {
        int32_t role;
        bool offsetApplied;
    };
    const Case cases[] = {
        {RoleHead, false},    {RoleLeftHand, false}, {RoleRightHand, false}, {RoleHips, true},
        {RoleLeftFoot, true}, {RoleChest, true},     {RoleUnbound, true},
    };
    for (const Case& c : cases) {
        // A new control for each role makes every frame a rising edge, so s[0] and s[1] are that
        // role's two samples.
        RecordingControl recording;
        // Both devices start at the same position, so any difference between their samples comes
        // from the bind. Binds are found by device name, and "FREE" has none.
        const std::vector<DeviceRecord> devices{device("BOUND", 1, {10, 20, 150}), device("FREE", 2, {10, 20, 150})};
        const std::unordered_map<std::string, SavedBind> binds{{"BOUND", SavedBind{c.role, offset}}};
        recording.recordFrame(true, devices, binds, 10.0f, 0.1f);
        const auto& s = recording.recorder.samples;
        ASSERT_EQ(s.size(), 2u);
        const Vec3 expected = c.offsetApplied ? Vec3{15, 20, 120} : Vec3{10, 20, 140};
        EXPECT_NEAR(s[0].position.x, expected.x, 1e-4) << "role " << c.role;
        EXPECT_NEAR(s[0].position.y, expected.y, 1e-4) << "role " << c.role;
        EXPECT_NEAR(s[0].position.z, expected.z, 1e-4) << "role " << c.role;
        EXPECT_EQ(s[1].position, (Vec3{10, 20, 140})) << "a device without a saved bind is recorded as it is";
        EXPECT_EQ(devices[0].position, (Vec3{10, 20, 150})) << "the device list is not changed";
    }
}

// Shut-down ends a recording that is still on as "RECORDING" going off would, so that it is written; one
// that is off already stays as it was.
TEST(MotionRecording, ShutDownEndsARecordingThatIsStillOn) {
    RecordingControl recording;
    const std::vector<DeviceRecord> devices{device("A", 1, {})};
    recording.recordFrame(true, devices, {}, 0.0f, 0.1f);
    recording.recordFrame(true, devices, {}, 0.0f, 0.1f);
    recording.endAtShutDown();
    EXPECT_TRUE(recording.writePending);
    EXPECT_FALSE(recording.recordingActive);
    testing::TestFolder folder;
    const std::string path = folder.file(recording.recordingFileName);
    EXPECT_TRUE(recording.writePendingRecording(path));
    EXPECT_EQ(testing::readBytes(path).size(), 12u + 2u * 52u);

    recording.endAtShutDown();
    EXPECT_FALSE(recording.writePending) << "nothing more to write";
}

TEST(MotionRecording, AFailedWriteKeepsTheSamplesAndIsNotRetried) {
    RecordingControl recording;
    const std::vector<DeviceRecord> devices{device("A", 1, {})};
    recording.recordFrame(true, devices, {}, 0.0f, 0.1f);
    recording.recordFrame(false, devices, {}, 0.0f, 0.1f);
    testing::TestFolder folder;
    testing::writeBytes(folder.file("Recordings"), "");  // a file where the folder would be
    const std::string path = folder.file("Recordings") + testing::kSep + recording.recordingFileName;
    EXPECT_FALSE(recording.writePendingRecording(path));
    EXPECT_EQ(recording.recorder.lastError, "Failed to create the folder " + folder.file("Recordings"));
    EXPECT_FALSE(recording.writePending);
    EXPECT_EQ(recording.recorder.samples.size(), 1u);

    // The next recording starts afresh.
    recording.recordFrame(true, devices, {}, 0.0f, 0.1f);
    EXPECT_EQ(recording.recorder.samples.size(), 1u);
    EXPECT_TRUE(recording.recorder.lastError.empty());
}

}  // namespace
}  // namespace quorvelin
