// The settings registry's lookups and the settings file: exact bytes and log lines of every road of
// the load and the save, the kind-driven retyping, the version check, bad files and failed writes.
#include "settings/settings_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "settings/file_access.h"
#include "tests/settings/test_folder.h"

namespace quorvelin {
namespace {

using testing::fileExists;
using testing::readBytes;
using testing::TestFolder;
using testing::textMode;
using testing::writeBytes;
using Lines = std::vector<std::string>;

// The file the driver writes at its first start: all 104 settings at their defaults and the version.
const std::string kStartupFile = R"json({
    "Advanced Chest": true,
    "Always Calculate Velocity": false,
    "Arm Length": 0.30000001192092896,
    "Author Name": "",
    "Auto Calibration Wait Delay": 0.10000000149011612,
    "Auto Leave Bed": true,
    "Background Hue Shift": 0.0,
    "Bed Height": 55,
    "Calibration Activation Time": 1.0,
    "Calibration Mode": 1,
    "Calibration Style": "VRChat (T-Pose)",
    "Chest": "Dynamic",
    "Close with SteamVR": true,
    "Complete Tracking Loss": true,
    "Configure VRChat for Auto Calibration": true,
    "Cross Preference": "Right",
    "Depth Adjustment Offset": 0.0,
    "Dev Bool 1": false,
    "Dev Bool 2": false,
    "Dev Bool 3": false,
    "Dev Float 1": 0.0,
    "Dev Float 10": 0.0,
    "Dev Float 2": 0.0,
    "Dev Float 3": 0.0,
    "Dev Float 4": 0.0,
    "Dev Float 5": 0.0,
    "Dev Float 6": 0.0,
    "Dev Float 7": 0.0,
    "Dev Float 8": 0.0,
    "Dev Float 9": 0.0,
    "Disable Velocity Math": false,
    "Distance": true,
    "Double Tap Toggle": true,
    "Elbow Left": "Dynamic",
    "Elbow Right": "Dynamic",
    "Elbow Roll Offset": 0,
    "Elbow Rotation Represents": "Upper Arm",
    "End Fallback Padding": 1.0,
    "Experimental Lean": false,
    "Fallback Blend Speed": 3.0,
    "Flash Online Manual": true,
    "Floor Collision": true,
    "Floor Offset": 0,
    "Foot Left": "Dynamic",
    "Foot Right": "Dynamic",
    "Hide Unbound Devices": false,
    "Hip Counterbalance": 1.0,
    "Hip Sway Amount": 0.5,
    "Hip Width": 0.11999999731779099,
    "Hips": "Dynamic",
    "Knee Left": "Dynamic",
    "Knee Right": "Dynamic",
    "Knee Roll Offset": 0,
    "Knee Rotation Represents": "Thigh",
    "Language": "nil",
    "Lay Depth": 1.0,
    "Lay Spread": 0.699999988079071,
    "Leg Length": 0.6299999952316284,
    "Link Range": 35.0,
    "Lock Offsets with Device Lock": false,
    "Log Verbose Debug Messages": false,
    "Manual Depth Alignment": false,
    "Manual Rotation Alignment": false,
    "Manual Stance Alignment": false,
    "Minimize On Start": false,
    "Motion Smoothing": 0.0,
    "Neck Length": 0.09000000357627869,
    "No Stick Mode": false,
    "Pencil Pose (Feet Together)": true,
    "Preserve Trackers": false,
    "Proxy Disable Is Visual Only": false,
    "Push To Realign": true,
    "RECORDING": false,
    "Reduce Vertical Smoothing": true,
    "Restore Binds on Start": true,
    "Rotation Adjustment Offset": 0.0,
    "Seat Depth": 0.20000000298023224,
    "Seat Estimation": true,
    "Seat Estimation Trigger Sensitivity": 0.30000001192092896,
    "Seat Spread": 0.699999988079071,
    "Selected Lay Back Pose": "",
    "Selected Lay Front Pose": "",
    "Selected Lay Side Pose": "",
    "Selected Seat Pose": "",
    "Selected Sitting Pose": "",
    "Send Debug Config Strings": false,
    "Send Debug Info": "NONE",
    "Shoulder Width": 0.18000000715255737,
    "Show in SteamVR Dashboard": true,
    "ShowWelcomeMessagePopup": true,
    "Sit Depth": 0.0,
    "Sit Spread": 0.0,
    "Stance Adjustment Offset": 0.0,
    "Start Fallback Padding": 1.0,
    "Sync Quorvelin Floor to SteamVR": true,
    "T-Pose Calibration": true,
    "Theme": "The Quorv",
    "Tracker Init Delay": 0,
    "Tracker Model Style": "Standard",
    "Tracking Status": true,
    "UI Scale": 1.0,
    "Use Custom Poses": false,
    "Use Proxy Trackers": true,
    "User Height": 0.0,
    "version": "3.0.3"
})json";

// Fixture for the file tests: each test gets a new folder and a registry at its defaults whose
// logger appends to a list. A test puts bytes at the path or alters a current value, calls load or
// save, then compares the returned flag, the logged lines and the bytes on disk.
class SettingsFile : public ::testing::Test {
protected:
    // The path is built from the folder and the registry from the path, which works because
    // members are constructed in their declaration order, not in the order of this list.
    SettingsFile() : path(folder.file("settings.json")), settings(path) {
        // Set in the body, when all members exist, so the list receives what the registry logs
        // after its construction. Messages are stored exactly as passed, with or without a newline
        // at their end.
        settings.logger = [this](const std::string& text) { lines.push_back(text); };
    }
    // The injected faults are set through a free function and so outlive the fixture. Clearing
    // them here also covers a test that an ASSERT ended early; otherwise the next test would start
    // with failing writes.
    ~SettingsFile() override { file_access::injectFaultsForTesting(file_access::kNoFaults); }

    // The tail of the log lines that name a file: the text in quotes, then a newline.
    std::string q(const std::string& text) const { return "\"" + text + "\"\n"; }
    // Hands over the lines logged since the previous call and leaves the list empty, so a test can
    // compare one load or save at a time.
    Lines take() {
        Lines out;
        out.swap(lines);
        return out;
    }

    // Keep this order: the path needs the folder, and the registry needs the path.
    TestFolder folder;
    std::string path;
    SettingsManager settings;
    Lines lines;
};

// No load comes first: the constructor alone fills the registry, so these values are the
// registered defaults.
TEST_F(SettingsFile, LookupsOfRegisteredDefaultsAreSilent) {
    EXPECT_TRUE(settings.getBool("Use Proxy Trackers"));
    EXPECT_EQ(settings.getInt("Calibration Mode"), 1);
    EXPECT_EQ(settings.getString("Tracker Model Style"), "Standard");
    EXPECT_TRUE(lines.empty());
}

// A lookup fails in two ways: the name is unknown, or the setting holds another type, such as the
// bool "Use Proxy Trackers" asked for as an int. Names match exactly, so a change of case or a
// trailing space makes an unknown name. The fallbacks are 0, false and "MISSING".
TEST_F(SettingsFile, FailingLookupsWarnEveryTimeAndGiveTheSharedFallback) {
    struct Case {
        const char* getter;
        const char* name;
        std::string warning;
    };
    const Case cases[] = {
        {"int", "Use Proxy Trackers", "WARNING: Int Setting \"Use Proxy Trackers\" not found. Using fallback.\n"},
        {"string", "No Such Setting", "WARNING: String Setting \"No Such Setting\" not found. Using fallback.\n"},
        {"bool", "No Such Setting", "WARNING: Bool Setting \"No Such Setting\" not found. Using fallback.\n"},
        {"bool", "use proxy trackers", "WARNING: Bool Setting \"use proxy trackers\" not found. Using fallback.\n"},
        {"bool", "Use Proxy Trackers ", "WARNING: Bool Setting \"Use Proxy Trackers \" not found. Using fallback.\n"},
        {"string", "Calibration Mode", "WARNING: String Setting \"Calibration Mode\" not found. Using fallback.\n"},
    };
    for (const Case& c : cases) {
        // Two calls must give two warnings; a registry that warned once per name would leave one
        // line and fail the comparison below.
        for (int call = 0; call < 2; ++call) {
            const std::string getter = c.getter;
            if (getter == "int") {
                EXPECT_EQ(settings.getInt(c.name), 0);
            } else if (getter == "bool") {
                EXPECT_FALSE(settings.getBool(c.name));
            } else {
                EXPECT_EQ(settings.getString(c.name), "MISSING");
            }
        }
        EXPECT_EQ(take(), (Lines{c.warning, c.warning})) << c.name;
    }
    // Compares addresses, not values: two unknown names give references to the same object, one
    // for each type, and not to something made for that call.
    EXPECT_EQ(&settings.getIntRef("a"), &settings.getIntRef("b"));
    EXPECT_EQ(&settings.getStringRef("a"), &settings.getStringRef("b"));
    EXPECT_EQ(&settings.getBoolRef("a"), &settings.getBoolRef("b"));
}

// Leaves the logger unset, so the lookups, the load and the save must all work without one. The
// load returns false because nothing has been written at the path yet; the save then creates the
// file.
TEST_F(SettingsFile, NoLoggerMeansSilentFallbacks) {
    SettingsManager quiet(path);
    EXPECT_EQ(quiet.getInt("Use Proxy Trackers"), 0);
    EXPECT_EQ(quiet.getString("nope"), "MISSING");
    EXPECT_FALSE(quiet.load());
    EXPECT_TRUE(quiet.save());
    EXPECT_TRUE(fileExists(path));
}

// Needs no fixture, since nothing is loaded or saved and the path is just a name. A float is
// widened to double before it is printed, which is why 0.63f appears as 0.6299999952316284. A
// whole float keeps its ".0", so that a later load sees a float and not an integer.
TEST(WriteSettingValue, WritesEachAlternativeAsItsJsonKind) {
    const SettingsManager settings("unused.json");
    nlohmann::json object = nlohmann::json::object();
    writeSettingValue(object, "Leg Length", settings.current.at("Leg Length").value);
    writeSettingValue(object, "Bed Height", settings.current.at("Bed Height").value);
    writeSettingValue(object, "Language", settings.current.at("Language").value);
    writeSettingValue(object, "Dev Bool 1", settings.current.at("Dev Bool 1").value);
    writeSettingValue(object, "UI Scale", settings.current.at("UI Scale").value);
    EXPECT_EQ(object["Leg Length"].dump(), "0.6299999952316284");
    EXPECT_EQ(object["Bed Height"].dump(), "55");
    EXPECT_EQ(object["Language"].dump(), "\"nil\"");
    EXPECT_EQ(object["Dev Bool 1"].dump(), "false");
    EXPECT_EQ(object["UI Scale"].dump(), "1.0");
    // The setting held an int, yet a string replaces it: the kind written follows the value
    // passed, not the member already there.
    writeSettingValue(object, "Bed Height", SettingValue{std::string("x")});
    EXPECT_EQ(object["Bed Height"].dump(), "\"x\"") << "an existing member is replaced";
}

// A missing file is not a corrupt one: the load returns false after a single warning, with no
// reset and no save of its own. Writing the defaults takes the separate call to save.
TEST_F(SettingsFile, FirstStartWritesEveryDefaultInTheExactFormat) {
    EXPECT_FALSE(settings.load());
    EXPECT_EQ(take(), (Lines{"Attempting Load from file...\n", "WARNING: Failed to Load from " + q(path)}));
    EXPECT_TRUE(settings.save());
    EXPECT_EQ(take(), (Lines{"Attempting Save to file...\n", "Successfully saved to " + q(path)}));
    EXPECT_EQ(readBytes(path), textMode(kStartupFile));
    // The save goes through a temporary file beside the target, which must be gone afterwards.
    EXPECT_FALSE(fileExists(path + ".tmp"));
}

TEST_F(SettingsFile, ReloadOfItsOwnFileChangesNothing) {
    ASSERT_TRUE(settings.save());
    // Drops the save's lines so that the comparison below sees the load alone.
    take();
    EXPECT_TRUE(settings.load());
    // The number logged is that of the program's own version, 3.0.3, not of the file's: the tests
    // that load a file without a version, or with 2.0.0, expect the same 30003.
    EXPECT_EQ(take(),
              (Lines{"Attempting Load from file...\n", "Checking File Version...\n", "Version Value: 30003.000000",
                     "No change in file version\n", "Successfully loaded from " + q(path)}));
    EXPECT_EQ(readBytes(path), textMode(kStartupFile));
    EXPECT_FALSE(fileExists(path + ".tmp"));
}

// Covers text that is not JSON, a root that is not an object, a version that is not a string, a
// version number too large for an int, and nesting past the limit. All take the same road: error
// line, backup, reset to defaults, save, and false as the result.
TEST_F(SettingsFile, CorruptFilesAreKeptAsBakThenResetAndSaved) {
    std::string deep;
    // 65 brackets is one more than the 64 levels allowed, even before the enclosing object is
    // counted. They are never closed, so the nesting message is expected only if the depth is
    // noticed before the parser reaches the missing ends.
    for (int i = 0; i < 65; ++i) deep += "[";
    struct Case {
        std::string content;
        std::string errorStart;  // the description's beginning, or a part of it
    };
    const Case cases[] = {
        {"// settings\n{\"version\": \"3.0.3\"}", "[json.exception.parse_error.101]"},
        {"{\"version\": \"3.0.3\", \"Bed Height\": ", "[json.exception.parse_error.101]"},
        {"{\"version\": \"3.0.3\" /* note */}", "[json.exception.parse_error.101]"},
        {"[1, 2]", "[json.exception.type_error.304] cannot use at() with array"},
        {"42", "[json.exception.type_error.304] cannot use at() with number"},
        {"null", "[json.exception.type_error.304] cannot use at() with null"},
        {"\"3.0.3\"", "[json.exception.type_error.304] cannot use at() with string"},
        {"{\"version\": 3}", "[json.exception.type_error.302] type must be string, but is number"},
        {"{\"version\": null}", "[json.exception.type_error.302] type must be string, but is null"},
        {"{\"version\": \"3.0.3|rc99999999999\"}", "2147483647"},
        {"{\"version\": \"3.0.3\", \"Language\": \"\xff\xfe\"}", "[json.exception.parse_error.101]"},
        {"{\"version\": \"3.0.3\", \"x\": " + deep + "}", "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        writeBytes(path, c.content);
        // An int is put where the default is a float, so the reset has to restore the type as well
        // as the value. If the int stayed, std::get<float> below would throw.
        settings.current.at("UI Scale").value = int32_t{7};
        settings.current.at("Language").value = std::string("changed");
        EXPECT_FALSE(settings.load());
        const Lines got = take();
        // An ASSERT, because the lines below index up to 4 and would read past the end of a
        // shorter list.
        ASSERT_EQ(got.size(), 5u);
        EXPECT_EQ(got[0], "Attempting Load from file...\n");
        EXPECT_EQ(got[1].rfind("ERROR: JSON LOAD ERROR: ", 0), 0u);
        EXPECT_NE(got[1].find(c.errorStart), std::string::npos) << got[1];
        // The error line ends without a newline, unlike the attempt and success lines, and that is
        // part of the exact output being fixed here.
        EXPECT_NE(got[1].back(), '\n');
        EXPECT_EQ(got[2], "WARNING: Corrupted settings file. Resetting all settings to default!");
        EXPECT_EQ(got[3], "Attempting Save to file...\n");
        EXPECT_EQ(got[4], "Successfully saved to " + q(path));
        EXPECT_EQ(std::get<float>(settings.current.at("UI Scale").value), 1.0f) << "value and type restored";
        EXPECT_EQ(std::get<std::string>(settings.current.at("Language").value), "nil");
        EXPECT_EQ(readBytes(path), textMode(kStartupFile));
        // The copy has to be made before the save replaces the file. Each row also replaces the
        // backup of the row before it, so the newest unreadable file is the one kept.
        EXPECT_EQ(readBytes(path + ".bak"), c.content) << "the unreadable file's bytes are kept";
    }
    // Neither the edits to the current values nor the repeated resets may reach the defaults, or a
    // later reset would restore the wrong values.
    EXPECT_EQ(settings.defaults.size(), 104u);
    EXPECT_EQ(std::get<float>(settings.defaults.at("UI Scale").value), 1.0f);
}

// An empty file holds nothing worth keeping, so it must not replace a backup that may still hold a
// user's settings. Otherwise it goes down the corrupt road, with five lines and a fresh file of
// defaults.
TEST_F(SettingsFile, AnEmptyFileIsCorruptButLeavesAnOlderBakAlone) {
    writeBytes(path + ".bak", "older copy");
    writeBytes(path, "");
    EXPECT_FALSE(settings.load());
    const Lines got = take();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_NE(got[1].find("unexpected end of input"), std::string::npos) << got[1];
    EXPECT_EQ(readBytes(path + ".bak"), "older copy");
    EXPECT_EQ(readBytes(path), textMode(kStartupFile));
}

// An object without a version is valid and counts as older, whereas a version of the wrong type is
// corrupt. The rewrite puts out the file's own members plus the version, not the registry's
// settings, so the result has one member and not 104.
TEST_F(SettingsFile, EmptyObjectIsUpgradedToTheVersionAlone) {
    writeBytes(path, "{}");
    settings.current.at("Sit Depth").value = 0.5f;
    EXPECT_TRUE(settings.load());
    EXPECT_EQ(take(), (Lines{"Attempting Load from file...\n", "Checking File Version...\n",
                             "Version Value: 30003.000000", "Upgrading from older version\n",
                             "Successfully updated file to \"3.0.3\"\n", "Successfully loaded from " + q(path)}));
    EXPECT_EQ(readBytes(path), textMode("{\n    \"version\": \"3.0.3\"\n}"));
    EXPECT_EQ(std::get<float>(settings.current.at("Sit Depth").value), 0.5f)
        << "missing members keep the current value";
    EXPECT_FALSE(fileExists(path + ".bak"));
}

// Text after the closing brace does not make the file corrupt, and a member with no registered
// setting is not added to the registry. With an equal version nothing is rewritten, so the
// trailing text and the unknown member stay in the file.
TEST_F(SettingsFile, SameVersionTakesValuesAndLeavesTheFileAlone) {
    const std::string content = "{\"version\": \"3.0.3\", \"UI Scale\": 1.5, \"Foo\": 1}  trailing text";
    writeBytes(path, content);
    EXPECT_TRUE(settings.load());
    // Index 3 is the outcome of the version check, after the attempt, the check and the version
    // number.
    EXPECT_EQ(take()[3], "No change in file version\n");
    EXPECT_EQ(std::get<float>(settings.current.at("UI Scale").value), 1.5f);
    EXPECT_EQ(settings.current.count("Foo"), 0u);
    EXPECT_EQ(readBytes(path), content);
}

// Shows how versions compare: "3.0.3|rc2" ranks above plain 3.0.3, a suffix such as "beta" makes
// no difference, and spaces around the parts are ignored. Either a newer or an older file is
// rewritten with the program's version.
TEST_F(SettingsFile, OtherVersionsAreRewrittenWithTheirOwnMembers) {
    struct Case {
        const char* version;
        const char* line;
    };
    for (const Case& c :
         {Case{"3.0.3|rc2", "Downgrading from newer version\n"}, Case{"4.0.0", "Downgrading from newer version\n"},
          Case{"2.9.9", "Upgrading from older version\n"}, Case{"3.0.3|beta", "No change in file version\n"},
          Case{" 3.0.3 | ", "No change in file version\n"}}) {
        SCOPED_TRACE(c.version);
        const std::string content = std::string("{\"zeta\": [1, {\"b\": null}], \"version\": \"") + c.version +
                                    "\", \"UI Scale\": 1.25, \"Foo\": \"\xc3\xa9\"}";
        writeBytes(path, content);
        EXPECT_TRUE(settings.load());
        const Lines got = take();
        ASSERT_GE(got.size(), 5u);
        EXPECT_EQ(got[3], c.line);
        // The rows of equal version end here: the file must keep its exact bytes, including its
        // spelling of the version.
        if (std::string(c.line).rfind("No change", 0) == 0) {
            EXPECT_EQ(readBytes(path), content);
            continue;
        }
        EXPECT_EQ(got[4], "Successfully updated file to \"3.0.3\"\n");
        // The unknown members "Foo" and "zeta" survive the rewrite. The JSON library keeps object
        // keys sorted by byte, so the capitals come before "version" and "zeta" whatever their
        // order in the source.
        EXPECT_EQ(readBytes(path),
                  textMode("{\n    \"Foo\": \"\xc3\xa9\",\n    \"UI Scale\": 1.25,\n    \"version\": \"3.0.3\",\n"
                           "    \"zeta\": [\n        1,\n        {\n            \"b\": null\n        }\n    ]\n}"));
        EXPECT_EQ(std::get<float>(settings.current.at("UI Scale").value), 1.25f);
    }
}

// A member's JSON kind can replace the registered type: 0 turns a bool into an int, 2.0 turns an
// int into a float, and true turns a string into a bool. Null, an object and an array match no
// setting type and leave the current value alone.
TEST_F(SettingsFile, TheMembersKindDecidesTheType) {
    writeBytes(path, R"({"version": "3.0.3",
        "Use Proxy Trackers": 0, "UI Scale": 1, "Calibration Mode": 2.0, "Bed Height": 4294967297,
        "Floor Offset": 3000000000, "Elbow Roll Offset": -5, "Tracker Init Delay": 18446744073709551615,
        "Language": true, "Hips": null, "Chest": {}, "Knee Left": [], "Sit Depth": 1e2,
        "Sit Spread": 1e300, "Leg Length": 0.63, "Theme": "Dark \u00e9"})");
    EXPECT_TRUE(settings.load());
    const auto& c = settings.current;
    EXPECT_EQ(std::get<int32_t>(c.at("Use Proxy Trackers").value), 0);
    EXPECT_EQ(std::get<int32_t>(c.at("UI Scale").value), 1);
    EXPECT_EQ(std::get<float>(c.at("Calibration Mode").value), 2.0f);
    // 4294967297 is 2^32 + 1, so its low 32 bits are 1, which is inside the range of -500 to 500
    // and is kept.
    EXPECT_EQ(std::get<int32_t>(c.at("Bed Height").value), 1);
    // The low 32 bits first, then the setting's range: -1294967296 and -1 end at the ranges' lower ends.
    EXPECT_EQ(std::get<int32_t>(c.at("Floor Offset").value), -500);
    EXPECT_EQ(std::get<int32_t>(c.at("Elbow Roll Offset").value), -5);
    EXPECT_EQ(std::get<int32_t>(c.at("Tracker Init Delay").value), 0);
    EXPECT_EQ(std::get<bool>(c.at("Language").value), true);
    EXPECT_EQ(std::get<std::string>(c.at("Hips").value), "Dynamic");
    EXPECT_EQ(std::get<std::string>(c.at("Chest").value), "Dynamic");
    EXPECT_EQ(std::get<std::string>(c.at("Knee Left").value), "Dynamic");
    EXPECT_EQ(std::get<float>(c.at("Sit Depth").value), 1.0f) << "100 clamped into 0 to 1";
    EXPECT_EQ(std::get<float>(c.at("Sit Spread").value), 0.0f) << "beyond float's range: unchanged";
    EXPECT_EQ(std::get<std::string>(c.at("Theme").value), "Dark \xc3\xa9");
    take();

    // After the retyping the usual getters no longer find these settings: the int 0 is not read as
    // false, nor 2.0 as 2. Both give the fallback and a warning, as an unknown name would.
    EXPECT_FALSE(settings.getBool("Use Proxy Trackers"));
    EXPECT_EQ(settings.getInt("Calibration Mode"), 0);
    EXPECT_EQ(take(), (Lines{"WARNING: Bool Setting \"Use Proxy Trackers\" not found. Using fallback.\n",
                             "WARNING: Int Setting \"Calibration Mode\" not found. Using fallback.\n"}));

    // The save writes the type now held, so the retyped values go out as 2.0 and 0. The 0.63 that
    // was read comes back as the nearest float, and the escaped letter comes back as plain UTF-8.
    ASSERT_TRUE(settings.save());
    const std::string saved = readBytes(path);
    for (const char* member : {"\"Leg Length\": 0.6299999952316284,", "\"Calibration Mode\": 2.0,",
                               "\"Use Proxy Trackers\": 0,", "\"Theme\": \"Dark \xc3\xa9\","}) {
        EXPECT_NE(saved.find(member), std::string::npos) << member;
    }
    EXPECT_EQ(std::get<int32_t>(settings.defaults.at("Calibration Mode").value), 1) << "defaults never change";
}

// A value outside its bounds is clamped, one that no float holds keeps the last good value; each says so.
// Rows load one after another, so "the last value" is what the row before left.
TEST_F(SettingsFile, NumbersOutsideTheirBoundsAreClampedAndUnrepresentableOnesKeepTheLastValue) {
    struct Case {
        const char* member;  // JSON text of the member's value
        const char* name;
        SettingValue expected;
        const char* warning;  // after "WARNING: Setting \"<name>\""; empty: none
    };
    // The order of the rows matters: 1e39 expects 0.5 because the row before it clamped to 0.5.
    // The limit between clamping and rejecting is float's largest value, about 3.4028e38, so
    // 3.4e38 is clamped while 1e39 is refused.
    const Case rows[] = {
        {"0.6", "Leg Length", SettingValue{0.6f}, ""},
        {"3.4e38", "Leg Length", SettingValue{0.7f}, " value 3.4e+38 is outside 0.5 to 0.7. Using 0.7.\n"},
        {"-3.4e38", "Leg Length", SettingValue{0.5f}, " value -3.4e+38 is outside 0.5 to 0.7. Using 0.5.\n"},
        {"1e39", "Leg Length", SettingValue{0.5f}, " value 1e+39 is not a finite float. Keeping the last value.\n"},
        // An integer where the setting is a float: clamped, the setting keeps its registered type.
        {"3", "Leg Length", SettingValue{0.7f}, " value 3 is outside 0.5 to 0.7. Using 0.7.\n"},
        {"1", "UI Scale", SettingValue{int32_t{1}}, ""},
        {"-854", "Stance Adjustment Offset", SettingValue{-1.0f}, " value -854 is outside -1 to 1. Using -1.\n"},
        {"1e30", "User Height", SettingValue{250.0f}, " value 1e+30 is outside 0 to 250. Using 250.\n"},
        {"1e9", "Bed Height", SettingValue{int32_t{500}}, " value 1e+09 is outside -500 to 500. Using 500.\n"},
        // Settings without a table range: their own bounds, else the bound of any setting's number.
        {"1e30", "Calibration Activation Time", SettingValue{60.0f}, " value 1e+30 is outside 0 to 60. Using 60.\n"},
        {"-1e30", "Dev Float 1", SettingValue{-1.0e6f}, " value -1e+30 is outside -1e+06 to 1e+06. Using -1e+06.\n"},
        {"5000000", "Use Proxy Trackers", SettingValue{int32_t{1000000}},
         " value 5e+06 is outside -1e+06 to 1e+06. Using 1e+06.\n"},
    };
    for (const Case& row : rows) {
        SCOPED_TRACE(std::string(row.name) + ": " + row.member);
        writeBytes(path, std::string("{\"version\": \"3.0.3\", \"") + row.name + "\": " + row.member + "}");
        take();
        EXPECT_TRUE(settings.load());
        // Variants are equal only if they hold the same type, so this checks the type too: the
        // integer 3 must end as the float 0.7, and 1e9 as the int 500.
        EXPECT_EQ(settings.current.at(row.name).value, row.expected);
        const Lines warnings =
            *row.warning ? Lines{"WARNING: Setting \"" + std::string(row.name) + "\"" + row.warning} : Lines{};
        // Holds the warnings of the latest load alone: the "UI Scale" row expects none although
        // the row before it gave one.
        EXPECT_EQ(settings.valueWarnings, warnings);
        const Lines logged = take();
        for (const std::string& warning : warnings) {
            // Searched for rather than compared, since the log also holds the ordinary lines of
            // the load.
            EXPECT_NE(std::find(logged.begin(), logged.end(), warning), logged.end()) << warning;
        }
    }
}

// Every value the UI program offers lies within the table's ranges, ends included: none of them is changed.
TEST_F(SettingsFile, EveryTableRangeEndLoadsUnchanged) {
    for (const Setting& registered : settingsTable()) {
        // A minimum and a maximum that are both zero mean that the table states no range, so there
        // are no ends to try.
        if (registered.min == 0.0f && registered.max == 0.0f) continue;
        for (const float end : {registered.min, registered.max}) {
            SCOPED_TRACE(registered.name + " " + std::to_string(end));
            nlohmann::json document = {{"version", "3.0.3"}};
            // Writes the end in the setting's own type. An int setting's end written as a float
            // would test the retyping as well as the range.
            writeSettingValue(document, registered.name,
                              std::holds_alternative<int32_t>(registered.value)
                                  ? SettingValue{static_cast<int32_t>(end)}
                                  : SettingValue{end});
            writeBytes(path, document.dump());
            EXPECT_TRUE(settings.load());
            // Both ends belong to the range: a value equal to the minimum or maximum passes
            // without a warning.
            EXPECT_TRUE(settings.valueWarnings.empty());
            const SettingValue& loaded = settings.current.at(registered.name).value;
            if (const float* f = std::get_if<float>(&loaded)) {
                EXPECT_EQ(*f, end);
            } else {
                EXPECT_EQ(std::get<int32_t>(loaded), static_cast<int32_t>(end));
            }
        }
    }
}

// A save writes the whole file from the registry and does not depend on an earlier load or on the
// file still being there.
TEST_F(SettingsFile, AFileThatVanishesBeforeTheSaveIsWrittenAgain) {
    ASSERT_TRUE(settings.save());
    ASSERT_TRUE(settings.load());
    ASSERT_TRUE(file_access::removeFile(path));
    EXPECT_TRUE(settings.save());
    EXPECT_EQ(readBytes(path), textMode(kStartupFile));
}

// Whether the platform lets the save through a read-only file or not, the result tells the truth and
// the file is whole: the old bytes after a refusal, the new ones after a success.
TEST_F(SettingsFile, AFileMadeReadOnlyBetweenLoadAndSave) {
    // The file holds just one setting, at 12 where the default is 55, so the outcome shows which
    // bytes won: these, or a complete file that differs from the defaults in that single value.
    const std::string previous = "{\"version\": \"3.0.3\", \"Bed Height\": 12}";
    writeBytes(path, previous);
    ASSERT_TRUE(settings.load());
    std::filesystem::permissions(testing::fsPath(path), std::filesystem::perms::owner_read);
    const bool saved = settings.save();
    // Access is given back before any check, so that the file can be read and the folder cleared
    // whatever save returned.
    std::filesystem::permissions(testing::fsPath(path), std::filesystem::perms::owner_all);
    // The 16 characters replaced are the member's quoted name (12), the colon, the space and the
    // two digits.
    EXPECT_EQ(readBytes(path),
              saved ? textMode(kStartupFile)
                          .replace(textMode(kStartupFile).find("\"Bed Height\": 55"), 16, "\"Bed Height\": 12")
                    : previous);
    EXPECT_EQ(take().back(), saved ? "Successfully saved to " + q(path) : "Attempting Save to file...\n");
    EXPECT_FALSE(fileExists(path + ".tmp"));
}

// Uses a second registry with its own logger, because the fixture's folder does exist. A missing
// parent folder makes the save fail: false is returned, the success line is absent and no folder
// appears.
TEST_F(SettingsFile, TheSaveCreatesNoFolders) {
    SettingsManager elsewhere(folder.file("missing") + testing::kSep + "settings.json");
    Lines got;
    elsewhere.logger = [&](const std::string& text) { got.push_back(text); };
    EXPECT_FALSE(elsewhere.save());
    EXPECT_EQ(got, (Lines{"Attempting Save to file...\n"}));
    EXPECT_FALSE(fileExists(folder.file("missing")));
}

// The save normally writes the temporary file and renames it over the target. When the rename is
// refused it writes the target directly, still reports success and removes the temporary file.
TEST_F(SettingsFile, ARefusedRenameFallsBackToTheInPlaceWrite) {
    writeBytes(path, "{\"version\": \"3.0.3\"}");
    file_access::injectFaultsForTesting(file_access::kFailRename);
    EXPECT_TRUE(settings.save());
    EXPECT_EQ(take().back(), "Successfully saved to " + q(path));
    EXPECT_EQ(readBytes(path), textMode(kStartupFile));
    EXPECT_FALSE(fileExists(path + ".tmp"));
}

// Write, open and flush are each made to fail, and then write and rename together, so that the
// in-place fallback cannot help either. In all four cases the save returns false before the old
// file is touched and leaves no temporary file.
TEST_F(SettingsFile, AFailedWriteKeepsThePreviousFileByteForByte) {
    const std::string previous = "{\"version\": \"3.0.3\", \"Bed Height\": 12}";
    writeBytes(path, previous);
    for (unsigned fault :
         {unsigned{file_access::kFailWrite}, unsigned{file_access::kFailOpen}, unsigned{file_access::kFailFlush},
          unsigned{file_access::kFailWrite | file_access::kFailRename}}) {
        file_access::injectFaultsForTesting(fault);
        EXPECT_FALSE(settings.save()) << fault;
        EXPECT_EQ(take(), (Lines{"Attempting Save to file...\n"})) << "no success line";
        EXPECT_EQ(readBytes(path), previous);
        EXPECT_FALSE(fileExists(path + ".tmp"));
    }
}

// The rewrite for the new version is a side step of the load: if it fails, a warning takes the
// place of the success line, the load still returns true and the file's values are in force. The
// file stays at 2.0.0.
TEST_F(SettingsFile, AFailedVersionRewriteIsReportedAndTheLoadGoesOn) {
    const std::string previous = "{\"version\": \"2.0.0\", \"Bed Height\": 12}";
    writeBytes(path, previous);
    file_access::injectFaultsForTesting(file_access::kFailWrite);
    EXPECT_TRUE(settings.load());
    EXPECT_EQ(take(), (Lines{"Attempting Load from file...\n", "Checking File Version...\n",
                             "Version Value: 30003.000000", "Upgrading from older version\n",
                             "WARNING: Failed to update file to \"3.0.3\"\n", "Successfully loaded from " + q(path)}));
    EXPECT_EQ(readBytes(path), previous);
    EXPECT_EQ(std::get<int32_t>(settings.current.at("Bed Height").value), 12);
}

// The one injected fault hits both writes of the corrupt road, the backup and the save of the
// defaults. The failed backup adds its own warning and does not stop the save from being tried;
// the missing success line shows that the save failed too.
TEST_F(SettingsFile, AFailedBackupIsReported) {
    writeBytes(path, "{broken");
    file_access::injectFaultsForTesting(file_access::kFailWrite);
    EXPECT_FALSE(settings.load());
    const Lines got = take();
    ASSERT_EQ(got.size(), 5u);
    EXPECT_EQ(got[3], "WARNING: Failed to keep the corrupted settings file as \"" + path + ".bak\"\n");
    EXPECT_EQ(got[4], "Attempting Save to file...\n");
    EXPECT_EQ(readBytes(path), "{broken") << "the failing disk could not overwrite it either";
}

}  // namespace
}  // namespace quorvelin
