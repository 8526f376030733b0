// The recorder and its file: the exact bytes of a small recording (hand-encoded below), the empty file,
// finalize's per-device lists and time span, the failures of writeToFile with their texts, and the file
// name's format.
#include "driver/recording/motion_recorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "settings/file_access.h"
#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

using testing::readBytes;
using testing::TestFolder;

// The loop variable is unsigned because a plain char may be signed, and a byte such as FF would
// then give a negative digit index. The byte 4D splits into 4 and 13, giving "4D". Spaces go only
// between bytes, so the text ends without one, like the expected strings.
std::string hexBytes(const std::string& bytes) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : bytes) {
        if (!text.empty()) text += ' ';
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

class RecorderFile : public ::testing::Test {
protected:
    // Injected faults are set through a free function and would outlast the test, so they are
    // cleared here even if an assertion ended the body early. This runs before the folder member
    // is destroyed.
    ~RecorderFile() override { file_access::injectFaultsForTesting(file_access::kNoFaults); }
    TestFolder folder;
};

// The recorder writes without a finalize, in append order. The constructor takes its values in the
// same order as the file stores them: index, time, position, rotation, velocity, status, device
// type.
TEST_F(RecorderFile, TwoSamplesAreWrittenByteForByte) {
    MotionRecorder recorder;
    recorder.append(RecordingSample(3, 0.5f, 1.0f, -2.0f, 140.0f, 90.0f, 0.0f, -45.0f, 0.25f, 0.0f, 10.0f, 1, 3));
    recorder.append(RecordingSample(-1, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3, 0));
    const std::string path = folder.file("two.quorvrec");
    ASSERT_TRUE(recorder.writeToFile(path));
    EXPECT_TRUE(recorder.lastError.empty());

    // IEEE 754 singles worked out by hand: 0.5 = 3F000000, 1 = 3F800000, -2 = C0000000,
    // 140 = 1.09375 * 2^7 -> 430C0000, 90 = 1.40625 * 2^6 -> 42B40000, -45 = -1.40625 * 2^5 -> C2340000,
    // 0.25 = 3E800000, 10 = 1.25 * 2^3 -> 41200000; each stored lowest byte first.
    const std::string expected =
        "4D 52 45 43 01 00 00 00 02 00 00 00 "  // "MREC", version 1, 2 samples
        "03 00 00 00 00 00 00 3F "              // index 3, time 0.5
        "00 00 80 3F 00 00 00 C0 00 00 0C 43 "  // position 1, -2, 140
        "00 00 B4 42 00 00 00 00 00 00 34 C2 "  // rotation 90, 0, -45
        "00 00 80 3E 00 00 00 00 00 00 20 41 "  // velocity 0.25, 0, 10
        "01 00 00 00 03 00 00 00 "              // status 1, device type 3
        "FF FF FF FF 00 00 00 00 "              // index -1, time 0
        "00 00 00 00 00 00 00 00 00 00 00 00 "  // position 0
        "00 00 00 00 00 00 00 00 00 00 00 00 "  // rotation 0
        "00 00 00 00 00 00 00 00 00 00 00 00 "  // velocity 0
        "03 00 00 00 00 00 00 00";              // status 3, device type 0
    const std::string bytes = readBytes(path);
    // The header is three fields of 4 bytes. A sample is 52 bytes: index and time take 8, the nine
    // floats 36, status and device type 8.
    EXPECT_EQ(bytes.size(), 12u + 2u * 52u);
    EXPECT_EQ(hexBytes(bytes), expected);
}

// No samples is not a failure: the header is written with a count of 0 and nothing follows it.
TEST_F(RecorderFile, AnEmptyRecordingIsTheTwelveByteHeader) {
    MotionRecorder recorder;
    const std::string path = folder.file("empty.quorvrec");
    EXPECT_TRUE(recorder.writeToFile(path));
    EXPECT_EQ(hexBytes(readBytes(path)), "4D 52 45 43 01 00 00 00 00 00 00 00");
}

// The old 500 bytes must be gone, not just overwritten at the front: one sample gives 12 + 52 = 64
// bytes.
TEST_F(RecorderFile, ALongerOldFileIsTruncated) {
    const std::string path = folder.file("again.quorvrec");
    testing::writeBytes(path, std::string(500, 'x'));
    MotionRecorder recorder;
    recorder.append(RecordingSample(1, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    ASSERT_TRUE(recorder.writeToFile(path));
    EXPECT_EQ(readBytes(path).size(), 64u);
}

TEST_F(RecorderFile, AMissingFolderIsCreated) {
    MotionRecorder recorder;
    recorder.append(RecordingSample(1, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const std::string path = folder.file("saves") + testing::kSep + "Recordings" + testing::kSep + "r.quorvrec";
    EXPECT_TRUE(recorder.writeToFile(path));
    EXPECT_TRUE(recorder.lastError.empty());
    EXPECT_EQ(readBytes(path).size(), 64u);
}

TEST_F(RecorderFile, AFolderThatCannotBeMadeNamesItAndTheReason) {
    MotionRecorder recorder;
    recorder.append(RecordingSample(1, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    testing::writeBytes(folder.file("Recordings"), "a file where the folder would be");
    const std::string path = folder.file("Recordings") + testing::kSep + "r.quorvrec";
    EXPECT_FALSE(recorder.writeToFile(path));
    EXPECT_EQ(recorder.lastError, "Failed to create the folder " + folder.file("Recordings"));
    EXPECT_FALSE(recorder.lastErrorReason.empty());
    EXPECT_NE(recorder.lastErrorReason.find(", error "), std::string::npos) << recorder.lastErrorReason;
    EXPECT_EQ(recorder.samples.size(), 1u) << "the samples stay in memory";

    // The next success clears both texts.
    const std::string good = folder.file("r.quorvrec");
    EXPECT_TRUE(recorder.writeToFile(good));
    EXPECT_TRUE(recorder.lastError.empty());
    EXPECT_TRUE(recorder.lastErrorReason.empty());
}

// Writing stops at the first failure, and the error names the field being written. Half of the
// four bytes "MREC" is "MR", and that partial file is neither removed nor completed.
TEST_F(RecorderFile, AWriteThatFailsPartWayLeavesWhatWasWritten) {
    MotionRecorder recorder;
    recorder.append(RecordingSample(1, 0.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    const std::string path = folder.file("cut.quorvrec");
    file_access::injectFaultsForTesting(file_access::kFailWrite);  // half of each write, then a failure
    EXPECT_FALSE(recorder.writeToFile(path));
    EXPECT_EQ(recorder.lastError, "Failed to write magic.");
    EXPECT_EQ(readBytes(path), "MR");
}

// The x positions 1, 2 and 3 mark the append order, so both orders can be checked. Device 3 was
// appended with times 0.2 and 0.1; its list comes out as 0.1 with x = 3, then 0.2 with x = 1,
// while samples still reads 1, 2, 3.
TEST(MotionRecorder, FinalizeListsEachDeviceByTimeAndKeepsTheAppendOrder) {
    MotionRecorder recorder;
    recorder.append(RecordingSample(3, 0.2f, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    recorder.append(RecordingSample(1, 0.1f, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    recorder.append(RecordingSample(3, 0.1f, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(recorder.finalized);
    // The text is planted so that the check after finalize proves it was cleared and not merely
    // empty from the start.
    recorder.lastError = "earlier failure";
    recorder.finalize();

    EXPECT_TRUE(recorder.finalized);
    EXPECT_TRUE(recorder.lastError.empty());
    EXPECT_EQ(recorder.minTime, 0.1f);
    EXPECT_EQ(recorder.maxTime, 0.2f);
    ASSERT_EQ(recorder.samplesByIndex.size(), 2u);
    // This refers into the map that finalize rebuilds, so it must not be used after the second
    // finalize below.
    const auto& three = recorder.samplesByIndex.at(3);
    ASSERT_EQ(three.size(), 2u);
    EXPECT_EQ(three[0].time, 0.1f);
    EXPECT_EQ(three[0].position.x, 3.0f);
    EXPECT_EQ(three[1].time, 0.2f);
    ASSERT_EQ(recorder.samplesByIndex.at(1).size(), 1u);
    EXPECT_EQ(recorder.samplesByIndex.at(1)[0].time, 0.1f);
    ASSERT_EQ(recorder.samples.size(), 3u);
    EXPECT_EQ(recorder.samples[0].position.x, 1.0f);
    EXPECT_EQ(recorder.samples[1].position.x, 2.0f);
    EXPECT_EQ(recorder.samples[2].position.x, 3.0f);

    // A second finalize rebuilds the lists instead of adding to them.
    recorder.finalize();
    EXPECT_EQ(recorder.samplesByIndex.at(3).size(), 2u);

    // An append makes the per-device lists and the time span out of date, so the finalized flag
    // falls back to false until finalize runs again.
    recorder.append(RecordingSample(1, 0.3f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(recorder.finalized);
    EXPECT_EQ(recorder.samples.size(), 4u);

    // Finalizing once more and planting an error gives clear something to undo in each field
    // checked: filled lists, a set flag, a span of 0.1 to 0.3 and a text.
    recorder.finalize();
    recorder.lastError = "x";
    recorder.clear();
    EXPECT_TRUE(recorder.samples.empty());
    EXPECT_TRUE(recorder.samplesByIndex.empty());
    EXPECT_FALSE(recorder.finalized);
    EXPECT_EQ(recorder.minTime, 0.0f);
    EXPECT_EQ(recorder.maxTime, 0.0f);
    EXPECT_TRUE(recorder.lastError.empty());
}

// The smallest time has to be settled before the largest. For -inf and inf the smallest becomes 0
// first and the largest then takes that 0; in the other order it would take -inf. With no times,
// or only a NaN, both ends are 0.
TEST(MotionRecorder, TimeSpanOfOddTimes) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<float> times;
        float minTime;
        float maxTime;
    };
    const Case cases[] = {
        {{}, 0.0f, 0.0f},
        {{0.5f}, 0.5f, 0.5f},
        {{2.0f, -inf}, 0.0f, 2.0f},  // an infinite smallest time becomes 0
        {{1.0f, inf}, 1.0f, 1.0f},   // an infinite largest time becomes the smallest
        {{-inf, inf}, 0.0f, 0.0f},
        {{nan}, 0.0f, 0.0f},
        {{nan, 0.3f, 0.1f}, 0.1f, 0.3f},  // a NaN has no place in the span
    };
    for (const Case& c : cases) {
        MotionRecorder recorder;
        for (float t : c.times) recorder.append(RecordingSample(7, t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
        recorder.finalize();
        EXPECT_TRUE(recorder.finalized);
        EXPECT_EQ(recorder.minTime, c.minTime) << c.times.size();
        EXPECT_EQ(recorder.maxTime, c.maxTime) << c.times.size();
    }
}

// A plain less-than is false for any comparison with NaN, which breaks the ordering std::sort
// requires, so NaN needs a place of its own. It is appended first here to show that it really
// moves to the end.
TEST(MotionRecorder, NaNTimesSortAfterTheNumbers) {
    MotionRecorder recorder;
    for (float t : {std::numeric_limits<float>::quiet_NaN(), 0.3f, 0.1f}) {
        recorder.append(RecordingSample(7, t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    }
    recorder.finalize();
    const auto& list = recorder.samplesByIndex.at(7);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].time, 0.1f);
    EXPECT_EQ(list[1].time, 0.3f);
    EXPECT_TRUE(std::isnan(list[2].time));
}

// Fields are zero-padded to two digits, so month 3 becomes "03" and names sort by time as plain
// text.
TEST(RecordingFileName, IsTheLocalTimeToTheSecond) {
    struct Case {
        int year, month, day, hour, minute, second;
        const char* name;
    };
    const Case cases[] = {
        {2024, 3, 5, 21, 7, 9, "recording_2024-03-05_21-07-09.quorvrec"},
        {1999, 12, 31, 0, 0, 0, "recording_1999-12-31_00-00-00.quorvrec"},
        {2031, 1, 1, 23, 59, 59, "recording_2031-01-01_23-59-59.quorvrec"},
    };
    for (const Case& c : cases) {
        std::tm local{};
        // std::tm counts years from 1900 and months from 0, so the table's calendar values are
        // shifted here and the name must shift them back.
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        EXPECT_EQ(makeRecordingFileName(local), c.name);
    }
}

std::string nameOfNow() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#if defined(_WIN32)
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return makeRecordingFileName(local);
}

// The name is made between two readings of the clock. If those agree, it was made within the same
// second and must equal them; if not, the attempt proves nothing and is repeated.
TEST(RecordingFileName, ReadsTheClockNow) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string before = nameOfNow();
        const std::string name = makeRecordingFileName();
        const std::string after = nameOfNow();
        if (before != after) continue;  // a second turned over meanwhile
        EXPECT_EQ(name, before);
        return;
    }
    // Reached only when all three attempts straddled a change of second.
    FAIL() << "the clock kept turning over";
}

}  // namespace
}  // namespace quorvelin
