// Custom pose files read from a temporary driver tree's "Custom Poses" folder: the mapping of the
// eighteen values, what bad files read as, names that try to leave the folder, and names that Windows
// would open as a device.
#include "driver/poses/custom_pose_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/host/host_context.h"
#include "settings/file_access.h"
#include "settings/file_locations.h"
#include "tests/settings/test_folder.h"
#include "tests/support/wait_until.h"
#include "tools/simulation/host/fake_host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::TestFolder;

std::string posesFolder() { return testing::utf8Of(testing::fsPath(customPosePath("x")).parent_path()); }

// A file of exactly this name in the "Custom Poses" folder, even one that Windows would otherwise open as
// a device ("COM1.txt.json"): made and removed through the "\\?\" form, which takes a name as it stands
// (the folder's own removal would open the device instead).
class LiteralPoseFile {
public:
    LiteralPoseFile(const std::string& fileName, const std::string& text) {
        std::filesystem::create_directories(testing::fsPath(posesFolder()));
#if defined(_WIN32)
        wchar_t full[4096];
        const DWORD length = GetFullPathNameW(file_access::utf8ToWide(posesFolder()).c_str(), 4096, full, nullptr);
        if (length == 0 || length >= 4096) return;
        path_ = L"\\\\?\\" + std::wstring(full) + L"\\" + file_access::utf8ToWide(fileName);
        HANDLE file =
            CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        made_ =
            WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
        CloseHandle(file);
#else
        path_ = posesFolder() + "/" + fileName;
        testing::writeBytes(path_, text);
        made_ = true;
#endif
    }
    ~LiteralPoseFile() {
#if defined(_WIN32)
        if (!path_.empty()) DeleteFileW(path_.c_str());
#else
        std::remove(path_.c_str());
#endif
    }
    LiteralPoseFile(const LiteralPoseFile&) = delete;
    LiteralPoseFile& operator=(const LiteralPoseFile&) = delete;
    bool made() const { return made_; }

private:
#if defined(_WIN32)
    std::wstring path_;
#else
    std::string path_;
#endif
    bool made_ = false;
};

class CustomPoseFiles : public ::testing::Test {
protected:
    CustomPoseFiles() : tree("drivers\\quorvelin\\bin\\win64") {
        overrideModulePath(tree.file("driver_quorvelin.dll"));
    }
    ~CustomPoseFiles() override { overrideModulePath(""); }
    void SetUp() override { ASSERT_EQ(host::initServerDriverContext(fake.context()), vr::VRInitError_None); }
    void TearDown() override { host::releaseServerDriverContext(); }

    // Written where the driver looks, whatever the platform makes of the "..\..\saves" in the path.
    static void writeFile(const std::string& path, const std::string& text) {
        std::filesystem::create_directories(testing::fsPath(path).parent_path());
        testing::writeBytes(path, text);
    }
    static void writePose(const std::string& name, const std::string& text) { writeFile(customPosePath(name), text); }

    static std::string posesFolder() { return testing::utf8Of(testing::fsPath(customPosePath("x")).parent_path()); }

    static void expectNone(const CustomPose& pose) {
        EXPECT_EQ(pose.name, "None");
        for (const Pose6* p : {&pose.hips, &pose.left, &pose.right}) {
            EXPECT_TRUE(p->position.x == 0.0f && p->position.y == 0.0f && p->position.z == 0.0f);
            EXPECT_TRUE(p->rotation.x == 0.0f && p->rotation.y == 0.0f && p->rotation.z == 0.0f);
        }
    }

    TestFolder tree;
    FakeHost fake;
};

TEST_F(CustomPoseFiles, ThePathLiesInTheSavesFoldersCustomPosesFolder) {
    EXPECT_EQ(customPosePath("Chair"), tree.file("..\\..\\saves\\/Custom Poses/Chair.json"));
}

TEST_F(CustomPoseFiles, EighteenValuesMapToTheThreePoses) {
    writePose(
        "Chair",
        "{\"Hips\": {\"X\": 1.5, \"Y\": 2.5, \"Z\": 3.5, \"Roll\": 4.5, \"Pitch\": 5.5, \"Yaw\": 6.5, \"Note\": 1},"
        " \"Left\": {\"X\": -1.0, \"Y\": -2.0, \"Z\": -3.0, \"Roll\": -4.0, \"Pitch\": -5.0, \"Yaw\": -6.0},"
        " \"Right\": {\"X\": 1e1, \"Y\": 2E1, \"Z\": 0.25, \"Roll\": 90.0, \"Pitch\": -90.0, \"Yaw\": 180.0},"
        " \"Author\": \"someone\"}");
    const CustomPose pose = loadCustomPose("Chair");
    EXPECT_EQ(pose.name, "Chair");
    const auto expectPose = [](const Pose6& p, std::vector<float> v) {
        EXPECT_EQ(
            std::vector<float>({p.position.x, p.position.y, p.position.z, p.rotation.x, p.rotation.y, p.rotation.z}),
            v);
    };
    expectPose(pose.hips, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f});
    expectPose(pose.left, {-1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f});
    expectPose(pose.right, {10.0f, 20.0f, 0.25f, 90.0f, -90.0f, 180.0f});
    EXPECT_TRUE(fake.logLines().empty());
}

TEST_F(CustomPoseFiles, OnlyFiniteFloatsCount) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"integers, strings, bools, null, arrays",
         "{\"Hips\": {\"X\": 10, \"Y\": 10.0, \"Z\": \"3.0\", \"Roll\": true, \"Pitch\": null, \"Yaw\": [1.0]}}",
         {}},
        {"sections that are no objects", "{\"Hips\": 5.0, \"Left\": [1.0, 2.0], \"Right\": \"x\", \"Y\": 10.0}", {}},
        {"beyond float's range",
         "{\"Hips\": {\"X\": 1e39, \"Y\": 10.0, \"Z\": -1e300}}",
         {"Custom pose \"Odd\": \"X\" of \"Hips\" inf is not a finite number: using 0",
          "Custom pose \"Odd\": \"Z\" of \"Hips\" -inf is not a finite number: using 0"}},
        {"a top-level array", "[{\"X\": 1.0}, 2.0]", {}},
        {"a bare number", "10.0", {}},
        {"no members", "{}", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clearRecords();
        writePose("Odd", c.text);
        CustomPose pose = loadCustomPose("Odd");
        EXPECT_EQ(pose.name, "Odd") << "a file that parses loads, whatever it holds";
        pose.hips.position.y = 0.0f;  // 10.0 where the case has it
        pose.name = "None";
        expectNone(pose);
        EXPECT_EQ(fake.logLines(), c.lines);
    }
    writePose("Odd", "{\"Hips\": {\"X\": 10, \"Y\": 10.0}}");
    EXPECT_EQ(loadCustomPose("Odd").hips.position.y, 10.0f);
}

// A shared pose file may hold anything: positions beyond a body's lengths and angles beyond a turn are
// clamped, each with a line; the ends themselves load unchanged.
TEST_F(CustomPoseFiles, ValuesBeyondABodyAreClampedWithALine) {
    writePose(
        "Wild",
        "{\"Hips\": {\"X\": 1e30, \"Y\": 250.0, \"Z\": -250.0, \"Roll\": 360.0, \"Pitch\": -360.0, \"Yaw\": -708.0},"
        " \"Left\": {\"Z\": -251.0}, \"Right\": {\"Roll\": 1e38}}");
    const CustomPose pose = loadCustomPose("Wild");
    EXPECT_EQ(pose.name, "Wild");
    EXPECT_EQ(pose.hips, (Pose6{{250.0f, 250.0f, -250.0f}, {360.0f, -360.0f, -360.0f}}));
    EXPECT_EQ(pose.left, (Pose6{{0.0f, 0.0f, -250.0f}, {0.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(pose.right, (Pose6{{0.0f, 0.0f, 0.0f}, {360.0f, 0.0f, 0.0f}}));
    EXPECT_EQ(fake.logLines(),
              (std::vector<std::string>{
                  "Custom pose \"Wild\": \"X\" of \"Hips\" 1e+30 is outside -250 to 250: using 250",
                  "Custom pose \"Wild\": \"Yaw\" of \"Hips\" -708 is outside -360 to 360: using -360",
                  "Custom pose \"Wild\": \"Z\" of \"Left\" -251 is outside -250 to 250: using -250",
                  "Custom pose \"Wild\": \"Roll\" of \"Right\" 1e+38 is outside -360 to 360: using 360"}));
}

TEST_F(CustomPoseFiles, MissingOrUnparsableFilesLogTheirPathAndReadAsNone) {
    const std::string tooDeep =
        "{\"Hips\": {\"X\": 1.0, \"Deep\": " + std::string(70, '[') + std::string(70, ']') + "}}";
    struct Case {
        const char* what;
        const char* name;
        const char* text;  // null: no file
    };
    const Case cases[] = {
        {"missing", "Missing", nullptr},
        {"empty", "Empty", ""},
        {"truncated", "Cut", "{\"Hips\": {\"X\": 1.0"},
        {"with a comment", "Commented", "{\"Hips\": {\"X\": 1.0 /* cm */}}"},
        {"nested beyond the cap", "Deep", tooDeep.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.clearRecords();
        if (c.text) writePose(c.name, c.text);
        expectNone(loadCustomPose(c.name));
        const std::string path = tree.file("..\\..\\saves\\/Custom Poses/") + c.name + ".json";
        EXPECT_EQ(fake.logLines(), std::vector<std::string>{"Failed to load pose file: " + path});
    }
}

TEST_F(CustomPoseFiles, AnEmptyNameReadsNoFileAndLogsNothing) {
    writePose("", "{\"Hips\": {\"X\": 1.0}}");  // ".json" in the folder
    expectNone(loadCustomPose(""));
    EXPECT_TRUE(fake.logLines().empty());
}

TEST_F(CustomPoseFiles, NamesThatWouldLeaveTheFolderAreRefused) {
    // A valid pose file beside the "Custom Poses" folder and one in a folder inside it.
    const std::string poses = testing::utf8Of(testing::fsPath(customPosePath("x")).parent_path());
    const std::string pose = "{\"Hips\": {\"X\": 7.0}}";
    writeFile(poses + "/../secret.json", pose);
    writeFile(poses + "/sub/inner.json", pose);
    writeFile(poses + "/C", pose);
    const std::vector<std::string> refused = {"../secret",
                                              "..\\secret",
                                              "sub/inner",
                                              "sub\\inner",
                                              "sub/../../secret",
                                              "C:secret",
                                              "/secret",
                                              "\\secret",
                                              std::string("a\0b", 3),
                                              "a\nb",
                                              "CON",
                                              "nul",
                                              "Com1",
                                              "LPT9",
                                              "CONOUT$"};
    for (const std::string& name : refused) {
        SCOPED_TRACE(name);
        fake.clearRecords();
        EXPECT_FALSE(isSafePoseName(name));
        expectNone(loadCustomPose(name));
        const std::vector<std::string> lines = fake.logLines();
        ASSERT_EQ(lines.size(), 2u);
        // The host's log takes C strings: a line ends at a zero byte.
        EXPECT_EQ(lines[0], ("Failed to load pose file: " + customPosePath(name)).c_str());
        EXPECT_EQ(lines[1].rfind("A pose name must name a file in the Custom Poses folder: ", 0), 0u);
    }
    // Dots without a separator stay in the folder.
    for (const char* name : {"..", "...", "my..pose", "CON2", "COMX", "Console", " Seat ", "Stuhl \xc3\xa4"}) {
        EXPECT_TRUE(isSafePoseName(name)) << name;
    }
    writePose("my..pose", pose);
    EXPECT_EQ(loadCustomPose("my..pose").hips.position.x, 7.0f);
}

// Windows opens a device for a name such as "COM1.txt.json" or "CON .json" (the device name before an
// extension, spaces or dots), and reading one blocks for ever. A pose is read only from a regular file
// that the folder lists under its name; where such a file really exists (made here through the form
// that takes names literally) it is that file that loads.
TEST_F(CustomPoseFiles, NamesThatWindowsOpensAsDevicesNeverReachOne) {
    const std::string seat = "{\"Hips\": {\"X\": 1.0}}";
    writePose("Seat", seat);
    writeFile(posesFolder() + "/../x.json", seat);  // where "..\\x" would lead
    writePose("a", seat);                           // the file that holds the stream "a:b"
    const struct {
        std::string name;
        bool refused;  // by the name check, before any file is looked for
    } cases[] = {
        {"COM1.txt", false}, {"NUL.x", false},     {"CON ", false}, {"AUX.", false},
        {"con", true},       {"LPT1.json", false}, {"..\\x", true}, {"a:b", true},
    };
    float value = 10.0f;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        value += 1.0f;
        // Names that hold a separator or a stream's colon have their real files placed above.
        const bool plain = c.name.find_first_of("\\:") == std::string::npos;
        const LiteralPoseFile file(plain ? c.name + ".json" : "unused.json",
                                   "{\"Hips\": {\"X\": " + std::to_string(value) + "}}");
        ASSERT_TRUE(file.made());
        const bool real = !c.refused;
        fake.clearRecords();
        CustomPose pose;
        ASSERT_TRUE(test::returnsWithin([&] { pose = loadCustomPose(c.name); })) << "the load blocks";
        if (real) {
            EXPECT_EQ(pose.name, c.name);
            EXPECT_EQ(pose.hips.position.x, value) << "the regular file of that name, not a device";
            EXPECT_TRUE(fake.logLines().empty());
        } else {
            expectNone(pose);
            const std::vector<std::string> lines = fake.logLines();
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines[0], "Failed to load pose file: " + customPosePath(c.name));
            EXPECT_EQ(lines.size(), c.refused ? 2u : 1u);
        }
        EXPECT_EQ(loadCustomPose("Seat").hips.position.x, 1.0f) << "the real file beside it still loads";
    }
}

// Only regular files are read: a folder of a pose's name, and (where the system has them) a FIFO, whose
// opening alone would wait for a writer, read as a missing file.
TEST_F(CustomPoseFiles, OnlyRegularFilesAreRead) {
    std::filesystem::create_directories(testing::fsPath(posesFolder() + "/Folder.json"));
    std::vector<std::string> names = {"Folder"};
#if !defined(_WIN32)
    ASSERT_EQ(mkfifo((posesFolder() + "/Fifo.json").c_str(), 0600), 0);
    names.push_back("Fifo");
#endif
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        fake.clearRecords();
        CustomPose pose;
        ASSERT_TRUE(test::returnsWithin([&] { pose = loadCustomPose(name); })) << "the load blocks";
        expectNone(pose);
        EXPECT_EQ(fake.logLines(), std::vector<std::string>{"Failed to load pose file: " + customPosePath(name)});
    }
}

}  // namespace
}  // namespace quorvelin
