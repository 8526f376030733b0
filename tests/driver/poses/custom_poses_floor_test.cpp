// The custom pose slots and the SteamVR floor as the running driver fills them: Init, "S_UPD" and
// "CPO_UPD" against pose files in a temporary saves folder, and the chaperone file under a Steam install
// folder that a registry key of the test's own names.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "driver/device_provider.h"
#include "driver/host/host_context.h"
#include "driver/poses/custom_pose_file.h"
#include "driver/poses/steamvr_floor.h"
#include "settings/file_access.h"
#include "settings/file_locations.h"
#include "tests/driver/poses/steam_key.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"
#include "tools/simulation/pipes/pipe_peer.h"

namespace quorvelin {
namespace {

using namespace std::chrono_literals;
using testing::FakeHost;
using testing::SteamKey;
using testing::TestFolder;

// Ties the name of a selection setting to the index in the estimator's customPoses that the pose
// chosen there is loaded into.
struct Selection {
    const char* setting;
    size_t slot;
};
// The rows are not in slot order: the third, Lay Back, fills slot 4, so a test must go through the
// slot field and not use the row's index as the slot.
const Selection kSelections[] = {{"Selected Seat Pose", 0},
                                 {"Selected Sitting Pose", 1},
                                 {"Selected Lay Back Pose", 4},
                                 {"Selected Lay Front Pose", 2},
                                 {"Selected Lay Side Pose", 3}};

// Spreads one number over all three sections, so that a value landing in the wrong pose or axis
// shows up. std::to_string gives "4.000000", whose decimal point matters because the loader
// ignores integers. The minus sign for Left is plain text put before the number, so hipsX must not
// be negative: -4 would give "--4.000000", which is not JSON.
std::string poseText(float hipsX) {
    const std::string x = std::to_string(hipsX);
    return "{\"Hips\": {\"X\": " + x + ", \"Yaw\": 90.0}, \"Left\": {\"Z\": -" + x + "}, \"Right\": {\"Pitch\": " + x +
           "}}";
}

// Holds a whole DeviceProvider over two temporary trees, one for the driver with its saves and one
// for Steam. The provider is declared last and also reset in the destructor, so it is gone before
// the fake host and the folders it works with.
class CustomPosesAndFloor : public ::testing::Test {
protected:
    // The module path is overridden before the provider is made, because the saves folder, and
    // with it every pose path, follows from it. Pipe names unique to the test keep it apart from
    // other servers on the same machine.
    CustomPosesAndFloor() : tree("drivers\\quorvelin\\bin\\win64"), steam("Steam") {
        overrideModulePath(tree.file("driver_quorvelin.dll"));
        provider = std::make_unique<DeviceProvider>();
        provider->pipes.pipeNames =
            PipeNames{testing::uniquePipeName("in"), testing::uniquePipeName("ui"), testing::uniquePipeName("bridge")};
        // No settings file: Init keeps what the test sets here.
        setSetting("Tracker Init Delay", int32_t{-3});
        // Tests write the chaperone file straight into this folder, and unlike writePose they do
        // not create its parent first.
        std::filesystem::create_directories(testing::fsPath(steam.file("config")));
    }
    // Cleanup runs here even for tests that never called Init and for one that has already called
    // it, so it has to bear both. The module path is put back last, once no provider is left that
    // could use it.
    ~CustomPosesAndFloor() override {
        provider->Cleanup();
        provider.reset();
        overrideModulePath("");
    }

    // Changes the registry in memory only, without saving a file. The lock is needed because tests
    // also call this after Init, while the driver's threads run. The lookup with at() throws on a
    // name the registry does not have, so a misspelt setting fails the test instead of passing
    // unnoticed.
    template <typename T>
    void setSetting(const char* name, T value) {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        provider->frame.settings.current.at(name).value = value;
    }
    void select(const char* setting, const std::string& name) { setSetting(setting, name); }

    // The name goes into the path unchecked, so "../outside" really does create a file beside the
    // pose folder. A test can then show that the loader refuses a file that exists.
    static void writePose(const std::string& name, const std::string& text) {
        const std::string path = customPosePath(name);
        std::filesystem::create_directories(testing::fsPath(path).parent_path());
        testing::writeBytes(path, text);
    }

    // Returns a copy that is made before the lock is released, so the caller can compare its
    // fields at leisure while frames go on changing the estimator.
    CustomPose slot(size_t i) {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        return provider->frame.estimator.customPoses[i];
    }

    // Keeps only the lines that start with the failure text. A refused name such as "../outside"
    // logs a second line giving the reason, which is dropped here, so each failed load counts
    // once.
    std::vector<std::string> poseLines() const {
        std::vector<std::string> out;
        for (const std::string& line : fake.logLines()) {
            if (line.rfind("Failed to load pose file: ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    TestFolder tree;
    TestFolder steam;
    FakeHost fake;
    std::unique_ptr<DeviceProvider> provider;
};

TEST_F(CustomPosesAndFloor, InitFillsEachSelectedPoseIntoItsSlot) {
    for (size_t i = 0; i < 5; ++i) {
        const std::string name = std::string("Pose ") + char('A' + i);
        writePose(name, poseText(static_cast<float>(i + 1)));
        select(kSelections[i].setting, name);
    }
    // The setting is off unless a test turns it on, and Init would then leave all slots at "None".
    setSetting("Use Custom Poses", true);
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);

    // For i = 2 the name is "Pose C", the row is Lay Back and the slot is 4: hips X and right
    // Pitch are 3, left Z is -3. Yaw is read back from rotation.z and Pitch from rotation.y.
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(kSelections[i].setting);
        const CustomPose pose = slot(kSelections[i].slot);
        EXPECT_EQ(pose.name, std::string("Pose ") + char('A' + i));
        EXPECT_EQ(pose.hips.position.x, static_cast<float>(i + 1));
        EXPECT_EQ(pose.hips.rotation.z, 90.0f);
        EXPECT_EQ(pose.left.position.z, -static_cast<float>(i + 1));
        EXPECT_EQ(pose.right.rotation.y, static_cast<float>(i + 1));
    }
    // The loader fills slots 0 to 4 only; the leg postures' smoothed copies in 5 to 9 take their sources'
    // names once the main loop's frames run.
    for (size_t i = 5; i < 10; ++i) {
        const std::string name = slot(i).name;
        EXPECT_TRUE(name == "None" || name == slot(i - 5).name) << "slot " << i << " holds " << name;
    }
    EXPECT_TRUE(poseLines().empty());
}

// The sitting selection names a file that does not exist on purpose: had the loader run at all, it
// would have logged a failure line, so the empty list proves more than the untouched slot does.
TEST_F(CustomPosesAndFloor, InitLeavesTheSlotsAloneWhileCustomPosesAreOff) {
    writePose("Chair", poseText(4.0f));
    select("Selected Seat Pose", "Chair");
    select("Selected Sitting Pose", "Missing");
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    EXPECT_EQ(slot(0).name, "None");
    EXPECT_TRUE(poseLines().empty()) << "no file was looked for";
}

TEST_F(CustomPosesAndFloor, RequestsReloadThePosesAndAClearedSelectionEmptiesItsSlot) {
    writePose("Chair", poseText(4.0f));
    writePose("Bed", poseText(8.0f));
    // This test never calls Init, so it sets up the host context itself to have the log lines
    // reach the fake host, and releases it at the end.
    host::initServerDriverContext(fake.context());
    BodyEstimator& e = provider->frame.estimator;
    // These are the estimator's own copies of the settings, which CPO_UPD works from. The registry
    // is left alone until the S_UPD part below.
    e.stringSettings["Selected Seat Pose"] = "Chair";
    e.stringSettings["Selected Lay Back Pose"] = "Bed";
    e.boolSettings["Use Custom Poses"] = false;

    provider->requests.handlePipeRequest("CPO_UPD");
    EXPECT_EQ(slot(0).name, "None") << "CPO_UPD loads only while the estimator's Use Custom Poses is on";
    e.boolSettings.erase("Use Custom Poses");
    provider->requests.handlePipeRequest("CPO_UPD");
    EXPECT_EQ(slot(0).name, "None") << "a missing entry counts as off";

    e.boolSettings["Use Custom Poses"] = true;
    provider->requests.handlePipeRequest("CPO_UPD");
    EXPECT_EQ(slot(0).name, "Chair");
    EXPECT_EQ(slot(0).hips.position.x, 4.0f);
    EXPECT_EQ(slot(4).name, "Bed");

    // S_UPD copies the registry's selections in first and reloads whether or not the setting is on:
    // the seat selection is cleared, the sitting one names a missing file, the lay back one a file
    // outside the folder.
    writePose("../outside", poseText(9.0f));
    select("Selected Seat Pose", "");
    select("Selected Sitting Pose", "Gone");
    select("Selected Lay Back Pose", "../outside");
    select("Selected Lay Front Pose", "Bed");
    setSetting("Use Custom Poses", false);
    fake.clearRecords();
    provider->requests.handlePipeRequest("S_UPD");
    // Slots 0 and 4 still held Chair and Bed from the CPO_UPD above, so an X of 0 shows that their
    // old values went along with the name.
    for (size_t i : {0u, 1u, 4u}) {
        EXPECT_EQ(slot(i).name, "None") << "slot " << i;
        EXPECT_EQ(slot(i).hips.position.x, 0.0f) << "the whole slot is replaced";
    }
    EXPECT_EQ(slot(2).name, "Bed");
    EXPECT_EQ(slot(2).hips.position.x, 8.0f);
    const std::string folder = tree.file("..\\..\\saves\\/Custom Poses/");
    // The lines come in slot order, 1 before 4, and the cleared seat selection adds none, since an
    // empty name is not looked for.
    EXPECT_EQ(poseLines(), (std::vector<std::string>{"Failed to load pose file: " + folder + "Gone.json",
                                                     "Failed to load pose file: " + folder + "../outside.json"}));
    host::releaseServerDriverContext();
}

// Windows opens "COM1 .json" and "COM1.txt.json" as the serial port, and a read from it never returns:
// such a selection must neither hold up Init nor the pipe thread's "S_UPD", nor the shut-down after it.
TEST_F(CustomPosesAndFloor, ASelectionThatNamesADeviceBlocksNothing) {
    writePose("Chair", poseText(4.0f));
    select("Selected Seat Pose", "COM1 ");
    select("Selected Sitting Pose", "Chair");
    setSetting("Use Custom Poses", true);
    // Starts as an error, so the check for None can only pass if Init has returned and stored its
    // result.
    vr::EVRInitError result = vr::VRInitError_Init_Internal;
    ASSERT_TRUE(test::returnsWithin([&] { result = provider->Init(fake.context()); })) << "Init blocks";
    ASSERT_EQ(result, vr::VRInitError_None);
    EXPECT_EQ(slot(0).name, "None");
    EXPECT_EQ(slot(1).name, "Chair");

    select("Selected Seat Pose", "COM1.txt");
    {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        ASSERT_TRUE(provider->frame.settings.save());  // S_UPD reloads the settings file
    }
    ASSERT_TRUE(test::returnsWithin([&] { provider->requests.handlePipeRequest("S_UPD"); })) << "S_UPD blocks";
    EXPECT_EQ(slot(0).name, "None");
    EXPECT_EQ(slot(1).name, "Chair");
    const std::string folder = tree.file("..\\..\\saves\\/Custom Poses/");
    // The log is not cleared in between: the first line comes from Init, the second from S_UPD.
    EXPECT_EQ(poseLines(), (std::vector<std::string>{"Failed to load pose file: " + folder + "COM1 .json",
                                                     "Failed to load pose file: " + folder + "COM1.txt.json"}));
    EXPECT_TRUE(test::returnsWithin([&] { provider->Cleanup(); })) << "Cleanup blocks";
}

TEST_F(CustomPosesAndFloor, TheChaperoneFilesStandingFloor) {
    SteamKey key;
    ASSERT_TRUE(key.setInstallPath(steam.path()));
    const std::string file = steam.file("config\\chaperone_info.vrchap");
    struct Case {
        const char* what;
        const char* text;  // null: no file
        float height;
        std::vector<std::string> lines;  // after the path's
    };
    // The height is the negated second number times 100, from metres to centimetres: -1.5 gives
    // 150. 4e36 becomes 4e38, above float's largest value of about 3.4e38, and counts as
    // unreadable, while 1e28 becomes a finite -1e30 and is clamped to -500. -5 lands exactly on
    // 500 and logs no clamping. The "no translation" text does contain the key, but without the
    // space before the colon that the search expects.
    const Case cases[] = {
        {"found", "{\"standing\" : {\n\"translation\" : [ 0.1, -1.5, 0.2 ]}}", 150.0f, {"SteamVR Floor Offset = 150"}},
        {"missing", nullptr, 0.0f, {"Failed to read chaperone file or file is empty"}},
        {"empty", "", 0.0f, {"Failed to read chaperone file or file is empty"}},
        {"no standing",
         "{\"seated\" : {\"translation\" : [ 0.1, -1.5, 0.2 ]}}",
         0.0f,
         {"Failed to find standing in chaperone file"}},
        {"no translation",
         "{\"standing\" : {\"translation\":[ 0.1, -1.5, 0.2 ]}}",
         0.0f,
         {"Failed to find translation in chaperone file"}},
        {"two numbers",
         "{\"standing\" : {\"translation\" : [ 0.1, 0.2 ]}}",
         0.0f,
         {"Failed to read the standing translation in chaperone file"}},
        {"a floor beyond float's range in cm",
         "{\"standing\" : {\"translation\" : [0,4e36,0]}}",
         0.0f,
         {"Failed to read the standing translation in chaperone file"}},
        {"a floor beyond a room's reach",
         "{\"standing\" : {\"translation\" : [0,1e28,0]}}",
         -500.0f,
         {"The chaperone file's standing floor (cm) -1e+30 is outside -500 to 500: using -500",
          "SteamVR Floor Offset = -500"}},
        {"the room's reach itself",
         "{\"standing\" : {\"translation\" : [0,-5,0]}}",
         500.0f,
         {"SteamVR Floor Offset = 500"}},
    };
    host::initServerDriverContext(fake.context());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        // Removes the previous case's file, or "missing" would still read the floor of "found".
        std::filesystem::remove(testing::fsPath(file), ignored);
        if (c.text) testing::writeBytes(file, c.text);
        fake.clearRecords();
        EXPECT_EQ(readSteamVrFloorHeight(), c.height);
        const std::vector<std::string> lines = fake.logLines();
        // Stops here if lines are missing, since begin() + 2 below would otherwise run past the
        // end.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "Looking for Base Floor height...");
        EXPECT_EQ(lines[1], "Chaperone path: " + file);
        EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.end()), c.lines);
    }

    // SteamVR may hold the file open for writing while the driver reads it.
    testing::writeBytes(file, cases[0].text);
    // The writer lets others read, but Windows still refuses a reader whose own share mode does
    // not allow writing. The read therefore succeeds only if the driver opens the file with write
    // sharing.
    HANDLE writer = CreateFileW(file_access::utf8ToWide(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_EQ(readSteamVrFloorHeight(), 150.0f);
    CloseHandle(writer);
    host::releaseServerDriverContext();
}

// Steam's install path from the registry may name anything: a named pipe whose server never writes, or a
// folder in which the chaperone file's name is a folder. Neither is read, and the read does not wait.
TEST_F(CustomPosesAndFloor, OnlyARegularChaperoneFileIsRead) {
    SteamKey key;
    host::initServerDriverContext(fake.context());
    // The pipe's name serves as the install folder, so that adding the chaperone file's relative
    // path gives exactly the name of the pipe created below.
    const std::string pipeFolder = file_access::wideToUtf8(testing::uniquePipeName("steam"));
    const std::wstring pipeName = file_access::utf8ToWide(pipeFolder + "\\config\\chaperone_info.vrchap");
    HANDLE server =
        CreateNamedPipeW(pipeName.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(key.setInstallPath(pipeFolder));
    // Neither a real height nor the fallback, so the 0 checked below must have come from the call.
    float height = -1.0f;
    EXPECT_TRUE(test::returnsWithin([&] { height = readSteamVrFloorHeight(); })) << "the read waits on the pipe";
    EXPECT_EQ(height, 0.0f);
    EXPECT_EQ(fake.logLines().back(), "Failed to read chaperone file or file is empty");
    CloseHandle(server);

    std::filesystem::create_directories(testing::fsPath(steam.file("config\\chaperone_info.vrchap")));
    ASSERT_TRUE(key.setInstallPath(steam.path()));
    fake.clearRecords();
    EXPECT_EQ(readSteamVrFloorHeight(), 0.0f);
    EXPECT_EQ(fake.logLines().back(), "Failed to read chaperone file or file is empty");
    host::releaseServerDriverContext();
}

TEST_F(CustomPosesAndFloor, TheMainLoopReadsTheFloorOnceItsProxiesExist) {
    SteamKey key;
    ASSERT_TRUE(key.setInstallPath(steam.path()));
    testing::writeBytes(steam.file("config\\chaperone_info.vrchap"),
                        "{\"standing\" : {\"translation\" : [ 0.0, -0.35, 0.0 ]}}");
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    // The floor is read on the driver's own thread some time after Init returns, so the test polls
    // the log for the line: -0.35 m gives 35.
    ASSERT_TRUE(test::waitUntil([&] {
        const std::vector<std::string> lines = fake.logLines();
        return std::find(lines.begin(), lines.end(), "SteamVR Floor Offset = 35") != lines.end();
    }));
    EXPECT_TRUE(provider->frame.proxiesCreated.load());
    std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
    EXPECT_EQ(provider->frame.estimator.steamVrFloorHeight, 35.0f);
}

// Reloads from the pipe thread and Init's thread race each other and the running frames; every slot ends
// as the last selection says, and no frame sees a slot half written.
TEST_F(CustomPosesAndFloor, ReloadsBesideRunningFramesStaySerialised) {
    writePose("Chair", poseText(4.0f));
    writePose("Bed", poseText(8.0f));
    for (const Selection& s : kSelections) select(s.setting, "Chair");
    setSetting("Use Custom Poses", true);
    ASSERT_EQ(provider->Init(fake.context()), vr::VRInitError_None);
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop.load()) {
            std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
            for (size_t i = 0; i < 5; ++i) {
                const CustomPose& p = provider->frame.estimator.customPoses[i];
                // Each name goes with one X only: Chair 4, Bed 8, None 0. A Bed with an X of 4
                // would mean that the reader got the lock halfway through a slot's replacement.
                const bool consistent = (p.name == "Chair" && p.hips.position.x == 4.0f) ||
                                        (p.name == "Bed" && p.hips.position.x == 8.0f) ||
                                        (p.name == "None" && p.hips.position.x == 0.0f);
                if (!consistent) ++torn;
            }
        }
    });
    std::thread other([&] {
        for (int i = 0; i < 100; ++i) provider->requests.handlePipeRequest("CPO_UPD");
    });
    for (int i = 0; i < 100; ++i) provider->requests.handlePipeRequest("S_UPD");
    // CPO_UPD has to be finished before the selections change, so that the S_UPD below is the last
    // reload and alone decides what the slots hold.
    other.join();
    for (const Selection& s : kSelections) select(s.setting, "Bed");
    {
        std::lock_guard<std::recursive_mutex> lock(provider->frame.mutex);
        // EXPECT and not ASSERT: an early return would destroy the reader thread while it is still
        // joinable, which ends the whole process.
        EXPECT_TRUE(provider->frame.settings.save());  // S_UPD reloads the settings file
    }
    provider->requests.handlePipeRequest("S_UPD");
    // Set only after the last reload, so the reader is still watching while the slots change from
    // Chair to Bed.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(slot(i).name, "Bed");
}

}  // namespace
}  // namespace quorvelin
