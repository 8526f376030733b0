// Init against the fake host with the saves folder in a temporary driver tree: the settings file is
// created, upgraded or reset without a line in the driver log, the log sink tags later lines, and the
// save files are cleared when binds are not restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/device_provider.h"
#include "settings/file_locations.h"
#include "tests/settings/test_folder.h"
#include "tools/simulation/host/fake_host.h"

namespace quorvelin {
namespace {

using testing::FakeHost;
using testing::fileExists;
using testing::readBytes;
using testing::TestFolder;
using testing::writeBytes;

// Points the driver's module path at a DLL name inside a temporary tree, so that a DeviceProvider
// built afterwards keeps its settings and save files there. A test puts any files it needs into
// the saves folder, runs Init and Cleanup on a provider, and then compares the bytes on disk and
// the host's log lines. The order matters: the provider's paths are already set once it is
// constructed, before Init, so the override has to come first. The destructor clears the override
// again so that it does not reach later tests.
class SettingsStartup : public ::testing::Test {
protected:
    // Cuts the ten characters of \bin\win64 off the tree's path, so
    // ...\drivers\quorvelin\bin\win64 gives ...\drivers\quorvelin\saves. That is the folder the
    // driver reaches by going two levels up from its module folder.
    SettingsStartup() : tree("drivers\\quorvelin\\bin\\win64") {
        const std::string bin = tree.path();
        saves = bin.substr(0, bin.size() - std::string("\\bin\\win64").size()) + "\\saves";
        // Some tests write files here before a provider exists, so the folder is made up front.
        std::filesystem::create_directories(testing::fsPath(saves));
        overrideModulePath(tree.file("driver_quorvelin.dll"));
    }
    ~SettingsStartup() override { overrideModulePath(""); }

    std::string savesFile(const std::string& name) const { return saves + "\\" + name; }

    // Keeps the order and the exact text of the lines, line ends included, because callers compare
    // the whole list.
    std::vector<std::string> settingsLines(const FakeHost& host) const {
        std::vector<std::string> out;
        for (const std::string& line : host.logLines()) {
            // Searching backwards from position 0 can match only at the start of the line, so a
            // tag further in does not count.
            if (line.rfind("[SettingsManager] ", 0) == 0) out.push_back(line);
        }
        return out;
    }

    TestFolder tree;
    std::string saves;
};

TEST_F(SettingsStartup, FirstStartCreatesTheSettingsFileSilently) {
    FakeHost host;
    DeviceProvider provider;
    // Checked before Init, since the constructor sets the paths. They keep their ..\.. parts as
    // plain text, so the comparison uses that form and not the shortened path in saves.
    EXPECT_EQ(provider.frame.settings.path, tree.path() + "\\..\\..\\saves\\settings.json");
    EXPECT_EQ(provider.saveFiles.bindOffsetsFile.path, tree.path() + "\\..\\..\\saves\\bind_offsets.json");
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();

    const std::string file = readBytes(savesFile("settings.json"));
    // The bytes are compared raw, which pins the CRLF line ends and the indent of four spaces as
    // well as the first key.
    EXPECT_EQ(file.rfind("{\r\n    \"Advanced Chest\": true,\r\n", 0), 0u);
    EXPECT_NE(file.find("\r\n    \"version\": \"3.0.3\"\r\n}"), std::string::npos);
    EXPECT_EQ(file.back(), '}');
    EXPECT_TRUE(settingsLines(host).empty()) << "the start-up load and save run before the sink";
    EXPECT_FALSE(fileExists(savesFile("dm_devices.json"))) << "binds are restored by default, not cleared";
    EXPECT_FALSE(fileExists(savesFile("settings.json.tmp")));
}

TEST_F(SettingsStartup, TheSinkTagsLaterLines) {
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    // A lookup that finds no int under the name returns 0 here and logs the first of the lines
    // expected below.
    EXPECT_EQ(provider.frame.settings.getInt("Use Proxy Trackers"), 0);
    // Replaces the file while the provider is live. Its version is one step older than 3.0.3, so
    // the explicit load takes the upgrade path, this time with the sink in place.
    writeBytes(savesFile("settings.json"), "{\"version\": \"3.0.2\", \"Bed Height\": 70}");
    EXPECT_TRUE(provider.frame.settings.load());
    provider.Cleanup();
    // The whole list must match in order, and the version value line is the one without a newline
    // at its end.
    EXPECT_EQ(settingsLines(host),
              (std::vector<std::string>{
                  "[SettingsManager] WARNING: Int Setting \"Use Proxy Trackers\" not found. Using fallback.\n",
                  "[SettingsManager] Attempting Load from file...\n", "[SettingsManager] Checking File Version...\n",
                  "[SettingsManager] Version Value: 30003.000000", "[SettingsManager] Upgrading from older version\n",
                  "[SettingsManager] Successfully updated file to \"3.0.3\"\n",
                  "[SettingsManager] Successfully loaded from \"" + provider.frame.settings.path + "\"\n"}));
    // The upgrade keeps the user's value: 70 from the old file, not the default of 55.
    EXPECT_EQ(provider.frame.settings.getInt("Bed Height"), 70);
}

// The settings file is also an old one, so this shows that the false survives the upgrade and
// still takes effect in the same Init.
TEST_F(SettingsStartup, BindsNotRestoredLeaveBothSaveFilesNull) {
    writeBytes(savesFile("settings.json"), "{\"version\": \"2.0.0\", \"Restore Binds on Start\": false, \"Extra\": 1}");
    writeBytes(savesFile("dm_devices.json"), "{\"LHR-1\": {\"role\": 3}}");
    writeBytes(savesFile("bind_offsets.json"), "{\"Floor Offset\": 2.5}");
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();

    EXPECT_EQ(readBytes(savesFile("dm_devices.json")), "null");
    EXPECT_EQ(readBytes(savesFile("bind_offsets.json")), "null");
    const std::string file = readBytes(savesFile("settings.json"));
    EXPECT_NE(file.find("\"Restore Binds on Start\": false,"), std::string::npos);
    EXPECT_EQ(file.find("Extra"), std::string::npos) << "the start-up save writes the registry alone";
    EXPECT_NE(file.find("\"version\": \"3.0.3\""), std::string::npos);
    // A file holding only null must still load with success and give no entries, or a cleared file
    // would count as a failed load on the next start.
    SaveFile devices(savesFile("dm_devices.json"));
    EXPECT_TRUE(devices.load());
    EXPECT_TRUE(devices.entries.empty());
}

// The stored 0 is a number, not a bool, so the lookup falls back to restoring the binds and warns
// once. Treating 0 as false would wipe the user's saved devices.
TEST_F(SettingsStartup, ARetypedRestoreSettingKeepsTheSavedBinds) {
    writeBytes(savesFile("settings.json"), "{\"version\": \"3.0.3\", \"Restore Binds on Start\": 0}");
    writeBytes(savesFile("dm_devices.json"), "{\"LHR-1\": {\"role\": 3}}");
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();
    EXPECT_EQ(readBytes(savesFile("dm_devices.json")), "{\"LHR-1\": {\"role\": 3}}");
    EXPECT_EQ(settingsLines(host), (std::vector<std::string>{"[SettingsManager] WARNING: Bool Setting \"Restore "
                                                             "Binds on Start\" not found. Using fallback.\n"}));
}

TEST_F(SettingsStartup, ACorruptFileIsKeptAndReplacedByTheDefaults) {
    // The text stops inside the object, perhaps in the middle of a number. The 6 must not be taken
    // as the bed height: the checks below expect the default 55 in the file and in memory, and the
    // cut text unchanged in the .bak file.
    writeBytes(savesFile("settings.json"), "{\"version\": \"3.0.3\", \"Bed Height\": 6");
    FakeHost host;
    DeviceProvider provider;
    ASSERT_EQ(provider.Init(host.context()), vr::VRInitError_None);
    provider.Cleanup();
    EXPECT_EQ(readBytes(savesFile("settings.json.bak")), "{\"version\": \"3.0.3\", \"Bed Height\": 6");
    EXPECT_NE(readBytes(savesFile("settings.json")).find("\"Bed Height\": 55,"), std::string::npos);
    EXPECT_EQ(provider.frame.settings.getInt("Bed Height"), 55);
}

}  // namespace
}  // namespace quorvelin
